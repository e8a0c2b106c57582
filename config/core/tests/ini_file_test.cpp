// CIniFile: the document, its getters, table-driven reading and the writer.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "config/IniFile.h"
#include "platform/device.h"
#include "platform_testing/TempDevice.h"

namespace {

std::unique_ptr<CIniFile> Doc(const std::string& text, int lineSize = 256) {
    // The line size limits each line in bytes; tests with long lines have to mind the default of
    // 256.
    std::unique_ptr<CIniFile> doc = CIniFile::LoadText(text, lineSize);
    // A non-fatal check is used because the fatal gtest forms need a function that returns void.
    EXPECT_NE(doc, nullptr);
    return doc;
}

// The null default leaves the string alone when the key is missing, so "<missing>" can be told
// from a key whose value is empty.
std::wstring Str(const CIniFile& doc, const wchar_t* section, const wchar_t* key) {
    std::wstring out = L"<missing>";
    doc.GetString(section, key, out, nullptr);
    return out;
}

std::vector<std::wstring> SectionNames(const CIniFile& doc) {
    std::vector<std::wstring> names;
    for (size_t i = 0; i < doc.GetSectionCount(); ++i) names.push_back(doc.GetSectionName(i));
    return names;
}

// ---- The document ------------------------------------------------------------------------

TEST(IniDocument, UnnamedSectionIsReachedByEmptyAndReservedName) {
    auto doc = Doc("a=1\nb = 2 ; note\n[S]\nc=3\n");
    EXPECT_EQ(Str(*doc, L"", L"a"), L"1");
    EXPECT_EQ(Str(*doc, nullptr, L"a"), L"1");
    EXPECT_EQ(Str(*doc, L"_$Empty$_", L"b"), L"2");
    EXPECT_TRUE(doc->HasSection(L""));
    EXPECT_FALSE(doc->HasKey(L"", L"c"));
    // The unnamed section is listed under its reserved name and sorted by it: "S" is 0x53 and "_"
    // is 0x5F, so it comes second here, although its keys stand first in the text.
    EXPECT_EQ(SectionNames(*doc), (std::vector<std::wstring>{L"S", L"_$Empty$_"}));
    // An index past the end gives an empty name, not a failure.
    EXPECT_EQ(doc->GetSectionName(2), L"");
}

TEST(IniDocument, SectionsExistOnlyWithKeys) {
    // A header by itself creates nothing; the section comes into being with its first key. Empty
    // sections are therefore lost when a document is loaded.
    auto doc = Doc("[First]\n[Second]\nk=1\n[Third]\n; only a comment\n");
    EXPECT_FALSE(doc->HasSection(L"First"));
    EXPECT_FALSE(doc->HasSection(L"Third"));
    EXPECT_EQ(SectionNames(*doc), std::vector<std::wstring>{L"Second"});
}

TEST(IniDocument, LaterKeyReplacesTextAndQuoteFlag) {
    // The second [S] continues the first one, so its k replaces the earlier entry as a whole,
    // quote flag included. The k of T is a separate entry.
    auto doc = Doc("[S]\nk=\"1\"\n[T]\nk=x\n[S]\nk=2\n");
    EXPECT_EQ(Str(*doc, L"S", L"k"), L"2");
    EXPECT_FALSE(doc->Find(L"S", L"k")->bQuoted);
    EXPECT_EQ(Str(*doc, L"T", L"k"), L"x");
}

TEST(IniDocument, NamesAreCaseSensitiveAndOrderedByCodeUnits) {
    auto doc = Doc("[device]\nk=1\n[Device]\nK=2\nk=3\n[\xE9]\nk=4\n[_x]\nk=5\n[Dev]\nk=6\n");
    EXPECT_EQ(Str(*doc, L"device", L"k"), L"1");
    EXPECT_EQ(Str(*doc, L"Device", L"k"), L"3");
    EXPECT_EQ(Str(*doc, L"Device", L"K"), L"2");
    EXPECT_FALSE(doc->HasKey(L"DEVICE", L"k"));
    // The order follows the code units: "Dev" is a prefix of "Device" and comes first, then "_"
    // (0x5F), "d" (0x64) and the byte E9 read as U+00E9. Capitals thus sort before small letters.
    EXPECT_EQ(SectionNames(*doc), (std::vector<std::wstring>{L"Dev", L"Device", L"_x", L"device", L"\u00E9"}));
}

TEST(IniNameOrder, ComparesUtf16CodeUnits) {
    IniNameLess less;
    // U+1F600 is the pair D83D DE00, so it sorts before U+FFFD although its code point is higher.
    EXPECT_TRUE(less(L"\U0001F600", L"\uFFFD"));
    EXPECT_FALSE(less(L"\uFFFD", L"\U0001F600"));
    EXPECT_TRUE(less(L"ab", L"abc"));
    EXPECT_FALSE(less(L"abc", L"abc"));
    // "B" is 0x42 and "a" is 0x61, so this is not a dictionary order.
    EXPECT_TRUE(less(L"B", L"a"));
    // A pair spelled as two characters has the same code units, yet is another name.
    EXPECT_NE(less(L"\U0001F600", L"\xD83D\xDE00"), less(L"\xD83D\xDE00", L"\U0001F600"));
}

TEST(IniDocument, LoadFailures) {
    platform_testing::TempDevice device;
    device.WriteFile(L"\\NAND Flash\\empty.ini", "");
    EXPECT_EQ(CIniFile::Load(L"\\NAND Flash\\missing.ini"), nullptr);
    // A line size of 0 fails although the file exists, whereas an empty file with a usable line
    // size gives a valid document without sections.
    EXPECT_EQ(CIniFile::Load(L"\\NAND Flash\\empty.ini", 0), nullptr);
    std::unique_ptr<CIniFile> empty = CIniFile::Load(L"\\NAND Flash\\empty.ini");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetSectionCount(), 0u);
}

// ---- Getters -----------------------------------------------------------------------------

struct IntegerCase {
    // Put behind "k=" as it stands, so quotes in it are ini quotes that protect blanks from
    // trimming.
    const char* text;
    int asInt;
    ULONG asULong;
    // The same text read in base 16, with or without a leading 0x: "42" gives 0x42 and "abc" gives
    // 0xABC.
    ULONG asHex;
    // The low 16 bits of the int result: 70000 - 65536 = 4464.
    short asShort;
    WORD asUShort;
    // The word "true" gives 1; a number gives its low byte, so 257 becomes 1 and 70000 (0x11170)
    // becomes 0x70.
    BYTE asBoolOrByte;
};

class IntegerGetters : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerGetters, ConvertTheText) {
    const IntegerCase& c = GetParam();
    auto doc = Doc(std::string("k=") + c.text + "\n");
    // The default 99 must not appear in any result: it is for missing keys, while a present text
    // without a number converts to 0.
    EXPECT_EQ(doc->GetInt(L"", L"k", 99), c.asInt);
    EXPECT_EQ(doc->GetLong(L"", L"k", 99), c.asInt);
    EXPECT_EQ(doc->GetULong(L"", L"k", 99), c.asULong);
    EXPECT_EQ(doc->GetHex(L"", L"k", 99), c.asHex);
    EXPECT_EQ(doc->GetShort(L"", L"k", 99), c.asShort);
    EXPECT_EQ(doc->GetUShort(L"", L"k", 99), c.asUShort);
    EXPECT_EQ(doc->GetBoolOrByte(L"", L"k", 99), c.asBoolOrByte);
}

// Numbers out of range stop at the limits of the wide type first and are narrowed afterwards. That
// is why 99999999999 gives the short -1, the low half of INT_MAX (0x7FFFFFFF), and -99999999999
// gives 0, the low half of INT_MIN (0x80000000).
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerGetters,
    testing::Values(IntegerCase{"42", 42, 42, 0x42, 42, 42, 42},
                    IntegerCase{"-1", -1, 0xFFFFFFFFu, 0xFFFFFFFFu, -1, 0xFFFF, 0xFF},
                    IntegerCase{"\"  +7x\"", 7, 7, 7, 7, 7, 7},
                    IntegerCase{"257", 257, 257, 0x257, 257, 257, 1},
                    IntegerCase{"70000", 70000, 70000, 0x70000, 4464, 4464, 0x70},
                    IntegerCase{"99999999999", INT_MAX, 0xFFFFFFFFu, 0xFFFFFFFFu, -1, 0xFFFF, 0xFF},
                    IntegerCase{"-99999999999", INT_MIN, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0},
                    IntegerCase{"0x1F", 0, 0, 0x1F, 0, 0, 0},
                    IntegerCase{"abc", 0, 0, 0xABC, 0, 0, 0},
                    IntegerCase{"true", 0, 0, 0, 0, 0, 1},
                    IntegerCase{"OFF", 0, 0, 0, 0, 0, 0},
                    IntegerCase{"", 0, 0, 0, 0, 0, 0}));

