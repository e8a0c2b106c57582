// Time: sleeping, tick counts, the high-resolution counter and the clock.
//
// The environment variable VELTO_TIME_SCALE (a factor, default 1) scales every Sleep:
// 0.01 makes Sleep(1000) last 10 ms, 0 makes it return at once (only Sleep(0) itself still
// yields). It exists so that tests of long jobs run quickly. Window timers (winuser.h) follow
// it too, so screens driven by their ticks can be tested quickly; nothing else changes (timed
// waits, tick counts, the clock and the counter stay real).
#pragma once

#include "platform/windef.h"

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

void Sleep(DWORD milliseconds);
// Milliseconds since the host booted (the same in every process of the device), 32-bit,
// wrapping after 49.7 days.
DWORD GetTickCount();
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);  // UTC
// FILETIME: 100 ns units since 1 January 1601 (UTC unless stated).
BOOL SystemTimeToFileTime(const SYSTEMTIME* system, FILETIME* file);
BOOL FileTimeToSystemTime(const FILETIME* file, SYSTEMTIME* system);
BOOL FileTimeToLocalFileTime(const FILETIME* file, FILETIME* local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* file);
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

namespace platform {
// The scale factor of VELTO_TIME_SCALE (read once), and the scaled duration of a sleep.
double TimeScale();
DWORD ScaledMilliseconds(DWORD milliseconds);
// Tests may set the scale directly (it then overrides the environment).
void SetTimeScale(double scale);
// The milliseconds all Sleep calls of this process asked for so far (unscaled; an endless
// sleep does not count), so that benchmarks can set a run against the waits it must make.
unsigned long long RequestedSleepMilliseconds();
}  // namespace platform
