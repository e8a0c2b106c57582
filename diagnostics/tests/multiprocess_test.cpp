#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "LogTestSupport.h"
#include "diagnostics/Log.h"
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

pid_t Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0) << argv[0];
    return pid;
}

// Starts `processes` writer processes, lets them go at once, runs `meanwhile` with their
// process ids and waits for them; returns the shared log's text. Process `killed` is
// expected not to end by itself.
template <class Meanwhile>
std::string RunWriters(const diagnostics_test::LogDevice& device, int processes, int threads, int records,
                       std::vector<std::string> options, Meanwhile meanwhile, int killed = -1) {
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, diagnostics_test::kGoEvent);
    std::vector<HANDLE> ready;
    std::vector<pid_t> children;
    const std::string writer = (BinDir() / "diagnostics_log_writer").string();
    for (int p = 0; p < processes; ++p) {
        ready.push_back(CreateEventW(nullptr, FALSE, FALSE, diagnostics_test::ReadyEventName(p).c_str()));
        std::vector<std::string> args = {writer, std::to_string(p), std::to_string(threads), std::to_string(records)};
        args.insert(args.end(), options.begin(), options.end());
        children.push_back(Spawn(args));
    }
    for (HANDLE event : ready) {
        EXPECT_EQ(WaitForSingleObject(event, 30000), WAIT_OBJECT_0);
    }
    SetEvent(go);
    meanwhile(children);
    for (int p = 0; p < processes; ++p) {
        const int status = children[p] > 0 ? WaitBounded(children[p], 120) : -1;
        if (p != killed) {
            EXPECT_EQ(status, 0) << "writer " << p;
        }
    }
    CloseHandle(go);
    for (HANDLE event : ready) CloseHandle(event);
    return device.ReadFile(diagnostics_test::kSharedLog);
}

TEST(SharedLog, TwoProcessesWithFourThreadsEachKeepEveryRecordWhole) {
    diagnostics_test::LogDevice device;  // children find it through VELTO_DEVICE
    EXPECT_EQ(diagnostics_test::VerifyRecords(RunWriters(device, 2, 4, 300, {}, [](auto&) {}), 2, 4, 300), "");
}

// Programs of one device starting together create their logs while the others already
// write: no creation may lose its file to another writer's open.
TEST(SharedLog, FortyProcessesCreatingTheirLogsTogetherKeepEveryRecord) {
    diagnostics_test::LogDevice device;
    EXPECT_EQ(diagnostics_test::VerifyRecords(RunWriters(device, 40, 1, 10, {"late", "bounded"}, [](auto&) {}), 40, 1, 10), "");
    EXPECT_EQ(device.Debug().find(" n0"), std::string::npos) << "records went to the debugger output";
}

// A process killed while it holds the log's mutex and the open file hands the mutex on before
// the kernel has closed its file: the next writer must wait for that, not lose its record.
TEST(SharedLog, WriterKilledHoldingMutexAndFileCostsTheOthersNothing) {
    diagnostics_test::LogDevice device;
    const pid_t holder = Spawn({(BinDir() / "diagnostics_log_writer").string(), "hold"});
    HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, diagnostics_test::kHoldingEvent);
    ASSERT_EQ(WaitForSingleObject(holding, 20000), WAIT_OBJECT_0);
    // The writers create their logs while the holder has the mutex, then write at once.
    const std::string text = RunWriters(device, 4, 1, 1500, {"late"}, [holder](auto&) {
        usleep(100000);  // the writers queue on the mutex
        kill(holder, SIGKILL);
    });
    EXPECT_EQ(WaitBounded(holder, 10), -1);
    EXPECT_EQ(diagnostics_test::VerifyRecords(text, 4, 1, 1500), "");
    CloseHandle(holding);
}

// One of eight writers killed at a random moment (holding the mutex, waiting for it, woken
// for it, or in between): the others keep every record, and none waits out the time limit.
TEST(SharedLog, WriterKilledAtRandomCostsTheOthersNothing) {
    std::srand(static_cast<unsigned>(getpid()));
    for (int round = 0; round < 6; ++round) {
        diagnostics_test::LogDevice device;
        const int victim = std::rand() % 8;
        const useconds_t delay = static_cast<useconds_t>(std::rand() % 30000);
        const auto start = std::chrono::steady_clock::now();
        const std::string text = RunWriters(
            device, 8, 1, 400, {},
            [&](std::vector<pid_t>& children) {
                usleep(delay);
                kill(children[victim], SIGKILL);
            },
            victim);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(diagnostics_test::VerifyRecords(text, 8, 1, 400, victim), "")
            << "round " << round << ", writer " << victim << " killed after " << delay << " us";
        // A lost wake-up shows as every writer sitting out the log's 3000 ms.
        EXPECT_LT(took, std::chrono::milliseconds(CLog::kMutexTimeoutMs)) << "round " << round;
    }
}

}  // namespace
