// The colour names and their defaults, the scheme file reader and the picture overrides.
#include <gtest/gtest.h>

#include <string>

#include "config/GlobalParams.h"
#include "platform/device.h"
#include "platform_testing/TempDevice.h"
#include "ui/ColourScheme.h"
#include "ui/Image.h"

namespace {

// The bytes of a scheme file: byte-order mark and UTF-16LE units.
std::string Utf16File(const std::wstring& text) {
    // The reader skips these two bytes unchecked, but they must be there or the first character
    // would be lost.
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        // Low byte first, as the reader expects. Just 16 bits of each character are written, which
        // is enough for the plain text used here.
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return bytes;
}

// Gives each test fresh QRT default tables and a program path on the temporary device, and
// restores the global device type and program path afterwards.
class ColourSchemes : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedType = g_eDeviceType;
        m_savedProgram = platform::CurrentProgramPath();
        g_eDeviceType = DEVICE_TYPE_QRT;
        // Schemes are looked up in the program's folder, so this must name the same folder that
        // Load writes to.
        platform::SetCurrentProgramPath(L"\\NAND Flash\\VeltoShell.exe");
        BuildDefaultColourScheme();
    }
    void TearDown() override {
        IMG_ClearImageOverrides();
        FreeColourScheme();
        // The type must be restored before the rebuild, because the rebuild picks the logo default
        // from it. The tables it creates are not wanted and are freed straight after.
        g_eDeviceType = m_savedType;
        BuildDefaultColourScheme();  // puts the logo default back for the device type
        FreeColourScheme();
        platform::SetCurrentProgramPath(m_savedProgram);
    }
    // Goes through a real file, so path building, reading and parsing are all exercised. Each call
    // replaces the file and, through the loader's reset, the previous scheme.
    void Load(const std::wstring& text) {
        m_device.WriteFile(L"\\NAND Flash\\Test.col", Utf16File(text));
        LoadColourScheme(L"Test");
    }

    platform_testing::TempDevice m_device;
    eDeviceType m_savedType = DEVICE_TYPE_UNKNOWN;
    std::wstring m_savedProgram;
};

TEST_F(ColourSchemes, NamesAreDenseAndFoundExactly) {
    const CColourName* const* names = GetColourNames();
    for (std::int32_t i = 0; i < COLOUR_NAME_COUNT; ++i) {
        EXPECT_EQ(names[i]->GetId(), i);
        // The search returns the first match, so this also fails if two colours share a name: the
        // later one would get the earlier id.
        EXPECT_EQ(FindColourName(names[i]->GetName()), i) << i;
    }
    EXPECT_EQ(COLOUR_SCREEN_BG_LIGHT.GetId(), 0);
    EXPECT_EQ(COLOUR_TEXT.GetId(), 3);
    EXPECT_EQ(COLOUR_MAP_TRANSMITTER_014.GetId(), 90);
    EXPECT_STREQ(COLOUR_SOFTKEYBOARDSELECTION.GetName(), L"SOFTKEYBOARDSELECTION");
    // Different case, a trailing blank, an empty text and null must all miss, since nothing is
    // trimmed or folded in the lookup.
    EXPECT_EQ(FindColourName(L"text"), -1);
    EXPECT_EQ(FindColourName(L"TEXT "), -1);
    EXPECT_EQ(FindColourName(L""), -1);
    EXPECT_EQ(FindColourName(nullptr), -1);
}

TEST_F(ColourSchemes, DefaultsFollowTheDeviceFamily) {
    struct Case {
        eDeviceType type;
        COLORREF max, mxa, mna, min, inactive, inactiveText;
        const wchar_t* logo;
    };
    const Case cases[] = {
        {DEVICE_TYPE_QRT, 0x80, 0xFF, 0xFF0000, 0x800000, 0x7F7F7F, 0x7F7F7F, L"RC_SHELL_LOGO_QRT"},
        {DEVICE_TYPE_VMX, 0x80, 0xFF, 0xFF0000, 0x800000, 0x7F7F7F, 0x7F7F7F, L"RC_SHELL_LOGO_QRT"},
        {DEVICE_TYPE_KLB, 0xFF, 0x80, 0x800000, 0xFF0000, 0x969696, 0x969696, L"RC_SHELL_LOGO_KLB"},
        {DEVICE_TYPE_UNKNOWN, 0x80, 0xFF, 0xFF0000, 0x800000, 0x7F7F7F, 0x7F7F7F, L"RC_SHELL_LOGO_QRT"},
    };
    // One set of tables serves all rows. KLB comes after VMX and before UNKNOWN, so the logo and
    // colours are seen to change in both directions.
    for (const Case& c : cases) {
        g_eDeviceType = c.type;
        BuildDefaultColourScheme();
        // KLB swaps the shades within each pair: MAX is 0x80 and MXA 0xFF elsewhere, the reverse
        // on KLB. The low byte is red, so 0xFF is full red and 0xFF0000 full blue.
        EXPECT_EQ(GetSchemeColour(COLOUR_GRAPH_MAX), c.max) << c.type;
        EXPECT_EQ(GetSchemeColour(COLOUR_GRAPH_MXA), c.mxa) << c.type;
        EXPECT_EQ(GetSchemeColour(COLOUR_GRAPH_MNA), c.mna) << c.type;
        EXPECT_EQ(GetSchemeColour(COLOUR_GRAPH_MIN), c.min) << c.type;
        EXPECT_EQ(GetSchemeColour(COLOUR_GRAPH_INACTIVE_MARKER), c.inactive) << c.type;
        EXPECT_EQ(GetSchemeColour(COLOUR_INACTIVE_MARKER_TEXT), c.inactiveText) << c.type;
        // Red 255, green 215, blue 0, the same for both families.
        EXPECT_EQ(GetSchemeColour(COLOUR_SOFTKEY_HIGHLIGHT), 0x0000D7FFu);
        EXPECT_EQ(ResolveImageName(L"SHELL_LOGO"), c.logo) << c.type;
    }
}

