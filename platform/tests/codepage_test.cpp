/*
 * Checks the conversions between wide characters and the Windows-1252 and UTF-8 code pages, from
 * single characters through the Win32-style calls to the C-style string functions. The expected
 * results take `wchar_t` as 32 bits wide, so a character beyond U+FFFF counts as one. Failing
 * calls are checked for their return value and last error, and buffers are prefilled with '#'
 * where a write past the given size must show.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/text.h"

namespace {

TEST(CodePage, Windows1252BothDirectionsForEveryByte) {
    // The 0x80-0x9F row, where Windows-1252 differs from Latin-1.
    const wchar_t row[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                             0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                             0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    for (unsigned b = 0; b < 256; ++b) {
        // Outside the row a byte equals its code point. Inside it, five bytes (81, 8D, 8F, 90, 9D)
        // also map to themselves, so all 256 survive the round trip.
        wchar_t expected = (b >= 0x80 && b <= 0x9F) ? row[b - 0x80] : static_cast<wchar_t>(b);
        EXPECT_EQ(PLAT_AnsiToWideChar(static_cast<unsigned char>(b)), expected) << b;
        unsigned char back = 0;
        ASSERT_TRUE(PLAT_WideToAnsiChar(expected, &back)) << b;
        EXPECT_EQ(back, b);
    }
    unsigned char out = 0;
    // Latin-1 code points that 1252 replaced, and characters beyond it, have no byte.
    for (wchar_t c : {wchar_t(0x80), wchar_t(0x9F), wchar_t(0x4E00), wchar_t(0x1F600), wchar_t(0x0100)}) {
        EXPECT_FALSE(PLAT_WideToAnsiChar(c, &out)) << static_cast<unsigned>(c);
    }
}

TEST(CodePage, MultiByteToWideChar) {
    wchar_t wide[8] = {};
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a\x80", -1, wide, 8), 3);  // terminator counted
    EXPECT_EQ(std::wstring(wide), L"a\u20AC");
    EXPECT_EQ(MultiByteToWideChar(CP_1252, 0, "abc", 3, nullptr, 0), 3);  // size query

    // 2 + 3 + 4 = 9 bytes make three characters.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", 9, wide, 8), 3);
    EXPECT_EQ(std::wstring(wide, 3), L"\u00E4\u20AC\U0001F600");
    // Invalid UTF-8 (a lone continuation, an overlong form, an encoded surrogate).
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\x80x\xC0\xAF\xED\xA0\x80", 7, wide, 8), 7);
    EXPECT_EQ(wide[0], 0xFFFD);
    EXPECT_EQ(wide[1], L'x');
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\x80", 1, wide, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

    wchar_t small[2] = {L'#', L'#'};
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, small, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Only one element was offered, so the second must stay untouched even though the call fails.
    EXPECT_EQ(small[1], L'#');
    EXPECT_EQ(MultiByteToWideChar(437, 0, "abc", 3, wide, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, 3, wide, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CodePage, WideCharToMultiByte) {
    char bytes[16] = {};
    // Starts as TRUE so that the first call has to clear it.
    BOOL usedDefault = TRUE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u20ACx", -1, bytes, 16, nullptr, &usedDefault), 3);
    EXPECT_STREQ(bytes, "\x80x");
    EXPECT_FALSE(usedDefault);

    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"a\u4E00b", 3, bytes, 16, nullptr, &usedDefault), 3);
    EXPECT_EQ(std::string(bytes, 3), "a?b");
    EXPECT_TRUE(usedDefault);
    const char star = '*';
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u4E00", 1, bytes, 16, &star, nullptr), 1);
    EXPECT_EQ(bytes[0], '*');
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, L"a\u4E00", 2, bytes, 16, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

    // 2 bytes for U+00E4 and 4 for U+1F600. The size query must give the same count as the real
    // conversion.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00E4\U0001F600", 2, nullptr, 0, nullptr, nullptr), 6);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00E4\U0001F600", 2, bytes, 16, nullptr, nullptr), 6);
    EXPECT_EQ(std::string(bytes, 6), "\xC3\xA4\xF0\x9F\x98\x80");
    const wchar_t lone[] = {0xD800, 0};
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 1, bytes, 16, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    // A default character is not accepted together with UTF-8.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", 1, bytes, 16, &star, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // A multi-byte character that does not fit is not split.
    char two[3] = {'#', '#', '#'};
    // The text needs 1 + 3 = 4 bytes and two are offered.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a\u20AC", 2, two, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(two[2], '#');
}

TEST(CodePage, RunTimeConversions) {
    char bytes[8];
    std::memset(bytes, '#', sizeof(bytes));
    EXPECT_EQ(PLAT_wcstombs(bytes, L"\u00E4bc", 8), 3u);
    // The literal is split because b and c are hex digits and would be read as part of the escape.
    EXPECT_STREQ(bytes, "\xE4" "bc");
    // Without a destination the count is ignored and the full length without terminator is
    // returned.
    EXPECT_EQ(PLAT_wcstombs(nullptr, L"abcd", 0), 4u);
    EXPECT_EQ(PLAT_wcstombs(bytes, L"a\u4E00", 8), static_cast<std::size_t>(-1));
    // Full buffer: no terminator, as the C function behaves.
    std::memset(bytes, '#', sizeof(bytes));
    EXPECT_EQ(PLAT_wcstombs(bytes, L"abcdef", 3), 3u);
    EXPECT_EQ(std::string(bytes, 4), "abc#");

    wchar_t wide[4];
    EXPECT_EQ(PLAT_mbstowcs(wide, "\x80z", 4), 2u);
    EXPECT_EQ(std::wstring(wide), L"\u20ACz");
    EXPECT_EQ(PLAT_mbstowcs(nullptr, "abc", 0), 3u);
}

}  // namespace
