/*
 * Holds the state that the entry code, the sequence thread and the boot screen share, and a helper
 * that puts it back to its start values between tests. The values that several threads touch are
 * atomic; the version and device texts are plain arrays, filled by WinMain before it starts the
 * sequence thread.
 */
#include "ShellTesting.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "shell/MainWindow.h"
#include "shell/SelfTest.h"
#include "shell/Shell.h"

eAppMode g_eAppMode = APPMODE_NONE;
eUsbMode g_eUsbMode = USBMODE_NONE;
std::atomic<bool> g_bPowerOffRequested{false};
std::atomic<HWND> g_hMainWnd{nullptr};
PROCESS_INFORMATION g_piFirmware = {};
HANDLE g_hSequenceThread = nullptr;
std::atomic<DWORD> g_nSequenceState{0};
std::atomic<bool> g_bProceed{false};
std::atomic<bool> g_bFirmwareStarted{false};
std::atomic<bool> g_bStopRequested{false};
std::atomic<bool> g_bSelfTestFailed{false};
std::atomic<DWORD> g_nProgress{0};
std::atomic<short> g_nPhase{0};
std::atomic<LONG> g_nStepPercent{0};
std::atomic<LONG> g_nStepCount{0};
std::atomic<LONG> g_nCleanupStore{0};

wchar_t g_wstrOsVersion[SHELL_INFO_TEXT_CHARS] = {};
wchar_t g_wstrBlVersion[SHELL_INFO_TEXT_CHARS] = {};
wchar_t g_wstrFwVersion[SHELL_INFO_TEXT_CHARS] = {};
wchar_t g_wstrProductName[SHELL_INFO_TEXT_CHARS] = {};
wchar_t g_wstrSerialNo[SHELL_INFO_TEXT_CHARS] = {};
wchar_t g_wstrCalDate[SHELL_INFO_TEXT_CHARS] = {};

namespace shell_testing {

void ResetShellForTest() {
    // Waits up to 20 seconds for the thread before the flags are reset, since a running thread
    // would write them again. The handle must become null, because SHELL_StartSequenceThread
    // creates no thread while it is set.
    if (g_hSequenceThread != nullptr) {
        WaitForSingleObject(g_hSequenceThread, 20000);
        CloseHandle(g_hSequenceThread);
        g_hSequenceThread = nullptr;
    }
    if (g_piFirmware.hProcess != nullptr) CloseHandle(g_piFirmware.hProcess);
    if (g_piFirmware.hThread != nullptr) CloseHandle(g_piFirmware.hThread);
    g_piFirmware = PROCESS_INFORMATION{};
    g_eAppMode = APPMODE_NONE;
    g_eUsbMode = USBMODE_NONE;
    g_bPowerOffRequested = false;
    g_hMainWnd = nullptr;
    // A boot screen starts at its first state; a window boot before this one left it at
    // its last.
    g_nScreenState = 0;
    ResetSequenceFlags();
    g_sSelfTestInfo = sSELFTEST_INFO{};
}

void ResetSequenceFlags() {
    g_nSequenceState = 0;
    g_bProceed = false;
    g_bFirmwareStarted = false;
    g_bStopRequested = false;
    g_bSelfTestFailed = false;
    g_nProgress = 0;
    g_nPhase = 0;
    g_nStepPercent = 0;
    g_nStepCount = 0;
    g_nCleanupStore = 0;
}

}  // namespace shell_testing