TEST_F(ColourSchemes, WithoutTablesOrFileTheDefaultsApply) {
    LoadColourScheme(L"NoSuchScheme");
    EXPECT_EQ(GetSchemeColour(COLOUR_SOFTKEY_HIGHLIGHT), 0x0000D7FFu);
    // The count is the first id past the end of the tables; it and -1 must give 0 without touching
    // memory.
    EXPECT_EQ(GetSchemeColour(COLOUR_NAME_COUNT), 0u);
    EXPECT_EQ(GetSchemeColour(-1), 0u);
    FreeColourScheme();
    EXPECT_EQ(g_pnDefaultColours, nullptr);
    EXPECT_EQ(GetSchemeColour(COLOUR_SOFTKEY_HIGHLIGHT), 0u) << "no tables";
    m_device.WriteFile(L"\\NAND Flash\\Test.col", Utf16File(L"SHELL_OK\tRC_X\n"));
    // The loader returns before it opens the file, so the override in it is not applied even
    // though the line is valid.
    LoadColourScheme(L"Test");
    EXPECT_EQ(ResolveImageName(L"SHELL_OK"), L"RC_SHELL_OK") << "nothing read before the tables exist";
}

TEST_F(ColourSchemes, TheExampleFileSetsLogoAndColours) {
    Load(
        L"SHELL_LOGO\tRC_SHELL_LOGO_KLB\r\n*COLORS*\r\nSCREEN_BG_LIGHT\t0\t0\t0\r\nTEXT\t255\t255\t255\r\n"
        L"SOFTKEY_HIGHLIGHT\t255\t128\t0\r\n");
    EXPECT_EQ(ResolveImageName(L"SHELL_LOGO"), L"RC_SHELL_LOGO_KLB");
    EXPECT_EQ(GetSchemeColour(COLOUR_SCREEN_BG_LIGHT), 0u);
    EXPECT_EQ(GetSchemeColour(COLOUR_TEXT), 0x00FFFFFFu);
    // 255, 128, 0 in the file: red lands in the low byte as FF, green above it as 80.
    EXPECT_EQ(GetSchemeColour(COLOUR_SOFTKEY_HIGHLIGHT), 0x000080FFu);
    EXPECT_EQ(GetSchemeColour(COLOUR_SCREEN_BG_DARK), 0x00E5E5E5u) << "not in the file";
}

TEST_F(ColourSchemes, ColourLines) {
    // One row is a single line placed after the marker. Load resets the scheme, so a row that sets
    // nothing shows the default 0 and not the previous row's colour.
    struct Case {
        const wchar_t* line;
        COLORREF text;  // TEXT afterwards (default 0)
    };
    // Channels keep the low 8 bits: 300 - 256 = 44, and -1 becomes 255. In the last row reading
    // stops after eight fields, and the first four alone decide the colour.
    const Case cases[] = {
        {L"TEXT\t300\t0\t0", 44},                             // low 8 bits
        {L"TEXT\t1\t2", 0},                                   // three fields
        {L"TEXT\t1\t1\t1", 0},                                // COLOUR_NOT_SET leaves the default
        {L"\t\tTEXT\t\t\t10\t20\t30\t \t", RGB(10, 20, 30)},  // runs of tabs, trailing blanks
        {L"TEXT\t  +7x\t-1\tabc", RGB(7, 255, 0)},            // _wtoi: blanks, sign, stops at a non-digit
        {L"TEXT\t4294967596\t0\t0", 44},                      // 2^32 + 300: wraps, no overflow
        {L"TEXT 1 2 3", 0},                                   // blanks do not separate
        {L"text\t1\t2\t3", 0},                                // names are case-sensitive
        {L" TEXT\t1\t2\t3", 0},                               // leading blanks are kept
        {L"TEXT\t5\t6\t7\t8\t9\t10\t11\t12\t13", RGB(5, 6, 7)},
    };
    for (const Case& c : cases) {
        Load(std::wstring(L"*COLORS*\n") + c.line + L"\n");
        EXPECT_EQ(GetSchemeColour(COLOUR_TEXT), c.text) << std::string(c.line, c.line + std::wcslen(c.line));
    }
}

