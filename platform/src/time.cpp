/*
 * Implements sleeping, tick and performance counters, and calendar and file time conversions on
 * top of the host's clocks. A time scale, taken from the environment or set by a call, shortens or
 * stretches Sleep, while the clocks read here run at real speed. File times are 100 ns ticks since
 * 1601, and calendar conversions pass through a day number relative to 1970. Local file times are
 * derived by adding or removing the host's UTC offset. The scale override and the sleep total are
 * atomics shared by all threads.
 */
#include "platform/time.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "timeconv.h"

namespace {

using Clock = std::chrono::steady_clock;

// Guards g_scaleOverride: the value is stored first and this flag released after it, so a reader
// that sees the flag also sees a value set with it.
std::atomic<bool> g_scaleOverridden{false};
constexpr DWORD INFINITE_SLEEP = 0xFFFFFFFFu;
std::atomic<unsigned long long> g_requestedSleepMs{0};
std::atomic<double> g_scaleOverride{1.0};

// Accepts only a complete, finite, non-negative number: "0.5" halves pauses, while "0.5x", "-1"
// and "inf" fall back to 1.0. Zero is valid and removes finite pauses.
double ScaleFromEnvironment() {
    const char* text = std::getenv("VELTO_TIME_SCALE");
    if (text == nullptr || *text == '\0') {
        return 1.0;
    }
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || value < 0) {
        return 1.0;
    }
    return value;
}

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kTicksPerSecond = 10000000;  // 100 ns units
constexpr std::int64_t kTicksPerMillisecond = 10000;
// Days from 1 January 1601 to 1 January 1970.
constexpr std::int64_t kDays1601To1970 = 134774;

// Days since 1 January 1970 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // The year is taken to start in March, which puts the leap day at its very end. January and
    // February therefore belong to the year before.
    year -= month <= 2;
    // Rounds down for negative years too, so that yearOfEra stays within 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // March is month 0 and February month 11. The fraction yields the days before each month: 0
    // for March, 31 for April, 61 for May.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 1 March of year 0 and 1
    // January 1970. For that last date era 4 gives 584388 and dayOfEra is 135080, so the result is
    // 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// Reverses DaysFromCivil using the same March-based year. Day 0 becomes 719468: era 4, yearOfEra
// 369, dayOfYear 306 and mp 10, which is 1 January, and the January correction turns 1969 into
// 1970.
void CivilFromDays(std::int64_t days, std::int64_t* year, unsigned* month, unsigned* day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing, so the last day of a leap year stays in that year.
    // For dayOfEra 146096 this gives 145999 / 365 = 399, not 400.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (*month <= 2);
}

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be within 1 to 12, as it indexes the table.
unsigned DaysInMonth(unsigned year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

void FromTm(const std::tm& tm, long nanoseconds, SYSTEMTIME* out) {
    out->wYear = static_cast<WORD>(tm.tm_year + 1900);
    out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    out->wDay = static_cast<WORD>(tm.tm_mday);
    out->wHour = static_cast<WORD>(tm.tm_hour);
    out->wMinute = static_cast<WORD>(tm.tm_min);
    out->wSecond = static_cast<WORD>(tm.tm_sec > 59 ? 59 : tm.tm_sec);  // a leap second
    out->wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
}

// The host's offset from UTC, in seconds, at the UTC instant `t`.
long UtcOffsetAt(std::time_t t) {
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return 0;
    }
    // Seconds east of UTC, with daylight saving included when it applies at `t`.
    return local.tm_gmtoff;
}

}  // namespace

