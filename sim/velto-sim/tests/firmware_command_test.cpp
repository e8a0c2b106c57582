// velto-sim firmware: a technician switches a running firmware off or restarts it and looks
// at its state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ToolRunner.h"
#include "platform/device.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace {

namespace fs = std::filesystem;
using namespace velto_sim_testing;

// The test process attaches to the same device folder that the tool is given, so it can start the
// firmware through the platform's own calls while velto-sim acts on it from a separate process.
class FirmwareCommand : public testing::Test {
protected:
    void SetUp() override {
        m_scratch = MakeScratchFolder("velto-sim-firmware");
        ASSERT_FALSE(m_scratch.empty());
        m_dir = m_scratch / "device";
        ASSERT_EQ(RunVeltoSim({"new", m_dir.string()}).exitCode, 0);
        std::string error;
        // The device must exist before it is attached, so this follows the "new" command.
        ASSERT_TRUE(platform::AttachDevice(m_dir, &error)) << error;
        ::setenv("VELTO_TIME_SCALE", "0.1", 1);
        ::setenv("VELTO_DISPLAY", "headless", 1);
    }
    void TearDown() override {
        ::unsetenv("VELTO_TIME_SCALE");
        // Detach comes before the folder is removed, so the attached device does not lose its
        // files underneath.
        platform::DetachDevice();
        RemoveScratchFolder(m_scratch);
    }

    // Starts the firmware as the shell does and waits until it has published its state.
    HANDLE Start() {
        // CreateProcessW may write to its command line, so this is an array and not a literal.
        wchar_t commandLine[] = L" 0,0,0";
        PROCESS_INFORMATION process{};
        EXPECT_TRUE(CreateProcessW(L"\\NAND Flash\\FirmwareHost.exe", commandLine, nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, nullptr, &process));
        CloseHandle(process.hThread);
        // If the state never appears the loop just ends, and the caller's own checks have to fail.
        // The returned handle is the caller's to pass to End, which closes it.
        for (int i = 0; i < 500; ++i) {
            if (RunVeltoSim({"firmware", m_dir.string(), "status"}).Has("Running = true")) break;
            ::usleep(10000);
        }
        return process.hProcess;
    }
    // Waits up to 30 s. A hung firmware is ended with 99, which neither expected code, 33 or 0,
    // can be confused with.
    DWORD End(HANDLE process) {
        DWORD code = 0xFFFF;
        if (WaitForSingleObject(process, 30000) != WAIT_OBJECT_0) {
            TerminateProcess(process, 99);
            ADD_FAILURE() << "the firmware did not end";
        }
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        return code;
    }

    fs::path m_scratch;
    fs::path m_dir;
};

TEST_F(FirmwareCommand, QuitAndRestartActOnTheRunningFirmwareOnly) {
    ToolResult idle = RunVeltoSim({"firmware", m_dir.string(), "quit"});
    EXPECT_EQ(idle.exitCode, 1);
    EXPECT_EQ(RunVeltoSim({"firmware", m_dir.string(), "status"}).exitCode, 1) << "nothing has run yet";

    HANDLE firmware = Start();
    ToolResult status = RunVeltoSim({"firmware", m_dir.string(), "status"});
    EXPECT_TRUE(status.Has("SystemChecker = running")) << status.out;
    EXPECT_TRUE(status.Has("QuitRequest = false")) << status.out;
    EXPECT_TRUE(RunVeltoSim({"firmware", m_dir.string(), "restart"}).Has("restart requested"));
    // The exit code tells the two requests apart: 33 after a restart, 0 after a quit.
    EXPECT_EQ(End(firmware), 33u);

    firmware = Start();
    EXPECT_EQ(RunVeltoSim({"firmware", m_dir.string(), "quit"}).exitCode, 0);
    EXPECT_EQ(End(firmware), 0u);
    // The last state stays readable after the firmware has ended, whereas before the first run the
    // same command failed.
    status = RunVeltoSim({"firmware", m_dir.string(), "status"});
    EXPECT_TRUE(status.Has("Running = false")) << status.out;
    EXPECT_TRUE(status.Has("UserInterface = ended")) << status.out;

    EXPECT_EQ(RunVeltoSim({"firmware", m_dir.string(), "switch"}).exitCode, 2);
}

}  // namespace
