// The six tests and the sequence that runs them.
#include <cstdarg>
#include <cwchar>

#include "ShellConsole.h"
#include "config/ConfigPaths.h"
#include "config/DataLoggerInit.h"
#include "config/DeviceInfo.h"
#include "config/GlobalParams.h"
#include "config/PlatformInfo.h"
#include "diagnostics/Diag.h"
#include "hardware/Battery.h"
#include "hardware/Ddc.h"
#include "hardware/DriverAccess.h"
#include "hardware/Fpga.h"
#include "hardware/RfBoard.h"
#include "hardware/Voltage.h"
#include "platform/text.h"
#include "platform/time.h"
#include "shell/SelfTest.h"
#include "shell/Shell.h"

std::atomic<bool> g_abTestExecuted[SHELL_TEST_COUNT];
std::atomic<bool> g_abTestPassed[SHELL_TEST_COUNT];
std::atomic<LONG> g_anTestError[SHELL_TEST_COUNT];
std::atomic<LONG> g_anTestStep[SHELL_TEST_COUNT];
wchar_t g_awstrTestComment[SHELL_TEST_COUNT][SHELL_TEST_COMMENT_CHARS];

namespace {

constexpr int kDdcBaseConfiguration = 46;
constexpr DWORD kSettleMs = 10;
constexpr float kBufferBatteryMinVolts = 2.3f;
// The PLL check: band B at 3.04 GHz reads all four lock bits, band C at 6 GHz chips 1, 3, 4.
constexpr int kPllBandB = 2;
constexpr double kPllFrequencyB = 3040000000.0;
constexpr BYTE kPllLockedB = 0x0F;
constexpr int kPllBandC = 3;
constexpr double kPllFrequencyC = 6000000000.0;
constexpr BYTE kPllLockedC = 0x0D;
// The analyser's SD card is looked for every 500 ms, twelve times.
constexpr DWORD kSdCardPollMs = 500;
constexpr int kSdCardPolls = 12;
constexpr int kDeviceNameChars = 25;

// A step ends its test: the entry keeps the error and where it happened.
eReturnCode Fail(int test, eReturnCode error, int step) {
    g_anTestError[test] = error;
    g_anTestStep[test] = step;
    return error;
}

void SetComment(int test, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    StringCchVPrintfW(g_awstrTestComment[test], SHELL_TEST_COMMENT_CHARS, format, args);
    va_end(args);
}

// The console heading of a step and its "ok" line; both only without the window.
class CStepLine {
public:
    explicit CStepLine(const wchar_t* name) : m_ulStart(GetTickCount()) { SHELL_TestConsole(L"\n\r   %-17s", name); }
    void Ok() const { SHELL_TestConsole(L"ok  (%ld ms)", static_cast<long>(GetTickCount() - m_ulStart)); }

private:
    DWORD m_ulStart;
};

// Band and frequency for one PLL check, then its lock state: 0 when it reads `expected`.
eReturnCode CheckPll(int band, double hz, BYTE expected, const wchar_t* name) {
    RF_SetBand(band);
    RF_SetFrequency(hz);
    Sleep(kSettleMs);
    BYTE state = 0;
    const eReturnCode read = RF_PllStatesGet(&state);
    if (read != RET_OK) {
        if (pGlobalTraceLog) pGlobalTraceLog->WriteLine(L"Error RF_PllStatesGet %d", static_cast<int>(read));
        return Fail(TEST_HARDWARE, read, STEP_RF_ACCESS);
    }
    if (state != expected) {
        if (pGlobalTraceLog) pGlobalTraceLog->WriteLine(L"Error PLL locked %s 0x%X", name, static_cast<unsigned>(state));
        return Fail(TEST_HARDWARE, RET_CHECK_FAILED, STEP_RF_FUNCTION);
    }
    return RET_OK;
}

// The store's check before the data logger test goes on: 0, or the test's failure.
eReturnCode CheckStore(CStoreData* store, int step) {
    if (store == nullptr || store->VerifyToc() != 1) {
        return RET_OK;
    }
    if (!g_bSTOP_AT_SELFTEST_ERROR) {
        return Fail(TEST_DATA_LOGGER, RET_REORGANISE, step);
    }
    const eReturnCode rebuilt = store->Rebuild([](int percent) { g_nStepPercent = percent; });
    return rebuilt != RET_OK ? Fail(TEST_DATA_LOGGER, rebuilt, step) : RET_OK;
}

// The analyser variant keeps its data on an SD card, whose driver the image does not load.
void WaitForSdCard() {
    SHELL_LoadSdHostDriver();
    if (pGlobalDebugLog) pGlobalDebugLog->WriteLine(L"Start Wait for SD_card");
    int waits = 0;
    bool found = DL_IsSdCardPresent();
    while (!found && waits < kSdCardPolls) {
        Sleep(kSdCardPollMs);
        ++waits;
        found = DL_IsSdCardPresent();
    }
    if (pGlobalDebugLog) {
        pGlobalDebugLog->WriteLine(L"Wait for SD_card %d ms %s", waits * static_cast<int>(kSdCardPollMs),
                                   found ? L"" : L"NotDetected");
    }
}

}  // namespace

