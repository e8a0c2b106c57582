// The boot shell's entry, its process start and the globals its run sequence shares.
//
// What exists so far: WinMain reads the run mode and the USB mode, starts "explorer.exe"
// when the USB mode asks for the desktop, ends with exit code 2 in run mode Shell and
// otherwise opens the diagnostic logs and records on the trace log that the shell started.
// The rest of the boot (parameters, board, self-test, screens, firmware) is not part of
// the shell yet.
#pragma once

#include "config/PlatformInfo.h"
#include "platform/thread.h"
#include "platform/windef.h"

// Shell globals (plain variables of static lifetime; flags are single bytes).
extern eAppMode g_eAppMode;                // run mode; 0 until read
extern eUsbMode g_eUsbMode;                // USB mode; 0 until read
extern bool g_bPowerOffRequested;          // switch the device off when WinMain ends
extern PROCESS_INFORMATION g_piFirmware;   // of the most recently started process

// The size the device's start-up information block declares in its size field.
constexpr DWORD SHELL_STARTUPINFO_SIZE = 68;

// Exit code of WinMain in run mode Shell.
constexpr int SHELL_EXIT_SHELL_MODE = 2;

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, wchar_t* commandLine, int showCommand);

// Starts programPath (a CE path, or a bare name looked up in "\Windows\") with the command
// line (or none) and keeps its process information in g_piFirmware, which is cleared
// first. True when the process was created.
bool SHELL_StartProcess(const wchar_t* programPath, wchar_t* commandLine);

// Whether the USB mode asks for the desktop program: ActiveSync always, Velto unless the
// run mode is Application.
bool SHELL_WantsExplorer(eUsbMode usbMode, eAppMode appMode);
