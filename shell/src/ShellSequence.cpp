// The run sequence in its two forms (the sequence thread behind the window, the console
// sequence without it), the firmware phase and the clean-up after it.
#include "ShellConsole.h"
#include "config/DataLoggerInit.h"
#include "config/GlobalParams.h"
#include "hardware/Battery.h"
#include "platform/text.h"
#include "platform/time.h"
#include "shell/MainWindow.h"
#include "shell/SelfTest.h"
#include "shell/Shell.h"

namespace {

constexpr DWORD kLoopPauseMs = 10;
constexpr DWORD kDebugModeNoticeMs = 5000;
constexpr DWORD kCleanupProgressHoldMs = 400;
constexpr int kResultChars = 16;

// The evaluation result and the storing result as the firmware's command line carries them.
struct sRESULT_TEXTS {
    wchar_t wszResult[kResultChars];
    wchar_t wszRecord[kResultChars];
};

void EvaluateAndStore(bool printTable, sRESULT_TEXTS* texts) {
    const eReturnCode evaluated = SHELL_EvaluateSelfTest(&g_sSelfTestInfo);
    StringCchPrintfW(texts->wszResult, kResultChars, L"%ld", static_cast<long>(evaluated));
    if (printTable) SHELL_PrintSelfTestInfo(&g_sSelfTestInfo);
    const eReturnCode stored = SHELL_StoreSelfTestInfo(&g_sSelfTestInfo);
    StringCchPrintfW(texts->wszRecord, kResultChars, L"%ld", static_cast<long>(stored));
}

bool EnoughEnergyForCleanup() {
    if (IsPowerLine()) return true;
    float volts = 0.0f;
    float celsius = 0.0f;
    float percent = 0.0f;
    return HWD_ReadBatteryState(&volts, &celsius, &percent) == RET_OK &&
           percent > static_cast<float>(g_usLowBatLimit_startup);
}

}  // namespace

bool SHELL_FinishSelfTest(bool printTable) {
    sRESULT_TEXTS texts;
    EvaluateAndStore(printTable, &texts);
    if (g_eAppMode == APPMODE_DEBUG) return false;
    return SHELL_StartFirmware(texts.wszResult, texts.wszRecord);
}

void SHELL_RequestPowerOff() { g_bPowerOffRequested = true; }

void SHELL_StartSequenceThread() {
    g_bSelfTestFailed = false;
    g_bProceed = false;
    g_nSequenceState = 0;
    if (g_hSequenceThread != nullptr) return;
    HANDLE thread = CreateThread(nullptr, 0, &SHELL_SequenceThread, nullptr, CREATE_SUSPENDED, nullptr);
    if (thread == nullptr) return;
    g_hSequenceThread = thread;
    CeSetThreadPriority(thread, SHELL_SEQUENCE_THREAD_PRIORITY);
    ResumeThread(thread);
}

