#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "LogTestSupport.h"
#include "platform/file.h"
#include "platform/sync.h"

extern char** environ;

namespace {

std::filesystem::path BinDir() {
    if (const char* build = std::getenv("VELTO_BUILD_DIR")) {
        return std::filesystem::path(build) / "bin";
    }
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// Waits at most `seconds` for the child; kills it when it is still running. Returns its exit
// status, or -1 when it had to be killed or died from a signal.
int WaitBounded(pid_t child, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

TEST(SharedLog, TwoProcessesWithFourThreadsEachKeepEveryRecordWhole) {
    constexpr int kProcesses = 2;
    constexpr int kThreads = 4;
    constexpr int kRecords = 300;
    diagnostics_test::LogDevice device;  // children find it through VELTO_DEVICE

    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, diagnostics_test::kGoEvent);
    std::vector<HANDLE> ready;
    std::vector<pid_t> children;
    const std::string writer = (BinDir() / "diagnostics_log_writer").string();
    for (int p = 0; p < kProcesses; ++p) {
        ready.push_back(CreateEventW(nullptr, FALSE, FALSE, diagnostics_test::ReadyEventName(p).c_str()));
        std::vector<std::string> args = {writer, std::to_string(p), std::to_string(kThreads),
                                         std::to_string(kRecords)};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, writer.c_str(), nullptr, nullptr, argv.data(), environ), 0) << writer;
        children.push_back(pid);
    }
    for (HANDLE event : ready) {
        EXPECT_EQ(WaitForSingleObject(event, 20000), WAIT_OBJECT_0);
    }
    SetEvent(go);
    for (pid_t child : children) {
        EXPECT_EQ(WaitBounded(child, 120), 0);
    }
    EXPECT_EQ(diagnostics_test::VerifyRecords(device.ReadFile(diagnostics_test::kSharedLog), kProcesses, kThreads,
                                              kRecords),
              "");
    CloseHandle(go);
    for (HANDLE event : ready) CloseHandle(event);
}

}  // namespace
