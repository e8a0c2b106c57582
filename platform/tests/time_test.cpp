/*
 * Checks the platform layer's clock functions: scaled sleeping, the tick and performance counters,
 * conversion between calendar and file times, and the local time zone. The time scale and the TZ
 * variable belong to the whole process, so what a test leaves in them reaches the tests that run
 * after it. The first test ends with scale 0, while the zone test puts TZ back as it found it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/time.h"

namespace {

TEST(Time, SleepIsScaled) {
    platform::SetTimeScale(0.01);
    // 1000 ms at scale 0.01 gives 10 ms.
    EXPECT_EQ(platform::ScaledMilliseconds(1000), 10u);
    EXPECT_EQ(platform::ScaledMilliseconds(0xFFFFFFFFu), 0xFFFFFFFFu);  // INFINITE stays infinite
    platform::SetTimeScale(0);
    EXPECT_EQ(platform::ScaledMilliseconds(100000), 0u);
    auto start = std::chrono::steady_clock::now();
    Sleep(60000);  // returns at once at scale 0
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    platform::SetTimeScale(-3);  // nonsense falls back to real time
    EXPECT_EQ(platform::TimeScale(), 1.0);
    platform::SetTimeScale(0);
}

TEST(Time, CountersMoveForward) {
    DWORD tick = GetTickCount();
    LARGE_INTEGER a{}, b{}, frequency{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_GT(frequency.QuadPart, 0);
    ASSERT_TRUE(QueryPerformanceCounter(&a));
    ASSERT_TRUE(QueryPerformanceCounter(&b));
    // Two readings in a row may be equal, so only a step backwards is an error.
    EXPECT_GE(b.QuadPart, a.QuadPart);
    EXPECT_GE(GetTickCount(), tick);
    // The tick count starts with the process: far below a day in a test.
    EXPECT_LT(tick, 86400000u);
}

// A FILETIME counts 100 ns units from 1 January 1601, which is why the first row is 0. The 1970
// row is 134774 days later: 11644473600 s, times 10^7. In SYSTEMTIME the weekday comes before the
// day, so {2022, 3, 4, 17, ...} is Thursday, 17 March.
TEST(Time, FileTimeConversions) {
    struct Case {
        SYSTEMTIME time;
        ULONGLONG fileTime;
    };
    const Case cases[] = {
        {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
        {{2022, 3, 4, 17, 14, 5, 9, 123}, 132919995091230000ull},
        {{2000, 2, 2, 29, 23, 59, 59, 999}, 125963423999990000ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileTime);
        FILETIME file{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.time, &file));
        EXPECT_EQ((ULONGLONG(file.dwHighDateTime) << 32) | file.dwLowDateTime, c.fileTime);
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&file, &back));
        EXPECT_EQ(back.wYear, c.time.wYear);
        EXPECT_EQ(back.wMonth, c.time.wMonth);
        EXPECT_EQ(back.wDay, c.time.wDay);
        // The file time holds no weekday, so the way back must work it out from the date: 29
        // February 2000 gives 2, a Tuesday.
        EXPECT_EQ(back.wDayOfWeek, c.time.wDayOfWeek);
        EXPECT_EQ(back.wHour, c.time.wHour);
        EXPECT_EQ(back.wMinute, c.time.wMinute);
        EXPECT_EQ(back.wSecond, c.time.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds);
    }
    // One field is out of range in each: 29 February in a common year, month 13, a year before
    // 1601, hour 24 and millisecond 1000.
    const SYSTEMTIME invalid[] = {
        {2023, 2, 0, 29, 0, 0, 0, 0}, {2022, 13, 0, 1, 0, 0, 0, 0}, {1600, 12, 0, 31, 0, 0, 0, 0},
        {2022, 1, 0, 1, 24, 0, 0, 0}, {2022, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const SYSTEMTIME& t : invalid) {
        FILETIME file{};
        EXPECT_FALSE(SystemTimeToFileTime(&t, &file));
    }
    // The low word comes first, so this is 2^63, the first value too large for a signed 64-bit
    // count.
    FILETIME tooLarge{0, 0x80000000u};
    SYSTEMTIME out{};
    EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &out));

    // These are 1 and 2^32: a comparison that looked at the low words first would get the order
    // wrong.
    FILETIME early{1, 0}, late{0, 1};
    EXPECT_EQ(CompareFileTime(&early, &late), -1);
    EXPECT_EQ(CompareFileTime(&late, &early), 1);
    EXPECT_EQ(CompareFileTime(&late, &late), 0);
}

TEST(Time, LocalTimeFollowsTheHostZone) {
    // A zone without daylight saving, so that the offset is the same all year.
    const char* previous = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = previous ? previous : "";
    // POSIX counts offsets west of Greenwich as positive, so "UTC-2" is two hours ahead of UTC and
    // noon is shown as 14.
    setenv("TZ", "UTC-2", 1);
    tzset();
    SYSTEMTIME noon{2022, 6, 0, 15, 12, 0, 0, 0};
    FILETIME utc{}, local{}, back{};
    ASSERT_TRUE(SystemTimeToFileTime(&noon, &utc));
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    SYSTEMTIME shown{};
    ASSERT_TRUE(FileTimeToSystemTime(&local, &shown));
    EXPECT_EQ(shown.wHour, 14);
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(CompareFileTime(&back, &utc), 0);

    SYSTEMTIME now{}, nowUtc{};
    GetLocalTime(&now);
    GetSystemTime(&nowUtc);
    FILETIME nowFile{}, nowUtcFile{};
    ASSERT_TRUE(SystemTimeToFileTime(&now, &nowFile));
    ASSERT_TRUE(SystemTimeToFileTime(&nowUtc, &nowUtcFile));
    auto ticks = [](const FILETIME& f) { return static_cast<long long>((ULONGLONG(f.dwHighDateTime) << 32) | f.dwLowDateTime); };
    // Dividing by 1e7 turns 100 ns units into seconds; two hours are 7200. The tolerance of 5 s
    // covers the time between the two clock readings.
    EXPECT_NEAR(static_cast<double>(ticks(nowFile) - ticks(nowUtcFile)) / 1e7, 7200.0, 5.0);
    // An unset TZ must be removed again, since an empty value is not the same as none.
    if (previous) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace
