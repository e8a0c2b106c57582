// The shell's main window, which carries the boot screen, and the hooks through which the
// sequence thread and the screens reach it.
//
// The window is class "Base_MainWin", title "Velto Shell", at (0, 0) and the display's size
// plus 10 in each direction. Until the boot screen with its pictures exists, the window
// plays the boot screen's side of the handshake with the sequence thread on its timer: it
// lets the self-test start once shown, lets the firmware start when the results permit it
// (all passed, or g_bSTOP_AT_SELFTEST_ERROR not set), and otherwise waits for Continue or
// Restart, which its soft keys (here: SHELL_PressBootScreenKey) give. It draws nothing but
// its background.
#pragma once

#include <atomic>

#include "platform/windef.h"
#include "platform/winuser.h"

// Runs the main window until it is destroyed: registers "VeltoShutdown" and the class,
// creates the window into g_hMainWnd and runs the message loop. Returns at once when the
// class or the window cannot be made.
void SHELL_RunMainWindow(HINSTANCE instance);

// Destroys the main window (from any thread; it waits until the window's thread has done so).
extern void (*g_pfnCloseMainWindow)();

// The boot screen's soft keys that drive the run sequence.
enum eBOOT_SCREEN_KEY : int {
    BOOT_KEY_POWER_OFF = 0,       // soft key 0: switch off
    BOOT_KEY_PAUSE_CONTINUE = 7,  // soft key 7: "Pause" while the boot runs, "Continue" when stopped
    BOOT_KEY_RESTART = 10,        // soft key 10: run the boot again from the beginning
};
// Presses a soft key of the boot screen as the user would (any thread; the window's thread
// handles it). False when there is no main window.
bool SHELL_PressBootScreenKey(eBOOT_SCREEN_KEY key);

// The boot screen's state, 0 to 7 (its side of the handshake; the main thread writes it).
extern std::atomic<DWORD> g_nScreenState;