namespace platform {

// An override takes precedence. Otherwise the environment is read once, on the first call that
// needs it, and later changes to the variable have no effect.
double TimeScale() {
    if (g_scaleOverridden.load(std::memory_order_acquire)) {
        return g_scaleOverride.load(std::memory_order_relaxed);
    }
    static const double fromEnvironment = ScaleFromEnvironment();
    return fromEnvironment;
}

unsigned long long RequestedSleepMilliseconds() { return g_requestedSleepMs.load(std::memory_order_relaxed); }

// An unusable scale is stored as 1.0 and still counts as an override, so the environment is no
// longer consulted.
void SetTimeScale(double scale) {
    g_scaleOverride.store(std::isfinite(scale) && scale >= 0 ? scale : 1.0, std::memory_order_relaxed);
    g_scaleOverridden.store(true, std::memory_order_release);
}

DWORD ScaledMilliseconds(DWORD milliseconds) {
    if (milliseconds == 0xFFFFFFFFu) {
        return milliseconds;  // INFINITE stays infinite
    }
    // Rounds to the nearest millisecond, halves upwards: at scale 0.1 a pause of 5 ms becomes 1 ms
    // and one of 3 ms becomes 0.
    double scaled = std::round(static_cast<double>(milliseconds) * TimeScale());
    // The cap lies one below INFINITE, so a long finite wait cannot turn into an endless one.
    return scaled >= 4294967294.0 ? 0xFFFFFFFEu : static_cast<DWORD>(scaled);
}

namespace detail {

FILETIME UnixToFileTime(std::int64_t seconds, std::int64_t nanoseconds) {
    // Moves the origin to 1601 before scaling to ticks; Unix second 0 becomes 116444736000000000.
    // Instants before 1601 are clamped to 0 because a FILETIME is unsigned here.
    std::int64_t ticks = (seconds + kDays1601To1970 * kSecondsPerDay) * kTicksPerSecond + nanoseconds / 100;
    return ToFileTime(ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks));
}

}  // namespace detail
}  // namespace platform

void Sleep(DWORD milliseconds) {
    // Adds the requested time before scaling, so the total does not depend on the time scale.
    // Infinite sleeps are left out.
    if (milliseconds != INFINITE_SLEEP) g_requestedSleepMs.fetch_add(milliseconds, std::memory_order_relaxed);
    if (milliseconds == 0) {
        std::this_thread::yield();  // Sleep(0): give up the rest of the time slice, as on CE
        return;
    }
    DWORD scaled = platform::ScaledMilliseconds(milliseconds);
    if (scaled == 0) {
        return;  // a pause scaled away costs nothing, not even a trip to the scheduler
    }
    // Only an INFINITE request arrives here with this value, and it never returns, even at scale
    // 0.
    if (scaled == 0xFFFFFFFFu) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(24));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(scaled));
}