DWORD SHELL_SequenceThread(void* /*argument*/) {
    for (;;) {
        const DWORD state = g_nSequenceState;
        DWORD next = state;
        bool resumed = false;
        switch (state) {
            case 0:
                g_nProgress = 0;
                g_nStepPercent = 0;
                g_nPhase = 0;
                g_bFirmwareStarted = false;
                g_bStopRequested = false;
                next = 1;
                break;
            case 1:
            case 2:
                // The boot screen has shown its initial state (1) or the results (2).
                // A Pause pressed after the self-test ended still stops the start: the
                // boot screen lets this state go on when it shows "Starting stopped by user".
                if (g_bProceed.exchange(false)) next = state == 1 ? 3 : (g_bStopRequested ? 5 : 4);
                Sleep(kLoopPauseMs);
                break;
            case 3:
                if (SHELL_RunSelfTest() != RET_OK) {
                    g_bSelfTestFailed = true;
                    next = 5;
                } else {
                    g_nProgress += 60;
                    g_nPhase = 5;
                    next = g_bStopRequested ? 5 : 2;
                }
                g_bProceed = false;
                break;
            case 4:
                g_bFirmwareStarted = g_eAppMode == APPMODE_DEBUG ? false : SHELL_FinishSelfTest(true);
                next = 5;
                break;
            case 5:
                if (g_bFirmwareStarted) {
                    next = SHELL_WaitFirmwareEnd() ? 4 : 6;
                } else {
                    // The boot screen sets the state to go on with before it resumes the thread.
                    // A Continue or Restart that came before this point found the thread
                    // running, and its resume did nothing: then there is nothing to wait for.
                    if (g_nSequenceState == 5) SuspendThread(g_hSequenceThread);
                    Sleep(kLoopPauseMs);
                    resumed = true;
                }
                break;
            case 6:
                if (g_bFirmwareStarted) SHELL_PostRunCleanup();
                next = 7;
                break;
            case 7:
            default:
                SHELL_RequestPowerOff();
                g_pfnCloseMainWindow();
                return SHELL_SEQUENCE_THREAD_EXIT;
        }
        // A state the boot screen wrote while the thread was suspended stands.
        // Nor does one it wrote while the thread was busy (Restart during the self-test).
        DWORD expected = state;
        if (!resumed) g_nSequenceState.compare_exchange_strong(expected, next);
        Sleep(kLoopPauseMs);
    }
}

void SHELL_ConsoleSequence() {
    SHELL_Console(L"\n\r\n\r\n\r  VMX Command Shell");
    SHELL_Console(L"\n\r\n\r  Starting PowerOnSelfTest   ");
    const DWORD start = GetTickCount();
    const eReturnCode result = SHELL_RunSelfTest();
    SHELL_Console(L"\n\r  PowerOnSelfTest   ready  (duration = %ld ms)", static_cast<long>(GetTickCount() - start));
    SHELL_Console(L"   (ReturnCode = %ld)", static_cast<long>(result));

    bool firstPass = true;
    for (;;) {
        sRESULT_TEXTS texts;
        EvaluateAndStore(firstPass, &texts);
        firstPass = false;
        const bool started = g_eAppMode != APPMODE_DEBUG && SHELL_StartFirmware(texts.wszResult, texts.wszRecord);
        g_bFirmwareStarted = started;
        SHELL_Console(L"\n\r\n\r  Starting Firmware  ");
        if (!started && g_eAppMode == APPMODE_DEBUG) {
            SHELL_Console(L"\n\r\n\r  Firmware not started (Debug Mode)");
            Sleep(kDebugModeNoticeMs);
            return;
        }
        SHELL_Console(L"ok");
        if (!started || !SHELL_WaitFirmwareEnd()) break;
    }
    SHELL_PostRunCleanup();
    SHELL_RequestPowerOff();
}

void SHELL_PostRunCleanup() {
    if (!EnoughEnergyForCleanup()) return;
    if (DL_Init() != RET_OK) return;
    struct CleanupStep {
        CStoreData* store;
        LONG code;
    };
    const CleanupStep steps[] = {{pcScreenShots, 1}, {pcDataLogger, 2}, {pcDemodWave, 3}};
    bool first = true;
    for (const CleanupStep& s : steps) {
        if (!first) g_nStepPercent = 0;
        first = false;
        if (s.store == nullptr) continue;
        const LONG code = s.code;
        const eReturnCode removed = s.store->RemoveMarkedSets([code](int percent, unsigned remaining) {
            g_nCleanupStore = code;
            g_nStepPercent = percent;
            g_nStepCount = static_cast<LONG>(remaining);
        });
        // A store that cannot work off its list (one that needs reorganising) keeps it; the
        // other stores still delete what their users marked.
        if (removed != RET_OK) continue;
        if (g_nCleanupStore == code) {
            if (g_pfnRefreshScreen != nullptr) g_pfnRefreshScreen();
            Sleep(kCleanupProgressHoldMs);
        }
    }
    DL_DeInit();
}