TEST_F(ColourSchemes, SectionsAndTheMarker) {
    struct Case {
        const wchar_t* file;
        COLORREF text;
        const wchar_t* ok;  // resource of SHELL_OK afterwards
    };
    // In the first row TEXT is taken as a picture name, and SHELL_OK after the marker has two
    // fields where a colour needs four. In the fifth row the lower-case marker does not match, so
    // TEXT is again read as a picture line.
    const Case cases[] = {
        {L"TEXT\t1\t2\t3\n*COLORS*\nSHELL_OK\tRC_A\n", 0, L"RC_SHELL_OK"},           // each line in the wrong section
        {L"SHELL_OK\tRC_A\n*COLORS* \t\r\nTEXT\t1\t2\t3\n", RGB(1, 2, 3), L"RC_A"},  // trailing blank
        {L"SHELL_OK\tRC_A\n *COLORS*\nTEXT\t1\t2\t3\n", 0, L"RC_A"},                 // leading blank: no marker
        {L"*COLORS*\n*COLORS*\nTEXT\t1\t2\t3\n", RGB(1, 2, 3), L"RC_SHELL_OK"},
        {L"SHELL_OK\n\nshell_ok\tRC_B\nNO_SUCH\tRC_C\n*colors*\nTEXT\t1\t2\t3", 0, L"RC_SHELL_OK"},
        {L"SHELL_OK\tRC_A\tmore\n*COLORS*\nTEXT\t4\t5\t6", RGB(4, 5, 6), L"RC_A"},  // no final line end
    };
    for (const Case& c : cases) {
        Load(c.file);
        EXPECT_EQ(GetSchemeColour(COLOUR_TEXT), c.text) << std::string(c.file, c.file + std::wcslen(c.file));
        EXPECT_EQ(ResolveImageName(L"SHELL_OK"), c.ok) << std::string(c.file, c.file + std::wcslen(c.file));
        // An override for an unknown picture name must not make that name resolvable.
        EXPECT_EQ(ResolveImageName(L"NO_SUCH"), L"");
    }
}

TEST_F(ColourSchemes, ASecondLoadClearsTheFirst) {
    Load(L"SHELL_LOGO\tRC_OTHER\nUP_ARROW\tRC_UP2\n*COLORS*\nTEXT\t9\t9\t9\nALARM\t1\t2\t3\n");
    // Proves that the first scheme took effect; otherwise the checks after the second load would
    // pass without showing anything.
    ASSERT_EQ(ResolveImageName(L"UP_ARROW"), L"RC_UP2");
    ASSERT_EQ(GetSchemeColour(COLOUR_ALARM), RGB(1, 2, 3));
    Load(L"*COLORS*\nSELECTION\t7\t7\t7\n");
    EXPECT_EQ(ResolveImageName(L"SHELL_LOGO"), L"RC_SHELL_LOGO_QRT");
    EXPECT_EQ(ResolveImageName(L"UP_ARROW"), L"RC_UP_ARROW");
    EXPECT_EQ(GetSchemeColour(COLOUR_TEXT), 0u);
    EXPECT_EQ(GetSchemeColour(COLOUR_ALARM), 0x000000FFu);
    EXPECT_EQ(GetSchemeColour(COLOUR_SELECTION), RGB(7, 7, 7));
    // No such file exists, yet the reset comes before the attempt to open it, so SELECTION returns
    // to its default.
    LoadColourScheme(L"Gone");
    EXPECT_EQ(GetSchemeColour(COLOUR_SELECTION), 0x00FFCE87u) << "a missing file still discards the old scheme";
}

