// The line parser: what each kind of line hands to the callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/IniFile.h"
#include "platform/device.h"
#include "platform_testing/TempDevice.h"

namespace {

struct Entry {
    std::wstring section, key, value;
    bool quoted;
    // The tests compare whole vectors of entries, which needs this operator.
    bool operator==(const Entry&) const = default;
};

// Used by gtest to show an entry when a comparison fails. It is found through the type of its
// argument, so it must stay in the same namespace as Entry.
void PrintTo(const Entry& e, std::ostream* os) {
    *os << "[" << testing::PrintToString(e.section) << "] " << testing::PrintToString(e.key) << " = "
        << testing::PrintToString(e.value) << (e.quoted ? " (quoted)" : "");
}

// The context must point to a vector of Entry. The strings are copied into the entry, so nothing
// depends on the parser's buffers after the call. Returning 0 asks for the next entry.
int Collect(const wchar_t* section, const wchar_t* key, const wchar_t* value, bool quoted, void* context) {
    static_cast<std::vector<Entry>*>(context)->push_back({section, key, value, quoted});
    return 0;
}

std::vector<Entry> Parse(const std::string& text, int lineSize = 256) {
    std::vector<Entry> entries;
    // Success does not mean that the whole text was read: a line that is too long ends the parse
    // and still gives true, so tests must compare the entries.
    EXPECT_TRUE(ParseIniText(text, Collect, lineSize, &entries));
    return entries;
}

struct LineCase {
    // Becomes part of the gtest name, so it must be unique and made of letters and digits.
    const char* name;
    // A std::string and not a plain pointer, because one case contains a NUL byte.
    std::string text;
    std::vector<Entry> expected;
};

class ParserLines : public testing::TestWithParam<LineCase> {};

TEST_P(ParserLines, GivesTheEntries) { EXPECT_EQ(Parse(GetParam().text), GetParam().expected); }

// The form in which a quoted "=" travels through the parser, so that it does not split the line.
// In a quoted value it is turned back into "="; in keys and unquoted values it reaches the
// callback like this.
const std::wstring kEq = L"\u00A7e\u00A7";

// Two literals need care when edited. The marker text is split after \xA7 because the following
// "e" would be taken as another hex digit. The NUL case gives its length of 12, since the text
// would otherwise end at the NUL; there the parser drops the rest of that line and goes on with
// the next.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParserLines,
    testing::Values(
        LineCase{"BeforeAnyHeader", "a=1\nb = 2 ; note\n", {{L"", L"a", L"1", false}, {L"", L"b", L"2", false}}},
        LineCase{"EmptyValue", "key=\n", {{L"", L"key", L"", false}}},
        LineCase{"QuotedProtectsEqualsAndSemicolon", "k=\"x=y;z\"\n", {{L"", L"k", L"x=y;z", true}}},
        LineCase{"UnquotedValueEndsAtEquals", "k=x=y\n", {{L"", L"k", L"x", false}}},
        LineCase{"RunOfEqualsIsOneSeparator", "k==y\n", {{L"", L"k", L"y", false}}},
        // Tokens are split at "=" runs before trimming: the blank between two runs is the value.
        LineCase{"BlankTokenBetweenRuns", "a = = b\n", {{L"", L"a", L"", false}}},
        LineCase{"LeadingEqualsMakesTheTokenTheKey", "=v\n", {{L"", L"v", L"", false}}},
        LineCase{"LoneLeadingQuoteIsDropped", "k=\"abc\n", {{L"", L"k", L"abc", false}}},
        LineCase{"QuotedBlanksStay", "k=\" a \"  ; c\n", {{L"", L"k", L" a ", true}}},
        LineCase{"CommentAfterClosingQuote", "k=\"a\";b\"\n", {{L"", L"k", L"a", true}}},
        LineCase{"MarkersInFileTextTurnIntoEquals", "k=\"x\xA7" "e\xA7y\"\n", {{L"", L"k", L"x=y", true}}},
        LineCase{"MarkersStayInUnquotedValue", "k=x\"a=b\"y\n", {{L"", L"k", L"x\"a" + kEq + L"b\"y", false}}},
        LineCase{"QuotedKeyKeepsQuotesAndMarkers", "\"a=b\"=c\n", {{L"", L"\"a" + kEq + L"b\"", L"c", false}}},
        // The first two quotes of the line protect the "=" that should separate key and value.
        LineCase{"QuoteInKeyHidesTheSeparator", "a\"b=c\"d\n", {}},
        LineCase{"HeaderBlanksStay", "[ Dev ]\nk=1\n", {{L" Dev ", L"k", L"1", false}}},
        LineCase{"TextAfterHeaderIgnored", "[Dev] trailing\nk=1\n", {{L"Dev", L"k", L"1", false}}},
        LineCase{"BracketWithoutCloseIsAKeyLine", "[x=1\n", {{L"", L"[x", L"1", false}}},
        LineCase{"EmptyHeaderReturnsToUnnamed", "[A]\nk=1\n[]\nm=2\n", {{L"A", L"k", L"1", false}, {L"", L"m", L"2", false}}},
        LineCase{"CommentsAndOtherLinesSkipped", "; c=1\n   ;d=2\nplain\n===\n\n# e=3\n", {{L"", L"# e", L"3", false}}},
        LineCase{"CrLfAndTabs", "a=1\r\n\t b\t=\v2 \r\n", {{L"", L"a", L"1", false}, {L"", L"b", L"2", false}}},
        LineCase{"SemicolonInKeyStays", "a;b=c\n", {{L"", L"a;b", L"c", false}}},
        LineCase{"LastLineWithoutLineFeed", "a=1\nb=2", {{L"", L"a", L"1", false}, {L"", L"b", L"2", false}}},
        LineCase{"Windows1252", "k=\x80\xE9\xA7\n", {{L"", L"k", L"\u20AC\u00E9\u00A7", false}}},
        LineCase{"TextEndsAtNulByte", std::string("k=ab\0cd\nm=1\n", 12), {{L"", L"k", L"ab", false}, {L"", L"m", L"1", false}}}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(Parser, LineOfLineSizeBytesEndsTheParse) {
    // With 300 bytes this line exceeds the default of 256. It is not skipped: the parse ends
    // there, so c=3 is not delivered although it is short.
    std::string third(300, 'x');
    third.replace(0, 2, "z=");
    EXPECT_EQ(Parse("a=1\nb=2\n" + third + "\nc=3\n"), (std::vector<Entry>{{L"", L"a", L"1", false}, {L"", L"b", L"2", false}}));
    // The limit counts the line's bytes without its line feed: 7 bytes pass a line size of 8.
    EXPECT_EQ(Parse("k=12345\nm=1\n", 8), (std::vector<Entry>{{L"", L"k", L"12345", false}, {L"", L"m", L"1", false}}));
    EXPECT_EQ(Parse("k=123456\nm=1\n", 8), std::vector<Entry>{});
    // The limit also holds for a last line without a line feed.
    EXPECT_EQ(Parse("m=1\nk=123456", 8), (std::vector<Entry>{{L"", L"m", L"1", false}}));
}

TEST(Parser, CallbackResultEndsTheParse) {
    int calls = 0;
    auto stopAtSecond = [](const wchar_t*, const wchar_t*, const wchar_t*, bool, void* context) {
        // Counts the call before comparing, so the second entry returns 1 and the third is not
        // delivered. Ending this way still counts as success.
        return ++*static_cast<int*>(context) == 2 ? 1 : 0;
    };
    EXPECT_TRUE(ParseIniText("a=1\nb=2\nc=3\n", stopAtSecond, 256, &calls));
    EXPECT_EQ(calls, 2);
}

TEST(Parser, NonPositiveLineSizeFails) {
    // The null context is not reached: the line size is refused before an entry could be handed to
    // Collect.
    EXPECT_FALSE(ParseIniText("a=1\n", Collect, 0, nullptr));
    EXPECT_FALSE(ParseIniText("a=1\n", Collect, -5, nullptr));
}

// A stream is read in chunks: lines that straddle chunk borders and a line size larger
// than a chunk must read as they do from memory.
TEST(Parser, StreamReadsLikeMemory) {
    std::string text;
    for (int i = 0; i < 9000; ++i) {
        text += "[s" + std::to_string(i % 7) + "]\nkey" + std::to_string(i) + " = \"v=" + std::to_string(i) + "\"\n";
    }
    // The long line has 100005 bytes. Under a line size of 256 it ends the parse after 9000
    // entries; under 200000 it is delivered together with the last line, which makes 9002.
    text += "long=" + std::string(100000, 'y') + "\nlast=1";
    std::FILE* stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    std::fwrite(text.data(), 1, text.size(), stream);
    for (int lineSize : {256, 200000}) {
        // Each pass reads the stream to its own end point, so the next one has to start again from
        // the beginning.
        std::rewind(stream);
        std::vector<Entry> fromStream;
        ASSERT_TRUE(ParseIniStream(stream, Collect, lineSize, &fromStream));
        std::vector<Entry> fromMemory = Parse(text, lineSize);
        EXPECT_EQ(fromStream, fromMemory) << "line size " << lineSize;
        EXPECT_EQ(fromMemory.size(), lineSize == 256 ? 9000u : 9002u);
    }
    std::fclose(stream);
}

TEST(ParserFile, BothCallbackFormsReadTheDeviceFile) {
    platform_testing::TempDevice device;
    device.WriteFile(L"\\NAND Flash\\a.ini", "[S]\nk=\"v\"\n");
    std::vector<Entry> quoted;
    // The path is spelled in other letter cases than the file that was written; file names on the
    // device are matched without regard to case.
    EXPECT_TRUE(ParseIniFile(L"\\nand flash\\A.INI", Collect, 256, &quoted));
    EXPECT_EQ(quoted, (std::vector<Entry>{{L"S", L"k", L"v", true}}));

    std::vector<Entry> plain;
    // The shorter callback form receives no quote flag, so the entry is marked as unquoted
    // although the value has quotes in the file. The quotes are removed from the value in both
    // forms.
    auto collectPlain = [](const wchar_t* s, const wchar_t* k, const wchar_t* v, void* context) {
        static_cast<std::vector<Entry>*>(context)->push_back({s, k, v, false});
        return 0;
    };
    EXPECT_TRUE(ParseIniFile(L"\\NAND Flash\\a.ini", collectPlain, 256, &plain));
    EXPECT_EQ(plain, (std::vector<Entry>{{L"S", L"k", L"v", false}}));

    // Files are read as text: a CR LF line end is one line feed, so the CR does not count
    // towards the line size (7 bytes pass a line size of 8).
    device.WriteFile(L"\\NAND Flash\\crlf.ini", "k=12345\r\nm=1\r\n");
    std::vector<Entry> crlf;
    EXPECT_TRUE(ParseIniFile(L"\\NAND Flash\\crlf.ini", Collect, 8, &crlf));
    EXPECT_EQ(crlf, (std::vector<Entry>{{L"", L"k", L"12345", false}, {L"", L"m", L"1", false}}));

    // A missing file and an unusable line size are both reported as false, unlike a parse that
    // ends early.
    EXPECT_FALSE(ParseIniFile(L"\\NAND Flash\\missing.ini", collectPlain, 256, &plain));
    EXPECT_FALSE(ParseIniFile(L"\\NAND Flash\\a.ini", Collect, 0, &quoted));
}

}  // namespace