// Each default is the opposite of the expected result, so a getter that returned the default would
// fail. The quoted "true " is false because quotes keep the trailing blank and the match is exact.
TEST(IniGetters, BoolIsTrueOnlyForTrueAndOn) {
    for (const char* text : {"true", "ON"}) {
        EXPECT_TRUE(Doc(std::string("k=") + text)->GetBool(L"", L"k", false)) << text;
    }
    for (const char* text : {"True", "1", "on", "TRUE", "yes", "\"true \""}) {
        EXPECT_FALSE(Doc(std::string("k=") + text)->GetBool(L"", L"k", true)) << text;
    }
}

TEST(IniGetters, FloatingPoint) {
    struct Case {
        std::string text;
        double expected;
    };
    // The terminator takes the 128th byte. One more digit makes the text too long, and the result
    // is then 0.0 instead of a number read from a cut text.
    const std::string longNumber = "1" + std::string(126, '0');  // 127 characters: fits 128 bytes
    // Conversion stops where the number ends: "1,5" gives 1 because the comma is no decimal point,
    // and "7e" gives 7 because an exponent needs digits. Too small a number becomes 0.
    const std::vector<Case> cases = {
        {"1.5", 1.5},       {"-2.5e3", -2500.0}, {".5", 0.5},    {"1,5", 1.0},
        {"abc", 0.0},       {"7e", 7.0},         {"1e-400", 0.0}, {"\" 3 \"", 3.0},
        {longNumber, 1e126}, {longNumber + "0", 0.0},
    };
    for (const Case& c : cases) {
        auto doc = Doc("k=" + c.text);
        EXPECT_DOUBLE_EQ(doc->GetDouble(L"", L"k", 99.0), c.expected) << c.text;
        EXPECT_FLOAT_EQ(doc->GetFloat(L"", L"k", 99.0f), static_cast<float>(c.expected)) << c.text;
    }
    EXPECT_EQ(Doc("k=1e400")->GetDouble(L"", L"k", 0.0), std::numeric_limits<double>::infinity());
    // This value fits a double but not a float, so the overflow belongs to the narrower type and
    // keeps its sign.
    EXPECT_EQ(Doc("k=-1e40")->GetFloat(L"", L"k", 0.0f), -std::numeric_limits<float>::infinity());
}

TEST(IniGetters, VersionAndTimeKeepUnreachedNumbers) {
    struct Case {
        const char* text;
        sINI_TRIPLE version;
        sINI_TRIPLE time;
    };
    // Three different defaults show which positions were reached: a number that is not read keeps
    // the default of its own position.
    const sINI_TRIPLE d{{7, 8, 9}};
    // Each text goes through both getters, which differ in the separator: "10:20:30" is a full
    // time, but as a version it ends after 10. Numbers keep their low 16 bits, so 70000 becomes
    // 4464 and -1 becomes 65535. A blank before a number is skipped, but one before the separator
    // ends the reading, as in "1 .2.3".
    const Case cases[] = {
        {"1.2.3", {{1, 2, 3}}, {{1, 8, 9}}},
        {"4.5", {{4, 5, 9}}, {{4, 8, 9}}},
        {"10:20:30", {{10, 8, 9}}, {{10, 20, 30}}},
        {"x.1.2", d, d},
        {"70000.1.1", {{4464, 1, 1}}, {{4464, 8, 9}}},
        {"1.-1. 2", {{1, 65535, 2}}, {{1, 8, 9}}},
        {"1 .2.3", {{1, 8, 9}}, {{1, 8, 9}}},
    };
    for (const Case& c : cases) {
        auto doc = Doc(std::string("k=") + c.text);
        EXPECT_EQ(doc->GetVersion(L"", L"k", d), c.version) << c.text;
        EXPECT_EQ(doc->GetTime(L"", L"k", d), c.time) << c.text;
    }
}

