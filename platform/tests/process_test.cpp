/*
 * Runs a small child program as real host processes and checks what the parent sees of them: exit
 * codes, command lines, start errors, and named mutexes and events shared by both sides. The
 * fixture links the child into a temporary device, Start launches it and records its handles,
 * EndCode waits for its end, and TearDown ends and closes what was recorded. Parent and child meet
 * through object names and through files under run/, which tell the parent how far the child has
 * come.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "kernel_test_support.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace {

using kernel_test::InstallChild;
using kernel_test::WaitForRunFile;

// Upper limit in milliseconds for waits that should succeed, so a child that hangs fails the test
// instead of blocking it.
constexpr DWORD kBound = 10000;
// The blank in the path matters when the program is named by the command line: there the path has
// to be quoted.
const wchar_t* const kChild = L"\\NAND Flash\\kchild.exe";

class Process : public ::testing::Test {
protected:
    void SetUp() override { InstallChild(device, kChild); }

    // Starts the child with a command line; the handles are closed by TearDown.
    PROCESS_INFORMATION Start(const std::wstring& commandLine, const wchar_t* program = kChild) {
        // CreateProcessW takes a writable command line, so the const argument is copied first.
        std::wstring line = commandLine;
        STARTUPINFOW startup{};
        startup.cb = 68;
        PROCESS_INFORMATION info{};
        EXPECT_TRUE(CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            << GetLastError();
        started.push_back(info);
        return info;
    }

    // Waits before reading, because the code of a running process is STILL_ACTIVE. The starting
    // value 0xDEAD matches no code expected here, so a failed read cannot pass as a real result.
    DWORD EndCode(const PROCESS_INFORMATION& info) {
        EXPECT_EQ(WaitForSingleObject(info.hProcess, kBound), WAIT_OBJECT_0);
        DWORD code = 0xDEAD;
        EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
        return code;
    }

    // Also covers children that a failed assertion left running. For a child that has already
    // ended TerminateProcess just fails, and its result is ignored. The wait comes before the
    // handles are closed and before the device member is destroyed.
    void TearDown() override {
        for (const PROCESS_INFORMATION& info : started) {
            TerminateProcess(info.hProcess, 99);
            WaitForSingleObject(info.hProcess, kBound);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
    }

    platform_testing::TempDevice device;
    std::vector<PROCESS_INFORMATION> started;
};

TEST_F(Process, ExitCodesReachTheParent) {
    for (DWORD code : {0u, 2u, 33u}) {
        PROCESS_INFORMATION info = Start(L" exit " + std::to_wstring(code));
        EXPECT_EQ(EndCode(info), code);
        // The main thread's handle ends with the process and shares its code.
        EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_OBJECT_0);
        DWORD threadCode = 0;
        EXPECT_TRUE(GetExitCodeThread(info.hThread, &threadCode));
        EXPECT_EQ(threadCode, code);
        // The main thread carries the process's own id, while the process differs from the parent,
        // so the child is not run inside the test.
        EXPECT_EQ(info.dwThreadId, info.dwProcessId);
        EXPECT_NE(info.dwProcessId, GetCurrentProcessId());
    }
}

TEST_F(Process, CommandLineAndProgramPathArriveUnchanged) {
    PROCESS_INFORMATION info = Start(L" echo seen.txt  0,408,0 ");
    EXPECT_EQ(EndCode(info), 0u);
    auto seen = WaitForRunFile(device, "seen.txt");
    ASSERT_TRUE(seen);
    // The leading, double and trailing blanks must all survive. The second line is the device path
    // of the program, not the host path behind the link, and "instance" says the child was given a
    // non-null program instance.
    EXPECT_EQ(*seen, " echo seen.txt  0,408,0 \n\\NAND Flash\\kchild.exe\ninstance");
}

// The name has no directory, and the link made here is the one under \Windows, so exit code 7
// shows that the lookup went there.
TEST_F(Process, BareNameIsLookedUpInWindows) {
    InstallChild(device, L"\\Windows\\explorer.exe");
    PROCESS_INFORMATION info = Start(L" exit 7", L"explorer.exe");
    EXPECT_EQ(EndCode(info), 7u);
}

TEST_F(Process, ProgramNamedByTheCommandLineWhenNoApplicationName) {
    wchar_t line[] = L"\"\\NAND Flash\\kchild.exe\" echo named.txt";
    PROCESS_INFORMATION info{};
    // Asserted before the push, so TearDown gets these handles only if the start succeeded.
    ASSERT_TRUE(CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    started.push_back(info);
    EXPECT_EQ(EndCode(info), 0u);
    auto seen = WaitForRunFile(device, "named.txt");
    ASSERT_TRUE(seen);
    // The file's first line is the command line the child received: the quoted program name and
    // the blank after it are gone.
    EXPECT_EQ(seen->substr(0, seen->find('\n')), "echo named.txt");
}

// Separates three kinds of failure: nothing at the path, something there that cannot be run (a
// text file or a folder), and a path whose ".." steps climb above the device's root.
TEST_F(Process, StartFailuresAreReported) {
    device.WriteFile(L"\\Windows\\notes.exe", "not a program\n");
    std::filesystem::create_directories(device.Host(L"\\Windows\\folder.exe"));
    struct Case {
        const wchar_t* program;
        DWORD error;
    } cases[] = {
        {L"\\NAND Flash\\missing.exe", ERROR_FILE_NOT_FOUND},
        {L"missing.exe", ERROR_FILE_NOT_FOUND},
        {L"", ERROR_FILE_NOT_FOUND},
        {L"\\Windows\\notes.exe", ERROR_BAD_EXE_FORMAT},
        {L"\\Windows\\folder.exe", ERROR_BAD_EXE_FORMAT},
        {L"\\Windows\\..\\..\\kchild.exe", ERROR_BAD_PATHNAME},
    };
    for (const Case& c : cases) {
        PROCESS_INFORMATION info{};
        wchar_t line[] = L" exit 0";
        EXPECT_FALSE(CreateProcessW(c.program, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info))
            << PLAT_WideToUtf8(c.program);
        EXPECT_EQ(GetLastError(), c.error) << PLAT_WideToUtf8(c.program);
    }
    wchar_t line[] = L" exit 0";
    // The program itself is startable, so the refusal comes from the CREATE_SUSPENDED flag alone.
    EXPECT_FALSE(CreateProcessW(kChild, line, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, nullptr,
                                nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST_F(Process, StillActiveUntilTheEndThenReapedWithItsCodeKept) {
    // Created before the child starts, so the child's own CreateEventW with this name opens the
    // same event.
    HANDLE go = CreateEventW(nullptr, FALSE, FALSE, L"ChildGo");
    PROCESS_INFORMATION info = Start(L" waitevent ChildGo 10000 waited.txt");
    DWORD code = 0;
    // Until the event is set the child sits in its wait of up to 10 s, so the code and the
    // zero-length wait both have to report a running process.
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_TIMEOUT);

    SetEvent(go);
    EXPECT_EQ(EndCode(info), 0u);
    EXPECT_EQ(WaitForRunFile(device, "waited.txt").value_or(""), "0");

    // No zombie is left behind, and the code stays readable.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Signal 0 delivers nothing and only asks whether the process id exists. A zombie still counts
    // as existing, so the loop ends early only once the child has been reaped.
    while (::kill(static_cast<pid_t>(info.dwProcessId), 0) == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_NE(::kill(static_cast<pid_t>(info.dwProcessId), 0), 0);
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(go);
}

TEST_F(Process, TerminatedOrSignalledChildrenGetDefinedCodes) {
    PROCESS_INFORMATION held = Start(L" hold TermMutex held.txt 10000");
    // The marker is written after the child's wait for the mutex, so the child is well past its
    // start when it is terminated.
    ASSERT_TRUE(WaitForRunFile(device, "held.txt"));
    EXPECT_TRUE(TerminateProcess(held.hProcess, 9));
    EXPECT_EQ(EndCode(held), 9u);
    // A second termination must be refused, since the process has already ended with code 9.
    EXPECT_FALSE(TerminateProcess(held.hProcess, 1));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    PROCESS_INFORMATION signalled = Start(L" terminate");
    // A child killed by a host signal reports 128 plus the signal number, the shell's convention:
    // SIGTERM is 15, which gives 143.
    EXPECT_EQ(EndCode(signalled), 128u + SIGTERM);
}

TEST_F(Process, NamedMutexTimesOutWhileAnotherProcessHoldsItAndIsAbandonedWhenItIsKilled) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global_Trace");
    PROCESS_INFORMATION holder = Start(L" hold Global_Trace holding.txt 10000");
    // The marker holds the child's wait result; "0" is WAIT_OBJECT_0, so the child owns the mutex
    // before the parent tries it.
    ASSERT_EQ(WaitForRunFile(device, "holding.txt").value_or(""), "0");

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(mutex, 300), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    // The next waiter is already blocked when the owner dies.
    struct Args {
        HANDLE mutex;
    } args{mutex};
    HANDLE waiter = CreateThread(
        nullptr, 0,
        [](void* raw) -> DWORD {
            HANDLE m = static_cast<Args*>(raw)->mutex;
            DWORD result = WaitForSingleObject(m, kBound);
            // WAIT_ABANDONED still makes this thread the owner, so it has to release the mutex or
            // the parent's later wait would not get it cleanly.
            ReleaseMutex(m);
            return result;
        },
        &args, 0, nullptr);
    TerminateProcess(holder.hProcess, 1);
    ASSERT_EQ(WaitForSingleObject(waiter, kBound), WAIT_OBJECT_0);
    DWORD result = 0;
    GetExitCodeThread(waiter, &result);
    EXPECT_EQ(result, WAIT_ABANDONED);
    // Abandonment is reported once: the waiter took the mutex and released it properly, so the
    // next wait is an ordinary success.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
    CloseHandle(waiter);
    CloseHandle(mutex);
}

TEST_F(Process, NamedMutexLeftHeldByAnEndedProcessIsAbandoned) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global_Debug");
    // With a hold time of 0 the child returns normally while still owning the mutex, so a regular
    // exit must abandon it just as a kill does.
    PROCESS_INFORMATION holder = Start(L" hold Global_Debug held.txt 0");
    EXPECT_EQ(EndCode(holder), 0u);
    EXPECT_EQ(WaitForSingleObject(mutex, kBound), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST_F(Process, HandlesOfAnEndedProcessNoLongerKeepItsObjects) {
    HANDLE anchor = CreateMutexW(nullptr, FALSE, L"Anchor");  // keeps this process on the table
    PROCESS_INFORMATION setter = Start(L" signal LeftSignalled");
    EXPECT_EQ(EndCode(setter), 0u);
    // The child set its event and ended without closing it: the name starts over.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, L"LeftSignalled");
    // ERROR_SUCCESS rather than ERROR_ALREADY_EXISTS means a new event was created, and the
    // timeout below shows that the child's signal did not carry over.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
    CloseHandle(anchor);
}

TEST_F(Process, NamedEventsWorkAcrossProcesses) {
    struct Case {
        BOOL manual;
        DWORD secondWait;
    } cases[] = {{FALSE, WAIT_TIMEOUT}, {TRUE, WAIT_OBJECT_0}};
    for (const Case& c : cases) {
        std::wstring name = c.manual ? L"ManualEvent" : L"AutoEvent";
        // The parent creates the event first and so fixes its kind; the child asks for an
        // auto-reset event but gets the existing one.
        HANDLE event = CreateEventW(nullptr, c.manual, FALSE, name.c_str());
        PROCESS_INFORMATION setter = Start(L" signal " + name);
        EXPECT_EQ(EndCode(setter), 0u);
        EXPECT_EQ(WaitForSingleObject(event, kBound), WAIT_OBJECT_0);
        // The first wait uses up the signal of an auto-reset event, so the second times out; a
        // manual-reset event stays set and satisfies both.
        EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
        CloseHandle(event);
    }
    // And the other way: the child's wait ends when the parent sets the event (before or
    // after the child began waiting); with nobody setting it the child's wait runs out.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, L"SYSCHECKEREVENT");
    PROCESS_INFORMATION waiter = Start(L" waitevent SYSCHECKEREVENT 10000 woke.txt");
    // Waits for a different name, so the SetEvent below must not wake it. After 50 ms it writes
    // the WAIT_TIMEOUT value to its marker and ends with 1.
    PROCESS_INFORMATION idle = Start(L" waitevent OtherEvent 50 idle.txt");
    SetEvent(event);
    EXPECT_EQ(EndCode(waiter), 0u);
    EXPECT_EQ(WaitForRunFile(device, "woke.txt").value_or(""), "0");
    EXPECT_EQ(EndCode(idle), 1u);
    EXPECT_EQ(WaitForRunFile(device, "idle.txt").value_or(""), std::to_string(WAIT_TIMEOUT));
    CloseHandle(event);
}

}  // namespace
