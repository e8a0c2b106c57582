// DDC base-setup tables, scripts and the DDC test.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "HardwareTestSupport.h"
#include "hardware/Ddc.h"

namespace {

using hardware_testing::LoggedHardwareTest;
using sim_board::BoardConfig;

// Compares field by field, so two records count as equal when selector, address and value all
// match, whatever padding the struct may have.
bool SameRecord(const sDDC_REG_WRITE& a, const sDDC_REG_WRITE& b) {
    return a.usSelector == b.usSelector && a.usAddress == b.usAddress && a.usValue == b.usValue;
}

// The tables are checked against configuration 46 as the reference: a few of its rows are pinned
// by value, then each table must match its selectors and addresses row for row. A change to the
// common frame therefore has to be made in all the tables at once.
TEST(DdcTables, FiftyFiveConfigurationsShareTheFrameAndItsTellingRows) {
    std::vector<int> numbers;
    for (int i = 0; i < DDC_CONFIGURATION_COUNT; ++i) numbers.push_back(DDC_ConfigurationNumber(i));
    std::vector<int> expected;
    for (int i = 1; i <= 46; ++i) expected.push_back(i);
    for (int n : {1001, 1002, 2001, 3001, 3002, 3003, 3004, 3005, 3006}) expected.push_back(n);
    EXPECT_EQ(numbers, expected);
    // 46 consecutive numbers and nine four-digit ones make 55, so index 55 is the first past the
    // end. It yields 0, which is no configuration number: the last line of this test gets no table
    // for it.
    EXPECT_EQ(DDC_ConfigurationNumber(55), 0);

    const sDDC_REG_WRITE* c46 = DDC_ConfigurationTable(46);
    ASSERT_NE(c46, nullptr);
    struct Row {
        int record;
        sDDC_REG_WRITE value;
    };
    // Rows 0 to 7 and 1333 to 1336 belong to the part that is the same in every table. Rows 8 and
    // 1072 are the first and last whose value may differ between configurations.
    const Row rows[] = {
        {0, {0xFFFF, 0x0000, 0xFFF0}},    {1, {0x0080, 0x0015, 0x0000}},    {2, {0x0080, 0x001D, 0x0000}},
        {3, {0x00A0, 0x0015, 0x0000}},    {4, {0x00A0, 0x001D, 0x0000}},    {5, {0xFFFF, 0x0001, 0x000C}},
        {6, {0xFFFF, 0x0002, 0x0000}},    {7, {0xFFFF, 0x0003, 0x01FF}},    {8, {0x0012, 0x0010, 0x10F0}},
        {1072, {0x0071, 0x001F, 0x03F1}}, {1333, {0xFFFF, 0x0000, 0x5900}}, {1334, {0xFFFF, 0x0003, 0x01FF}},
        {1335, {0xFFFF, 0x0001, 0x0004}}, {1336, {0xFFFF, 0x0001, 0x000C}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.record);
        EXPECT_TRUE(SameRecord(c46[row.record], row.value));
    }
    const sDDC_REG_WRITE* c1 = DDC_ConfigurationTable(1);
    ASSERT_NE(c1, nullptr);
    // The same two edge rows in configuration 1 carry other values than in 46: 0x1030 against
    // 0x10F0, and 0x1EFF against 0x03F1. This proves that the lookup does not hand out one table
    // for every number.
    EXPECT_EQ(c1[8].usValue, 0x1030);
    EXPECT_EQ(c1[1072].usValue, 0x1EFF);

    const std::set<int> selectorsUsed = {0xFFFF, 0x80, 0x81, 0xA0, 0xA1};
    for (int number : numbers) {
        SCOPED_TRACE(number);
        const sDDC_REG_WRITE* table = DDC_ConfigurationTable(number);
        ASSERT_NE(table, nullptr);
        int differing = 0;
        // The ASSERT macros leave the whole test at the first bad row, so one misplaced record
        // gives a single message with its row number instead of a thousand follow-up errors.
        for (int r = 0; r < DDC_TABLE_RECORDS; ++r) {
            // One frame: every table writes the same registers in the same order, and the
            // rows outside the channel blocks are the same everywhere.
            ASSERT_EQ(table[r].usSelector, c46[r].usSelector) << r;
            ASSERT_EQ(table[r].usAddress, c46[r].usAddress) << r;
            if (r < 8 || r > 1072) {
                ASSERT_EQ(table[r].usValue, c46[r].usValue) << r;
            }
            const int s = table[r].usSelector;
            // A selector is either one of the five listed or lies below 0x80 with its low five
            // bits at most 0x14. Row 1072 has 0x71, whose low five bits are 0x11, and passes; 0x75
            // would give 0x15 and fail.
            ASSERT_TRUE(selectorsUsed.count(s) || (s < 0x80 && (s & 0x1F) <= 0x14)) << r;
            if (table[r].usValue != c46[r].usValue) ++differing;
        }
        if (number == 45) {
            EXPECT_EQ(differing, 10);
        }
    }
    // 47 lies in the gap between 46 and 1001, so a lookup that only compared against the smallest
    // and largest number would wrongly accept it.
    EXPECT_EQ(DDC_ConfigurationTable(47), nullptr);
    EXPECT_EQ(DDC_ConfigurationTable(0), nullptr);
}

class DdcTest : public LoggedHardwareTest {
protected:
    void SetUp() override {
        LoggedHardwareTest::SetUp();
        ASSERT_EQ(DDC_Open(), RET_OK);
        // Opening the driver leaves requests of its own in the log. They are dropped here because
        // the tests count requests exactly and index them from 0.
        ClearCalls();
    }
    // The name is given without directory and extension, just as DDC_RunScript takes it, so a test
    // passes the same string to both.
    void Script(const std::wstring& name, const std::string& text) {
        m_device.WriteFile(L"\\Windows\\" + name + L".gc101", text);
    }
    std::vector<std::string> DdcRequests() const { return Requests("DDC1"); }
};

TEST_F(DdcTest, BaseSetupWritesTheWholeTableInOrder) {
    EXPECT_EQ(DDC_BaseSetup(47), RET_OUT_OF_RANGE);
    EXPECT_EQ(DDC_BaseSetup(-1), RET_OUT_OF_RANGE);
    // This has to come before the successful setup below, because the log keeps growing: it shows
    // that an unknown number is refused before a single register is written.
    EXPECT_TRUE(DdcRequests().empty());

    ASSERT_EQ(DDC_BaseSetup(3006), RET_OK);
    const std::vector<std::string> requests = DdcRequests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(DDC_TABLE_RECORDS));
    const sDDC_REG_WRITE* table = DDC_ConfigurationTable(3006);
    // Record r must be request r, since each record causes exactly one write. The samples take the
    // first row, both edges of the varying range, one row inside it and one from the closing rows.
    for (int r : {0, 8, 700, 1072, 1336}) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "write 0x%04X:0x%04X = 0x%04X", table[r].usSelector,
                      table[r].usAddress, table[r].usValue);
        EXPECT_EQ(requests[r], expected);
    }
}

