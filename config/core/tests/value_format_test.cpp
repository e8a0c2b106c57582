// Value texts: numbers, coordinates, lengths, time stamps and digit grouping.
#include <gtest/gtest.h>

#include <string>

#include "config/ValueFormat.h"

namespace {

TEST(ValueFormat, FixedAndFixedWidth) {
    std::wstring out;
    EXPECT_TRUE(FMT_Fixed(3.14159, 2, out));
    EXPECT_EQ(out, L"3.14");
    EXPECT_TRUE(FMT_Fixed(-2.4, 0, out));
    EXPECT_EQ(out, L"-2");
    // The second argument is the least width of the part before the point, padded with zeros: 5
    // becomes "05" at width 2.
    EXPECT_TRUE(FMT_FixedWidth(5.25, 2, 3, out));
    EXPECT_EQ(out, L"05.250");
    // The sign takes one place of the width: at width 3, -1 becomes "-01", not "-001".
    EXPECT_TRUE(FMT_FixedWidth(-1.5, 3, 1, out));
    EXPECT_EQ(out, L"-01.5");
    // The width is a minimum, so a longer whole part is not cut.
    EXPECT_TRUE(FMT_FixedWidth(123.4, 2, 1, out));
    EXPECT_EQ(out, L"123.4");
}

TEST(ValueFormat, TextThatDoesNotFitLeavesOutUnchanged) {
    std::wstring out = L"before";
    EXPECT_FALSE(FMT_Fixed(1e300, 2, out));  // 301 digits do not fit 40 characters
    EXPECT_EQ(out, L"before");
    // Forty places before the point and ".00" behind it make 43 characters, more than the 40 that
    // fit.
    EXPECT_FALSE(FMT_FixedWidth(1.0, 40, 2, out));
    EXPECT_EQ(out, L"before");
    // Three numbers of ten digits and three padded to two make 36 characters, which the compact
    // form must refuse too.
    EXPECT_FALSE(FMT_DateTimeCompact(2022000000, 2000000000, 2000000000, 3, 4, 5, out));
    EXPECT_EQ(out, L"before");
}

TEST(ValueFormat, DateTimeCompact) {
    std::wstring out;
    EXPECT_TRUE(FMT_DateTimeCompact(2022, 3, 25, 10, 12, 18, out));
    EXPECT_EQ(out, L"20220325101218");
    // The year is padded to four digits and the other parts to two, so the text has 14 characters
    // for years up to 9999.
    EXPECT_TRUE(FMT_DateTimeCompact(7, 1, 2, 3, 4, 5, out));
    EXPECT_EQ(out, L"00070102030405");
}

TEST(ValueFormat, GroupDigits) {
    // Groups of three count leftwards from the end of the whole part and rightwards from the
    // point, so 1234.56789 becomes "1 234.567 89". A sign, letter or unit ends a run of digits.
    // Once a letter has ended the fraction, later digits stay together, as "8901" does.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"", L""},
        {L"12", L"12"},
        {L"123", L"123"},
        {L"1234", L"1 234"},
        {L"-1234", L"-1 234"},
        {L"1234567", L"1 234 567"},
        {L"1234.56789", L"1 234.567 89"},
        {L"0.123", L"0.123"},
        {L"0.1234", L"0.123 4"},
        {L"12345 Hz", L"12 345 Hz"},
        {L"x12345.5", L"x12 345.5"},
        {L"1234.567x8901", L"1 234.567x8901"},
        {L"A12B34567", L"A12B34 567"},
    };
    for (const auto& [text, expected] : cases) {
        std::wstring s = text;
        FMT_GroupDigits(s, L' ');
        EXPECT_EQ(s, expected) << testing::PrintToString(std::wstring(text));
    }
    std::wstring s = L"1234567";
    FMT_GroupDigits(s, L'\'');
    EXPECT_EQ(s, L"1'234'567");
}