TEST(IniGetters, EnumLooksUpTheNameTable) {
    const std::string tooLong(64, 'A');
    // Names must match exactly, case included. An unknown or overlong name gives 0, not the
    // default 77, so 0 can also mean that the text was not recognised.
    const std::pair<std::string, LONG> cases[] = {
        {"MAX_RMS", 198}, {"dbV/m", 111}, {"max_rms", 0}, {"NO_SUCH", 0}, {tooLong, 0}, {"\"YES\"", 10},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(Doc("k=" + text)->GetEnum(L"", L"k", 77), expected) << text;
    }
}

TEST(IniGetters, FlagsSetAndClearByPosition) {
    auto doc = Doc("k=10x1\n");
    BYTE flags[6] = {5, 5, 5, 5, 5, 5};
    doc->GetFlags(L"", L"k", flags, 6);
    // Character i acts on element i: "1" sets it, "0" clears it and another character leaves it.
    // Elements beyond the end of the text also keep their value, here the last two.
    EXPECT_EQ(std::vector<BYTE>(flags, flags + 6), (std::vector<BYTE>{1, 0, 5, 1, 5, 5}));
    BYTE two[3] = {5, 5, 5};
    // The count limits the writing even when the text is longer; the third element guards against
    // a write past it.
    doc->GetFlags(L"", L"k", two, 2);
    EXPECT_EQ(std::vector<BYTE>(two, two + 3), (std::vector<BYTE>{1, 0, 5}));
}

TEST(IniGetters, MissingSectionOrKeyGivesTheDefault) {
    auto doc = Doc("[S]\nk=1\n");
    // S exists without the key and T does not exist at all; callers cannot tell the two cases
    // apart from the result.
    for (const wchar_t* section : {L"S", L"T"}) {
        const wchar_t* key = L"missing";
        EXPECT_EQ(Str(*doc, section, key), L"<missing>");
        EXPECT_TRUE(doc->GetBool(section, key, true));
        EXPECT_EQ(doc->GetBoolOrByte(section, key, 9), 9);
        EXPECT_EQ(doc->GetInt(section, key, -3), -3);
        EXPECT_EQ(doc->GetULong(section, key, 5u), 5u);
        EXPECT_EQ(doc->GetHex(section, key, 6u), 6u);
        EXPECT_EQ(doc->GetShort(section, key, -7), -7);
        EXPECT_EQ(doc->GetUShort(section, key, 8), 8);
        EXPECT_EQ(doc->GetFloat(section, key, 1.25f), 1.25f);
        EXPECT_EQ(doc->GetDouble(section, key, 2.5), 2.5);
        EXPECT_EQ(doc->GetVersion(section, key, {{1, 2, 3}}), (sINI_TRIPLE{{1, 2, 3}}));
        EXPECT_EQ(doc->GetEnum(section, key, 44), 44);
        BYTE flags[2] = {7, 7};
        doc->GetFlags(section, key, flags, 2);
        EXPECT_EQ(flags[0], 7);
    }
}

TEST(IniGetters, StringBufferFormCopiesOnlyWholeTexts) {
    auto doc = Doc("k=abcd\n");
    wchar_t buffer[8] = L"old";
    doc->GetString(L"", L"k", buffer, 5, L"dflt");
    EXPECT_STREQ(buffer, L"abcd");
    doc->GetString(L"", L"k", buffer, 4, L"dflt");  // 4 characters need 5
    EXPECT_STREQ(buffer, L"");
    doc->GetString(L"", L"missing", buffer, 8, L"dflt");
    EXPECT_STREQ(buffer, L"dflt");
    // Without a default the buffer is not touched, so it still holds "dflt" from the call before.
    doc->GetString(L"", L"missing", buffer, 8, nullptr);
    EXPECT_STREQ(buffer, L"dflt");
    // The default obeys the same rule as a value: if it does not fit whole, the buffer is emptied.
    doc->GetString(L"", L"missing", buffer, 3, L"dflt");
    EXPECT_STREQ(buffer, L"");

    std::wstring out = L"kept";
    doc->GetString(L"", L"missing", out, nullptr);
    EXPECT_EQ(out, L"kept");
    doc->GetString(L"", L"missing", out, L"d");
    EXPECT_EQ(out, L"d");
}

