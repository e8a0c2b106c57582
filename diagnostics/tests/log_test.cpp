/*
 * These tests pin down what a CLog object leaves in its file, or in the debugger output when it
 * has none. Most build a LogDevice first, create the log on the same path, write a few records and
 * compare the device's file byte for byte or by pattern. The parameterised suites cover prefixes,
 * code page conversion, the size bound at creation and path lengths. The later tests add
 * contention: a file opened exclusively, a mutex held by a helper thread, and several threads that
 * share one file and mutex through separate log objects.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <vector>

#include "LogTestSupport.h"
#include "diagnostics/Log.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "platform/thread.h"


namespace {

using diagnostics_test::LogDevice;

const wchar_t* const kLog = L"\\NAND Flash\\LogFiles\\Test.log";
// Day and hour may start with a space in place of a leading zero, while month, minutes and seconds
// are two digits. The fields and separators add up to 19 characters: 10 for the date, one space
// and 8 for the time.
const char* const kStamp = R"([ 1-3][0-9]\.[01][0-9]\.[0-9]{4} [ 12][0-9]:[0-5][0-9]:[0-5][0-9])";

struct RecordCase {
    const char* name;
    int flags;
    const wchar_t* message;
    std::string pattern;  // the whole file, as a regular expression
};
// Test names carry the case name; the printout of the case adds nothing.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class Record : public testing::TestWithParam<RecordCase> {};

TEST_P(Record, FileHoldsExactlyTheRecord) {
    const RecordCase& c = GetParam();
    LogDevice device;
    {
        CLog log(kLog, L"RecordTest", c.flags);
        log.WriteLine(c.message);
    }
    std::string text = device.ReadFile(kLog);
    // regex_match must consume the whole text, so a stray byte before or after the record fails
    // the case, as does a missing line end.
    EXPECT_TRUE(std::regex_match(text, std::regex(c.pattern))) << "file: [" << text << "]";
}

// Each selected prefix part is followed by a colon and a space, and the order stays date, tick
// count, thread id. IgnoredBits sets bits that must add no prefix. The last two cases differ only
// in the prefix: an empty message leaves no line end on its own, but with a prefix the line is
// completed.
INSTANTIATE_TEST_SUITE_P(
    Flags, Record,
    testing::Values(
        RecordCase{"NoPrefix", 0, L"abc", "abc\r\n"},
        RecordCase{"TickCount", LOGFLAG_TICKCOUNT, L"abc", "[0-9]+: abc\r\n"},
        RecordCase{"ThreadId", LOGFLAG_THREADID, L"abc", "[0-9A-F]{4,}: abc\r\n"},
        RecordCase{"DateTime", LOGFLAG_DATETIME, L"abc", std::string(kStamp) + ": abc\r\n"},
        RecordCase{"AllInOrder", LOGFLAG_DATETIME | LOGFLAG_TICKCOUNT | LOGFLAG_THREADID, L"abc",
                   std::string(kStamp) + ": [0-9]+: [0-9A-F]{4,}: abc\r\n"},
        RecordCase{"IgnoredBits", 0x02 | 0x40 | 0x100, L"abc", "abc\r\n"},
        RecordCase{"EmptyWithoutPrefixWritesNothing", 0, L"", ""},
        RecordCase{"EmptyWithPrefixWritesPrefixAndLineEnd", LOGFLAG_DATETIME, L"",
                   std::string(kStamp) + ": \r\n"}),
    [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

TEST(Log, DateTimeStampHasNineteenCharacters) {
    wchar_t stamp[CLog::kDateTimeStampChars + 4];
    std::fill(std::begin(stamp), std::end(stamp), L'#');
    CLog::GetDateTimeStamp(stamp);
    EXPECT_EQ(std::wcslen(stamp), 19u);
    std::string narrow(stamp, stamp + 19);
    EXPECT_TRUE(std::regex_match(narrow, std::regex(kStamp))) << narrow;
    // The 19 characters fill indexes 0 to 18 and the terminator takes 19, so index 20 is the first
    // one that must keep its filler.
    EXPECT_EQ(stamp[20], L'#');
}

// Only WriteLine adds the prefix and the line end. The prefix therefore lands in the middle of the
// first line, after the piece from Write, and the last piece stays at the end of the file without
// a prefix or line end.
TEST(Log, WritePiecesThenWriteLineBuildOneLine) {
    LogDevice device;
    CLog log(kLog, L"Global_Trace", LOGFLAG_DATETIME);
    log.Write(L"abc");
    log.WriteLine(L"def");
    log.WriteLine(L"Error PLL locked BandB 0x%X", 3);
    log.Write(L"%s=%d;", L"wide", -5);
    std::string text = device.ReadFile(kLog);
    EXPECT_TRUE(std::regex_match(text, std::regex("abc" + std::string(kStamp) + ": def\r\n" + kStamp +
                                                  ": Error PLL locked BandB 0x3\r\nwide=-5;")))
        << text;
}

struct CodePageCase {
    const char* name;
    const wchar_t* message;
    std::string bytes;  // what the file holds afterwards
};
void PrintTo(const CodePageCase& c, std::ostream* os) { *os << c.name; }

class CodePage : public testing::TestWithParam<CodePageCase> {};

TEST_P(CodePage, LinesAreSingleByteOrDropped) {
    const CodePageCase& c = GetParam();
    LogDevice device;
    CLog log(kLog, nullptr);
    log.WriteLine(L"%s", c.message);
    // A second, plain line shows that a message that cannot be converted costs only itself: the
    // file then holds just this line, with no partial text or empty line before it.
    log.WriteLine(L"next");
    EXPECT_EQ(device.ReadFile(kLog), c.bytes + "next\r\n");
}

// The byte strings are split after \xDF and \xB0 because a hex escape takes in every hex digit
// that follows, and the next letters, e and C, are hex digits. The last two messages each contain
// one character without a single-byte form, and that drops the whole line, including its
// convertible part.
INSTANTIATE_TEST_SUITE_P(
    Conversion, CodePage,
    testing::Values(CodePageCase{"Latin1", L"Gr\u00FC\u00DFe 20\u00B0C", "Gr\xFC\xDF" "e 20\xB0" "C\r\n"},
                    CodePageCase{"Windows1252Extras", L"\u20AC \u2013 \u201Cq\u201D", "\x80 \x96 \x93q\x94\r\n"},
                    CodePageCase{"GreekLetterDropsLine", L"R = 5 \u03A9", ""},
                    CodePageCase{"CharacterBeyondBmpDropsLine", L"x \U0001F600", ""}),
    [](const testing::TestParamInfo<CodePageCase>& info) { return std::string(info.param.name); });

TEST(Log, OverlongRecordIsCutAt1023Characters) {
    LogDevice device;
    std::wstring message(3000, L'm');
    for (int flags : {0, LOGFLAG_DATETIME | LOGFLAG_TICKCOUNT | LOGFLAG_THREADID}) {
        SCOPED_TRACE(flags);
        // LOGFLAG_NEWFILE empties the file for the second round; otherwise the records of the
        // first would still be in it and the size check would fail.
        CLog log(kLog, nullptr, flags | LOGFLAG_NEWFILE);
        log.WriteLine(L"%s", message.c_str());
        log.Write(L"%s", message.c_str());
        std::string text = device.ReadFile(kLog);
        // The limit includes the prefix but not the line end: with or without flags, WriteLine
        // leaves 1023 characters plus 2, and Write another 1023, 2048 in all.
        ASSERT_EQ(text.size(), 1023u + 2u + 1023u);
        EXPECT_EQ(text.substr(1023, 2), "\r\n");
        // Write adds no prefix even when the flags ask for one, so its whole share is message
        // text.
        EXPECT_EQ(text.substr(1025), std::string(1023, 'm'));
    }
}

struct BoundCase {
    const char* name;
    std::size_t existing;
    int flags;
    int maxFileSize;
    int keepPercent;
    std::size_t keptFrom;  // the file afterwards is existing[keptFrom..]; npos: emptied
};
void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class SizeBound : public testing::TestWithParam<BoundCase> {};

TEST_P(SizeBound, AtCreation) {
    const BoundCase& c = GetParam();
    LogDevice device;
    const std::string before = diagnostics_test::NumberedBytes(c.existing);
    device.WriteFile(kLog, before);
    // Nothing is written through the log here, so any change to the file comes from the
    // constructor alone.
    CLog log(kLog, L"BoundTest", c.flags, c.maxFileSize, c.keepPercent);
    std::string after = device.ReadFile(kLog);
    // npos needs its own branch: as a start position it would make substr throw.
    if (c.keptFrom == std::string::npos) {
        EXPECT_EQ(after, "");
    } else {
        EXPECT_EQ(after.size(), before.size() - c.keptFrom);
        EXPECT_EQ(after, before.substr(c.keptFrom));
    }
}

// The kept share is a percentage of the limit, not of the file, rounded down: 33 percent of 999 is
// 329, so a file of 1000 bytes loses its first 671. A file exactly at the limit is left alone. A
// limit of -1 compares as the largest unsigned value, which 60000 bytes do not exceed. With 300
// percent of 100 the share is larger than the 150 bytes present, so nothing is cut.
INSTANTIATE_TEST_SUITE_P(
    Files, SizeBound,
    testing::Values(BoundCase{"OneByteOverLimitKeepsNewestHalf", 51201, 0, 51200, 50, 51201 - 25600},
                    BoundCase{"AtLimitUnchanged", 51200, 0, 51200, 50, 0},
                    BoundCase{"KeepNothingUnchanged", 60000, 0, 51200, 0, 0},
                    BoundCase{"KeepMoreThanFileUnchanged", 150, 0, 100, 300, 0},
                    BoundCase{"NoSizeCheckUnchanged", 60000, LOGFLAG_NOSIZECHECK, 51200, 50, 0},
                    BoundCase{"NegativeLimitComparesUnsigned", 60000, 0, -1, -100, 0},
                    BoundCase{"SmallLimitOddShare", 1000, 0, 999, 33, 1000 - 329},
                    BoundCase{"NewFileEmpties", 60000, LOGFLAG_NEWFILE | LOGFLAG_NOSIZECHECK, 51200, 50,
                              std::string::npos}),
    [](const testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

TEST(Log, WithoutFileWritesToDebuggerOutput) {
    LogDevice device;
    CLog log;
    log.Write(L"part ");
    log.WriteLine(L"hello %d", 1);
    wchar_t name[10] = L"untouched";
    EXPECT_FALSE(log.GetFileName(name, 10));
    EXPECT_STREQ(name, L"untouched");
    EXPECT_FALSE(log.ResetFile());
    // The debugger takes wide text unconverted: a character outside the code page survives.
    log.WriteLine(L"\u03A9");
    EXPECT_NE(device.Debug().find("part hello 1\r\n\xCE\xA9\r\n"), std::string::npos) << device.Debug();
}

TEST(Log, FileHeldOpenAtCreationMeansDebuggerForLife) {
    LogDevice device;
    // Share mode 0 refuses every other open of the file, so the constructor cannot open it while
    // this handle exists.
    HANDLE holder = CreateFileW(kLog, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    CLog log(kLog, nullptr);
    CloseHandle(holder);
    // The file is free again by now, yet the line still goes to the debugger: the choice made at
    // creation is not revisited.
    log.WriteLine(L"to debugger");
    wchar_t name[CLog::kPathChars];
    EXPECT_FALSE(log.GetFileName(name, CLog::kPathChars));
    EXPECT_EQ(device.ReadFile(kLog), "");
    EXPECT_NE(device.Debug().find("to debugger\r\n"), std::string::npos);
}

TEST(Log, FileHeldOpenAtWriteDropsTheLine) {
    LogDevice device;
    CLog log(kLog, nullptr);
    HANDLE holder = CreateFileW(kLog, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    // This exclusive open succeeds while the log object exists, which shows that the log keeps no
    // handle open between its writes.
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    log.WriteLine(L"dropped");
    EXPECT_FALSE(log.ResetFile());
    CloseHandle(holder);
    log.WriteLine(L"kept");
    EXPECT_EQ(device.ReadFile(kLog), "kept\r\n");
    // A log that got its file at creation does not divert a failed write to the debugger; the line
    // is simply lost.
    EXPECT_EQ(device.Debug().find("dropped"), std::string::npos);
}

TEST(Log, DeletedFileIsCreatedAgainByTheNextWrite) {
    LogDevice device;
    CLog log(kLog, L"RecreateTest");
    EXPECT_TRUE(device.Exists(kLog));  // exists from creation on
    log.WriteLine(L"one");
    ASSERT_TRUE(DeleteFileW(kLog));
    log.WriteLine(L"two");
    EXPECT_EQ(device.ReadFile(kLog), "two\r\n");
}

TEST(Log, ResetFileEmptiesTheFile) {
    LogDevice device;
    CLog log(kLog, L"ResetTest");
    log.WriteLine(L"some text");
    EXPECT_TRUE(log.ResetFile());
    EXPECT_EQ(device.ReadFile(kLog), "");
    log.WriteLine(L"after");
    EXPECT_EQ(device.ReadFile(kLog), "after\r\n");
}

struct PathCase {
    const char* name;
    std::size_t length;  // of the CE path
    unsigned short bufferSize;
    bool hasFile;
    bool copied;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class FileName : public testing::TestWithParam<PathCase> {};

// The folder has 212 characters, so a length of 259 gives a separator, 42 letters and the 4 of the
// extension. A length below 217 would make the unsigned subtraction wrap around.
TEST_P(FileName, StoredAndCopied) {
    const PathCase& c = GetParam();
    LogDevice device;
    // "\NAND Flash\" + a folder of 200 characters + "\" + a name filling up the length.
    const std::wstring folder = L"\\NAND Flash\\" + std::wstring(200, L'd');
    // The folder has to exist for the overlong case too, so that only the path's length can
    // explain the missing file.
    std::filesystem::create_directories(device.Host(folder));
    const std::wstring path = folder + L"\\" + std::wstring(c.length - folder.size() - 5, L'f') + L".log";
    ASSERT_EQ(path.size(), c.length);
    CLog log(path.c_str(), nullptr);
    log.WriteLine(L"x");
    EXPECT_EQ(device.Exists(path), c.hasFile);
    std::vector<wchar_t> buffer(c.bufferSize + 1, L'#');
    EXPECT_EQ(log.GetFileName(buffer.data(), c.bufferSize), c.copied);
    if (c.copied) {
        EXPECT_EQ(std::wstring(buffer.data()), path);
    }
    EXPECT_EQ(buffer[c.bufferSize], L'#');  // never written past the size given
}

// A path of 259 characters needs 260 with its terminator, so a buffer of 259 is refused although
// the file itself is in use. The overlong case offers ample room, so its refusal comes from the
// log having no file.
INSTANTIATE_TEST_SUITE_P(Paths, FileName,
                         testing::Values(PathCase{"Exactly259Stored", 259, 260, true, true},
                                         PathCase{"BufferOneShort", 259, 259, true, false},
                                         PathCase{"TooLongHasNoFile", 260, 300, false, false}),
                         [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// A thread that takes a named mutex and keeps it until told to let go (or ends holding it).
struct MutexHolder {
    const wchar_t* name;
    // Both events are manual-reset: once set they stay set, so it does not matter which side
    // reaches its wait first.
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool abandon = false;

    static DWORD Run(void* parameter) {
        auto* self = static_cast<MutexHolder*>(parameter);
        // The log has created the mutex already, so it must be taken with a wait.
        HANDLE mutex = CreateMutexW(nullptr, FALSE, self->name);
        // On failure the taken event stays unset, and a test waiting for it fails after its own
        // time limit.
        if (WaitForSingleObject(mutex, 10000) != WAIT_OBJECT_0) return 1;
        SetEvent(self->taken);
        if (!self->abandon) {
            // The limit is well above the two waits of 3000 ms that a test makes meanwhile, so the
            // mutex is not released early.
            WaitForSingleObject(self->release, 20000);
            ReleaseMutex(mutex);
        }
        CloseHandle(mutex);
        return 0;
    }
};

TEST(Log, MutexNotObtainedWithinTimeLimitDropsTheLine) {
    LogDevice device;
    CLog log(kLog, L"HeldElsewhere");
    MutexHolder holder{L"HeldElsewhere"};
    HANDLE thread = CreateThread(nullptr, 0, &MutexHolder::Run, &holder, 0, nullptr);
    // Without this wait the log could get the mutex before the helper thread does, and the line
    // would be written.
    ASSERT_EQ(WaitForSingleObject(holder.taken, 10000), WAIT_OBJECT_0);
    log.WriteLine(L"dropped");     // waits its 3000 ms and gives up
    EXPECT_FALSE(log.ResetFile());  // the same limit
    SetEvent(holder.release);
    // The thread's end guarantees that the mutex has been released before the next write. It must
    // also come before the holder goes out of scope, since the thread works on that object.
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    log.WriteLine(L"kept");
    EXPECT_EQ(device.ReadFile(kLog), "kept\r\n");
    for (HANDLE h : {thread, holder.taken, holder.release}) CloseHandle(h);
}

// A log created while another writer keeps the mutex past the time limit and has the file
// open cannot judge the file: it keeps it for its writes, which take the mutex.
TEST(Log, CreatedWhileMutexAndFileStayHeldKeepsItsFile) {
    LogDevice device;
    MutexHolder holder{L"HeldAtCreation"};
    HANDLE thread = CreateThread(nullptr, 0, &MutexHolder::Run, &holder, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(holder.taken, 10000), WAIT_OBJECT_0);
    HANDLE file = CreateFileW(kLog, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CLog log(kLog, L"HeldAtCreation");  // waits its 3000 ms for the mutex
    // The file is closed and the mutex released before the write, so the line can only be missing
    // if the log gave up its file at creation.
    CloseHandle(file);
    SetEvent(holder.release);
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    log.WriteLine(L"kept");
    EXPECT_EQ(device.ReadFile(kLog), "kept\r\n");
    EXPECT_EQ(device.Debug().find("kept"), std::string::npos);
    for (HANDLE h : {thread, holder.taken, holder.release}) CloseHandle(h);
}

TEST(Log, MutexOfAThreadThatEndedIsTakenOver) {
    LogDevice device;
    // The log comes first so that its handle keeps the named mutex in existence after the helper
    // thread has closed its own; otherwise the abandoned state would vanish with the last handle.
    CLog log(kLog, L"Abandoned");
    MutexHolder holder{L"Abandoned"};
    // This must be set before the thread starts, because the thread reads it without any lock.
    holder.abandon = true;
    HANDLE thread = CreateThread(nullptr, 0, &MutexHolder::Run, &holder, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    log.WriteLine(L"kept");
    // The second line shows that the mutex works normally after the takeover, not just once.
    log.WriteLine(L"and again");
    EXPECT_EQ(device.ReadFile(kLog), "kept\r\nand again\r\n");
    for (HANDLE h : {thread, holder.taken, holder.release}) CloseHandle(h);
}

TEST(Log, ThreadsOfOneProcessAppendWholeRecords) {
    LogDevice device;
    constexpr int kThreads = 4;
    constexpr int kRecords = 200;
    struct Writer {
        int id;
        CLog* log;
        static DWORD Run(void* parameter) {
            auto* self = static_cast<Writer*>(parameter);
            for (int i = 0; i < kRecords; ++i) {
                self->log->WriteLine(L"p0 t%d n%05d %s", self->id, i, diagnostics_test::kPayload);
            }
            return 0;
        }
    };
    // Each thread has its own object on the shared file and mutex, as modules do.
    std::vector<Writer> writers;
    for (int i = 0; i < kThreads; ++i) {
        writers.push_back(Writer{i, new CLog(kLog, L"ThreadsTest", LOGFLAG_THREADID | LOGFLAG_NOSIZECHECK)});
    }
    std::vector<HANDLE> threads;
    // The threads start only when the vector is complete, since each receives the address of its
    // element and further growth could move the elements.
    for (Writer& writer : writers) {
        threads.push_back(CreateThread(nullptr, 0, &Writer::Run, &writer, 0, nullptr));
    }
    for (HANDLE t : threads) {
        ASSERT_EQ(WaitForSingleObject(t, 60000), WAIT_OBJECT_0);
        CloseHandle(t);
    }
    // The logs may be deleted only after every thread has been waited for, as the threads write
    // through these pointers.
    for (Writer& writer : writers) delete writer.log;
    EXPECT_EQ(diagnostics_test::VerifyRecords(device.ReadFile(kLog), 1, kThreads, kRecords), "");
}

}  // namespace