TEST_F(ColourSchemes, LongLinesAreReadInPiecesOf1023) {
    // A 1023-character first piece, then "\tTEXT\t..." as a line of its own.
    std::wstring filler(1023, L'x');
    Load(L"*COLORS*\n" + filler + L"TEXT\t1\t2\t3\n");
    // The filler fills one piece exactly, so the next piece starts at TEXT and counts as a colour
    // line although no line end precedes it.
    EXPECT_EQ(GetSchemeColour(COLOUR_TEXT), RGB(1, 2, 3));
    // 1022 characters and the line end fit one piece: the colour is part of that line.
    Load(L"*COLORS*\n" + std::wstring(1018, L'y') + L"TEXT\n" + L"TEXT\t4\t5\t6\n");
    // 1018 + 4 characters + the line end = 1023 units, so that line is one piece with one unknown
    // field and is ignored. The line after it is read normally.
    EXPECT_EQ(GetSchemeColour(COLOUR_TEXT), RGB(4, 5, 6));
    // The marker split across pieces is no marker.
    Load(std::wstring(1019, L'z') + L"*COLORS*\nTEXT\t1\t2\t3\n");
    // 1019 + 4 = 1023, so the first piece ends in "*COL" and the next is "ORS*". The colour
    // section never starts, and TEXT is read as a picture line.
    EXPECT_EQ(GetSchemeColour(COLOUR_TEXT), 0u);
}

TEST_F(ColourSchemes, OddBytesZeroUnitsAndNoByteOrderMark) {
    // Cut in the middle of the last unit: the half unit is dropped, the line before counts.
    std::string cut = Utf16File(L"*COLORS*\nTEXT\t1\t2\t3\nALARM\t4\t5\t67");
    // Removes the high byte of the final "7". The feeder holds its low byte but never completes
    // the unit, so the blue value stays 6.
    cut.pop_back();
    m_device.WriteFile(L"\\NAND Flash\\Test.col", cut);
    LoadColourScheme(L"Test");
    EXPECT_EQ(GetSchemeColour(COLOUR_TEXT), RGB(1, 2, 3));
    EXPECT_EQ(GetSchemeColour(COLOUR_ALARM), RGB(4, 5, 6)) << "the \"7\" was cut in half";

    // A zero unit ends what the reader sees of that line.
    Load(std::wstring(L"*COLORS*\nTEXT\t1\t2\0\t9\nALARM\t7\t7\t7\n", 33));
    // The explicit length 33 keeps the text beyond the embedded zero. The TEXT line then ends
    // after "2" with three fields, too few for a colour, while ALARM on the next line is
    // unaffected.
    EXPECT_EQ(GetSchemeColour(COLOUR_TEXT), 0u);
    EXPECT_EQ(GetSchemeColour(COLOUR_ALARM), RGB(7, 7, 7));

    // Without a byte-order mark the first unit is lost, whatever it was.
    std::string noMark = Utf16File(L"*COLORS*\nTEXT\t1\t2\t3\n").substr(2);
    // The two skipped bytes are now the "*" that opens the marker, so the file stays in its
    // picture section to the end.
    m_device.WriteFile(L"\\NAND Flash\\Test.col", noMark);
    LoadColourScheme(L"Test");
    EXPECT_EQ(GetSchemeColour(COLOUR_TEXT), 0u) << "\"COLORS*\" is no marker";

    // An empty file, half a mark, the mark alone and the mark with half a unit: none yields a
    // complete unit, so no line reaches the parser.
    for (std::string tiny : {std::string(), std::string("\xFF"), std::string("\xFF\xFE"), std::string("\xFF\xFE*")}) {
        m_device.WriteFile(L"\\NAND Flash\\Test.col", tiny);
        LoadColourScheme(L"Test");
        EXPECT_EQ(GetSchemeColour(COLOUR_TEXT), 0u);
    }
}

TEST_F(ColourSchemes, TheFileLiesBesideTheProgram) {
    wchar_t path[MAX_PATH];
    ASSERT_TRUE(GetColourSchemePath(L"Dark", path, MAX_PATH));
    EXPECT_STREQ(path, L"\\NAND Flash\\Dark.col");
    // The path has 12 + 8 = 20 characters and needs 21 with its terminator, so this buffer is one
    // short. The failed call must leave an empty text and not a cut-off path.
    wchar_t small[20];
    EXPECT_FALSE(GetColourSchemePath(L"Dark", small, 20)) << "does not fit";
    EXPECT_STREQ(small, L"");
    // The folder is worked out anew for each load, so a changed program path takes effect at once.
    platform::SetCurrentProgramPath(L"\\Windows\\Other\\VeltoShell.exe");
    m_device.WriteFile(L"\\Windows\\Other\\Night.col", Utf16File(L"*COLORS*\nTEXT\t3\t3\t3\n"));
    LoadColourScheme(L"Night");
    EXPECT_EQ(GetSchemeColour(COLOUR_TEXT), RGB(3, 3, 3));
    // 300 characters exceed MAX_PATH, so building the path fails after the reset, and the Night
    // colour is gone.
    LoadColourScheme(std::wstring(300, L'n').c_str());
    EXPECT_EQ(GetSchemeColour(COLOUR_TEXT), 0u) << "a name too long for a path reads nothing";
}

}  // namespace
