// Opening the drivers, the converter, SPI, HWD_Init and the flash check.
#include <cstring>

#include "DriverHandles.h"
#include "driverapi/BoardDrivers.h"
#include "hardware/Ddc.h"
#include "hardware/DriverAccess.h"
#include "hardware/RfBoard.h"
#include "platform/driver.h"
#include "platform/file.h"

// Opens the board's drivers into process-wide handles and puts thin calls for the I2C clock, the
// converter and SPI on top of them. Calls that use a stored handle test it with HWD_IsOpen first
// and return RET_FAILED when it is not open. HWD_Init runs the start-up: drivers first, then the
// bus clocks, then the chips reached over those buses. SPI writes also need the channel records
// that SPI_Open fills. HWD_CheckFlash stands apart and closes the handles it opens.
HANDLE g_hFpga = INVALID_HANDLE_VALUE;
HANDLE g_hDdc = nullptr;
HANDLE g_hPmi = nullptr;
HANDLE g_hPwm = nullptr;
HANDLE g_hGpio = nullptr;
HANDLE g_hSpi = nullptr;
HANDLE g_ahI2c[3] = {nullptr, nullptr, nullptr};

namespace {

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

// The two SPI channels, 24-bit and 32-bit words, both at 4 MHz. A write passes the address
// of the channel's transfer-record field as its input.
struct sSPI_CHANNEL {
    sSPI_CONFIG* pConfig;
    sSPI_TRANSFER* pTransfer;
};

// These words and the records below need static storage, because the transfer records keep their
// addresses from one write to the next.
DWORD g_ulSpiTx24 = 0;
DWORD g_ulSpiRx24 = 0;
DWORD g_ulSpiTx32 = 0;
DWORD g_ulSpiRx32 = 0;
sSPI_CONFIG g_sSpiConfig24{};
sSPI_CONFIG g_sSpiConfig32{};
sSPI_TRANSFER g_sSpiTransfer24{};
sSPI_TRANSFER g_sSpiTransfer32{};
sSPI_CHANNEL g_sSpiChannel24{};
sSPI_CHANNEL g_sSpiChannel32{};

// A failed open gives INVALID_HANDLE_VALUE, not null, which is one of the two values HWD_IsOpen
// rejects.
HANDLE OpenDriver(const wchar_t* name, DWORD share, DWORD flags) {
    return CreateFileW(name, kReadWrite, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Links the parts of one channel: the transfer record points at the tx and rx words, and the
// channel points at both records. The word length is passed less one, so 23 stands for 24 bits and
// 31 for 32.
void FillSpiChannel(sSPI_CONFIG* config, BYTE bitsMinusOne, sSPI_TRANSFER* transfer, DWORD* tx, DWORD* rx,
                    sSPI_CHANNEL* channel) {
    *config = sSPI_CONFIG{1, 4000000, bitsMinusOne, 1, 1, 0, 0, 0};
    *transfer = sSPI_TRANSFER{0, tx, rx, 1, 0};
    *channel = sSPI_CHANNEL{config, transfer};
}

// The transfer record already points at *tx, so storing the word there before the call is what
// hands it to the driver. pTransfer stays null until SPI_Open has run.
eReturnCode SpiWrite(DWORD* tx, sSPI_CHANNEL* channel, DWORD word) {
    if (!HWD_IsOpen(g_hSpi) || channel->pTransfer == nullptr) return RET_FAILED;
    *tx = word;
    DWORD returned = 0;
    // The input is the pointer itself, so its size is that of a pointer and not of an
    // sSPI_TRANSFER.
    BOOL ok = DeviceIoControl(g_hSpi, IOCTL_SPI_WRITE, &channel->pTransfer, sizeof channel->pTransfer, nullptr, 0,
                              &returned, nullptr);
    return ok ? RET_OK : RET_FAILED;
}

// The index is the channel number, the same one PMI_AdcDigitGet turns into a bit, so the order of
// the names must not change.
const wchar_t* const kChannelNames[ADC_CHANNEL_COUNT] = {
    L"ADC_V_FREE1", L"ADC_V_FREE2", L"ADC_V_FREE3", L"ADC_V_FREE4", L"ADC_V_FREE5", L"ADC_V_MEAS1",
    L"ADC_V_MEAS2", L"ADC_V_MEAS3", L"ADC_V_BATT",  L"ADC_V_MEAS4", L"ADC_V_MEAS5", L"ADC_V_MEAS6",
    L"ADC_V_FREE6", L"ADC_V_FREE7", L"ADC_V_FREE8", L"ADC_V_FREE9",
};

}  // namespace

// Bus numbers start at 1 and the array at 0: bus 3 is g_ahI2c[2]. After a failed open the result
// is INVALID_HANDLE_VALUE, so callers test it with HWD_IsOpen and not just for null.
HANDLE HWD_I2cHandle(unsigned char bus) { return (bus >= 1 && bus <= 3) ? g_ahI2c[bus - 1] : nullptr; }

void HWD_CloseAllDrivers() {
    for (HANDLE* h : {&g_hFpga, &g_hDdc, &g_hPmi, &g_hPwm, &g_hGpio, &g_hSpi, &g_ahI2c[0], &g_ahI2c[1], &g_ahI2c[2]}) {
        if (HWD_IsOpen(*h)) CloseHandle(*h);
        *h = nullptr;
    }
    // The loop leaves null in every handle; this one starts the process with a different value.
    g_hFpga = INVALID_HANDLE_VALUE;
}

eReturnCode FPGA_Open() {
    g_hFpga = OpenDriver(L"FPG1:", 0, 0);
    return HWD_IsOpen(g_hFpga) ? RET_OK : RET_FAILED;
}

eReturnCode DDC_Open() {
    g_hDdc = OpenDriver(L"DDC1:", 0, FILE_FLAG_RANDOM_ACCESS);
    if (!HWD_IsOpen(g_hDdc)) return RET_FAILED;
    sDDC_OUT out{};
    DWORD returned = 0;
    // A refused initialisation is reported, but the handle stays open, so later register calls
    // still go to the driver.
    BOOL ok = DeviceIoControl(g_hDdc, IOCTL_DDC_INIT, nullptr, 0, &out, sizeof out, &returned, nullptr);
    return ok ? RET_OK : RET_FAILED;
}

eReturnCode PMI_Open() {
    g_hPmi = OpenDriver(L"PMI1:", 0, FILE_FLAG_RANDOM_ACCESS);
    return HWD_IsOpen(g_hPmi) ? RET_OK : RET_FAILED;
}

eReturnCode PWM_Open() {
    g_hPwm = OpenDriver(L"PWM1:", 0, FILE_FLAG_RANDOM_ACCESS);
    return HWD_IsOpen(g_hPwm) ? RET_OK : RET_FAILED;
}

eReturnCode GPIO_Open() {
    g_hGpio = OpenDriver(L"GIO1:", 0, FILE_FLAG_RANDOM_ACCESS);
    if (!HWD_IsOpen(g_hGpio)) return RET_FAILED;
    sGPIO_OUT out{};
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(g_hGpio, IOCTL_GPIO_INIT, nullptr, 0, &out, sizeof out, &returned, nullptr);
    return ok ? RET_OK : RET_FAILED;
}

// The channel records are filled before the open, so both are complete by the time g_hSpi counts
// as open.
eReturnCode SPI_Open() {
    FillSpiChannel(&g_sSpiConfig24, 23, &g_sSpiTransfer24, &g_ulSpiTx24, &g_ulSpiRx24, &g_sSpiChannel24);
    FillSpiChannel(&g_sSpiConfig32, 31, &g_sSpiTransfer32, &g_ulSpiTx32, &g_ulSpiRx32, &g_sSpiChannel32);
    g_hSpi = OpenDriver(L"SPI1:", FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    return HWD_IsOpen(g_hSpi) ? RET_OK : RET_FAILED;
}

// The handle is local and closed again, so nothing is kept for later calls. Only a failed open is
// reported.
eReturnCode ROT_Configure(int value) {
    HANDLE rot = OpenDriver(L"ROT1:", 0, FILE_FLAG_RANDOM_ACCESS);
    if (!HWD_IsOpen(rot)) return RET_FAILED;
    sROT_CONFIGURE_IN in{};
    in.ulValue = static_cast<DWORD>(value);
    sROT_OUT out{};
    DWORD returned = 0;
    // What the knob driver answers does not matter to the start-up.
    DeviceIoControl(rot, IOCTL_ROT_CONFIGURE, &in, sizeof in, &out, sizeof out, &returned, nullptr);
    CloseHandle(rot);
    return RET_OK;
}

eReturnCode I2C_Init(unsigned char bus) {
    static const wchar_t* const kNames[3] = {L"I2C1:", L"I2C2:", L"I2C3:"};
    if (bus < 1 || bus > 3) return RET_OUT_OF_RANGE;
    g_ahI2c[bus - 1] = OpenDriver(kNames[bus - 1], FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    return HWD_IsOpen(g_ahI2c[bus - 1]) ? RET_OK : RET_FAILED;
}

eReturnCode I2C_SetFrequency(unsigned char bus, DWORD hz) {
    HANDLE h = HWD_I2cHandle(bus);
    if (!HWD_IsOpen(h)) return RET_FAILED;
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(h, IOCTL_I2C_SET_CLOCK, &hz, sizeof hz, nullptr, 0, &returned, nullptr);
    return ok ? RET_OK : RET_FAILED;
}

const wchar_t* PMI_ChannelName(unsigned channel) { return channel < ADC_CHANNEL_COUNT ? kChannelNames[channel] : nullptr; }

eReturnCode PMI_AdcDigitGet(unsigned char channel, unsigned short* digits) {
    if (channel >= ADC_CHANNEL_COUNT || digits == nullptr) return RET_OUT_OF_RANGE;
    if (!HWD_IsOpen(g_hPmi)) return RET_FAILED;
    // The request is a bit mask and not a channel number: channel 8 is asked for as 0x0100.
    WORD mask = static_cast<WORD>(1u << channel);
    WORD reading = 0;
    DWORD returned = 0;
    if (!DeviceIoControl(g_hPmi, IOCTL_PMI_ADC_READ, &mask, sizeof mask, &reading, sizeof reading, &returned,
                         nullptr)) {
        return RET_FAILED;
    }
    *digits = reading;
    return RET_OK;
}

// One digit is about 2.248 mV, so 1023 digits give 2.3 V and 0 gives 0 V. A null pointer makes the
// call do nothing.
void PMI_ADCCalcVolt(unsigned short digits, float* volts) {
    if (volts != nullptr) *volts = static_cast<float>(digits * 2.3 * 0.0009775171);
}

eReturnCode SPI_Write24(DWORD word) { return SpiWrite(&g_ulSpiTx24, &g_sSpiChannel24, word); }
eReturnCode SPI_Write32(DWORD word) { return SpiWrite(&g_ulSpiTx32, &g_sSpiChannel32, word); }

eReturnCode HWD_Init() {
    bool failed = false;
    // Notes a failure without stopping, so one missing driver does not keep the others from being
    // opened. The final code tells that a step failed, not which one.
    auto count = [&failed](eReturnCode result) {
        if (result != RET_OK) failed = true;
    };
    count(ROT_Configure(180));
    count(FPGA_Open());
    count(DDC_Open());
    count(PMI_Open());
    count(PWM_Open());
    count(GPIO_Open());
    count(SPI_Open());
    static const DWORD kRates[3] = {I2C_BUS1_HZ, I2C_BUS2_HZ, I2C_BUS3_HZ};
    for (unsigned char bus = 1; bus <= 3; ++bus) {
        count(I2C_Init(bus));
        count(I2C_SetFrequency(bus, kRates[bus - 1]));
    }
    // The DS1631 is an I2C device, so these calls have to follow the loop that opens the buses.
    count(DS1631_Config(sMainboardTemp, 0x0F, 0x0C));
    count(DS1631_Command(sMainboardTemp, DS1631_START_CONVERT));
    count(RF_Init());
    // The DDC starts in configuration 1 and the UART bridge is made ready; neither result
    // decides whether the board came up.
    DDC_BaseSetup(1);
    // The lock has to exist before BRIDGE_Init, which otherwise returns RET_FAILED without
    // touching the bridge.
    BRIDGE_InitLock();
    BRIDGE_Init();
    return failed ? RET_FAILED : RET_OK;
}

// Passes when the store and its partition "Part00" both open and report their information; no
// stored data is read.
eReturnCode HWD_CheckFlash() {
    HANDLE store = OpenStore(L"DSK1:");
    if (!HWD_IsOpen(store)) return RET_FAILED;
    STOREINFO storeInfo{};
    // The size field has to be set before the call, which uses it to tell the structure's layout.
    storeInfo.cbSize = sizeof storeInfo;
    bool haveStore = GetStoreInfo(store, &storeInfo) != FALSE;
    HANDLE partition = OpenPartition(store, L"Part00");
    PARTINFO partInfo{};
    partInfo.cbSize = sizeof partInfo;
    bool havePartition = HWD_IsOpen(partition) && GetPartitionInfo(partition, &partInfo) != FALSE;
    // The partition was opened through the store handle, so it is closed first.
    if (HWD_IsOpen(partition)) CloseHandle(partition);
    CloseHandle(store);
    return haveStore && havePartition ? RET_OK : RET_FAILED;
}