eReturnCode SHELL_TestHardware() {
    g_abTestExecuted[TEST_HARDWARE] = true;
    {
        CStepLine line(L"HW Init");
        const eReturnCode r = HWD_Init();
        if (r != RET_OK) return Fail(TEST_HARDWARE, r, STEP_HARDWARE_INIT);
        line.Ok();
    }
    {
        CStepLine line(L"Voltage Test");
        // The receiver's supply feeds one of the measured rails; it is switched on for the test.
        GPIODEF_PinGet(&sGPS_PWR);
        const bool raised = sGPS_PWR.ulLevel == 0;
        if (raised) {
            sGPS_PWR.ulLevel = 1;
            GPIODEF_PinSet(&sGPS_PWR);
        }
        const eReturnCode r = HWD_VoltageTest();
        if (raised) {
            sGPS_PWR.ulLevel = 0;
            GPIODEF_PinSet(&sGPS_PWR);
        }
        if (r != RET_OK) return Fail(TEST_HARDWARE, r, STEP_VOLTAGE_TEST);
        line.Ok();
    }
    {
        CStepLine line(L"DDC Test");
        const eReturnCode r = DDC_Test(L"\\windows\\");
        if (r != RET_OK) return Fail(TEST_HARDWARE, r, STEP_DDC_TEST);
        line.Ok();
    }
    {
        CStepLine line(L"DDC Base Setup");
        const eReturnCode r = DDC_BaseSetup(kDdcBaseConfiguration);
        if (r != RET_OK) return Fail(TEST_HARDWARE, r, STEP_DDC_INIT);
        Sleep(kSettleMs);
        line.Ok();
    }
    g_nPhase = 2;
    g_nProgress = 40;
    {
        CStepLine line(L"FPGA Download");
        if (g_bEXECUTE_FPGA_DOWNLOAD) {
            wchar_t path[MAX_PATH];
            COMMON_GetApplicationPath(path, MAX_PATH);
            // A name that does not fit leaves no path, which the download refuses.
            if (FAILED(StringCchCatW(path, MAX_PATH, g_wstrFPGA_CODE_FILE_NAME))) path[0] = L'\0';
            if (FPGA_Download(path) != RET_OK) return Fail(TEST_HARDWARE, RET_STARTUP_TIMEOUT, STEP_FPGA_DOWNLOAD);
            line.Ok();
        }
    }
    {
        CStepLine line(L"FPGA Test");
        FPGA_SetParaDefault(false);
        Sleep(kSettleMs);
        const eReturnCode r = FPGA_CheckDefaultValues();
        if (r != RET_OK) return Fail(TEST_HARDWARE, r, STEP_FPGA_TEST);
        line.Ok();
    }
    {
        CStepLine line(L"RF board Test");
        int band = 0;
        double hz = 0.0;
        RF_GetBand(&band);
        RF_GetFrequency(&hz);
        eReturnCode r = CheckPll(kPllBandB, kPllFrequencyB, kPllLockedB, L"BandB");
        if (r != RET_OK) return r;
        r = CheckPll(kPllBandC, kPllFrequencyC, kPllLockedC, L"BandC");
        if (r != RET_OK) return r;
        RF_SetBand(band);
        RF_SetFrequency(hz);
        line.Ok();
    }
    if (g_bLITHIUM_BATTERY_BUILD_IN) {
        CStepLine line(L"Li BAT");
        float volts = 0.0f;
        const eReturnCode r = HWD_ReadLiBattery(&volts);
        if (r != RET_OK) return Fail(TEST_HARDWARE, r, STEP_BUFFER_BATTERY);
        if (volts < kBufferBatteryMinVolts) return Fail(TEST_HARDWARE, RET_BATTERY_LOW, STEP_BUFFER_BATTERY);
        line.Ok();
    }
    SetComment(TEST_HARDWARE, L"");
    return RET_OK;
}

eReturnCode SHELL_TestDataLogger() {
    SetComment(TEST_DATA_LOGGER, L"");
    CStepLine line(L"DL Test");
    const eReturnCode opened = DL_Init();
    if (opened != RET_OK) return Fail(TEST_DATA_LOGGER, opened, STEP_DL_INIT);
    g_abTestExecuted[TEST_DATA_LOGGER] = true;

    struct StoreStep {
        CStoreData* store;
        int step;
        short phase;
        DWORD progress;  // 0: unchanged
    };
    const StoreStep steps[] = {
        {pcScreenShots, STEP_REORG_SCREENS, 3, 0},
        {pcDataLogger, STEP_REORG_DATA, 4, 70},
        {pcDemodWave, STEP_REORG_DEMODWAVE, 5, 80},
    };
    for (const StoreStep& s : steps) {
        g_nStepPercent = 0;
        g_nPhase = s.phase;
        if (s.progress != 0) g_nProgress = s.progress;
        const eReturnCode r = CheckStore(s.store, s.step);
        if (r != RET_OK) {
            // The test is over; the stores are released as after a passed check.
            DL_DeInit();
            return r;
        }
    }
    const eReturnCode closed = DL_DeInit();
    if (closed != RET_OK) return Fail(TEST_DATA_LOGGER, closed, STEP_DL_RELEASE);
    line.Ok();
    return closed;
}

