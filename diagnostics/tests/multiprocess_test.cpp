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

// Starts `processes` writer processes, lets them go at once and waits for them; returns the
// shared log's text.
std::string RunWriters(const diagnostics_test::LogDevice& device, int processes, int threads, int records,
                       bool late) {
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, diagnostics_test::kGoEvent);
    std::vector<HANDLE> ready;
    std::vector<pid_t> children;
    const std::string writer = (BinDir() / "diagnostics_log_writer").string();
    for (int p = 0; p < processes; ++p) {
        ready.push_back(CreateEventW(nullptr, FALSE, FALSE, diagnostics_test::ReadyEventName(p).c_str()));
        std::vector<std::string> args = {writer, std::to_string(p), std::to_string(threads), std::to_string(records)};
        if (late) args.push_back("late");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, writer.c_str(), nullptr, nullptr, argv.data(), environ), 0) << writer;
        if (pid > 0) children.push_back(pid);
    }
    for (HANDLE event : ready) {
        EXPECT_EQ(WaitForSingleObject(event, 30000), WAIT_OBJECT_0);
    }
    SetEvent(go);
    for (pid_t child : children) {
        EXPECT_EQ(WaitBounded(child, 120), 0);
    }
    CloseHandle(go);
    for (HANDLE event : ready) CloseHandle(event);
    return device.ReadFile(diagnostics_test::kSharedLog);
}

TEST(SharedLog, TwoProcessesWithFourThreadsEachKeepEveryRecordWhole) {
    diagnostics_test::LogDevice device;  // children find it through VELTO_DEVICE
    EXPECT_EQ(diagnostics_test::VerifyRecords(RunWriters(device, 2, 4, 300, false), 2, 4, 300), "");
}

// Programs of one device starting together create their logs while the others already
// write: no creation may lose its file to another writer's open.
TEST(SharedLog, FortyProcessesCreatingTheirLogsTogetherKeepEveryRecord) {
    diagnostics_test::LogDevice device;
    EXPECT_EQ(diagnostics_test::VerifyRecords(RunWriters(device, 40, 1, 10, true), 40, 1, 10), "");
    EXPECT_EQ(device.Debug().find(" n0"), std::string::npos) << "records went to the debugger output";
}

}  // namespace
