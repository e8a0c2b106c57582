#include "config/GlobalParams.h"
#include "diagnostics/Diag.h"
#include "hardware/DriverAccess.h"
#include "platform/text.h"
#include "platform/windef.h"
#include "platform/debug.h"
#include "platform/file.h"
#include "platform/time.h"
#include "shell/MainWindow.h"
#include "shell/Shell.h"

namespace {

constexpr int kModeTextChars = 30;
// The product name selects the variant; the shell reads it into 15 characters.
constexpr int kProductNameChars = 15;
constexpr DWORD kPowerOffDelayMs = 100;

// One line on the trace log about the product record, written once the log is open: the
// record is checked and restored before the parameters that place the log are known.
void TraceProductRecord(const sDL_DEVCONFIG_UPDATE& update, const wchar_t* productName) {
    if (pGlobalTraceLog == nullptr) return;
    const LONG stored = update.eStoredRecord;
    const LONG result = update.eResult;
    switch (update.eOutcome) {
        case DEVCONFIG_RECORD_VALID:
            pGlobalTraceLog->WriteLine(L"Product information valid (product %s)", productName);
            break;
        case DEVCONFIG_RESTORED:
            pGlobalTraceLog->WriteLine(L"Product information not valid (%ld): restored from DevConfig.ini (product %s)",
                                       stored, productName);
            break;
        case DEVCONFIG_FILE_UNREADABLE:
            pGlobalTraceLog->WriteLine(L"Product information not valid (%ld): DevConfig.ini not readable", stored);
            break;
        case DEVCONFIG_UNKNOWN_PRODUCT:
            pGlobalTraceLog->WriteLine(L"Product information not valid (%ld): DevConfig.ini names no known product",
                                       stored);
            break;
        case DEVCONFIG_WRITE_FAILED:
            pGlobalTraceLog->WriteLine(
                L"Product information not valid (%ld): writing it from DevConfig.ini failed (%ld)", stored, result);
            break;
    }
}

void SetStatusLeds(DWORD level) {
    sLED_SR.ulLevel = level;
    sLED_SG.ulLevel = level;
    GPIODEF_PinSet(&sLED_SR);
    GPIODEF_PinSet(&sLED_SG);
}

}  // namespace

sPRODUCT_INFO SHELL_DefaultProductInfo() {
    sPRODUCT_INFO record;
    DL_ClearProductInfo(&record);
    for (wchar_t* text : {record.wszProductName, record.wszProductId, record.wszSerialNo, record.wszFirmwareVersion,
                          record.wszDisplayName, record.wszPrefix}) {
        StringCchCopyW(text, 16, L"-----");
    }
    StringCchCopyW(record.wszDisplayText, 31, L"BASE");
    for (WORD* date : {record.ausFirmwareDate, record.ausCalDate, record.ausCalDueDate}) {
        date[0] = date[1] = date[2] = 1;
    }
    return record;
}

