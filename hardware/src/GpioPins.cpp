// The board's pin records and the pin functions.
#include "DriverHandles.h"
#include "driverapi/BoardDrivers.h"
#include "hardware/DriverAccess.h"
#include "platform/driver.h"

// The records are writable because GPIODEF_PinGet stores the level it reads in them, so they hold
// the last known state as well as the wiring. Ports are numbered from 1 here.
sGPIO_PIN_DEF sPLL_1_LOCKED = {3, 2, GPIO_INPUT, GPIO_NONE, 0, 0, L"PLL_1_LOCKED"};
sGPIO_PIN_DEF sLC_ENA = {3, 23, GPIO_OUTPUT, GPIO_NONE, 0, 0, L"LC_ENA"};
sGPIO_PIN_DEF sGPS_DETECT = {3, 28, GPIO_INPUT, GPIO_NONE, 0, 0, L"GPS_DETECT"};
sGPIO_PIN_DEF sGPS_PWR_CTL = {1, 6, GPIO_OUTPUT, GPIO_NONE, 0, 0, L"GPS_PWR_CTL"};
sGPIO_PIN_DEF sGPS_PWR = {2, 25, GPIO_OUTPUT, GPIO_NONE, 0, 0, L"GPS_PWR"};
sGPIO_PIN_DEF sPRB_MUX0 = {1, 1, GPIO_OUTPUT, GPIO_NONE, 0, 0, L"PRB_MUX0"};
sGPIO_PIN_DEF sPRB_MUX1 = {1, 2, GPIO_OUTPUT, GPIO_NONE, 0, 0, L"PRB_MUX1"};
sGPIO_PIN_DEF sPRB_MUX2 = {1, 3, GPIO_OUTPUT, GPIO_NONE, 0, 0, L"PRB_MUX2"};
sGPIO_PIN_DEF sPRB_CTL0 = {2, 24, GPIO_INPUT, GPIO_NONE, 0, 0, L"PRB_CTL0"};
sGPIO_PIN_DEF sLED_SR = {1, 25, GPIO_OUTPUT, GPIO_NONE, 1, 1, L"LED_SR"};
sGPIO_PIN_DEF sLED_SG = {1, 26, GPIO_OUTPUT, GPIO_NONE, 0, 0, L"LED_SG"};
sGPIO_PIN_DEF sROT_INT = {3, 30, GPIO_INPUT, GPIO_NONE, 0, 0, L"ROT_INT"};
sGPIO_PIN_DEF sROT_IQUIT = {2, 16, GPIO_OUTPUT, GPIO_NONE, 0, 0, L"ROT_IQUIT"};
sGPIO_PIN_DEF sROT_DATA = {3, 0, 0x1FC0, 6, 0, 0, L"ROT_DATA"};
sGPIO_PIN_DEF sRES_GPIO0 = {1, 0, GPIO_INPUT, GPIO_NONE, 0, 0, L"RES_GPIO0"};
sGPIO_PIN_DEF sRES_GPIO1 = {2, 21, GPIO_INPUT, GPIO_NONE, 0, 0, L"RES_GPIO1"};
sGPIO_PIN_DEF sRES_GPIO2 = {2, 26, GPIO_INPUT, GPIO_NONE, 0, 0, L"RES_GPIO2"};
sGPIO_PIN_DEF sPWR_HOLD = {3, 27, GPIO_OUTPUT, GPIO_NONE, 0, 0, L"PWR_HOLD"};
sGPIO_PIN_DEF sPWR_OFF = {2, 20, GPIO_INPUT, GPIO_NONE, 0, 0, L"PWR_OFF"};
sGPIO_PIN_DEF sPWR_EXT = {1, 3, GPIO_INPUT, GPIO_NONE, 0, 0, L"PWR_EXT"};
sGPIO_PIN_DEF sLI_TEST = {3, 31, GPIO_OUTPUT, GPIO_NONE, 0, 0, L"LI_TEST"};
sGPIO_PIN_DEF sHW_BITFIELD = {3, 0, 0xFE000, 14, 0, 0, L"HW_BITFIELD"};

// Entries follow the order of the definitions above. They are pointers, so a level read through
// the table also shows in the named record. Too many entries fail to compile, but too few leave
// null pointers at the end.
sGPIO_PIN_DEF* const g_apGpioPins[GPIO_PIN_COUNT] = {
    &sPLL_1_LOCKED, &sLC_ENA,    &sGPS_DETECT, &sGPS_PWR_CTL, &sGPS_PWR,   &sPRB_MUX0,    &sPRB_MUX1, &sPRB_MUX2,
    &sPRB_CTL0,     &sLED_SR,    &sLED_SG,     &sROT_INT,     &sROT_IQUIT, &sROT_DATA,    &sRES_GPIO0, &sRES_GPIO1,
    &sRES_GPIO2,    &sPWR_HOLD,  &sPWR_OFF,    &sPWR_EXT,     &sLI_TEST,   &sHW_BITFIELD,
};

// Drives the pin to the level stored in the record, so the caller sets pin->ulLevel first. A null
// record gives RET_OUT_OF_RANGE; a closed driver or a refused call gives RET_FAILED.
eReturnCode GPIODEF_PinSet(sGPIO_PIN_DEF* pin) {
    if (pin == nullptr) return RET_OUT_OF_RANGE;
    if (!HWD_IsOpen(g_hGpio)) return RET_FAILED;
    sGPIO_PIN_IN in{};
    // The driver counts ports from 0, so port 3 of a record goes out as index 2. A record must
    // therefore never hold port 0.
    in.ulPortIndex = pin->ulPort - 1;
    in.ulPin = pin->ulPin;
    in.ulLevel = pin->ulLevel;
    sGPIO_OUT out{};
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(g_hGpio, IOCTL_GPIO_SET_PIN, &in, sizeof in, &out, sizeof out, &returned, nullptr);
    return ok ? RET_OK : RET_FAILED;
}

// Reads the pin into its own record; callers take the level from pin->ulLevel after RET_OK.
eReturnCode GPIODEF_PinGet(sGPIO_PIN_DEF* pin) {
    if (pin == nullptr) return RET_OUT_OF_RANGE;
    if (!HWD_IsOpen(g_hGpio)) return RET_FAILED;
    sGPIO_PIN_IN in{};
    in.ulPortIndex = pin->ulPort - 1;
    in.ulPin = pin->ulPin;
    sGPIO_OUT out{};
    DWORD returned = 0;
    // A failed call returns before the record is touched, so it keeps its earlier level.
    if (!DeviceIoControl(g_hGpio, IOCTL_GPIO_GET_PIN, &in, sizeof in, &out, sizeof out, &returned, nullptr)) {
        return RET_FAILED;
    }
    pin->ulLevel = out.ulLevel;
    return RET_OK;
}
