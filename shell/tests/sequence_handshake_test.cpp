// The handshake between the boot screen and the sequence thread at its edges: a Pause that
// comes after the self-test ended but before the boot screen showed the results.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ShellTesting.h"
#include "platform/device.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/time.h"
#include "platform_testing/TempDevice.h"
#include "shell/Shell.h"

namespace {

namespace fs = std::filesystem;

TEST(SequenceHandshake, APauseAfterTheSelfTestStillStopsTheFirmwareStart) {
    platform_testing::TempDevice device;
    const char* build = std::getenv("VELTO_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "run under CTest";
    device.WriteFile(L"\\NAND Flash\\readme.txt", "");
    fs::create_symlink(fs::path(build) / "bin" / "TestFirmware", device.Host(L"\\NAND Flash\\TestFirmware.exe"));
    device.WriteFile(L"\\Windows\\startup.txt", "\\NAND Flash\\TestFirmware.exe\r\n");
    platform::SetTimeScale(0);
    shell_testing::ResetShellForTest();
    g_eAppMode = APPMODE_APPLICATION;

    // The self-test is done and the thread waits for the results to be shown; the user has
    // pressed Pause, and the boot screen, showing "Starting stopped by user", lets it go on.
    g_nSequenceState = 2;
    g_bStopRequested = true;
    g_bProceed = true;
    HANDLE thread = CreateThread(nullptr, 0, &SHELL_SequenceThread, nullptr, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    g_hSequenceThread = thread;
    ResumeThread(thread);
    for (int i = 0; i < 200 && !(g_nSequenceState == 5 && !g_bProceed); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(g_nSequenceState.load(), 5u);
    EXPECT_FALSE(g_bFirmwareStarted);
    EXPECT_FALSE(fs::exists(device.Run() / "firmware.log")) << "the firmware started although the boot was paused";

    // Continue: the boot screen writes the firmware start and wakes the thread.
    g_nSequenceState = 4;
    ResumeThread(thread);
    EXPECT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0) << "the sequence did not run to its end";
    EXPECT_TRUE(fs::exists(device.Run() / "firmware.log"));
    EXPECT_TRUE(g_bPowerOffRequested);
    shell_testing::ResetShellForTest();
    platform::SetTimeScale(1);
}

}  // namespace
