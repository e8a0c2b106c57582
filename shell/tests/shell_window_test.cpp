// The run sequence with the window: the sequence thread and the main window's side of the
// handshake (proceed, pause, continue, restart), headless.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "DemoDevice.h"
#include "platform/display.h"
#include "platform/sync.h"
#include "platform/time.h"
#include "shell/MainWindow.h"
#include "shell/Shell.h"

namespace shell_tests {
namespace {

// Waits (bounded) until `condition` holds. The boot captures standard output while it runs,
// and with it the test's own failure messages, so a wait that gives up says on standard
// error where the two threads stood.
bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 3000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::fprintf(stderr, "wait gave up: screen state %u, sequence state %u, progress %u, window %s\n",
                 static_cast<unsigned>(g_nScreenState), static_cast<unsigned>(g_nSequenceState.load()),
                 static_cast<unsigned>(g_nProgress.load()), g_hMainWnd.load() != nullptr ? "open" : "none");
    return false;
}

class WindowBoot : public testing::Test {
protected:
    void SetUp() override { m_device.SetParameter("g_bVELTOSHELL_GUI_ON=true"); }
    void TearDown() override {
        if (m_boot.valid()) m_boot.wait();
        platform::ShutdownDisplay();
    }
    // Boots on its own thread, which becomes the window's thread.
    void StartBoot(double timeScale) {
        platform::SetTimeScale(timeScale);
        m_boot = std::async(std::launch::async, [this] { return m_device.Boot(); });
        ASSERT_TRUE(WaitFor([] { return g_hMainWnd.load() != nullptr; })) << "no main window";
    }
    int BootEnd() {
        EXPECT_EQ(m_boot.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the boot did not end";
        return m_boot.get();
    }

    DemoDevice m_device{true};
    std::future<int> m_boot;
};

TEST_F(WindowBoot, ProceedsToTheFirmwareWithTheWindowHandleAndSwitchesOff) {
    StartBoot(0.01);
    const DWORD window = HandleToUlong(g_hMainWnd.load());
    EXPECT_EQ(CeGetThreadPriority(g_hSequenceThread), 252);
    wchar_t title[32] = {};
    GetWindowTextW(g_hMainWnd.load(), title, 32);
    EXPECT_STREQ(title, L"Velto Shell");
    EXPECT_EQ(BootEnd(), 0);

    EXPECT_EQ(m_device.FirmwareStarts(), 1);
    const std::string expected = "command line \" " + std::to_string(window) + ",0,0\"";
    EXPECT_NE(m_device.FirmwareLog().find(expected), std::string::npos) << m_device.FirmwareLog() << m_device.Trace();
    EXPECT_EQ(m_device.PowerOffs(), 1);
    EXPECT_EQ(g_hMainWnd.load(), nullptr);
    // The window shows the self-test: nothing goes to the console.
    EXPECT_EQ(m_device.Console().find("Self Test Info"), std::string::npos);
    ASSERT_EQ(WaitForSingleObject(g_hSequenceThread, 10000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeThread(g_hSequenceThread, &exitCode));
    EXPECT_EQ(exitCode, SHELL_SEQUENCE_THREAD_EXIT);
}

TEST_F(WindowBoot, FailureWithStopWaitsForContinue) {
    m_device.SetParameter("g_bSTOP_AT_SELFTEST_ERROR=true");
    m_device.SetBoard("RfBoard", "LockBand2", "07");
    StartBoot(0.01);
    ASSERT_TRUE(WaitFor([] { return g_nScreenState == 5 && g_nSequenceState == 5; }));
    // The thread suspended itself without a start; it stays so.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_device.FirmwareStarts(), 0);
    EXPECT_FALSE(g_bFirmwareStarted);

    ASSERT_TRUE(SHELL_PressBootScreenKey(BOOT_KEY_PAUSE_CONTINUE));
    EXPECT_EQ(BootEnd(), 0);
    EXPECT_EQ(m_device.FirmwareStarts(), 1);
    EXPECT_NE(m_device.FirmwareLog().find(",408,0\""), std::string::npos) << m_device.FirmwareLog();
    EXPECT_EQ(m_device.PowerOffs(), 1);
}

TEST_F(WindowBoot, PauseLetsTheTestsFinishAndRestartRunsTheBootAgain) {
    // Real time: the self-test takes long enough for the pause to come during it.
    StartBoot(1.0);
    // The soft keys work once the boot screen shows them (its first tick).
    ASSERT_TRUE(WaitFor([] { return g_nScreenState >= 1; }));
    ASSERT_TRUE(SHELL_PressBootScreenKey(BOOT_KEY_PAUSE_CONTINUE));
    ASSERT_TRUE(WaitFor([] { return g_nScreenState == 5 && g_nSequenceState == 5; }));
    EXPECT_TRUE(g_bStopRequested);
    EXPECT_EQ(g_nProgress, 140u) << "the tests ran to their end";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(m_device.FirmwareStarts(), 0);

    ASSERT_TRUE(SHELL_PressBootScreenKey(BOOT_KEY_RESTART));
    EXPECT_EQ(BootEnd(), 0);
    EXPECT_EQ(m_device.FirmwareStarts(), 1);
    EXPECT_EQ(m_device.PowerOffs(), 1);
}

TEST_F(WindowBoot, PowerOffKeyClosesTheWindowAndSwitchesOff) {
    m_device.SetParameter("g_bSTOP_AT_SELFTEST_ERROR=true");
    m_device.SetBoard("FPG1", "DownloadStatus", "2");
    StartBoot(0.01);
    ASSERT_TRUE(WaitFor([] { return g_nScreenState == 5; }));
    ASSERT_TRUE(SHELL_PressBootScreenKey(BOOT_KEY_POWER_OFF)) << "last error " << GetLastError();
    EXPECT_EQ(BootEnd(), 0);
    EXPECT_EQ(m_device.FirmwareStarts(), 0);
    EXPECT_EQ(m_device.PowerOffs(), 1);
    // The sequence thread stays suspended (the device goes off); here it is let end.
    g_nSequenceState = 7;
    ResumeThread(g_hSequenceThread);
}

}  // namespace
}  // namespace shell_tests
