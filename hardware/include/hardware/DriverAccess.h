// The driver access layer: the board's stream drivers opened once and kept, each control
// call turned into a typed function with an eReturnCode result, and on top of the I2C buses
// the main board's chips (temperature sensor, serial EEPROMs, UART bridge, port expanders).
//
// Results: 0 success; 404 an argument out of range; 406 an EEPROM write that was never
// acknowledged; 408 a driver that is not open or a driver call that failed. No function
// writes to a log; callers do.
#pragma once

#include "config/ReturnCode.h"
#include "platform/windef.h"

// ---- I2C chips -----------------------------------------------------------------------------

// The address of one I2C chip, passed by value.
struct tsI2C_DEVICES {
    unsigned char ucBus;      // 1, 2 or 3
    unsigned char ucAddress;  // 7-bit slave address
};

// A named chip of the board: its address, two chip parameters and its name.
struct sI2C_DEVICES_DEF {
    tsI2C_DEVICES sDevice;
    unsigned char ucParam1;
    unsigned char ucParam2;
    wchar_t wszName[25];

    // The chip functions take the address; a named chip passes for it.
    operator tsI2C_DEVICES() const { return sDevice; }
};

// The board's chips, in table order; sMainboardTemp is the first entry.
constexpr unsigned I2C_DEVICE_COUNT = 11;
extern const sI2C_DEVICES_DEF g_asI2cDevices[I2C_DEVICE_COUNT];
extern const sI2C_DEVICES_DEF& sMainboardTemp;
extern const sI2C_DEVICES_DEF& sCpuModulEeprom;
extern const sI2C_DEVICES_DEF& sMainboardEeprom;
extern const sI2C_DEVICES_DEF& sRfboardEeprom;
extern const sI2C_DEVICES_DEF& sAntennaEeprom;
extern const sI2C_DEVICES_DEF& sCableEeprom;
extern const sI2C_DEVICES_DEF& sActiveAntHandleEeprom;
extern const sI2C_DEVICES_DEF& sExtDeviceEeprom;
extern const sI2C_DEVICES_DEF& sLnbControl;
extern const sI2C_DEVICES_DEF& sI2cBridge;
extern const sI2C_DEVICES_DEF& sCompass;

// Bus clock rates set at initialisation.
constexpr DWORD I2C_BUS1_HZ = 100000;
constexpr DWORD I2C_BUS2_HZ = 100000;
constexpr DWORD I2C_BUS3_HZ = 300000;

// ---- Pins ----------------------------------------------------------------------------------

enum eGPIO_DIRECTION : DWORD { GPIO_INPUT = 0, GPIO_OUTPUT = 1 };
enum eGPIO_INTERRUPT : DWORD { GPIO_LOW_LEV = 0, GPIO_HIGH_LEV = 1, GPIO_RISE_EDGE = 2, GPIO_FALL_EDGE = 3, GPIO_NONE = 4 };

// One general-purpose pin. For the pin groups ROT_DATA and HW_BITFIELD the direction holds
// a bit mask of the port and the interrupt field the values 6 and 14; the pin functions use
// only port, pin and level.
struct sGPIO_PIN_DEF {
    DWORD ulPort;  // 1 to 3
    DWORD ulPin;
    DWORD ulDirection;
    DWORD ulInterrupt;
    DWORD ulInitLevel;  // level at power-up
    DWORD ulLevel;      // the level last written or read
    wchar_t wszName[27];
};

extern sGPIO_PIN_DEF sPLL_1_LOCKED;
extern sGPIO_PIN_DEF sLC_ENA;
extern sGPIO_PIN_DEF sGPS_DETECT;
extern sGPIO_PIN_DEF sGPS_PWR_CTL;
extern sGPIO_PIN_DEF sGPS_PWR;
extern sGPIO_PIN_DEF sPRB_MUX0;
extern sGPIO_PIN_DEF sPRB_MUX1;
extern sGPIO_PIN_DEF sPRB_MUX2;
extern sGPIO_PIN_DEF sPRB_CTL0;
extern sGPIO_PIN_DEF sLED_SR;
extern sGPIO_PIN_DEF sLED_SG;
extern sGPIO_PIN_DEF sROT_INT;
extern sGPIO_PIN_DEF sROT_IQUIT;
extern sGPIO_PIN_DEF sROT_DATA;
extern sGPIO_PIN_DEF sRES_GPIO0;
extern sGPIO_PIN_DEF sRES_GPIO1;
extern sGPIO_PIN_DEF sRES_GPIO2;
extern sGPIO_PIN_DEF sPWR_HOLD;
extern sGPIO_PIN_DEF sPWR_OFF;
extern sGPIO_PIN_DEF sPWR_EXT;
extern sGPIO_PIN_DEF sLI_TEST;
extern sGPIO_PIN_DEF sHW_BITFIELD;
// All pin records, in table order.
constexpr unsigned GPIO_PIN_COUNT = 22;
extern sGPIO_PIN_DEF* const g_apGpioPins[GPIO_PIN_COUNT];

// ---- Converter channels --------------------------------------------------------------------

