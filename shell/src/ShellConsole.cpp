/*
 * Formats the shell's console lines into a fixed buffer and writes them out; both public functions
 * share Write, and the self-test's variant returns before formatting anything when the shell runs
 * with its window.
 */
#include "ShellConsole.h"

#include <cstdarg>

#include "config/GlobalParams.h"
#include "platform/debug.h"
#include "platform/text.h"

namespace {

// Console lines are short; a longer one is cut rather than overrun.
constexpr int kLineChars = 256;

void Write(const wchar_t* format, va_list args) {
    wchar_t line[kLineChars];
    StringCchVPrintfW(line, kLineChars, format, args);
    PLAT_ConsoleWrite(line);
}

}  // namespace

void SHELL_Console(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    Write(format, args);
    va_end(args);
}

void SHELL_TestConsole(const wchar_t* format, ...) {
    if (g_bVELTOSHELL_GUI_ON) return;
    va_list args;
    va_start(args, format);
    Write(format, args);
    va_end(args);
}