DWORD GetTickCount() {
    // The steady clock counts from the host's boot, so every process of the device reads the
    // same tick count, as on the device (where it counts from the device's boot).
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    // Keeps the low 32 bits, so the count wraps to 0 about every 49.7 days. Unsigned subtraction
    // of two counts still gives the right interval across one wrap.
    return static_cast<DWORD>(static_cast<std::uint64_t>(elapsed));
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (count == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Counts nanoseconds, the unit that QueryPerformanceFrequency reports; the two must change
    // together.
    count->QuadPart = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (frequency == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    frequency->QuadPart = 1000000000;
    return TRUE;
}

void GetLocalTime(SYSTEMTIME* time) {
    if (time == nullptr) return;
    timespec now{};
    // Calendar time needs the wall clock, which can be set or adjusted, whereas intervals use the
    // steady clock.
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    localtime_r(&now.tv_sec, &tm);
    FromTm(tm, now.tv_nsec, time);
}

void GetSystemTime(SYSTEMTIME* time) {
    if (time == nullptr) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    gmtime_r(&now.tv_sec, &tm);
    FromTm(tm, now.tv_nsec, time);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* system, FILETIME* file) {
    // The month is checked before DaysInMonth uses it as an index, so this order must stay. The
    // year limit keeps the tick count within 63 bits. wDayOfWeek is not looked at.
    if (system == nullptr || file == nullptr || system->wYear < 1601 || system->wYear > 30827 || system->wMonth < 1 ||
        system->wMonth > 12 || system->wDay < 1 || system->wDay > DaysInMonth(system->wYear, system->wMonth) ||
        system->wHour > 23 || system->wMinute > 59 || system->wSecond > 59 || system->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Rebases the day number so that 1 January 1601 is day 0.
    std::int64_t days = DaysFromCivil(system->wYear, system->wMonth, system->wDay) + kDays1601To1970;
    std::int64_t seconds = days * kSecondsPerDay + system->wHour * 3600 + system->wMinute * 60 + system->wSecond;
    *file = platform::detail::ToFileTime(
        static_cast<std::uint64_t>(seconds * kTicksPerSecond + system->wMilliseconds * kTicksPerMillisecond));
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* file, SYSTEMTIME* system) {
    if (file == nullptr || system == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::uint64_t ticks = platform::detail::FromFileTime(*file);
    // Rejects values with the top bit set, so the signed arithmetic below never sees a negative
    // count.
    if (ticks >= 0x8000000000000000ull) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto totalSeconds = static_cast<std::int64_t>(ticks / kTicksPerSecond);
    // For 864000000000 ticks, totalSeconds is 86400 and days is 1, which comes out as Tuesday, 2
    // January 1601, at midnight.
    std::int64_t days = totalSeconds / kSecondsPerDay;
    std::int64_t secondOfDay = totalSeconds % kSecondsPerDay;
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days - kDays1601To1970, &year, &month, &day);
    system->wYear = static_cast<WORD>(year);
    system->wMonth = static_cast<WORD>(month);
    system->wDay = static_cast<WORD>(day);
    system->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1 January 1601 was a Monday
    system->wHour = static_cast<WORD>(secondOfDay / 3600);
    system->wMinute = static_cast<WORD>(secondOfDay / 60 % 60);
    system->wSecond = static_cast<WORD>(secondOfDay % 60);
    // The remainder within the second is cut to whole milliseconds, so finer ticks are lost in a
    // round trip.
    system->wMilliseconds = static_cast<WORD>(ticks % kTicksPerSecond / kTicksPerMillisecond);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* file, FILETIME* local) {
    if (file == nullptr || local == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto ticks = static_cast<std::int64_t>(platform::detail::FromFileTime(*file));
    // The offset is looked up for the file's own instant, not for now, so a winter time converted
    // in summer gets the winter offset.
    auto unixSeconds = static_cast<std::time_t>(ticks / kTicksPerSecond - kDays1601To1970 * kSecondsPerDay);
    std::int64_t shifted = ticks + UtcOffsetAt(unixSeconds) * kTicksPerSecond;
    *local = platform::detail::ToFileTime(shifted < 0 ? 0 : static_cast<std::uint64_t>(shifted));
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* file) {
    if (local == nullptr || file == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto ticks = static_cast<std::int64_t>(platform::detail::FromFileTime(*local));
    auto asIfUtc = static_cast<std::time_t>(ticks / kTicksPerSecond - kDays1601To1970 * kSecondsPerDay);
    // The offset depends on the UTC instant we are looking for: guess, then correct once
    // (enough except inside the hour a clock change skips or repeats).
    long offset = UtcOffsetAt(asIfUtc);
    // Suppose the offset goes from +1 to +2 hours at 01:00 UTC and the local time is 01:30. The
    // first lookup, at 01:30 UTC, gives +2; the second, at 23:30 UTC, gives +1, so the result is
    // 00:30 UTC.
    offset = UtcOffsetAt(asIfUtc - offset);
    std::int64_t shifted = ticks - static_cast<std::int64_t>(offset) * kTicksPerSecond;
    *file = platform::detail::ToFileTime(shifted < 0 ? 0 : static_cast<std::uint64_t>(shifted));
    return TRUE;
}

// Compares whole 64-bit tick counts and returns -1, 0 or 1. Both pointers are dereferenced
// directly and must be valid.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
    std::uint64_t x = platform::detail::FromFileTime(*a);
    std::uint64_t y = platform::detail::FromFileTime(*b);
    return x < y ? -1 : (x > y ? 1 : 0);
}
