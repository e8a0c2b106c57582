// The shell's main window: one full-screen window holding a frame of two soft-key bars and
// one of three screens (boot, service, shutdown), its message loop, key dispatch, timers,
// the screen services the screens reach the frame through, and the screenshot key.
//
// Everything here runs on the main thread, except g_pfnCloseMainWindow and
// g_pfnRefreshScreen, which the sequence thread calls during and after the clean-up (the
// window manager carries them out on the window's own thread).
#pragma once

#include <atomic>
#include <string>

#include "platform/time.h"
#include "platform/winuser.h"
#include "ui/Delegate.h"
#include "ui/Screen.h"

class CImage;

// A soft key as a screen describes it. With an image the button shows the image, otherwise
// the text in the font (null: the bar's own font). Pressing the key invokes the handler.
struct sSOFTKEY {
    std::wstring text;
    CImage* pImage = nullptr;     // not owned
    HFONT hFont = nullptr;        // not owned
    CDelegate* pHandler = nullptr;  // owned by the screen
};
constexpr int SHELL_SOFTKEY_COUNT = 12;  // 0 ... 5 the bottom bar, 6 ... 11 the right bar

constexpr UINT_PTR IDT_SCREEN_UPDATE = 325;
constexpr UINT_PTR IDT_CREATE_UI = 326;

constexpr DWORD SHELL_SCREEN_BOOT = 80001;
constexpr DWORD SHELL_SCREEN_SERVICE = 80002;
constexpr DWORD SHELL_SCREEN_SHUTDOWN = 80003;

// Geometry of the frame.
constexpr int SHELL_BAR_HEIGHT = 44;  // bottom soft-key bar
constexpr int SHELL_BAR_WIDTH = 86;   // right soft-key bar

// ---- Screen services, installed when the frame is created ----------------------------------
extern CScreen* (*g_pfnFindScreen)(DWORD id);  // an unknown identifier yields the shutdown screen
extern void (*g_pfnShowScreen)(CScreen* screen);
extern void (*g_pfnSetSoftkeys)(sSOFTKEY* descriptors);  // twelve descriptors
extern void (*g_pfnHoldScreenTimer)();
extern void (*g_pfnResumeScreenTimer)();
// Destroys the main window: from another thread it waits until the window's thread has done
// so; on the window's thread (a soft key's handler) right after the current message. Set
// from the start, so that the sequence thread may call it whatever the window did.
extern void (*g_pfnCloseMainWindow)();
// Updates the current screen at once, from another thread (the sequence thread, so that the
// clean-up's progress shows for the whole of its hold, however late the screen timer comes);
// waits until the window's thread has done so. Nothing without a window or on its thread.
extern void (*g_pfnRefreshScreen)();
extern void (*g_pfnScreenshot)();
extern int (*g_pfnSoftkeyWidth)();

// ---- Main window state ------------------------------------------------------------------------
// The boot screen's state, 0 to 7 (its side of the handshake; the main thread writes it).
extern std::atomic<DWORD> g_nScreenState;
extern CScreen* g_pCurrentScreen;
extern bool g_bScreenTimerHeld;
extern UINT g_uVeltoShutdownMessage;  // the registered "VeltoShutdown"

// Registers the message "VeltoShutdown" and the class "Base_MainWin", creates the window
// "Velto Shell" (W + 10 x H + 10 at (0, 0)) and runs the message loop until the window has
// been destroyed. Returns at once when the class or the window cannot be made.
void SHELL_RunMainWindow(HINSTANCE instance);

// The pieces of SHELL_RunMainWindow, for tests that pump messages themselves.
HWND SHELL_CreateMainWindow(HINSTANCE instance);  // null on failure
void SHELL_RunMessageLoop();
// What the loop does with one fetched message: key-down and system key-down messages are
// taken here (rotary knob or key dispatch), everything else is dispatched.
void SHELL_HandleMessage(const MSG& msg);
LRESULT SHELL_MainWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// One key code: 35 nothing; 27 with g_bSAVE_SCREEN_SHOT_ON_9 the screenshot; 33 the current
// screen's OnKey; 0 ... 11 the published soft key's handler; anything else the current
// screen's OnKey.
void SHELL_DispatchKeyCode(DWORD keyCode);

// The screenshot's CE path for a local time: the root of the internal flash and
// "YYYYMMDDhhmmss" (or "screen_base" when the time cannot be formatted), ".bmp" with
// g_bSAVE_SCREEN_SHOT_AS_BMP, else ".jpg".
std::wstring SHELL_ScreenshotPath(const SYSTEMTIME& localTime);
// Where the last screenshot went (empty before the first); for tests and tools.
const std::wstring& SHELL_LastScreenshotPath();

// The boot screen's soft keys that drive the run sequence.
enum eBOOT_SCREEN_KEY : int {
    BOOT_KEY_POWER_OFF = 0,       // F1: switch off
    BOOT_KEY_PAUSE_CONTINUE = 7,  // F8: "Pause" while the boot runs, "Continue" when stopped
    BOOT_KEY_RESTART = 10,        // F11: run the boot again from the beginning
};
// Presses a soft key as the user would (from any thread: the key is posted to the window's
// thread and dispatched there). False when there is no main window.
bool SHELL_PressBootScreenKey(eBOOT_SCREEN_KEY key);

// The published descriptors (null before the first screen publishes) and the frame's parts,
// for tests.
const sSOFTKEY* SHELL_PublishedSoftkeys();
class CButtonBar;
CButtonBar* SHELL_SoftkeyBar(bool right);