TEST(ValueFormat, CharPlusText) {
    // The old text shows that the result replaces the output and is not appended to it.
    std::wstring out = L"old";
    FMT_CharPlusText(L'+', L"12", out);
    EXPECT_EQ(out, L"+12");
}

TEST(ValueFormat, Coordinate) {
    struct Case {
        double x;
        bool longitude;
        LONG format;
        bool group;
        const wchar_t* expected;
    };
    // Zero gives "0.0" in each format, even the unknown 999. The DMS form shows the magnitude and
    // a letter, S or W for negative values; the other two keep the sign, even where the whole
    // degrees are 0, as in -0.5. For 48.1372 the fraction gives 8.232 minutes, and 0.232 of a
    // minute gives 13.9 seconds.
    const Case cases[] = {
        {0.0, false, FMT_COORD_DMS, false, L"0.0"},
        {0.0, true, FMT_COORD_MINDEC, false, L"0.0"},
        {0.0, false, FMT_COORD_DEGDEC, false, L"0.0"},
        {0.0, false, 999, false, L"0.0"},
        {-12.5, false, FMT_COORD_DMS, false, L"12\u00B030'00.0'' S"},
        {-12.5, false, FMT_COORD_MINDEC, false, L"-12\u00B030.000"},
        {-12.5, false, FMT_COORD_DEGDEC, false, L"-12.50000"},
        {-0.5, false, FMT_COORD_MINDEC, false, L"-0\u00B030.000"},
        {12.5, false, FMT_COORD_DMS, false, L"12\u00B030'00.0'' N"},
        {12.5, true, FMT_COORD_DMS, false, L"12\u00B030'00.0'' E"},
        {-8.25, true, FMT_COORD_DMS, false, L"8\u00B015'00.0'' W"},
        {48.1372, true, FMT_COORD_DMS, false, L"48\u00B08'13.9'' E"},
        {11.5755, true, FMT_COORD_MINDEC, false, L"11\u00B034.530"},
        {12345.678901, false, FMT_COORD_DEGDEC, true, L"12 345.678 90"},
    };
    for (const Case& c : cases) {
        std::wstring out;
        EXPECT_TRUE(FMT_Coordinate(c.x, c.longitude, c.format, out, c.group)) << c.x;
        EXPECT_EQ(out, c.expected) << c.x;
    }
    std::wstring out = L"kept";
    // The unknown format that zero passes with above fails for any value that needs it, here 1.0.
    EXPECT_FALSE(FMT_Coordinate(1.0, false, 999, out, false));
    EXPECT_EQ(out, L"kept");
}

TEST(ValueFormat, Length) {
    struct Case {
        double x;
        LONG unit;
        int decimals;
        bool group;
        bool withUnit;
        const wchar_t* expected;
    };
    // The value comes in metres: 1000 m are 3280.84 ft, rounded to 3281 before grouping. An
    // unknown unit such as 0 leaves the number unconverted and still adds the space, hence "2 ".
    const Case cases[] = {
        {1.0, FMT_UNIT_FOOT, 2, false, true, L"3.28 ft"},
        {1234.5, FMT_UNIT_METER, 1, true, true, L"1 234.5 m"},
        {1234.5, FMT_UNIT_METER, 1, false, false, L"1234.5"},
        {2.0, 0, 0, false, true, L"2 "},
        {1000.0, FMT_UNIT_FOOT, 0, true, false, L"3 281"},
    };
    for (const Case& c : cases) {
        std::wstring out;
        EXPECT_TRUE(FMT_Length(c.x, c.unit, c.decimals, out, c.group, c.withUnit)) << c.x;
        EXPECT_EQ(out, c.expected) << c.x;
    }
    std::wstring out = L"kept";
    EXPECT_FALSE(FMT_Length(1e300, FMT_UNIT_METER, 2, out, false, true));
    EXPECT_EQ(out, L"kept");
}

}  // namespace
