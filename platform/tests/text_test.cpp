/*
 * Pins down the edge cases of the text helpers: bounded copies, comparison without regard to case,
 * and conversion between wide strings, UTF-16 and UTF-8. Buffer sizes count characters or units
 * including the terminator, and most checks sit right at that limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace {

TEST(Text, BoundedCopiesTerminateAndReportTruncation) {
    wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
    EXPECT_EQ(StringCchCopyW(buffer, 4, L"abc"), S_OK);
    EXPECT_STREQ(buffer, L"abc");
    EXPECT_EQ(StringCchCopyW(buffer, 4, L"abcd"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(buffer, L"abc");
    // A size of 1 has room for the terminator only, so the result is an empty string.
    EXPECT_EQ(StringCchCopyW(buffer, 1, L"abc"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_EQ(StringCchCopyW(buffer, 0, L"abc"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(StringCchCopyNW(buffer, 4, L"abcdef", 2), S_OK);
    EXPECT_STREQ(buffer, L"ab");
    // One character still fits after "ab", so "c" is appended and "d" is dropped.
    EXPECT_EQ(StringCchCatW(buffer, 4, L"cd"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(buffer, L"abc");
    wchar_t unterminated[2] = {L'x', L'y'};
    EXPECT_EQ(StringCchCatW(unterminated, 2, L"z"), STRSAFE_E_INVALID_PARAMETER);
    std::size_t length = 99;
    EXPECT_EQ(StringCchLengthW(L"abc", 4, &length), S_OK);
    EXPECT_EQ(length, 3u);
    // The size must cover the terminator as well: "abc" passes with 4 but not with 3.
    EXPECT_EQ(StringCchLengthW(L"abc", 3, &length), STRSAFE_E_INVALID_PARAMETER);
    char narrow[3];
    EXPECT_EQ(StringCchCopyA(narrow, 3, "xyz"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(narrow, "xy");
}

TEST(Text, CaseFoldingOfNames) {
    EXPECT_EQ(wcsicmp(L"\\NAND Flash\\", L"\\Nand flash\\"), 0);
    EXPECT_EQ(wcsicmp(L"\u00E4rger", L"\u00C4RGER"), 0);
    // These two differ by 0x20, just like the letter pair above, so folding by that offset alone
    // would match them.
    EXPECT_NE(wcsicmp(L"\u00F7", L"\u00D7"), 0);  // the division and multiplication signs are not a pair
    EXPECT_LT(wcsicmp(L"abc", L"ABD"), 0);
    EXPECT_GT(wcsicmp(L"abcd", L"ABC"), 0);
    EXPECT_EQ(wcsnicmp(L"TraceX", L"trace.log", 5), 0);
}

TEST(Text, Utf16Records) {
    BYTE field[8];
    // Four units: "a", a surrogate pair and "b" do not fit with a terminator; the pair is
    // never split.
    EXPECT_EQ(PLAT_WideToUtf16LE(L"a\U0001F600b", field, 3), 3u);
    EXPECT_EQ(field[0], 'a');
    // 0x1F600 less 0x10000 is 0xF600; its upper ten bits are 0x3D, giving 0xD83D, stored low byte
    // first.
    EXPECT_EQ(field[2] | (field[3] << 8), 0xD83D);
    EXPECT_EQ(PLAT_WideToUtf16LE(L"ab\U0001F600", field, 3), 2u);
    EXPECT_EQ(field[4] | field[5], 0);  // zero-filled
    wchar_t text[8];
    PLAT_Utf16LEToWide(field, 3, text, 8);
    EXPECT_STREQ(text, L"ab");
    EXPECT_EQ(PLAT_WideToUtf16LE(L"ab", field, 4), 2u);
    PLAT_Utf16LEToWide(field, 4, text, 2);  // bounded by the output
    EXPECT_STREQ(text, L"a");
    EXPECT_EQ(PLAT_Utf16Length(L"a\U0001F600"), 3u);
    EXPECT_EQ(PLAT_Utf16ToWide(PLAT_WideToUtf16(L"x\U0001F600\u00E4")), L"x\U0001F600\u00E4");
    EXPECT_EQ(PLAT_Utf8ToWide(PLAT_WideToUtf8(L"x\U0001F600\u00E4")), L"x\U0001F600\u00E4");
    // Each of the two leftover bytes becomes its own replacement character.
    EXPECT_EQ(PLAT_Utf8ToWide("\xE2\x82"), L"\uFFFD\uFFFD");  // a cut sequence
}

}  // namespace
