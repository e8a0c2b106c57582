// The main window with the boot screen's side of the run sequence's handshake. The screens
// themselves (pictures, tables, soft-key bars) are not drawn yet.
#include "shell/MainWindow.h"

#include "config/GlobalParams.h"
#include "diagnostics/Diag.h"
#include "platform/display.h"
#include "platform/time.h"
#include "platform/wingdi.h"
#include "shell/SelfTest.h"
#include "shell/Shell.h"

std::atomic<DWORD> g_nScreenState{0};

namespace {

constexpr const wchar_t* kClassName = L"Base_MainWin";
constexpr const wchar_t* kTitle = L"Velto Shell";
constexpr UINT_PTR IDT_SCREEN_UPDATE = 325;
constexpr UINT_PTR IDT_CREATE_UI = 326;
constexpr UINT kCreateUiMs = 5;
constexpr UINT kFirstTickMs = 50;
constexpr UINT kTickMs = 200;
constexpr DWORD kProceedPauseMs = 50;
constexpr DWORD kFirmwareCoverMs = 500;
// A soft key pressed from another thread reaches the window as this message.
constexpr UINT WM_SHELL_SOFTKEY = WM_APP + 1;

UINT g_uShutdownMessage = 0;
bool g_bRunning = true;       // "Pause" while the boot runs, "Continue" once stopped
bool g_bTimerHeld = false;
// The state written for the sequence thread with its resume: the thread may not have
// suspended itself yet, so the resume is repeated on the ticks until it took the state.
DWORD g_nResumeState = 0;
bool g_bResumePending = false;

void ResumeSequence(DWORD state) {
    g_nSequenceState = state;
    g_nResumeState = state;
    g_bResumePending = true;
    ResumeThread(g_hSequenceThread);
}

void TraceFailedTests() {
    for (int t = 0; t < SHELL_TEST_COUNT; ++t) {
        if (!g_abTestExecuted[t] || g_abTestPassed[t] || t == TEST_BATTERY) continue;
        if (pGlobalTraceLog) {
            pGlobalTraceLog->WriteLine(L"Self Test: %s  (Error %d) in Step <%s>", SHELL_TestCaption(t),
                                       static_cast<int>(g_anTestError[t]), SHELL_StepName(g_anTestStep[t]));
        }
    }
}

bool AllTestsPassed() {
    for (int t = 0; t < SHELL_TEST_COUNT; ++t) {
        if (!g_abTestPassed[t]) return false;
    }
    return true;
}

void BootScreenTick(HWND window) {
    if (g_bResumePending) {
        if (g_nSequenceState == g_nResumeState) {
            ResumeThread(g_hSequenceThread);
        } else {
            g_bResumePending = false;
        }
    }
    switch (g_nScreenState.load()) {
        case 0:
            g_bRunning = true;
            g_bProceed = true;
            g_nScreenState = 1;
            break;
        case 1: {
            const bool failed = g_bSelfTestFailed.exchange(false);
            if (failed || g_nProgress >= 100) g_nScreenState = 2;
            break;
        }
        case 2: {
            TraceFailedTests();
            const bool permitted = AllTestsPassed() || !g_bSTOP_AT_SELFTEST_ERROR;
            g_bFirmwareStarted = permitted;
            g_nScreenState = permitted ? 3 : 4;
            break;
        }
        case 3:
            if (g_bStopRequested) {
                g_bRunning = false;
                g_nScreenState = 5;
            } else {
                g_nScreenState = g_bFirmwareStarted ? 7 : 5;
            }
            g_bProceed = true;
            Sleep(kProceedPauseMs);
            break;
        case 4:
            if (g_eAppMode != APPMODE_DEBUG) g_bRunning = false;
            g_nScreenState = 5;
            break;
        case 7:
            // The firmware covers the display from here on.
            Sleep(kFirmwareCoverMs);
            g_bTimerHeld = true;
            KillTimer(window, IDT_SCREEN_UPDATE);
            g_nScreenState = 6;
            return;
        default:
            break;
    }
    if (!g_bTimerHeld) SetTimer(window, IDT_SCREEN_UPDATE, kTickMs, nullptr);
}

void SoftKey(HWND window, int key) {
    switch (key) {
        case BOOT_KEY_POWER_OFF:
            SHELL_RequestPowerOff();
            g_pfnCloseMainWindow();
            break;
        case BOOT_KEY_PAUSE_CONTINUE:
            g_bStopRequested = true;
            if (!g_bRunning) {
                g_nScreenState = 7;
                ResumeSequence(4);
            }
            break;
        case BOOT_KEY_RESTART:
            g_nScreenState = 0;
            ResumeSequence(0);
            break;
        default:
            return;
    }
    if (IsWindow(window) && g_bTimerHeld) {
        g_bTimerHeld = false;
        SetTimer(window, IDT_SCREEN_UPDATE, kTickMs, nullptr);
    }
}

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            if (wParam == IDT_CREATE_UI) {
                KillTimer(window, IDT_CREATE_UI);
                SetTimer(window, IDT_SCREEN_UPDATE, kFirstTickMs, nullptr);
            } else if (wParam == IDT_SCREEN_UPDATE && !g_bTimerHeld) {
                BootScreenTick(window);
            }
            return 0;
        case WM_SHELL_SOFTKEY:
            SoftKey(window, static_cast<int>(wParam));
            return 0;
        case WM_DESTROY:
            KillTimer(window, IDT_SCREEN_UPDATE);
            KillTimer(window, IDT_CREATE_UI);
            g_hMainWnd = nullptr;
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    if (message != 0 && message == g_uShutdownMessage) {
        // The firmware shuts down: the shutdown screen shows the clean-up from here on.
        g_bTimerHeld = false;
        SetTimer(window, IDT_SCREEN_UPDATE, kTickMs, nullptr);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void CloseMainWindow() {
    HWND window = g_hMainWnd;
    if (window == nullptr) return;
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
        DestroyWindow(window);
    } else {
        SendMessageW(window, WM_CLOSE, 0, 0);
    }
}

}  // namespace

void (*g_pfnCloseMainWindow)() = &CloseMainWindow;

bool SHELL_PressBootScreenKey(eBOOT_SCREEN_KEY key) {
    HWND window = g_hMainWnd;
    return window != nullptr && PostMessageW(window, WM_SHELL_SOFTKEY, static_cast<WPARAM>(key), 0) != FALSE;
}

void SHELL_RunMainWindow(HINSTANCE instance) {
    g_uShutdownMessage = RegisterWindowMessageW(L"VeltoShutdown");
    platform::SetDisplaySize(static_cast<int>(g_nDISPLAY_WIDTH), static_cast<int>(g_nDISPLAY_HEIGHT));
    const int width = platform::DisplayWidth();
    const int height = platform::DisplayHeight();

    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = kClassName;
    if (RegisterClassW(&windowClass) == 0) return;

    g_nScreenState = 0;
    g_bRunning = true;
    g_bTimerHeld = false;
    g_bResumePending = false;
    HWND window = CreateWindowExW(0, kClassName, kTitle, WS_VISIBLE, 0, 0, width + 10, height + 10, nullptr, nullptr,
                                  instance, nullptr);
    if (window == nullptr) {
        UnregisterClassW(kClassName, instance);
        return;
    }
    g_hMainWnd = window;
    SetTimer(window, IDT_CREATE_UI, kCreateUiMs, nullptr);

    MSG msg;
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    UnregisterClassW(kClassName, instance);
}