TEST_F(DdcTest, WriteTableStopsAtTheFirstFailure) {
    Change([](BoardConfig& b) { b.ddc.driver.fails = true; });
    EXPECT_EQ(DDC_BaseSetup(1), RET_FAILED);
    // The refused write is itself logged, so one request means that the loop gave up on record 0
    // and did not try the rest.
    EXPECT_EQ(DdcRequests().size(), 1u);
    HWD_CloseAllDrivers();
    const sDDC_REG_WRITE record{DDC_SELECTOR_DIRECT, 1, 2};
    EXPECT_EQ(DDC_WriteTable(&record, 1), RET_FAILED);
    // With no records nothing is sent, so the call succeeds even though the driver was closed just
    // above.
    EXPECT_EQ(DDC_WriteTable(&record, 0), RET_OK);
}

// The expected result lists kind, line, address, mask, expected value and actual value. On success
// the line holds the number of lines read and the other fields are 0; on failure it is the line of
// the failing command.
struct ScriptCase {
    const char* name;
    std::string text;
    std::string overrides;  // DDC register overrides
    bool fails;             // the DDC driver fails every call
    eReturnCode result;
    sDDC_SCRIPT_RESULT expected;
};

TEST_F(DdcTest, ScriptResultsOfEveryKind) {
    const std::string longComment(60, 'x');
    const ScriptCase cases[] = {
        {"write and compare", "dwr16 1f 64cf\ndcm16 1f ffff 64cf\n", "", false, RET_OK, {0, 2, 0, 0, 0, 0}},
        {"compare fails", "clearcnt\ndwr16 1f 64cf\ndcm16 1f ffff 64cf\nreadcnt\n", "FFFF:001F:64CE", false,
         RET_OUT_OF_LIMITS, {6, 3, 0x1F, 0xFFFF, 0x64CF, 0x64CE}},
        {"mask applies", "dcm16 0x20 0x00F0 0x0030\n", "FFFF:0020:1234", false, RET_OK, {0, 1, 0, 0, 0, 0}},
        {"no commands", "clearcnt\nreadcnt\ncomment\n", "", false, RET_OK, {0, 3, 0, 0, 0, 0}},
        {"write fails", "\ndwr16 10 ABCD\n", "", true, RET_FAILED, {3, 2, 0x10, 0, 0xABCD, 0}},
        {"read fails", "dcm16 10 ff 12\n", "", true, RET_FAILED, {4, 1, 0x10, 0, 0x12, 0}},
        {"blank lines count", "\n   \n\tdcm16 1 ffff 5\n", "", false, RET_OUT_OF_LIMITS, {6, 3, 1, 0xFFFF, 5, 0}},
        {"a long line counts as pieces", "; " + longComment + "\ndcm16 2 1 1\n", "", false, RET_OUT_OF_LIMITS,
         {6, 4, 2, 1, 1, 0}},
        // Read as text: a 28-character line with CR LF is one line, not two pieces.
        {"CR LF line ends", "; " + std::string(26, 'x') + "\r\ndcm16 2 1 1\r\n", "", false, RET_OUT_OF_LIMITS,
         {6, 2, 2, 1, 1, 0}},
        {"commands are case-sensitive", "DWR16 1 2\nDcm16 1 ffff 7\n", "", false, RET_OK, {0, 2, 0, 0, 0, 0}},
        {"missing operands start at 0", "dcm16\n", "FFFF:0000:0001", false, RET_OK, {0, 1, 0, 0, 0, 0}},
        {"missing operands keep the last", "dcm16 7 ff 3\ndcm16 8\n", "FFFF:0007:0003,FFFF:0008:0004", false,
         RET_OUT_OF_LIMITS, {6, 2, 8, 0xFF, 3, 4}},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a default configuration keeps the overrides and the failing driver of one
        // case from leaking into the next.
        m_config = BoardConfig{};
        m_config.ddc.registerOverrides = c.overrides;
        m_config.ddc.driver.fails = c.fails;
        Rebuild();
        // The rebuilt board needs a new open. The result is not checked, because the cases with a
        // failing driver only need the handle, and that stays open even when the driver refuses
        // its calls.
        DDC_Open();
        Script(L"case", c.text);
        sDDC_SCRIPT_RESULT result{};
        // A field that DDC_RunScript left alone would read 0xEEEE, so the zeros expected below
        // prove that it fills in every field, also on success.
        std::memset(&result, 0xEE, sizeof result);
        EXPECT_EQ(DDC_RunScript(L"case", L"\\Windows\\", &result), c.result);
        EXPECT_EQ(result.usKind, c.expected.usKind);
        EXPECT_EQ(result.usLine, c.expected.usLine);
        EXPECT_EQ(result.usAddress, c.expected.usAddress);
        EXPECT_EQ(result.usMask, c.expected.usMask);
        EXPECT_EQ(result.usExpected, c.expected.usExpected);
        EXPECT_EQ(result.usActual, c.expected.usActual);
    }
}

