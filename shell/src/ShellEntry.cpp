#include "diagnostics/Diag.h"
#include "shell/Shell.h"

namespace {

// The defaults of the global parameters for the flash root and the log directory, which
// later become configurable.
constexpr const wchar_t* kRootPath = L"\\NAND Flash\\";
constexpr const wchar_t* kLogDirName = L"LogFiles";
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

    DIAG_Init(kRootPath, kLogDirName);
    if (pGlobalTraceLog != nullptr) {
        pGlobalTraceLog->WriteLine(L"VeltoShell started (APPMode %s, USBMode %s)", appModeText, usbModeText);
    }
    return 0;
}