bool SHELL_WantsExplorer(eUsbMode usbMode, eAppMode appMode) {
    return usbMode == USBMODE_ACTIVESYNC || (usbMode == USBMODE_VELTO && appMode != APPMODE_APPLICATION);
}

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, wchar_t* commandLine, int showCommand) {
    wchar_t appModeText[kModeTextChars];
    wchar_t usbModeText[kModeTextChars];
    g_eUsbMode = USBMODE_NONE;
    g_eAppMode = APPMODE_NONE;
    COMMON_GetRunMode(appModeText, kModeTextChars, usbModeText, kModeTextChars, &g_eUsbMode, &g_eAppMode);

    if (SHELL_WantsExplorer(g_eUsbMode, g_eAppMode)) {
        // A desktop that does not start is no reason to stop the boot. The shell never
        // waits for the desktop, so its handles are closed at once.
        if (SHELL_StartProcess(L"explorer.exe", nullptr)) {
            CloseHandle(g_piFirmware.hProcess);
            CloseHandle(g_piFirmware.hThread);
            g_piFirmware.hProcess = nullptr;
            g_piFirmware.hThread = nullptr;
        }
    }

    if (g_eAppMode == APPMODE_SHELL) {
        // The user gets the CE desktop: no log, no self-test, no power-off.
        return SHELL_EXIT_SHELL_MODE;
    }

    g_bPowerOffRequested = false;

    // The CPU module EEPROM hangs on bus 2.
    I2C_Init(2);
    I2C_SetFrequency(2, I2C_BUS2_HZ);

    // A new or repaired instrument gets its product record back from the backup file.
    sDL_DEVCONFIG_UPDATE update{};
    DL_UpdateDevConfIniFilesToEEprom(false, &update);

    wchar_t productName[kProductNameChars];
    DL_GetProductName(productName, kProductNameChars);
    COMMON_ReadInDeviceGlobalParameters(productName);

    wchar_t rootPath[MAX_PATH];
    COMMON_GetRootPath(rootPath, MAX_PATH);
    DIAG_Init(rootPath, g_wstrDL_LogFiles_DIRNAME);
    if (pGlobalTraceLog != nullptr) {
        pGlobalTraceLog->WriteLine(L"VeltoShell started (APPMode %s, USBMode %s)", appModeText, usbModeText);
    }
    TraceProductRecord(update, productName);

    if (g_bNEW_LED_STATUS) {
        HWD_Init();
        SetStatusLeds(0);
    }

    COMMON_GetBootloaderVersion(g_wstrBlVersion, SHELL_INFO_TEXT_CHARS);
    COMMON_GetOSVersion(g_wstrOsVersion, SHELL_INFO_TEXT_CHARS);
    COMMON_GetFirmwareVersion(g_wstrFwVersion, SHELL_INFO_TEXT_CHARS);

    const eReturnCode productResult = DL_ReadProductInfo(&g_sProductInfo);
    if (productResult != RET_OK) {
        g_sProductInfo = SHELL_DefaultProductInfo();
    }
    const sPRODUCT_INFO& product = g_sProductInfo;
    StringCchPrintfW(g_wstrCalDate, SHELL_INFO_TEXT_CHARS, L"%02d.%02d.%02d", product.ausCalDate[0],
                     product.ausCalDate[1], product.ausCalDate[2]);
    StringCchPrintfW(g_wstrProductName, SHELL_INFO_TEXT_CHARS, L"%s", product.wszDisplayText);
    StringCchPrintfW(g_wstrSerialNo, SHELL_INFO_TEXT_CHARS, L"%s", product.wszSerialNo);
    if (pGlobalTraceLog != nullptr) {
        pGlobalTraceLog->WriteLine(L"Device %s, serial number %s, calibrated %s; OS %s, boot loader %s, firmware %s",
                                   g_wstrProductName, g_wstrSerialNo, g_wstrCalDate, g_wstrOsVersion, g_wstrBlVersion,
                                   g_wstrFwVersion);
    }

    // With this parameter the shell ends here: no self-test, no power-off, LEDs as they are.
    if (g_bIMMEDIATELY_QUIT_VELTO_SHELL) {
        return 0;
    }

    if (g_bVELTOSHELL_GUI_ON) {
        SHELL_StartSequenceThread();
        SHELL_RunMainWindow(instance);
    } else {
        SHELL_ConsoleSequence();
    }

    // Both LEDs on tell the user that the shell has finished (red first).
    sLED_SR.ulLevel = 1;
    sLED_SG.ulLevel = 1;
    GPIODEF_PinSet(&sLED_SR);
    GPIODEF_PinSet(&sLED_SG);

    if (g_eAppMode == APPMODE_DEBUG || !g_bPowerOffRequested) {
        return 0;
    }
    // The power controller cuts the supply once the key VK_OFF follows the enable line.
    sLC_ENA.ulLevel = 1;
    GPIODEF_PinSet(&sLC_ENA);
    Sleep(kPowerOffDelayMs);
    keybd_event(VK_OFF, 0, KEYEVENTF_SILENT, 0);
    keybd_event(VK_OFF, 0, KEYEVENTF_KEYUP | KEYEVENTF_SILENT, 0);
    return 0;
}