TEST_F(DdcTest, OperandsAreSixteenBitHexWithOrWithoutPrefix) {
    Script(L"writes", "dwr16 0x1F 0x12345\ndwr16 A -1\ndwr16\ndwr16 3 zz\n");
    sDDC_SCRIPT_RESULT result{};
    ASSERT_EQ(DDC_RunScript(L"writes", L"\\Windows\\", &result), RET_OK);
    // 0x12345 keeps its low 16 bits, 0x2345, and -1 becomes 0xFFFF. The bare dwr16 repeats address
    // and value of the line before; "3 zz" replaces the address only, as zz is no number and the
    // old value stays.
    EXPECT_EQ(DdcRequests(), (std::vector<std::string>{"write 0xFFFF:0x001F = 0x2345", "write 0xFFFF:0x000A = 0xFFFF",
                                                       "write 0xFFFF:0x000A = 0xFFFF",
                                                       "write 0xFFFF:0x0003 = 0xFFFF"}));
    // The first line of a script starts from zero.
    ClearCalls();
    Script(L"first", "dwr16\n");
    ASSERT_EQ(DDC_RunScript(L"first", L"\\Windows\\", &result), RET_OK);
    EXPECT_EQ(DdcRequests(), std::vector<std::string>{"write 0xFFFF:0x0000 = 0x0000"});
}