TEST(IniDocument, SetBoolChangesOnlyExistingKeys) {
    auto doc = Doc("[S]\nb=\"ON\"\n");
    EXPECT_TRUE(doc->SetBool(L"S", L"b", false));
    // The new text is always the word "false" or "true", even if the file said "ON". The quote
    // flag stays, so the entry is written with quotes again.
    EXPECT_EQ(doc->Find(L"S", L"b")->text, L"false");
    EXPECT_TRUE(doc->Find(L"S", L"b")->bQuoted);
    EXPECT_FALSE(doc->SetBool(L"S", L"new", true));
    EXPECT_FALSE(doc->SetBool(L"T", L"b", true));
    EXPECT_FALSE(doc->HasKey(L"S", L"new"));
    EXPECT_FALSE(doc->HasSection(L"T"));
}

// ---- Table-driven reading ------------------------------------------------------------------

struct Record {
    BYTE bFlag;
    ULONG ulCount;
    WORD usSmall;
    LONG lSigned;
    float fRatio;
    double dValue;
    // Holds five characters and the terminator, so "abcde" fits and "abcdef" does not.
    wchar_t wszName[6];
    LONG lMode;
    BYTE abFlags[4];
    sINI_TRIPLE sTime;
    sINI_TRIPLE sVersion;
    short sOffset;
    BYTE bLevel;
    // Follows the failing row in the tables, to show that nothing is read after it.
    ULONG ulAfter;
};

// The offset is relative to the record, not to an enclosing structure. The size counts characters,
// terminator included, and matters for strings; the count is the number of elements of a flags
// field.
sINI_PARAM_DESC Desc(const wchar_t* name, size_t offset, ULONG type, ULONG size = 0, ULONG count = 0) {
    sINI_PARAM_DESC d{};
    std::wcsncpy(d.wszName, name, 79);
    d.ulOffset = static_cast<ULONG>(offset);
    d.eType = type;
    d.ulSize = size;
    d.ulCount = count;
    return d;
}

// Values other than zero make the outcomes distinguishable: a field that was skipped keeps them, a
// field that was cleared does not.
Record Defaults() {
    Record r{};
    r.ulCount = 11;
    r.lMode = 55;
    std::wcscpy(r.wszName, L"def");
    r.sTime = {{1, 1, 1}};
    r.ulAfter = 123;
    return r;
}

TEST(IniReadTable, FillsEveryTypeAndLeavesMissingKeys) {
    auto doc = Doc(
        "[Dev]\nFlag=true\nSmall=65537\nSigned=-12\nRatio=0.25\nValue=1e3\nName=abcde\nMode=SCOPE\n"
        "Flags=0110\nTime=12:34:56\nVersion=2.3\nOffset=-2\nLevel=300\n");
    const std::vector<sINI_PARAM_DESC> params = {
        Desc(L"Flag", offsetof(Record, bFlag), INI_BOOL),
        Desc(L"Count", offsetof(Record, ulCount), INI_ULONG),
        Desc(L"Small", offsetof(Record, usSmall), INI_USHORT),
        Desc(L"Signed", offsetof(Record, lSigned), INI_LONG),
        Desc(L"Ratio", offsetof(Record, fRatio), INI_FLOAT),
        Desc(L"Value", offsetof(Record, dValue), INI_DOUBLE),
        Desc(L"Name", offsetof(Record, wszName), INI_STRING, 6),
        Desc(L"Mode", offsetof(Record, lMode), INI_ENUM),
        Desc(L"Flags", offsetof(Record, abFlags), INI_FLAGS, 0, 3),
        Desc(L"Time", offsetof(Record, sTime), INI_TIME),
        Desc(L"Version", offsetof(Record, sVersion), INI_VERSION),
        Desc(L"Offset", offsetof(Record, sOffset), INI_SHORT),
        Desc(L"Level", offsetof(Record, bLevel), INI_BOOL_OR_BYTE),
    };
    Record r = Defaults();
    // The Flags row has a count of 3 although the text has four digits, so this fourth element
    // must keep its 9.
    r.abFlags[3] = 9;
    // "2.3" supplies two numbers; the 7 has to survive as the third. The current field content
    // serves as the default.
    r.sVersion = {{0, 0, 7}};
    ASSERT_TRUE(doc->ReadTable(L"Dev", &r, params.data(), static_cast<ULONG>(params.size())));
    EXPECT_EQ(r.bFlag, 1);
    EXPECT_EQ(r.ulCount, 11u);  // missing key: unchanged
    // 65537 is stored as its low 16 bits, which is 1.
    EXPECT_EQ(r.usSmall, 1);
    EXPECT_EQ(r.lSigned, -12);
    EXPECT_EQ(r.fRatio, 0.25f);
    EXPECT_EQ(r.dValue, 1000.0);
    EXPECT_STREQ(r.wszName, L"abcde");
    EXPECT_EQ(r.lMode, 126);
    EXPECT_EQ(std::vector<BYTE>(r.abFlags, r.abFlags + 4), (std::vector<BYTE>{0, 1, 1, 9}));
    EXPECT_EQ(r.sTime, (sINI_TRIPLE{{12, 34, 56}}));
    EXPECT_EQ(r.sVersion, (sINI_TRIPLE{{2, 3, 7}}));
    EXPECT_EQ(r.sOffset, -2);
    // 300 does not fit a byte: 300 - 256 = 44.
    EXPECT_EQ(r.bLevel, 44);
}

