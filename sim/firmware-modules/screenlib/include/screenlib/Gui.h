// screenlib: the firmware's user interface. The stand-in shows a plain status page of what
// the system checker keeps in statelib (refreshed every 500 ms) in a top-level window of its
// own, and acts as the firmware's user would:
//   - switching off (the named event GUI_SWITCH_OFF_EVENT, set by `velto-sim firmware DIR
//     quit`) sends the quit request;
//   - choosing a restart in the menus (GUI_RESTART_EVENT, `velto-sim firmware DIR restart`)
//     sends the quit request too and makes the process end with exit code 33;
//   - the [Firmware] script of board.ini does either after its running time.
// When the firmware shuts down (not for a restart) it writes the user's colour scheme to
// "\TempColorSchemeName.ini" (key "ColorSchemeName") and posts "VeltoShutdown" to the
// shell's window, whose handle is the first field of the command line " %lu,%s,%s".
#pragma once

#include "config/ReturnCode.h"
#include "platform/winuser.h"

inline constexpr const wchar_t* GUI_SWITCH_OFF_EVENT = L"VeltoFirmwareSwitchOff";
inline constexpr const wchar_t* GUI_RESTART_EVENT = L"VeltoFirmwareRestart";
inline constexpr const wchar_t* GUI_COLOR_SCHEME_FILE = L"\\TempColorSchemeName.ini";
constexpr DWORD GUI_EXIT_RESTART = 33;

// Reads the command line (GetCommandLineW), counts this start of the firmware (for the
// script's restarts), registers the window class. 0.
eReturnCode GUI_Init(HINSTANCE instance);
// The user interface thread: the window and its message loop, until the quit request.
DWORD GUI_MainProc(void* parameter);

// The shell's window from the command line's first field (null when absent).
HWND GUI_ShellWindow();
// The exit code the firmware process ends with: 33 after a restart request, else 0.
DWORD GUI_GetExitCode();
// What the user does, for callers without the named events (tests).
void GUI_RequestSwitchOff();
void GUI_RequestRestart();
// The page's lines as drawn (for tests and `velto-sim firmware status`): at most `size`
// characters, lines ended by "\n".
void GUI_FormatStatusPage(wchar_t* text, int size);