TEST_F(DdcTest, VerificationRegistersAfterRck100r0Only) {
    Script(L"RCK100R0", "dwr16 1 2\n");
    Script(L"rck100r0", "dwr16 1 2\n");
    sDDC_SCRIPT_RESULT result{};
    EXPECT_EQ(DDC_RunScript(L"RCK100R0", L"\\Windows\\", &result), RET_OK);
    // The check that follows the script leaves the line count alone: it is still the one line of
    // the script.
    EXPECT_EQ(result.usLine, 1);
    EXPECT_EQ(DdcRequests().back(), "read 0x0073:0x001F");

    struct Case {
        const char* overrides;
        WORD expected;
        WORD actual;
    };
    // The overrides hit the first and the third of the four registers read, at selectors 0x13 and
    // 0x53. Each has its own expected value, so the reported one tells which register failed.
    for (const Case& c : {Case{"0013:001F:64CE", 0x64CF, 0x64CE}, Case{"0053:001F:0000", 0x7BD9, 0x0000}}) {
        SCOPED_TRACE(c.overrides);
        Change([&](BoardConfig& b) { b.ddc.registerOverrides = c.overrides; });
        EXPECT_EQ(DDC_RunScript(L"RCK100R0", L"\\Windows\\", &result), RET_CHECKSUM);
        EXPECT_EQ(result.usKind, DDC_SCRIPT_VERIFICATION_FAILED);
        EXPECT_EQ(result.usLine, 0);
        EXPECT_EQ(result.usExpected, c.expected);
        EXPECT_EQ(result.usActual, c.actual);
        // The same name in lower case is not followed by the check.
        ClearCalls();
        EXPECT_EQ(DDC_RunScript(L"rck100r0", L"\\Windows\\", &result), RET_OK);
        EXPECT_EQ(DdcRequests().size(), 1u);
    }

    // A verification register that cannot be read.
    Script(L"RCK100R0", "");
    // The script is empty now, so the first call the driver refuses is the verification read. With
    // the dwr16 still in it, the run would end earlier as a failed write.
    Change([](BoardConfig& b) { b.ddc.driver.fails = true; });
    EXPECT_EQ(DDC_RunScript(L"RCK100R0", L"\\Windows\\", &result), RET_FAILED);
    EXPECT_EQ(result.usKind, DDC_SCRIPT_READ_FAILED);
    EXPECT_EQ(result.usLine, 0);
    EXPECT_EQ(result.usExpected, 0x64CF);
}