enum eADC_CHANNEL : unsigned char {
    ADC_V_FREE1 = 0,
    ADC_V_FREE2,
    ADC_V_FREE3,
    ADC_V_FREE4,
    ADC_V_FREE5,
    ADC_V_MEAS1,
    ADC_V_MEAS2,
    ADC_V_MEAS3,
    ADC_V_BATT,  // 8: main battery, through a 5.36 divider
    ADC_V_MEAS4,
    ADC_V_MEAS5,
    ADC_V_MEAS6,  // 11: buffer battery test, through a 2.01 divider
    ADC_V_FREE6,
    ADC_V_FREE7,
    ADC_V_FREE8,
    ADC_V_FREE9,
};
constexpr unsigned ADC_CHANNEL_COUNT = 16;
// The channel's name ("ADC_V_BATT"), or null above channel 15.
const wchar_t* PMI_ChannelName(unsigned channel);

// ---- Opening -------------------------------------------------------------------------------

eReturnCode FPGA_Open();
eReturnCode DDC_Open();
eReturnCode PMI_Open();
eReturnCode PWM_Open();
eReturnCode GPIO_Open();
eReturnCode SPI_Open();
// Opens "ROT1:", sends the configure call and closes it again; fails only when the open fails.
eReturnCode ROT_Configure(int value);
eReturnCode I2C_Init(unsigned char bus);
eReturnCode I2C_SetFrequency(unsigned char bus, DWORD hz);

// ---- I2C transfers -------------------------------------------------------------------------
// 0 when the driver call succeeded, 408 when it failed; the result words (0, or -7 for a
// chip that did not acknowledge) are left for the caller.

eReturnCode I2C_Write(unsigned char bus, unsigned char address, unsigned short length, const void* data,
                      LONG* result);
eReturnCode I2C_Read(unsigned char bus, unsigned char address, unsigned short length, void* buffer, LONG* result);
// A write followed by a read in one transfer (repeated start).
eReturnCode I2C_WriteRead(unsigned char bus, unsigned char address, unsigned short writeLength,
                          const void* writeData, LONG* writeResult, unsigned short readLength, void* readBuffer,
                          LONG* readResult);

// ---- Pins ----------------------------------------------------------------------------------

eReturnCode GPIODEF_PinSet(sGPIO_PIN_DEF* pin);
// On failure the record keeps its previous level.
eReturnCode GPIODEF_PinGet(sGPIO_PIN_DEF* pin);

// ---- Chips ---------------------------------------------------------------------------------
// The temperature sensor and port expander functions count a transfer as successful only
// when the call succeeded and every result word is 0.

constexpr unsigned char DS1631_START_CONVERT = 0x51;
constexpr unsigned char DS1631_STOP_CONVERT = 0x22;

eReturnCode DS1631_Command(tsI2C_DEVICES dev, unsigned char command);  // 0x51 or 0x22, else 404
eReturnCode DS1631_Config(tsI2C_DEVICES dev, unsigned char mask, unsigned char value);
// Degrees Celsius limited to -55 .. 125; on failure *celsius is left unchanged.
eReturnCode DS1631_TempGet(tsI2C_DEVICES dev, float* celsius);

eReturnCode IOEXP_SetOutputs(tsI2C_DEVICES dev, unsigned char mask, unsigned char shift, unsigned char value);
eReturnCode IOEXP_GetInputs(tsI2C_DEVICES dev, unsigned char mask, unsigned char shift, unsigned char* value);
// A set bit in `outputs` makes that pin an output; only the bits under the mask change.
eReturnCode IOEXP_SetDirection(tsI2C_DEVICES dev, unsigned char mask, unsigned char shift, unsigned char outputs);

// Serial EEPROM of 4096 bytes with 32-byte pages.
constexpr unsigned EEPROM_SIZE = 4096;
constexpr unsigned EEPROM_PAGE_SIZE = 32;
eReturnCode EEPROM_Read(tsI2C_DEVICES dev, unsigned address, unsigned length, void* buffer, unsigned bufferSize);
eReturnCode EEPROM_Write(tsI2C_DEVICES dev, unsigned address, const void* data, unsigned length);

// ---- UART bridge ---------------------------------------------------------------------------
// Every transfer with the bridge runs inside one critical section, created by
// BRIDGE_InitLock; before that the bridge functions fail with 408.

eReturnCode BRIDGE_InitLock();
eReturnCode BRIDGE_WriteReg(unsigned char reg, unsigned char value);
eReturnCode BRIDGE_SetDivisor(unsigned short divisor);
eReturnCode BRIDGE_Init();

// ---- Converter and SPI ---------------------------------------------------------------------

eReturnCode PMI_AdcDigitGet(unsigned char channel, unsigned short* digits);
// volts = digits x 2.3 / 1023 (2.3 V full scale).
void PMI_ADCCalcVolt(unsigned short digits, float* volts);

eReturnCode SPI_Write24(DWORD word);
eReturnCode SPI_Write32(DWORD word);

// ---- Start-up and storage ------------------------------------------------------------------

// Opens and initialises every driver, the mainboard temperature sensor and the RF board,
// then loads DDC configuration 1 and initialises the UART bridge. Every step runs even
// after an earlier one failed; 408 when any counted step (all but the last three) failed.
eReturnCode HWD_Init();
// The flash store "DSK1:" and its partition "Part00" answer their information calls.
eReturnCode HWD_CheckFlash();
