/*
 * Pins the output of the platform's printf-style formatter for integers, text, floats, unknown
 * conversions and short buffers. Most checks compare the string from PLAT_FormatStringW with a
 * literal; the helpers Narrow and Wide pass their variable arguments as a va_list to PLAT_FormatA
 * and PLAT_FormatW. StringCchPrintfW and StringCchPrintfA add a result code, and the truncation
 * sweep expects the same cut from them as from PLAT_FormatW.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/text.h"

namespace {

// The text is returned up to its terminator, so the formatter must have ended it within the 256
// characters; expected results have to stay shorter than that.
std::string Narrow(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    PLAT_FormatA(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

// Returns the formatter's own count, which the sweep expects to be the characters kept without the
// terminator: 4 for "key=" at capacity 5, not the 8 of the full text.
std::size_t Wide(wchar_t* buffer, std::size_t capacity, bool* truncated, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::size_t n = PLAT_FormatW(buffer, capacity, format, args, truncated);
    va_end(args);
    return n;
}

TEST(Format, IntegersFollowTheDeviceSizes) {
    EXPECT_EQ(PLAT_FormatStringW(L"%d|%5d|%-5d|%05d|%+d|% d", 42, 42, 42, -42, 5, 5), L"42|   42|42   |-0042|+5| 5");
    // LONG is 32-bit on the device: %ld and %lu take 32-bit arguments.
    EXPECT_EQ(PLAT_FormatStringW(L"%ld %lu %ld", LONG(-1), DWORD(0xFFFFFFFFu), LONG(7)), L"-1 4294967295 7");
    EXPECT_EQ(PLAT_FormatStringW(L"%u %i", -1, -2147483647 - 1), L"4294967295 -2147483648");
    EXPECT_EQ(PLAT_FormatStringW(L"%lld %I64d %I64u %I64X %llx", -9000000000LL, LONGLONG(1) << 40,
                                 ULONGLONG(18446744073709551615ull), ULONGLONG(0xABCDEF012345ull), 255ULL),
              L"-9000000000 1099511627776 18446744073709551615 ABCDEF012345 ff");
    EXPECT_EQ(PLAT_FormatStringW(L"%x %X %#x %08X %o %#o %#x", 255, 255, 255, 0xBEEF, 8, 8, 0), L"ff FF 0xff 0000BEEF 10 010 0");
    // The size prefix cuts the argument first: 65537 keeps its low 16 bits, 1; 65535 read as
    // signed 16 bits is -1; 257 keeps its low 8 bits, 1.
    EXPECT_EQ(PLAT_FormatStringW(L"%hu %hd %hx %hhu", 65537, 65535, 0x12345, 257), L"1 -1 2345 1");
    EXPECT_EQ(PLAT_FormatStringW(L"%zu %Iu %I32d", std::size_t(123456789012), std::size_t(5), -3), L"123456789012 5 -3");
    // Precision 0 prints nothing for the value 0. Precision 3 turns -7 into -007 before width 5
    // adds one blank.
    EXPECT_EQ(PLAT_FormatStringW(L"[%.0d] [%.3d] [%5.3d] [%-+6d]", 0, 7, -7, 9), L"[] [007] [ -007] [+9    ]");
    // A negative width taken from an argument means left alignment: -4 with 2 gives the digit and
    // three blanks.
    EXPECT_EQ(PLAT_FormatStringW(L"%*d|%-*d|%*d", 5, 42, 4, 1, -4, 2), L"   42|1   |2   ");
    EXPECT_EQ(PLAT_FormatStringW(L"%p", reinterpret_cast<void*>(0x1234)), L"00001234");
}

TEST(Format, TextArgumentsFollowWindowsWidthRules) {
    // In wide formats %s and %c are wide, %S / %hs / %C / %hc narrow; %ls / %lc always wide.
    EXPECT_EQ(PLAT_FormatStringW(L"%s %S %hs %ls", L"wide", "narrow", "hs", L"ls"), L"wide narrow hs ls");
    EXPECT_EQ(PLAT_FormatStringW(L"%c%C%hc%lc", L'W', 'n', 'h', L'l'), L"Wnhl");
    // Narrow text is read in the device's code page.
    EXPECT_EQ(PLAT_FormatStringW(L"%S", "\x80\xE4"), L"\u20AC\u00E4");
    EXPECT_EQ(PLAT_FormatStringW(L"%.3s|%-6s|%6s|%.*s", L"abcdef", L"ab", L"ab", 2, L"xyz"), L"abc|ab    |    ab|xy");
    EXPECT_EQ(PLAT_FormatStringW(L"%s|%S", static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr)),
              L"(null)|(null)");
    EXPECT_EQ(PLAT_FormatStringW(L"%s", L"\U0001F600"), L"\U0001F600");

    // In narrow formats the roles swap; wide text without a single-byte form prints '?'.
    EXPECT_EQ(Narrow("%s %S %ls %hs %c %C", "n", L"w\u20AC", L"\u4E00", "h", 'c', L'\u00E4'), "n w\x80 ? h c \xE4");
}

TEST(Format, FloatsUseThreeExponentDigits) {
    // Zero padding goes between sign and digits: -3.14 has five characters, so width 10 adds five
    // zeros.
    EXPECT_EQ(PLAT_FormatStringW(L"%.3f|%10.2f|%-8.1f|%010.2f|%+.1f", 3.14159, 3.14159, 2.5, -3.14159, 1.0),
              L"3.142|      3.14|2.5     |-000003.14|+1.0");
    EXPECT_EQ(PLAT_FormatStringW(L"%e|%E|%.2e", 12345.678, 0.00012, 1e100), L"1.234568e+004|1.200000E-004|1.00e+100");
    // %g changes to exponent form once the exponent reaches the default precision of 6 or falls
    // below -4: 100000 has 5, 1e6 has 6, 0.00001 has -5.
    EXPECT_EQ(PLAT_FormatStringW(L"%g|%g|%G|%g", 100000.0, 1e6, 0.00001, 0.5), L"100000|1e+006|1E-005|0.5");
    EXPECT_EQ(PLAT_FormatStringW(L"%f", 1e300).size(), 301u + 7u);
    EXPECT_EQ(PLAT_FormatStringW(L"%.3f V", 12.0f), L"12.000 V");  // a float argument is promoted
}

TEST(Format, OddConversionsAreCopiedLiterally) {
    int sink = 0;
    EXPECT_EQ(PLAT_FormatStringW(L"100%% %y abc%", 1), L"100% %y abc%");
    // %n would write through an argument: it is printed, not obeyed.
    EXPECT_EQ(PLAT_FormatStringW(L"a%nb", &sink), L"a%nb");
    EXPECT_EQ(sink, 0);
}

TEST(Format, TruncationAtEveryCapacityKeepsATerminatedPrefix) {
    const std::wstring full = L"key=1234";
    // Capacity 9 is the first that holds the 8 characters and the terminator; the sweep goes one
    // past it, to 10.
    for (std::size_t capacity = 1; capacity <= full.size() + 2; ++capacity) {
        SCOPED_TRACE(capacity);
        wchar_t buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        HRESULT hr = StringCchPrintfW(buffer, capacity, L"%s=%d", L"key", 1234);
        std::size_t kept = std::min(full.size(), capacity - 1);
        EXPECT_EQ(hr, capacity > full.size() ? S_OK : STRSAFE_E_INSUFFICIENT_BUFFER);
        EXPECT_EQ(std::wstring(buffer), full.substr(0, kept));
        for (std::size_t i = capacity; i < 16; ++i) {
            EXPECT_EQ(buffer[i], L'#') << "written past the capacity at " << i;
        }

        bool truncated = false;
        EXPECT_EQ(Wide(buffer, capacity, &truncated, L"%s=%d", L"key", 1234), kept);
        EXPECT_EQ(truncated, capacity <= full.size());

        char narrow[16];
        std::fill(std::begin(narrow), std::end(narrow), '#');
        hr = StringCchPrintfA(narrow, capacity, "%s=%d", "key", 1234);
        EXPECT_EQ(hr, capacity > full.size() ? S_OK : STRSAFE_E_INSUFFICIENT_BUFFER);
        EXPECT_EQ(std::string(narrow), std::string("key=1234").substr(0, kept));
        if (capacity < 16) {
            EXPECT_EQ(narrow[capacity], '#');
        }
    }
}

TEST(Format, BadArgumentsAndCounts) {
    wchar_t buffer[4] = {L'x', L'x', L'x', L'x'};
    // With capacity 0 there is no room even for a terminator, so the buffer must stay untouched; a
    // null format with a usable buffer leaves it empty instead.
    EXPECT_EQ(StringCchPrintfW(buffer, 0, L"abc"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(buffer[0], L'x');
    EXPECT_EQ(StringCchPrintfW(nullptr, 4, L"abc"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(StringCchPrintfW(buffer, 4, nullptr), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(buffer[0], L'\0');

    // Width padding beyond the buffer is cut like any text.
    EXPECT_EQ(StringCchPrintfW(buffer, 4, L"%100d", 1), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::wstring(buffer), L"   ");
    EXPECT_EQ(PLAT_FormatStringW(L"%1000d", 1).size(), 1000u);
}

}  // namespace