TEST_F(DdcTest, ScriptsThatCannotBeOpened) {
    sDDC_SCRIPT_RESULT result{};
    std::memset(&result, 0xEE, sizeof result);
    EXPECT_EQ(DDC_RunScript(L"missing", L"\\Windows\\", &result), RET_FILE_OPEN);
    EXPECT_EQ(result.usKind, DDC_SCRIPT_NO_FILE);
    EXPECT_EQ(result.usLine, 0);
    EXPECT_EQ(result.usExpected, 0);

    // "\Windows\" + name + ".gc101": 135 characters open, 136 are refused even though the
    // file exists.
    const std::wstring fits(135 - 9 - 6, L'n');
    // The directory takes 9 characters and the extension 6, which leaves 120 for the longest name
    // that opens and 121 for the shortest that is refused.
    const std::wstring tooLong(136 - 9 - 6, L'n');
    Script(fits, "readcnt\n");
    Script(tooLong, "readcnt\n");
    EXPECT_EQ(DDC_RunScript(fits.c_str(), L"\\Windows\\", &result), RET_OK);
    EXPECT_EQ(DDC_RunScript(tooLong.c_str(), L"\\Windows\\", &result), RET_FILE_OPEN);
    EXPECT_EQ(result.usKind, DDC_SCRIPT_NO_FILE);
}

class DdcTestList : public DdcTest {
protected:
    void SetUp() override {
        DdcTest::SetUp();
        WriteScripts();
    }
    // Kept apart from SetUp so that a test can put the full set back after it has rebuilt the
    // board or removed a script.
    void WriteScripts() {
        for (const wchar_t* name : g_awszDdcTestScripts) Script(name, "dwr16 1f 64cf\ndcm16 1f ffff 64cf\n");
    }
};

TEST_F(DdcTestList, AllFivePass) {
    EXPECT_EQ(DDC_Test(L"\\Windows\\"), RET_OK);
    EXPECT_TRUE(TraceLines().empty());
    // Two commands per script, and the four verification reads after the second.
    EXPECT_EQ(DdcRequests().size(), 5u * 2 + 4);
}

TEST_F(DdcTestList, TheFirstFailureIsLoggedAndEndsTheTest) {
    struct Case {
        const char* name;
        std::string overrides;
        bool fails;
        const wchar_t* missing;  // script removed, or null
        eReturnCode result;
        const char* line;
        std::size_t requests;  // DDC calls made before the test ended
    };
    // ErrorCode in the trace line is the kind from the script result. In the verification case the
    // first script makes 2 calls, RCK100R0 makes 2 more, and the check ends at its second read,
    // selector 0x33, giving 6. The missing third script is reached after 2 + 2 + 4 = 8 calls.
    const Case cases[] = {
        {"compare", "FFFF:001F:64CE", false, nullptr, RET_OUT_OF_LIMITS,
         "DDC_Test[basic_check] error. Retcode=424 ErrorCode=6", 2},
        {"verification", "0033:001F:4746", false, nullptr, RET_CHECKSUM,
         "DDC_Test[RCK100R0] error. Retcode=418 ErrorCode=9", 2 + 2 + 2},
        {"missing script", "", false, L"\\Windows\\rsin_r0.gc101", RET_FILE_OPEN,
         "DDC_Test[rsin_r0] error. Retcode=423 ErrorCode=5", 2 + 2 + 4},
        {"driver fails", "", true, nullptr, RET_FAILED, "DDC_Test[basic_check] error. Retcode=408 ErrorCode=3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_config = BoardConfig{};
        m_config.ddc.registerOverrides = c.overrides;
        m_config.ddc.driver.fails = c.fails;
        Rebuild();
        DDC_Open();
        WriteScripts();
        if (c.missing != nullptr) std::filesystem::remove(m_device.Host(c.missing));
        // Trace and calls are cleared after the open, so the exact comparisons below see only what
        // DDC_Test itself caused.
        ClearTrace();
        ClearCalls();
        EXPECT_EQ(DDC_Test(L"\\Windows\\"), c.result);
        EXPECT_EQ(TraceLines(), std::vector<std::string>{c.line});
        EXPECT_EQ(DdcRequests().size(), c.requests);
    }
}

}  // namespace