TEST(IniReadTable, TooLongStringAndUnknownEnumClearTheField) {
    auto doc = Doc("[Dev]\nName=abcdef\nMode=scope\n");
    const sINI_PARAM_DESC params[] = {Desc(L"Name", offsetof(Record, wszName), INI_STRING, 6),
                                      Desc(L"Mode", offsetof(Record, lMode), INI_ENUM)};
    Record r = Defaults();
    // Reading still succeeds here. A key that is present but unusable clears its field, whereas a
    // missing key leaves it, so a bad text does not preserve the default.
    ASSERT_TRUE(doc->ReadTable(L"Dev", &r, params, 2));
    EXPECT_EQ(r.wszName[0], L'\0');
    EXPECT_EQ(r.lMode, 0);
}

TEST(IniReadTable, StopsAtTypesItCannotHandle) {
    auto doc = Doc("[Dev]\nSigned=5\nCount=7\nAfter=9\n");
    // INI_HEX is refused by the table reader although GetHex exists.
    for (ULONG badType : {ULONG{INI_HEX}, ULONG{14}}) {
        const sINI_PARAM_DESC params[] = {Desc(L"Signed", offsetof(Record, lSigned), INI_LONG),
                                          Desc(L"Count", offsetof(Record, ulCount), badType),
                                          Desc(L"After", offsetof(Record, ulAfter), INI_ULONG)};
        Record r = Defaults();
        // Types are checked row by row as the reading goes on. The row before the bad one has
        // already been stored, so after a failure the record is partly filled and callers cannot
        // treat it as unchanged.
        EXPECT_FALSE(doc->ReadTable(L"Dev", &r, params, 3));
        EXPECT_EQ(r.lSigned, 5);
        EXPECT_EQ(r.ulCount, 11u);
        EXPECT_EQ(r.ulAfter, 123u);
    }
}

TEST(IniReadSections, UsesEachSectionsOffsetAndStopsAtAFailingTable) {
    struct Two {
        // Moves the first record away from offset 0, so a reader that ignored the section offset
        // would miss both records.
        LONG lPad;
        Record first;
        Record second;
    };
    auto doc = Doc("[A]\nSigned=1\n[B]\nSigned=2\nCount=3\n");
    const sINI_PARAM_DESC good[] = {Desc(L"Signed", offsetof(Record, lSigned), INI_LONG)};
    const sINI_PARAM_DESC bad[] = {Desc(L"Count", offsetof(Record, ulCount), INI_HEX)};
    // A field's address is the base plus the section's offset plus the row's offset. The third
    // entry holds the unreadable type; the fourth would write 1 into the second record if reading
    // went on.
    const sINI_SECTION_DESC sections[] = {
        {L"A", good, 1, offsetof(Two, first)},
        {L"B", good, 1, offsetof(Two, second)},
        {L"B", bad, 1, offsetof(Two, second)},
        {L"A", good, 1, offsetof(Two, second)},
    };
    Two t{};
    EXPECT_TRUE(doc->ReadSections(&t, sections, 2));
    EXPECT_EQ(t.first.lSigned, 1);
    EXPECT_EQ(t.second.lSigned, 2);
    EXPECT_FALSE(doc->ReadSections(&t, sections, 4));
    EXPECT_EQ(t.second.lSigned, 2);  // the fourth section was not read
}

// ---- Writing -------------------------------------------------------------------------------