eReturnCode SHELL_TestFlash() {
    g_abTestExecuted[TEST_FLASH] = true;
    const eReturnCode flash = HWD_CheckFlash();
    if (flash != RET_OK) return Fail(TEST_FLASH, flash, STEP_FLASH_NOT_FOUND);
    DL_Init();
    ULARGE_INTEGER freeBytes{};
    ULARGE_INTEGER totalBytes{};
    const eReturnCode state = DL_GetMemoryState(&freeBytes, &totalBytes);
    if (state != RET_OK) {
        DL_DeInit();
        return Fail(TEST_FLASH, state, STEP_GET_MEMORY_STATE);
    }
    // An empty or unreadable volume has no free share rather than an undefined one.
    const unsigned long freeShare =
        totalBytes.QuadPart == 0
            ? 0
            : static_cast<unsigned long>(static_cast<double>(freeBytes.QuadPart) /
                                         static_cast<double>(totalBytes.QuadPart) * 100.0);
    const eReturnCode closed = DL_DeInit();
    SetComment(TEST_FLASH, L"Free: %ld %%", static_cast<long>(freeShare));
    if (closed != RET_OK) return Fail(TEST_FLASH, closed, STEP_READY);
    return closed;
}

eReturnCode SHELL_TestBattery() {
    g_abTestExecuted[TEST_BATTERY] = true;
    g_anTestError[TEST_BATTERY] = 0;
    g_anTestStep[TEST_BATTERY] = STEP_READY;
    if (IsPowerLine()) {
        SetComment(TEST_BATTERY, L"External Power");
        return RET_OK;
    }
    sDEVICE_SETTINGS settings{};
    DL_ReadDeviceSettings(&settings);
    wchar_t path[MAX_PATH];
    COMMON_GetApplicationPath(path, MAX_PATH);
    if (FAILED(StringCchCatW(path, MAX_PATH, settings.wszBatteryId)) || FAILED(StringCchCatW(path, MAX_PATH, L".bci"))) {
        path[0] = L'\0';
    }
    const eReturnCode file = GetBattIniFile(path);
    if (file != RET_OK) return Fail(TEST_BATTERY, file, STEP_BATTERY_FILE);

    float volts = 0.0f;
    float celsius = 0.0f;
    float percent = 0.0f;
    const eReturnCode read = HWD_ReadBatteryState(&volts, &celsius, &percent);
    SetComment(TEST_BATTERY, L"%d %%", static_cast<int>(percent));
    if (read == RET_OK && percent > static_cast<float>(g_usLowBatLimit_startup)) {
        return RET_OK;
    }
    Fail(TEST_BATTERY, RET_BATTERY_LOW, STEP_LOW_BATTERY);
    return RET_CHECK_FAILED;
}

eReturnCode SHELL_RunSelfTest() {
    for (int t = 0; t < SHELL_TEST_COUNT; ++t) {
        g_abTestExecuted[t] = false;
        g_abTestPassed[t] = true;
        g_anTestError[t] = 0;
        g_anTestStep[t] = STEP_READY;
    }
    g_nPhase = 1;
    g_nProgress = 10;
    g_abTestExecuted[TEST_OPERATING_SYSTEM] = true;
    SetComment(TEST_OPERATING_SYSTEM, L"%s", g_wstrOsVersion);
    // This shell is built for the VMX family's image.
    if (g_eDeviceType == DEVICE_TYPE_QRT || g_eDeviceType == DEVICE_TYPE_KLB) {
        g_anTestError[TEST_OPERATING_SYSTEM] = RET_STARTUP_TIMEOUT;
        g_abTestPassed[TEST_OPERATING_SYSTEM] = false;
    }
    g_abTestExecuted[TEST_MEMORY] = true;
    SetComment(TEST_MEMORY, L"");

    g_nProgress = 20;
    if (SHELL_TestHardware() != RET_OK) g_abTestPassed[TEST_HARDWARE] = false;

    g_nPhase = 3;
    g_nProgress = 60;
    if (SHELL_TestDataLogger() != RET_OK) g_abTestPassed[TEST_DATA_LOGGER] = false;
    if (SHELL_TestFlash() != RET_OK) g_abTestPassed[TEST_FLASH] = false;

    g_nPhase = 5;
    g_nProgress = 80;
    if (g_bMAIN_BATTERY_BUILD_IN && SHELL_TestBattery() != RET_OK) g_abTestPassed[TEST_BATTERY] = false;

    if (g_eDeviceType == DEVICE_TYPE_KLB) {
        wchar_t name[kDeviceNameChars];
        COMMON_GetDeviceName(name, kDeviceNameChars);
        if (std::wcscmp(name, L"KLB-Analyzer") == 0) WaitForSdCard();
    }

    bool allPassed = true;
    for (int t = 0; t < SHELL_TEST_COUNT; ++t) allPassed = allPassed && g_abTestPassed[t];
    return !allPassed && g_bSTOP_AT_SELFTEST_ERROR ? RET_FAILED : RET_OK;
}
