#include "config/GlobalParams.h"
#include "diagnostics/Diag.h"
#include "platform/windef.h"
#include "shell/Shell.h"

namespace {

constexpr int kModeTextChars = 30;

}  // namespace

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
        // A desktop that does not start is no reason to stop the boot.
        SHELL_StartProcess(L"explorer.exe", nullptr);
    }

    if (g_eAppMode == APPMODE_SHELL) {
        // The user gets the CE desktop: no log, no self-test, no power-off.
        return SHELL_EXIT_SHELL_MODE;
    }

    g_bPowerOffRequested = false;

    // The product name comes from the EEPROM's product record once that is read; until then
    // the empty name selects the variant "unknown".
    COMMON_ReadInDeviceGlobalParameters(L"");

    wchar_t rootPath[MAX_PATH];
    COMMON_GetRootPath(rootPath, MAX_PATH);
    DIAG_Init(rootPath, g_wstrDL_LogFiles_DIRNAME);
    if (pGlobalTraceLog != nullptr) {
        pGlobalTraceLog->WriteLine(L"VeltoShell started (APPMode %s, USBMode %s)", appModeText, usbModeText);
    }

    // With this parameter the shell ends here: no self-test, no power-off, LEDs as they are.
    // The rest of the run follows below as it is built.
    if (g_bIMMEDIATELY_QUIT_VELTO_SHELL) {
        return 0;
    }
    return 0;
}