TEST(IniSave, WritesUnnamedFirstThenSortedWithoutComments) {
    auto doc = Doc(
        "; header comment\n[Zeta]\nb=2\na = 1 ; trailing\n\n[Alpha]\nq=\"x=y;z\"\n"
        "[]\ntop=\"\"\n[Zeta]\nc=\n");
    bool complete = false;
    // Sections and keys come out sorted, with comments, blank lines and the blanks around "="
    // gone. The unnamed section must come first because keys after a header would belong to that
    // header. An empty quoted value keeps its quotes, and c keeps its empty text.
    EXPECT_EQ(doc->SaveText(&complete), "top=\"\"\n[Alpha]\nq=\"x=y;z\"\n[Zeta]\na=1\nb=2\nc=\n");
    EXPECT_TRUE(complete);
}

TEST(IniSave, ValuesReadBackUnchanged) {
    // Each line is a value whose written form needs care; saving and loading again must give
    // the same document.
    for (const char* line : {"k=\"x=y;z\"", "k=\"\"x", "k=\"\"\"", "k=x\"a=b\"y", "k=\"a\"b\"", "\"a=b\"=c",
                             "k=\"\xA7s\xA7\"", "k=\x80\xFF\x81"}) {
        auto doc = Doc(std::string(line) + "\n");
        bool complete = false;
        std::string saved = doc->SaveText(&complete);
        EXPECT_TRUE(complete) << line;
        auto again = Doc(saved);
        // Documents are compared instead of texts, because the saved spelling may differ from the
        // input. Equality also has to hold for the quote flags and markers.
        EXPECT_TRUE(*again == *doc) << line << " saved as " << saved;
    }
}

TEST(IniSave, LeavesOutWhatWouldNotReadBack) {
    // A key made of blanks (from "=  =x") would read back as the key "x"; a key whose quoted
    // "=" became a three-byte marker no longer fits the line size; a section header likewise.
    std::string grown = "\"" + std::string(100, '=') + "\"=v";
    // In the file the long key has 102 bytes with its quotes and loads well. In memory its 100 "="
    // are markers of three bytes each, 302 bytes in all, which is over the line size of 256.
    auto doc = Doc("=  =x\nok=1\n" + grown + "\n[\"" + std::string(100, '=') + "\"]\nlost=1\n[T]\nkept=2\n");
    // All three sections are present after loading, so what is absent below was dropped by the
    // writer and not by the parser.
    ASSERT_EQ(doc->GetSectionCount(), 3u);
    bool complete = true;
    // One bad entry does not stop the writer; the rest is still saved. A header that cannot be
    // written takes its keys along, since "lost" would otherwise join the section before it.
    EXPECT_EQ(doc->SaveText(&complete), "ok=1\n[T]\nkept=2\n");
    EXPECT_FALSE(complete);
}

TEST(IniSave, WritesTheDeviceFile) {
    platform_testing::TempDevice device;
    // The old content is longer than the new one, so leftovers would show if the file were not cut
    // to its new length.
    device.WriteFile(L"\\NAND Flash\\out.ini", "old=longer old content\n[old]\nx=1\n");
    auto doc = Doc("[S]\nb=ON\nn=1\n");
    doc->SetBool(L"S", L"b", false);
    EXPECT_TRUE(doc->Save(L"\\NAND Flash\\out.ini"));
    EXPECT_EQ(device.ReadFile(L"\\NAND Flash\\out.ini"), "[S]\nb=false\nn=1\n");
    auto reloaded = CIniFile::Load(L"\\NAND Flash\\out.ini");
    ASSERT_NE(reloaded, nullptr);
    EXPECT_TRUE(*reloaded == *doc);

    EXPECT_FALSE(doc->Save(L"\\No Such Folder\\out.ini"));
    // What is left out is said on the debug output.
    auto incomplete = Doc("=  =x\nk=1\n");
    // False does not mean that nothing was written: the file exists with the entries that could be
    // saved.
    EXPECT_FALSE(incomplete->Save(L"\\NAND Flash\\incomplete.ini"));
    EXPECT_EQ(device.ReadFile(L"\\NAND Flash\\incomplete.ini"), "k=1\n");
    EXPECT_NE(platform_testing::ReadHostFile(device.Run() / "debug.log").find("left out"), std::string::npos);
}

}  // namespace
