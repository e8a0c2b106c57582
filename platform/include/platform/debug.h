// Debugger output, the serial console and injected keys.
//
// Debugger output (OutputDebugStringW, what the device sends to its debug port) is appended
// as UTF-8 to <device>/run/debug.log, one write per call; with VELTO_DEBUG_STDERR=1 it is
// copied to standard error as well, and without an attached device it goes there alone.
// The console (the device's serial port) is the process's standard output.
//
// keybd_event records every injected key in <device>/run/keys.log, one line
// "<tick ms> <vk as two hex digits> down|up" followed by " extended" / " silent" for those
// flags ("5120 DF down silent"). VK_OFF (0xDF) pressed is the device's power-off: the time
// is appended to <device>/run/power.log (a line "power-off <local time> pid <pid>", local
// time as "2022-03-17 14:05:09.123"). Other keys are device input as well: a program with
// the window manager hands them to the program in front (platform/display.h).
#pragma once

#include "platform/windef.h"

void OutputDebugStringW(const wchar_t* text);

// Console output with the device's format conventions (text.h). Lines on the device's
// console begin with "\n\r"; the text is passed through as it is.
void PLAT_ConsolePrintf(const wchar_t* format, ...);
void PLAT_ConsoleWrite(const wchar_t* text);

constexpr BYTE VK_OFF = 0xDF;
constexpr DWORD KEYEVENTF_EXTENDEDKEY = 0x0001;
constexpr DWORD KEYEVENTF_KEYUP = 0x0002;
constexpr DWORD KEYEVENTF_SILENT = 0x0004;

void keybd_event(BYTE virtualKey, BYTE scanCode, DWORD flags, DWORD_PTR extraInfo);

namespace platform {
// Where keybd_event's keys (all but VK_OFF) go as input; the window manager installs it.
using KeyEventSink = void (*)(BYTE virtualKey, BYTE scanCode, DWORD flags);
void SetKeyEventSink(KeyEventSink sink);
}  // namespace platform
