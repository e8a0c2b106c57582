// Program entry of the device's executables.
//
// A device program (VeltoShell, FirmwareHost, the tiny explorer) has a host main() that
// chooses its back-ends and hands over to PLAT_RunProgram, which attaches the device named
// by VELTO_DEVICE, learns the program's CE path and command line as CreateProcessW passed
// them, and calls the program's WinMain. A missing or invalid device ends the process with
// one line on standard error and exit code 1 before WinMain runs. WinMain's result is the
// exit code. When threads started by CreateThread still run as WinMain returns, the process
// ends at once after flushing the C streams, as the device ends a process with all its
// threads, without destroying static objects under the running threads.
#pragma once

#include "platform/windef.h"

using WINMAIN_PROC = int (*)(HINSTANCE instance, HINSTANCE previous, wchar_t* commandLine, int showCommand);

int PLAT_RunProgram(int argc, char** argv, WINMAIN_PROC winMain);

// The command line handed to WinMain (as CE's GetCommandLineW): empty before
// PLAT_RunProgram, never null. Module code that is not handed WinMain's arguments reads it.
wchar_t* GetCommandLineW();

// The module instance handed to WinMain (stands for the program's executable image).
HINSTANCE PLAT_GetProgramInstance();
