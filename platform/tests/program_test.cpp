/*
 * Starts the test child as a separate host process and checks what it shows to the outside: its
 * exit code, its standard error and a file it leaves in the run directory. A spawn helper builds
 * the child's environment and argument list, sends standard error to a file, waits for the end and
 * returns both results in one record. The tests differ in the device they name and the arguments
 * they pass, then compare that record with what they expect.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel_test_support.h"

extern char** environ;

namespace {

// exitCode stays -1 when the child could not be started, a value that neither a normal exit (0 to
// 255) nor a signal (1000 and up) can give.
struct HostRun {
    int exitCode = -1;
    std::string standardError;
};

// Runs the test child directly on the host (as the device's boot would), with VELTO_DEVICE
// set to `device` or removed when null, and collects its exit code and standard error.
HostRun RunChildOnHost(const char* device, const std::vector<std::string>& arguments,
                       const std::filesystem::path& errorFile) {
    // Both variables are left out of the copy, so a value inherited from the test runner cannot
    // reach the child. The lengths 13 and 17 include the equals sign, so a longer name with the
    // same beginning is kept.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "VELTO_DEVICE=", 13) != 0 && std::strncmp(*entry, "VELTO_CE_PROGRAM=", 17) != 0) {
            environment.emplace_back(*entry);
        }
    }
    if (device != nullptr) {
        environment.push_back(std::string("VELTO_DEVICE=") + device);
    }
    // These pointers refer into the strings of environment, which must not grow or change until
    // the spawn is done.
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string program = kernel_test::ChildBinary().string();
    std::vector<std::string> argumentCopies = arguments;
    std::vector<char*> argv{program.data()};
    for (std::string& argument : argumentCopies) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC drops the text of an earlier run, so a test can use the same error file for several
    // runs.
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    HostRun run;
    int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(error, 0);
    // posix_spawn returns its error instead of setting errno. Without a child pid is not usable,
    // so the wait below must not be reached.
    if (error != 0) {
        return run;
    }
    // The child does nothing that blocks; ctest's time limit bounds this wait.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by signal 11 gives 1011, which no exit code can equal.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    run.standardError = platform_testing::ReadHostFile(errorFile);
    return run;
}

TEST(Program, WithoutAUsableDeviceEndsWithOneLineAndCode1) {
    platform_testing::TempDevice scratch;  // only a place for files
    std::filesystem::path notADevice = scratch.Root() / "plain";
    std::filesystem::create_directories(notADevice);
    std::string missing = (scratch.Root() / "missing").string();
    struct Case {
        const char* device;
        std::string mentions;
    } cases[] = {
        {nullptr, "VELTO_DEVICE"},
        {"", "VELTO_DEVICE"},
        {missing.c_str(), missing},
        {notADevice.c_str(), notADevice.string()},
    };
    for (const Case& c : cases) {
        HostRun run = RunChildOnHost(c.device, {" exit 0"}, scratch.Run() / "stderr.txt");
        EXPECT_EQ(run.exitCode, 1) << c.mentions;
        // This has to come before the newline check: for an empty text find gives npos and size()
        // - 1 wraps round to the same value, so that check would pass.
        ASSERT_FALSE(run.standardError.empty()) << c.mentions;
        // The first newline must also be the last character, which means exactly one complete
        // line.
        EXPECT_EQ(run.standardError.find('\n'), run.standardError.size() - 1) << run.standardError;
        EXPECT_NE(run.standardError.find(c.mentions), std::string::npos) << run.standardError;
    }
}

TEST(Program, ArgumentsTypedByHandAreJoinedIntoTheCommandLine) {
    platform_testing::TempDevice device;
    HostRun run = RunChildOnHost(device.Root().c_str(), {"echo", "hand.txt", "a"}, device.Run() / "stderr.txt");
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    std::string seen = platform_testing::ReadHostFile(device.Run() / "hand.txt");
    // Started outside CreateProcessW: no CE path is known.
    EXPECT_EQ(seen, "echo hand.txt a\n\ninstance");
}

TEST(Program, WinMainResultIsTheExitCodeEvenWithThreadsStillRunning) {
    platform_testing::TempDevice device;
    EXPECT_EQ(RunChildOnHost(device.Root().c_str(), {" exit 33"}, device.Run() / "stderr.txt").exitCode, 33);
    // The error text is compared as well, so a child that returns the right code but complains
    // while it ends still fails.
    HostRun run = RunChildOnHost(device.Root().c_str(), {" threads"}, device.Run() / "stderr.txt");
    EXPECT_EQ(run.exitCode, 5) << run.standardError;
    EXPECT_EQ(run.standardError, "");
}

}  // namespace
