/*
 * Exercises the CE file calls and the _wfopen streams against a temporary device folder on the
 * host. Each test builds its own TempDevice, acts through CE paths such as \Dir\f.txt, and then
 * looks at both sides: the return value together with GetLastError or errno, and what really lies
 * in the host tree under device.Fs(). Within a test the steps often share a handle or a file, so
 * their order matters. Child processes and threads come in where a rule must hold beyond the
 * caller, as with sharing and file modes. The containment tests use a second TempDevice as the
 * world outside, which has to stay untouched.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/debug.h"
#include "platform/device.h"
#include "platform/file.h"
#include "platform/text.h"
#include "files.h"
#include "platform_testing/TempDevice.h"

namespace {

namespace fs = std::filesystem;
using platform_testing::TempDevice;

// Opens, asserting nothing; the caller checks the handle.
HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    // The two nulls are the security attributes and the template file, which no test here uses;
    // access, sharing, disposition and flags are left to the caller.
    return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}

// Reads from the handle's current position, not from the start, so a caller can seek first and get
// only the tail. The loop ends at a read that succeeds with zero bytes, which is how the end of a
// file shows. A failing read ends it too, so a failure looks like a shorter text.
std::string ReadAll(HANDLE file) {
    std::string text;
    char buffer[64];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &n, nullptr) && n > 0) text.append(buffer, n);
    return text;
}

// A short write counts as a failure: the call must succeed and also report the full size.
bool Write(HANDLE file, const std::string& text) {
    DWORD n = 0;
    return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) && n == text.size();
}

// Runs each of the five dispositions once against a missing file and once against an existing one.
// Every row gets a fresh device, so no row sees a file left by another.
TEST(File, CreationDispositionsAndTheirErrors) {
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;          // last error after the call
        // nullptr means that the file must not exist after the call.
        const char* content;  // the file afterwards ("" also when created empty)
    };
    // CREATE_ALWAYS and OPEN_ALWAYS succeed on an existing file and still leave
    // ERROR_ALREADY_EXISTS. That is how a caller tells a reused file from a new one, so the last
    // error is checked on success as well.
    const Case cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << (c.exists ? " existing" : " missing"));
        TempDevice device;
        // In the missing case the folder alone is made. Without it the rows would fail on the
        // path, with ERROR_PATH_NOT_FOUND, and not on the file.
        if (c.exists) device.WriteFile(L"\\Dir\\f.txt", "old");
        else fs::create_directories(device.Fs() / "Dir");
        // A value that no row expects. Rows with ERROR_SUCCESS thereby show that a successful open
        // resets the last error and does not just leave it alone.
        SetLastError(12345);
        // Folder and file are both spelled differently from the host's Dir and f.txt, so every row
        // also goes through the case-insensitive lookup.
        HANDLE h = Open(L"\\dir\\F.TXT", GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(GetLastError(), c.error);
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        // An existing entry is reused under its own spelling; a new file takes the one it
        // was created with.
        const char* spelling = c.exists ? "f.txt" : "F.TXT";
        const char* other = c.exists ? "F.TXT" : "f.txt";
        if (c.content != nullptr) {
            EXPECT_EQ(platform_testing::ReadHostFile(device.Fs() / "Dir" / spelling), c.content);
            EXPECT_TRUE(fs::exists(device.Fs() / "Dir" / spelling));
        } else {
            EXPECT_FALSE(fs::exists(device.Fs() / "Dir" / spelling));
        }
        // A case-sensitive host could hold f.txt and F.TXT side by side, and a lookup that missed
        // the existing entry would create the second one unnoticed.
        EXPECT_FALSE(fs::exists(device.Fs() / "Dir" / other));
    }
}

// The error tells where the path broke. A missing last component is ERROR_FILE_NOT_FOUND; a
// missing component before it, or a file used as a folder as in a.ini\x, is ERROR_PATH_NOT_FOUND,
// even for CREATE_ALWAYS.
TEST(File, PathErrors) {
    TempDevice device;
    device.WriteFile(L"\\NAND Flash\\a.ini", "x");
    struct Case {
        const wchar_t* path;
        DWORD disposition;
        DWORD error;
    };
    // The later rows fail for other reasons: ".." is refused as a bad path name, a folder cannot
    // be opened as a file, a file name may not end in a separator, and 0 is no disposition.
    const Case cases[] = {
        {L"\\NAND Flash\\missing.ini", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {L"\\No Dir\\x.ini", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {L"\\No Dir\\x.ini", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {L"\\NAND Flash\\a.ini\\x", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {L"\\NAND Flash\\..\\..\\etc\\passwd", OPEN_EXISTING, ERROR_BAD_PATHNAME},
        {L"\\NAND Flash", OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {L"\\NAND Flash\\a.ini\\", OPEN_EXISTING, ERROR_INVALID_NAME},
        {L"\\NAND Flash\\a.ini", 0, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PLAT_WideToUtf8(c.path));
        EXPECT_EQ(Open(c.path, GENERIC_READ, FILE_SHARE_READ, c.disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The refused CREATE_ALWAYS must not have made the missing folder on its way.
    EXPECT_FALSE(fs::exists(device.Fs() / "No Dir"));
}

// The first part runs on one handle and therefore on one file position; each expectation builds on
// where the step before left it.
TEST(File, ReadWriteSeekAndSize) {
    TempDevice device;
    HANDLE h = Open(L"\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Write(h, "0123456789"));
    // Starts with all bits set, so the zero checked below can only have been written by
    // GetFileSize.
    DWORD high = 0xFFFFFFFFu;
    EXPECT_EQ(GetFileSize(h, &high), 10u);
    EXPECT_EQ(high, 0u);

    // With 10 bytes, -4 from the end is position 6, and reading on gives "6789". Then 2 from the
    // start and 1 further make 3, and 3 - 4 would be -1, which is refused.
    EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 6u);
    EXPECT_EQ(ReadAll(h), "6789");
    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
    EXPECT_EQ(SetFilePointer(h, 1, nullptr, FILE_CURRENT), 3u);
    EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 3u);  // a refused seek does not move
    // 7 is none of FILE_BEGIN, FILE_CURRENT and FILE_END.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // 64-bit positions through the high part; beyond 32 bits without it is refused.
    LONG highPart = 1;
    // High part 1 and low part 5 make position 4294967301, which is 4 GiB + 5. The return value
    // carries only the low half; the high half comes back through the pointer.
    EXPECT_EQ(SetFilePointer(h, 5, &highPart, FILE_BEGIN), 5u);
    EXPECT_EQ(highPart, 1);
    // Even a move by zero is refused here: the position needs more than 32 bits and the call gives
    // no place to return the upper ones.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    highPart = 0;
    // With a high part given, the low argument is taken as 32 unsigned bits, so -1 means
    // 0xFFFFFFFF. That is also the value of INVALID_SET_FILE_POINTER, and only the last error,
    // ERROR_SUCCESS here, tells the position from a failure.
    EXPECT_EQ(SetFilePointer(h, -1, &highPart, FILE_BEGIN), 0xFFFFFFFFu);  // 4 GiB - 1 is a position
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(highPart, 0);

    // Cut the file at 4 bytes.
    EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
    // The cut is made at the handle's position, so the seek to 4 has to come first.
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 4u);
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(device.ReadFile(L"\\data.bin"), "0123");

    // Reading at the end succeeds with nothing; the wrong access is refused.
    h = Open(L"\\DATA.BIN", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char c[8];
    // A nonzero start shows that ReadFile itself sets the count to 0 at the end of the file.
    DWORD n = 99;
    SetFilePointer(h, 0, nullptr, FILE_END);
    EXPECT_TRUE(ReadFile(h, c, sizeof(c), &n, nullptr));
    EXPECT_EQ(n, 0u);
    // Writing, cutting and flushing all need write access, and this handle was opened with
    // GENERIC_READ alone.
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(SetEndOfFile(h));
    EXPECT_FALSE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
    // The handle's value is stale once it is closed, and using it again has to give
    // ERROR_INVALID_HANDLE.
    EXPECT_FALSE(ReadFile(h, c, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Two opens of a file fit together when the share flags of each cover the access of the other, so
// the check runs in both directions. For W/SR followed by R/SRW, the first allows reading, which
// is all the second asks for, and the second allows writing, which is what the first does; it
// opens. With R/SR as the second, that other direction fails.
TEST(File, SharingWithinOneProcess) {
    TempDevice device;
    device.WriteFile(L"\\f.txt", "x");
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = R | W;
    const DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SRW = SR | SW;
    struct Case {
        DWORD access1, share1, access2, share2;
        bool secondOpens;
    };
    const Case cases[] = {
        {RW, 0, R, SRW, false},   // the log: not shared at all
        {RW, 0, 0, SRW, true},    // asking for no access conflicts with nothing
        {R, SR, R, SR, true},
        {R, SR, W, SRW, false},   // the first does not share writing
        {W, SR, R, SR, false},    // the second does not share the first's writing
        {W, SR, R, SRW, true},
        {R, SRW, W, SRW, true},
        {W, SW, W, SW, true},
        {R, SRW, R, SW, false},   // the second refuses the first's reading
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.access1 << "/" << c.share1 << " then " << c.access2 << "/"
                                        << c.share2);
        HANDLE first = Open(L"\\f.txt", c.access1, c.share1, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        // Another spelling of the same file: sharing is judged by the file, not by the path text.
        HANDLE second = Open(L"\\F.txt", c.access2, c.share2, OPEN_EXISTING);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
        if (second == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        } else {
            CloseHandle(second);
        }
        // Closed in every row; a first handle left open would decide the outcome of the next row.
        CloseHandle(first);
    }
    // A refused CREATE_ALWAYS leaves the other handle's content alone.
    HANDLE log = Open(L"\\f.txt", RW, 0, OPEN_EXISTING);
    ASSERT_NE(log, INVALID_HANDLE_VALUE);
    // Sharing has to be decided before CREATE_ALWAYS empties the file. In the other order the open
    // would be refused but the content already gone.
    EXPECT_EQ(Open(L"\\f.txt", W, SRW, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(device.ReadFile(L"\\f.txt"), "x");
    // Deleting and moving conflict with the unshared handle just as a second open does. The same
    // delete goes through below, once that handle is closed.
    EXPECT_FALSE(DeleteFileW(L"\\f.txt"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileW(L"\\f.txt", L"\\g.txt"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(log);
    EXPECT_TRUE(DeleteFileW(L"\\f.txt"));
}

// Waits at most two seconds for one byte from `fd`.
bool ReadByte(int fd, char* c) {
    // The timeout is what ends the wait when the other process dies: each process keeps both ends
    // of both pipes open, so a dead partner does not show as end of file. A poll that reports the
    // descriptor ready is not enough either; the read must really deliver one byte.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 2000) == 1 && read(fd, c, 1) == 1;
}

// One-byte messages over two pipes keep the processes in step. The child sends 'o' when it holds
// the log, or 'f' when the open failed; the parent tries its own opens and sends a byte as the
// go-ahead; the child closes the file and sends 'c'. Without this the parent could try before the
// child has the file or after it has let go.
TEST(File, SharingAcrossProcesses) {
    TempDevice device;
    device.WriteFile(L"\\NAND Flash\\LogFiles\\Trace.log", "");
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child holds the log open the way the log does, until told to let go.
        HANDLE h = Open(L"\\NAND Flash\\LogFiles\\Trace.log", GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS,
                        FILE_FLAG_WRITE_THROUGH);
        char c = h != INVALID_HANDLE_VALUE ? 'o' : 'f';
        (void)!write(toParent[1], &c, 1);
        // The result is not looked at: when no go-ahead comes within two seconds, the child closes
        // the file and ends all the same.
        ReadByte(toChild[0], &c);
        CloseHandle(h);
        c = 'c';
        (void)!write(toParent[1], &c, 1);
        // _exit skips the exit handlers copied by fork and keeps the child from returning into the
        // test body, where it would run the remaining tests a second time.
        _exit(0);
    }
    char c = 0;
    ASSERT_TRUE(ReadByte(toParent[0], &c));
    EXPECT_EQ(c, 'o');
    EXPECT_EQ(Open(L"\\nand flash\\logfiles\\trace.log", GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // Sharing reading and writing on this side does not help, because the child's share mode of 0
    // allows no reading.
    EXPECT_EQ(Open(L"\\nand flash\\logfiles\\trace.log", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);
    c = 'x';
    ASSERT_EQ(write(toChild[1], &c, 1), 1);
    // The child writes 'c' after its CloseHandle, so from here on the file is free and the next
    // open has to succeed.
    ASSERT_TRUE(ReadByte(toParent[0], &c));
    EXPECT_EQ(c, 'c');
    HANDLE h = Open(L"\\NAND Flash\\LogFiles\\Trace.log", GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);

    // A process that ends without closing its handle leaves nothing in the way.
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HANDLE kept = Open(L"\\NAND Flash\\LogFiles\\Trace.log", GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
        // The handle is left open on purpose. The result travels in the exit code, since an
        // expectation that failed in the child would not be counted in the parent.
        _exit(kept != INVALID_HANDLE_VALUE ? 0 : 1);
    }
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    h = Open(L"\\NAND Flash\\LogFiles\\Trace.log", GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(DeleteFileW(L"\\NAND Flash\\LogFiles\\Trace.log") == FALSE);  // this handle, not the dead one
    CloseHandle(h);
    EXPECT_TRUE(DeleteFileW(L"\\NAND Flash\\LogFiles\\Trace.log"));
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

// Goes through one folder step by step: attributes first, then the read-only file, then creating
// and removing folders. Each block relies on what the one before left in \cfg.
TEST(File, ReadOnlyAttributeAndFolders) {
    TempDevice device;
    device.WriteFile(L"\\cfg\\a.ini", "a");
    EXPECT_EQ(GetFileAttributesW(L"\\CFG\\A.INI"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesW(L"\\cfg"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(L"\\cfg\\"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(L"\\"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(L"\\cfg\\b.ini"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // Both attributes are accepted but only READONLY comes back, so hidden is not kept.
    ASSERT_TRUE(SetFileAttributesW(L"\\cfg\\a.ini", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesW(L"\\cfg\\a.ini"), FILE_ATTRIBUTE_READONLY);
    // Refused whoever runs the test (root may write anything on the host).
    EXPECT_EQ(Open(L"\\cfg\\a.ini", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Refused although only reading is asked for, because CREATE_ALWAYS would empty the file.
    EXPECT_EQ(Open(L"\\cfg\\a.ini", GENERIC_READ, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileW(L"\\cfg\\a.ini"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE h = Open(L"\\cfg\\a.ini", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // Setting NORMAL takes the read-only state away; until then the delete below would be refused.
    ASSERT_TRUE(SetFileAttributesW(L"\\cfg\\a.ini", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(L"\\cfg\\a.ini"));
    EXPECT_FALSE(DeleteFileW(L"\\cfg\\a.ini"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    EXPECT_TRUE(CreateDirectoryW(L"\\cfg\\Sub", nullptr));
    // Sub and sub are one name to the device, so this is a duplicate and not a second folder.
    EXPECT_FALSE(CreateDirectoryW(L"\\CFG\\sub", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryW(L"\\missing\\sub", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(CreateDirectoryW(L"\\cfg\\Sub\\Deeper\\", nullptr));  // a trailing separator is fine
    // Each refusal has an error of its own: a folder that still holds Deeper is not empty,
    // DeleteFileW on a folder is denied access, and RemoveDirectoryW on a file reports that it is
    // no directory. Below, Deeper has to go before Sub can.
    EXPECT_FALSE(RemoveDirectoryW(L"\\cfg\\sub"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(DeleteFileW(L"\\cfg\\sub"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    device.WriteFile(L"\\cfg\\file", "");
    EXPECT_FALSE(RemoveDirectoryW(L"\\cfg\\file"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_TRUE(RemoveDirectoryW(L"\\cfg\\sub\\deeper"));
    EXPECT_TRUE(RemoveDirectoryW(L"\\cfg\\sub"));
    // The parent \cfg is still there and only the last component is missing, hence
    // ERROR_FILE_NOT_FOUND and not ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(RemoveDirectoryW(L"\\cfg\\sub"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(fs::is_directory(device.Fs() / "cfg"));
    EXPECT_FALSE(RemoveDirectoryW(L"\\"));
}

// Whether the calling thread may override file modes on the host (root's CAP_DAC_OVERRIDE);
// `raise` first puts it back into the effective set where the thread still may.
bool ThreadOverridesModes(bool raise = false) {
    // Linux keeps capabilities per thread, and the 0 in the header means the calling one. The
    // answer therefore holds only for the thread that asks.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    // Version 3 spreads each set over two 32-bit words; CAP_DAC_OVERRIDE is below 32, so its bit
    // lies in data[0].
    const __u32 bit = 1u << CAP_DAC_OVERRIDE;
    // A capability can enter the effective set only while it is still in the permitted set. The
    // sets just read are written back with this one bit added, so the thread's other capabilities
    // stay as they were.
    if (raise && (data[0].permitted & bit) != 0) {
        data[0].effective |= bit;
        if (syscall(SYS_capset, &header, data) != 0) return false;
    }
    return (data[0].effective & bit) != 0;
}

// Every open that would write a read-only file or a folder is refused, whoever runs the
// program; a read-only file stays readable.
void ExpectReadOnlyAndFoldersRefused() {
    // Needs a read-only \ro.log that holds "kept\r\n" and a folder \Folder on the device. It
    // changes neither of them, so it can run several times on one device. Reading access does not
    // save the CREATE_ALWAYS row, which would empty the file, nor the OPEN_EXISTING row on a
    // folder.
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = R | W;
    struct Case {
        const wchar_t* path;
        DWORD access, disposition;
    } cases[] = {
        {L"\\ro.log", RW, OPEN_ALWAYS},  // as the log opens its file
        {L"\\ro.log", RW, OPEN_EXISTING},     {L"\\ro.log", W, OPEN_EXISTING},
        {L"\\RO.LOG", W, OPEN_ALWAYS},        {L"\\ro.log", W, CREATE_ALWAYS},
        {L"\\ro.log", R, CREATE_ALWAYS},      {L"\\ro.log", RW, TRUNCATE_EXISTING},
        {L"\\Folder", RW, OPEN_EXISTING},     {L"\\folder", W, OPEN_ALWAYS},
        {L"\\Folder", R, OPEN_EXISTING},      {L"\\Folder", RW, CREATE_ALWAYS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << PLAT_WideToUtf8(c.path) << " access " << std::hex << c.access
                                        << " disposition " << c.disposition);
        // Cleared for each row, so that an ERROR_ACCESS_DENIED left by the row before cannot pass
        // for this one's.
        SetLastError(ERROR_SUCCESS);
        HANDLE h = Open(c.path, c.access, 0, c.disposition);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    HANDLE h = Open(L"\\ro.log", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadAll(h), "kept\r\n");
    CloseHandle(h);
}

// Makes the same refusals hold in two situations: without the root override, where the host's file
// modes alone could refuse, and with the override raised again, where they would not stop root.
TEST(File, ReadOnlyFilesRefusedForWritingAsForRoot) {
    TempDevice device;
    device.WriteFile(L"\\ro.log", "kept\r\n");
    ASSERT_TRUE(CreateDirectoryW(L"\\Folder", nullptr));
    ASSERT_TRUE(SetFileAttributesW(L"\\ro.log", FILE_ATTRIBUTE_READONLY));

    // The program and the threads it starts leave file modes to the host, even as root.
    EXPECT_FALSE(ThreadOverridesModes());
    // Starts as true, so a false can only be the thread's own answer. A new thread begins with the
    // capabilities of the thread that creates it.
    bool threadOverrides = true;
    std::thread([&] { threadOverrides = ThreadOverridesModes(); }).join();
    EXPECT_FALSE(threadOverrides);
    ExpectReadOnlyAndFoldersRefused();

    // A thread that holds the override again (as one started before the program gave it up
    // would) is refused all the same.
    std::thread([] {
        // The raise works only while the capability is still permitted, so this also expects that
        // giving it up touched the effective set alone. Other users have nothing to raise and go
        // straight to the refusals.
        if (geteuid() == 0) {
            EXPECT_TRUE(ThreadOverridesModes(true));
        }
        ExpectReadOnlyAndFoldersRefused();
        EXPECT_FALSE(ThreadOverridesModes());  // given up at its first open
    }).join();
    EXPECT_EQ(device.ReadFile(L"\\ro.log"), "kept\r\n");
}

// One file runs through the whole test: \a.txt becomes \Dir\c.txt, then \Dir\C.TXT, then
// \Moved\C.TXT when its folder is renamed, and finally serves as the source of the copies.
TEST(File, MoveAndCopy) {
    TempDevice device;
    device.WriteFile(L"\\a.txt", "alpha");
    device.WriteFile(L"\\b.txt", "beta");
    fs::create_directories(device.Fs() / "Dir");

    // A move does not replace an existing target, and \B.TXT already exists as b.txt.
    EXPECT_FALSE(MoveFileW(L"\\a.txt", L"\\B.TXT"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(MoveFileW(L"\\missing", L"\\c.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(MoveFileW(L"\\a.txt", L"\\nodir\\c.txt"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(MoveFileW(L"\\A.txt", L"\\dir\\c.txt"));
    EXPECT_EQ(device.ReadFile(L"\\Dir\\c.txt"), "alpha");
    // A rename that changes only the case takes the new spelling.
    EXPECT_TRUE(MoveFileW(L"\\dir\\c.txt", L"\\dir\\C.TXT"));
    EXPECT_TRUE(fs::exists(device.Fs() / "Dir" / "C.TXT"));
    EXPECT_FALSE(fs::exists(device.Fs() / "Dir" / "c.txt"));
    EXPECT_TRUE(MoveFileW(L"\\dir", L"\\Moved"));
    EXPECT_EQ(device.ReadFile(L"\\Moved\\C.TXT"), "alpha");

    ASSERT_TRUE(SetFileAttributesW(L"\\b.txt", FILE_ATTRIBUTE_READONLY));
    // The last argument asks to fail when the target exists. The copy takes the read-only
    // attribute along, which blocks a later overwrite until it is cleared. With TRUE the existing
    // target is reported first, as ERROR_FILE_EXISTS, although the copy is read-only too.
    EXPECT_TRUE(CopyFileW(L"\\b.txt", L"\\copy.txt", TRUE));
    EXPECT_EQ(device.ReadFile(L"\\copy.txt"), "beta");
    EXPECT_EQ(GetFileAttributesW(L"\\copy.txt"), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(CopyFileW(L"\\Moved\\C.TXT", L"\\copy.txt", TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_FALSE(CopyFileW(L"\\Moved\\C.TXT", L"\\copy.txt", FALSE));  // the copy is read-only now
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(SetFileAttributesW(L"\\copy.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(CopyFileW(L"\\Moved\\C.TXT", L"\\copy.txt", FALSE));
    EXPECT_EQ(device.ReadFile(L"\\copy.txt"), "alpha");
    EXPECT_FALSE(CopyFileW(L"\\none", L"\\x", FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The clock is read before the file is made and converted to a FILETIME, so that it can be
// compared with the times the open handle reports.
TEST(File, TimesAreDeviceFileTimes) {
    TempDevice device;
    SYSTEMTIME nowUtc{};
    GetSystemTime(&nowUtc);
    FILETIME now{};
    ASSERT_TRUE(SystemTimeToFileTime(&nowUtc, &now));
    HANDLE h = Open(L"\\t.dat", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Write(h, "x"));
    FILETIME created{}, accessed{}, written{};
    ASSERT_TRUE(GetFileTime(h, &created, &accessed, &written));
    // Joins both halves into one count of 100 ns units. A double cannot hold such a count to the
    // last unit, but the rounding is tiny against the tolerance of 10 * 1e7 units, which is 10
    // seconds.
    auto value = [](const FILETIME& f) { return static_cast<double>((ULONGLONG(f.dwHighDateTime) << 32) | f.dwLowDateTime); };
    EXPECT_NEAR(value(created), value(now), 10 * 1e7);
    EXPECT_NEAR(value(written), value(now), 10 * 1e7);
    // Zero or less means created no later than written; equal times are allowed.
    EXPECT_LE(CompareFileTime(&created, &written), 0);
    CloseHandle(h);
}

// Run with the kernel's containment and with the realpath check that replaces it on hosts
// without openat2.
class Containment : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { platform::detail::SetKernelContainmentForTesting(GetParam()); }
    // The setting outlives the fixture, so it goes back to the kernel's way; otherwise later tests
    // would run with the realpath check.
    void TearDown() override { platform::detail::SetKernelContainmentForTesting(true); }
};

TEST_P(Containment, NothingReachesOutsideTheDevice) {
    TempDevice device;
    TempDevice outside;
    outside.WriteFile(L"\\secret.txt", "secret");
    std::string error;
    // With two devices alive, this settles that the CE paths below belong to `device` and not to
    // `outside`.
    ASSERT_TRUE(platform::AttachDevice(device.Root(), &error)) << error;
    fs::create_directories(device.Fs() / "Windows");
    fs::create_symlink(outside.Fs() / "secret.txt", device.Fs() / "Windows" / "program.exe");
    fs::create_symlink(outside.Fs(), device.Fs() / "escape");
    // The target does not exist yet. An open with CREATE_ALWAYS that followed the link would
    // create planted.txt outside the device.
    fs::create_symlink(outside.Fs() / "planted.txt", device.Fs() / "dangling.txt");

    for (const wchar_t* path : {L"\\Windows\\program.exe", L"\\escape\\secret.txt"}) {
        SCOPED_TRACE(PLAT_WideToUtf8(path));
        EXPECT_EQ(Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(_wfopen(path, L"r"), nullptr);
    }
    EXPECT_EQ(Open(L"\\dangling.txt", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open(L"\\escape\\new.txt", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileW(L"\\escape\\secret.txt"));
    EXPECT_FALSE(CreateDirectoryW(L"\\escape\\dir", nullptr));
    EXPECT_FALSE(SetFileAttributesW(L"\\Windows\\program.exe", FILE_ATTRIBUTE_READONLY));
    WIN32_FIND_DATAW data;
    EXPECT_EQ(FindFirstFileW(L"\\escape\\*", &data), INVALID_HANDLE_VALUE);
    // A refused call could still have left something behind, so the outside folder is inspected
    // itself.
    EXPECT_FALSE(fs::exists(outside.Fs() / "planted.txt"));
    EXPECT_FALSE(fs::exists(outside.Fs() / "new.txt"));
    EXPECT_EQ(outside.ReadFile(L"\\secret.txt"), "secret");

    // Inside the device everything opens as usual, also through a relative link.
    fs::create_symlink("program.exe", device.Fs() / "Windows" / "alias.exe");
    fs::create_symlink("Windows", device.Fs() / "Win");
    device.WriteFile(L"\\Windows\\local.txt", "local");
    HANDLE h = Open(L"\\win\\LOCAL.TXT", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    h = Open(L"\\Win\\new.txt", GENERIC_WRITE, 0, CREATE_NEW);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(fs::exists(device.Fs() / "Windows" / "new.txt"));
    // alias.exe points to a neighbour inside the device, but that neighbour leads out. Where the
    // whole chain ends decides, not the first link.
    EXPECT_EQ(Open(L"\\Windows\\alias.exe", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);

    // The link itself is the device's: it may go.
    EXPECT_TRUE(DeleteFileW(L"\\Windows\\program.exe"));
    EXPECT_EQ(outside.ReadFile(L"\\secret.txt"), "secret");
}

// The names make the two runs show up as File/Containment.NothingReachesOutsideTheDevice/Kernel
// and /Realpath.
INSTANTIATE_TEST_SUITE_P(File, Containment, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Kernel" : "Realpath"; });

// The simulator's own folders follow the rule of the device's files: no write through a
// link that leads out of the device folder.
TEST(File, SimulatorFoldersStayInsideTheDevice) {
    TempDevice device;
    TempDevice outside;
    std::string error;
    // Each folder is replaced first by a link that leads out, which must stop the attach with an
    // error naming the folder, and then by one that stays inside, which must not.
    for (const char* folder : {"run", "board-state"}) {
        SCOPED_TRACE(folder);
        fs::remove_all(device.Root() / folder);
        fs::create_symlink(outside.Root(), device.Root() / folder);
        EXPECT_FALSE(platform::AttachDevice(device.Root(), &error));
        EXPECT_NE(error.find(folder), std::string::npos) << error;
        // A link that stays inside the device is the device's own business.
        fs::remove(device.Root() / folder);
        fs::create_directories(device.Root() / "kept" / folder);
        fs::create_symlink(fs::path("kept") / folder, device.Root() / folder);
        EXPECT_TRUE(platform::AttachDevice(device.Root(), &error)) << error;
        fs::remove(device.Root() / folder);
        // A plain folder goes back in place, so the next round tests one link alone and the attach
        // after the loop succeeds.
        fs::create_directories(device.Root() / folder);
    }
    ASSERT_TRUE(platform::AttachDevice(device.Root(), &error)) << error;

    // A file of run/ that is a link leading out is not written through.
    const fs::path planted = outside.Root() / "planted.log";
    { std::ofstream(planted) << "untouched"; }
    // Planted after the device was attached, so the check made there cannot catch it; the write of
    // the debug text has to refuse the link itself.
    fs::create_symlink(planted, device.Run() / "debug.log");
    OutputDebugStringW(L"to the debugger\r\n");
    EXPECT_EQ(platform_testing::ReadHostFile(planted), "untouched");

    // The first path climbs out of the root through "..", the second was never below it. Both have
    // to end in EXDEV, and errno is cleared before each so that it comes from this call.
    for (const fs::path& path : {device.Root() / "run" / ".." / ".." / "x", outside.Root() / "run" / "x"}) {
        errno = 0;
        EXPECT_EQ(platform::OpenBelowDevice(device.Root(), path, O_WRONLY | O_CREAT), -1) << path;
        EXPECT_EQ(errno, EXDEV) << path;
    }
}

struct TextCase {
    const char* name;
    // What lies on the host, and also what "rb" has to give back unchanged.
    std::string bytes;
    std::string text;  // what "rt" reads
};

// Text streams give CR LF as LF, however the reads fall on the bytes; binary streams give the
// bytes as they are.
TEST(File, TextStreamsReadCrLfAsLf) {
    TempDevice device;
    // In "a\r\r\nb" only the second CR belongs to a pair, so the result is "a\r\nb". It contains
    // CR LF again and must not be translated a second time. A CR at the very end has no LF to come
    // and has to be delivered all the same.
    const TextCase cases[] = {
        {"pairs", "a\r\nb\r\n", "a\nb\n"},
        {"lone CR stays", "a\rb\r", "a\rb\r"},
        {"CR CR LF", "a\r\r\nb", "a\r\nb"},
        {"LF alone", "a\nb", "a\nb"},
        {"only CRs", "\r\r\r", "\r\r\r"},
        {"longer than the buffers", std::string(40, 'x') + "\r\n" + std::string(30, 'y') + "\r\n",
         std::string(40, 'x') + "\n" + std::string(30, 'y') + "\n"},
    };
    // Buffer sizes of the stream: a pair split between two reads of any size.
    for (std::size_t buffer : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{32},
                               std::size_t{4096}}) {
        for (const TextCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(buffer));
            device.WriteFile(L"\\t.txt", c.bytes);
            for (const wchar_t* mode : {L"rt", L"rb"}) {
                std::FILE* f = _wfopen(L"\\t.txt", mode);
                ASSERT_NE(f, nullptr);
                // Buffering has to be set before the first read. 0 turns it off, and 4096 leaves
                // the stream as _wfopen returned it.
                if (buffer == 0) {
                    std::setvbuf(f, nullptr, _IONBF, 0);
                } else if (buffer != 4096) {
                    std::setvbuf(f, nullptr, _IOFBF, buffer);
                }
                std::string read;
                // The result stays an int until it has been compared with EOF; cut to a char
                // first, a byte of 0xFF could pass for the end.
                for (int ch; (ch = std::fgetc(f)) != EOF;) read += static_cast<char>(ch);
                std::fclose(f);
                EXPECT_EQ(read, mode[1] == L't' ? c.text : c.bytes);
            }
        }
    }
}

// All steps work on the one file startup.txt and its content carries over from each to the next,
// so a step put in between changes the later expectations.
TEST(File, RunTimeStreams) {
    TempDevice device;
    fs::create_directories(device.Fs() / "Windows");
    std::FILE* f = _wfopen(L"\\windows\\startup.txt", L"wt");
    ASSERT_NE(f, nullptr);
    std::fputs("  \\NAND Flash\\FirmwareHost.exe \r\nsecond\n", f);
    std::fclose(f);
    // Writes are not translated.
    EXPECT_EQ(device.ReadFile(L"\\Windows\\startup.txt"), "  \\NAND Flash\\FirmwareHost.exe \r\nsecond\n");

    f = _wfopen(L"\\Windows\\STARTUP.TXT", L"rt");
    ASSERT_NE(f, nullptr);
    char line[260];
    ASSERT_NE(std::fgets(line, sizeof(line), f), nullptr);
    EXPECT_STREQ(line, "  \\NAND Flash\\FirmwareHost.exe \n");  // read as text
    EXPECT_EQ(std::fputs("x", f), EOF);  // opened for reading only
    std::fclose(f);

    f = _wfopen(L"\\Windows\\startup.txt", L"a");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_SET);
    std::fputs("third\n", f);  // appends whatever the position
    std::fclose(f);
    EXPECT_EQ(device.ReadFile(L"\\Windows\\startup.txt"), "  \\NAND Flash\\FirmwareHost.exe \r\nsecond\nthird\n");

    f = _wfopen(L"\\Windows\\startup.txt", L"r+b");
    ASSERT_NE(f, nullptr);
    // "r+b" neither empties the file nor appends: the two characters replace the two leading
    // spaces, and the backslash and N after them stay, which gives "##\N".
    std::fputs("##", f);
    std::fclose(f);
    EXPECT_EQ(device.ReadFile(L"\\Windows\\startup.txt").substr(0, 4), "##\\N");

    // Streams report through errno. It is cleared only once, which is enough because the three
    // failures below expect three different values.
    errno = 0;
    EXPECT_EQ(_wfopen(L"\\Windows\\missing.txt", L"r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_wfopen(L"\\Windows\\startup.txt", L"q"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(_wfopen(L"\\Windows\\startup.txt", L"wx"), nullptr);
    EXPECT_EQ(errno, EEXIST);

    // Streams follow the sharing rules of the files they open.
    HANDLE exclusive = Open(L"\\Windows\\startup.txt", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    // Reading alone is refused too, since the open handle shares nothing.
    EXPECT_EQ(_wfopen(L"\\Windows\\startup.txt", L"r"), nullptr);
    CloseHandle(exclusive);
}

// The sizes depend on the host's volume, so only their order is checked: what the caller may use
// is at most what is free, and that is at most the total. The first two can differ where the host
// holds space in reserve.
TEST(File, FreeSpaceOfTheHostVolume) {
    TempDevice device;
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"\\", &available, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(available.QuadPart, free.QuadPart);
    EXPECT_LE(free.QuadPart, total.QuadPart);
    EXPECT_FALSE(GetDiskFreeSpaceExW(L"\\missing\\", &available, &total, &free));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

}  // namespace
