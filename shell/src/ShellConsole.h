// The shell's console: standard output, the device's serial port.
#pragma once

// Always (the console sequence runs only without the window).
void SHELL_Console(const wchar_t* format, ...);
// The self-test's lines: only when the shell runs without its window.
void SHELL_TestConsole(const wchar_t* format, ...);
