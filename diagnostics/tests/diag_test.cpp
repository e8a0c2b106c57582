/*
 * Exercises DIAG_Init, DIAG_DeInit and the path and log getters against a temporary device,
 * checking both the files and the debugger output. The module keeps its state in globals, so the
 * fixture resets it around each case. The cases cover a created, an existing and a failing log
 * directory, the size bound at creation, paths that do not fit, and what survives DIAG_DeInit.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "DiagState.h"
#include "LogTestSupport.h"
#include "diagnostics/Diag.h"

namespace {

using diagnostics_test::LogDevice;

const wchar_t* const kTrace = L"\\NAND Flash\\LogFiles\\Trace.log";
const wchar_t* const kService = L"\\NAND Flash\\LogFiles\\Service.log";
// Day and hour are padded with a space, not a zero, so their first character may be blank; month,
// minute and second have two digits.
const char* const kStamp = R"([ 1-3][0-9]\.[01][0-9]\.[0-9]{4} [ 12][0-9]:[0-5][0-9]:[0-5][0-9])";

// Every case starts and ends with the module as a fresh process has it.
class Diag : public testing::Test {
protected:
    void SetUp() override { diagnostics_testing::ResetDiagForTest(); }
    // Runs before the device member is destroyed, so the global logs are gone before their folder
    // is.
    void TearDown() override { diagnostics_testing::ResetDiagForTest(); }
    LogDevice device;
};

TEST_F(Diag, InitCreatesTheThreeGlobalLogs) {
    // The LogDevice constructor has already made this folder; it is removed so that DIAG_Init has
    // to create it.
    std::filesystem::remove(device.Host(L"\\NAND Flash\\LogFiles"));
    DIAG_Init(L"\\NAND Flash\\", L"LogFiles");
    ASSERT_NE(pGlobalDebugLog, nullptr);
    ASSERT_NE(pGlobalTraceLog, nullptr);
    ASSERT_NE(pGlobalServiceLog, nullptr);
    // Nothing has been written yet: the CLog constructor itself creates the file when it opens it.
    EXPECT_TRUE(device.Exists(kTrace));
    EXPECT_TRUE(device.Exists(kService));

    wchar_t name[CLog::kPathChars];
    // The debug log has no file, so there is no name to return.
    EXPECT_FALSE(pGlobalDebugLog->GetFileName(name, CLog::kPathChars));
    ASSERT_TRUE(pGlobalTraceLog->GetFileName(name, CLog::kPathChars));
    EXPECT_STREQ(name, kTrace);

    pGlobalTraceLog->WriteLine(L"trace %d", 1);
    pGlobalServiceLog->WriteLine(L"service %d", 2);
    pGlobalDebugLog->WriteLine(L"debug %d", 3);
    std::string trace = device.ReadFile(kTrace);
    // The three checks pin the prefixes: date and time for the trace log, none for the service
    // log, tick count and thread id for the debug log.
    EXPECT_TRUE(std::regex_match(trace, std::regex(std::string(kStamp) + ": trace 1\r\n"))) << trace;
    EXPECT_EQ(device.ReadFile(kService), "service 2\r\n");
    EXPECT_TRUE(std::regex_search(device.Debug(), std::regex("[0-9]+: [0-9A-F]{4,}: debug 3\r\n"))) << device.Debug();
}

// The fixture's folder is still there, so CreateDirectoryW fails with ERROR_ALREADY_EXISTS, which
// must count as success, and the earlier content must be kept.
TEST_F(Diag, InitWithExistingDirectoryUsesIt) {
    device.WriteFile(kService, "earlier\r\n");
    DIAG_Init(L"\\NAND Flash\\", L"LogFiles");
    ASSERT_NE(pGlobalServiceLog, nullptr);
    pGlobalServiceLog->WriteLine(L"later");
    EXPECT_EQ(device.ReadFile(kService), "earlier\r\nlater\r\n");
    wchar_t path[CLog::kPathChars];
    ASSERT_TRUE(DIAG_GetLogPathFile(path, CLog::kPathChars, L"x.txt"));
    EXPECT_STREQ(path, L"\\NAND Flash\\LogFiles\\x.txt");
}

// traceKeptFrom is the offset of the first byte that survives DIAG_Init; 0 means the file is
// unchanged.
struct BoundCase {
    const char* name;
    std::size_t traceSize;
    std::size_t traceKeptFrom;
};
// Test names carry the case name; the printout of the case adds nothing.
void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class DiagBound : public Diag, public testing::WithParamInterface<BoundCase> {};

// No line is written, so a change in size can only come from the creation of the logs. The service
// file is over the default limit of 51200 as well, but LOGFLAG_NOSIZECHECK keeps it whole.
TEST_P(DiagBound, TraceBoundedServiceNever) {
    const BoundCase& c = GetParam();
    const std::string trace = diagnostics_test::NumberedBytes(c.traceSize);
    const std::string service = diagnostics_test::NumberedBytes(60000);
    device.WriteFile(kTrace, trace);
    device.WriteFile(kService, service);
    DIAG_Init(L"\\NAND Flash\\", L"LogFiles");
    EXPECT_EQ(device.ReadFile(kTrace), trace.substr(c.traceKeptFrom));
    EXPECT_EQ(device.ReadFile(kService), service);
}

// The kept part is 51200 * 50 / 100 = 25600 bytes, so 51201 bytes are cut to those from offset
// 25601 on. The check is "greater than", so exactly 51200 bytes stay.
INSTANTIATE_TEST_SUITE_P(Sizes, DiagBound,
                         testing::Values(BoundCase{"OverLimitCutToNewest25600", 51201, 51201 - 25600},
                                         BoundCase{"AtLimitUnchanged", 51200, 0}),
                         [](const testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

TEST_F(Diag, FailedDirectoryLeavesTraceOnDebuggerAndNoServiceLog) {
    // CreateDirectoryW makes only the last folder of a path. The parent does not exist, hence
    // error 3 (path not found) in the expected line.
    DIAG_Init(L"\\Missing\\", L"LogFiles");
    ASSERT_NE(pGlobalTraceLog, nullptr);
    EXPECT_EQ(pGlobalServiceLog, nullptr);
    EXPECT_TRUE(std::regex_search(device.Debug(),
                                  std::regex(std::string(kStamp) + R"(: CreateDir: \\Missing\\LogFiles; error: 3\r\n)")))
        << device.Debug();

    wchar_t path[8] = L"keep";
    EXPECT_FALSE(DIAG_GetLogPathFile(path, 8, L"x.txt"));
    // Without a log directory the buffer is not touched, unlike the case of a path that is too
    // long, where it is emptied.
    EXPECT_STREQ(path, L"keep");
    EXPECT_EQ(DIAG_GetLogObject(L"x.log", 0, nullptr), pGlobalDebugLog);

    pGlobalTraceLog->WriteLine(L"on the debugger");
    EXPECT_NE(device.Debug().find(": on the debugger\r\n"), std::string::npos);
}

TEST_F(Diag, BeforeInitNothingIsAvailable) {
    // The fallback is the global debug log, which is itself still null before DIAG_Init.
    EXPECT_EQ(DIAG_GetLogObject(L"x.log", 0, nullptr), nullptr);
    wchar_t path[8] = L"keep";
    EXPECT_FALSE(DIAG_GetLogPathFile(path, 8, L"x.txt"));
    EXPECT_STREQ(path, L"keep");
}

TEST_F(Diag, SecondInitChangesNothing) {
    DIAG_Init(L"\\NAND Flash\\", L"LogFiles");
    CLog* debug = pGlobalDebugLog;
    CLog* trace = pGlobalTraceLog;
    CLog* service = pGlobalServiceLog;
    // Other arguments are used so that a second initialisation would show in the path below as
    // well as in the pointers.
    DIAG_Init(L"\\Other\\", L"Elsewhere");
    EXPECT_EQ(pGlobalDebugLog, debug);
    EXPECT_EQ(pGlobalTraceLog, trace);
    EXPECT_EQ(pGlobalServiceLog, service);
    wchar_t path[CLog::kPathChars];
    ASSERT_TRUE(DIAG_GetLogPathFile(path, CLog::kPathChars, L"x.txt"));
    EXPECT_STREQ(path, L"\\NAND Flash\\LogFiles\\x.txt");
}

TEST_F(Diag, LogPathThatDoesNotFitIsNeverHandedOut) {
    DIAG_Init(L"\\NAND Flash\\", L"LogFiles");
    const std::wstring full = L"\\NAND Flash\\LogFiles\\x.txt";
    wchar_t path[40];
    std::fill(std::begin(path), std::end(path), L'#');
    // The path has 26 characters and needs 27 with its terminator. A size of 26 is therefore one
    // short, and 27 is the smallest that works.
    EXPECT_FALSE(DIAG_GetLogPathFile(path, static_cast<int>(full.size()), L"x.txt"));
    EXPECT_STREQ(path, L"");
    // The first element past the stated size keeps its filler, which shows that nothing was
    // written beyond it.
    EXPECT_EQ(path[full.size()], L'#');
    EXPECT_TRUE(DIAG_GetLogPathFile(path, static_cast<int>(full.size() + 1), L"x.txt"));
    EXPECT_EQ(std::wstring(path), full);
}

TEST_F(Diag, LogObjectWritesInTheLogDirectory) {
    DIAG_Init(L"\\NAND Flash\\", L"LogFiles");
    CLog* log = DIAG_GetLogObject(L"Module.log", LOGFLAG_TICKCOUNT, L"ModuleLog");
    ASSERT_NE(log, nullptr);
    // Must hold before the delete below: the fallback object belongs to the module, and the
    // fixture's reset would delete it again.
    ASSERT_NE(log, pGlobalDebugLog);
    log->WriteLine(L"module line");
    delete log;
    EXPECT_TRUE(std::regex_match(device.ReadFile(L"\\NAND Flash\\LogFiles\\Module.log"),
                                 std::regex("[0-9]+: module line\r\n")));

    // A name that makes the path too long gives an object on the debugger output.
    const std::wstring longName(300, L'n');
    // 300 characters exceed the 260 of the path buffer, so CLog gets a null file name instead of a
    // cut-off one.
    log = DIAG_GetLogObject(longName.c_str(), 0, nullptr);
    ASSERT_NE(log, nullptr);
    wchar_t name[CLog::kPathChars];
    EXPECT_FALSE(log->GetFileName(name, CLog::kPathChars));
    delete log;
}

TEST_F(Diag, DeInitEndsDebugAndTraceButNotService) {
    DIAG_Init(L"\\NAND Flash\\", L"LogFiles");
    CLog* service = pGlobalServiceLog;
    DIAG_DeInit();
    EXPECT_EQ(pGlobalDebugLog, nullptr);
    EXPECT_EQ(pGlobalTraceLog, nullptr);
    EXPECT_EQ(pGlobalServiceLog, service);
    // The object holds its own path and mutex handle, so it still writes after DIAG_DeInit. The
    // reset in TearDown deletes it.
    pGlobalServiceLog->WriteLine(L"still here");
    EXPECT_EQ(device.ReadFile(kService), "still here\r\n");
}

}  // namespace
