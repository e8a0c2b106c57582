// The shell's entry in each run mode: desktop, logs, firmware, power-off and exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <string>
#include <thread>

#include "DemoDevice.h"
#include "DiagState.h"
#include "config/GlobalParams.h"
#include "platform/device.h"
#include "platform/time.h"
#include "platform_testing/TempDevice.h"
#include "shell/Shell.h"

namespace shell_tests {
namespace {

// One boot: the two registry modes and the presence of the desktop program go in, and the
// remaining fields say what the boot must leave behind.
struct EntryCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    const wchar_t* appMode;  // empty: no known mode
    const wchar_t* usbMode;
    bool explorerInstalled;
    bool explorerStarted;
    int exitCode;
    bool logsCreated;
    int firmwareStarts;
    bool switchedOff;
    const char* consoleEnd;  // the console's last text
};
// googletest finds this by the argument's type and prints the case name in its messages instead of
// the raw bytes of the struct.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class ShellEntry : public testing::TestWithParam<EntryCase> {};

TEST_P(ShellEntry, RunModes) {
    const EntryCase& c = GetParam();
    DemoDevice device;
    device.SetRegistryText(L"_WINCE_Platform", L"APPMode", c.appMode);
    device.SetRegistryText(L"_WINCE_Platform", L"USBMode", c.usbMode);
    // The demo device comes with an explorer.exe, so a case without one has to remove it before
    // the boot.
    if (!c.explorerInstalled) std::filesystem::remove(device.Temp().Host(L"\\Windows\\explorer.exe"));

    EXPECT_EQ(device.Boot(), c.exitCode);

    const std::filesystem::path explorerLog = device.Temp().Run() / "explorer.log";
    if (c.explorerStarted) {
        // The desktop runs on its own; the shell does not wait for it.
        // The file can exist before its line is in it.
        for (int i = 0; i < 2000 &&
                        platform_testing::ReadHostFile(explorerLog).find("explorer.exe started") == std::string::npos;
             ++i) {
            // Up to 2000 rounds of 10 ms, so about 20 seconds; if the line has not appeared by
            // then, the check after the loop fails.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NE(platform_testing::ReadHostFile(explorerLog).find("explorer.exe started"), std::string::npos);
    } else {
        EXPECT_FALSE(std::filesystem::exists(explorerLog));
    }
    EXPECT_EQ(std::filesystem::exists(device.Temp().Host(L"\\NAND Flash\\LogFiles\\Trace.log")), c.logsCreated);
    EXPECT_EQ(device.FirmwareStarts(), c.firmwareStarts);
    EXPECT_EQ(device.PowerOffs(), c.switchedOff ? 1 : 0);
    const std::string& console = device.Console();
    const std::string end = c.consoleEnd;
    // The size is compared first because a console shorter than the expected end would make the
    // subtraction wrap round and compare throw.
    EXPECT_TRUE(console.size() >= end.size() && console.compare(console.size() - end.size(), end.size(), end) == 0)
        << console;
}

// Shell mode ends with exit code 2 and leaves no logs, no firmware start and no power-off. Debug
// mode writes logs and starts the desktop but neither starts the firmware nor switches off. The
// remaining rows start the firmware once and then switch off. The USB mode alone does not decide
// about the desktop: with Velto it starts in Shell and Debug mode but not in Application mode.
INSTANTIATE_TEST_SUITE_P(
    Modes, ShellEntry,
    testing::Values(
        EntryCase{"ApplicationVelto", L"Application", L"Velto", true, false, 0, true, 1, true,
                  "\n\r\n\r  Starting Firmware  ok"},
        EntryCase{"ApplicationActiveSync", L"Application", L"ActiveSync", true, true, 0, true, 1, true,
                  "\n\r\n\r  Starting Firmware  ok"},
        EntryCase{"ShellActiveSync", L"Shell", L"ActiveSync", true, true, 2, false, 0, false, ""},
        EntryCase{"ShellVelto", L"Shell", L"Velto", true, true, 2, false, 0, false, ""},
        EntryCase{"ShellNoUsbMode", L"Shell", L"", true, false, 2, false, 0, false, ""},
        EntryCase{"DebugVelto", L"Debug", L"Velto", true, true, 0, true, 0, false,
                  "\n\r\n\r  Starting Firmware  \n\r\n\r  Firmware not started (Debug Mode)"},
        EntryCase{"NoModes", L"", L"", true, false, 0, true, 1, true, "\n\r\n\r  Starting Firmware  ok"},
        EntryCase{"ExplorerMissingIsIgnored", L"Shell", L"ActiveSync", false, false, 2, false, 0, false, ""},
        EntryCase{"ServiceWithoutExplorer", L"Service", L"ActiveSync", false, false, 0, true, 1, true,
                  "\n\r\n\r  Starting Firmware  ok"}),
    [](const testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

TEST(ShellEntryParameters, LogsGoWhereTheParametersSay) {
    DemoDevice device;
    device.SetParameter("g_wstrDL_LogFiles_DIRNAME=Logs2");
    EXPECT_EQ(device.Boot(), 0);
    EXPECT_NE(device.Temp().ReadFile(L"\\NAND Flash\\Logs2\\Trace.log").find("VeltoShell started"), std::string::npos);
    // The default folder must not appear either, which catches a log that is opened before the
    // parameters are read or that ignores them.
    EXPECT_FALSE(std::filesystem::exists(device.Temp().Host(L"\\NAND Flash\\LogFiles")));
}

TEST(ShellProcess, StartClearsTheProcessInformationAndReportsFailure) {
    platform_testing::TempDevice device;
    // A stale process id is planted so that the test can tell a cleared structure from an
    // untouched one. It must be cleared even though the start fails.
    g_piFirmware.dwProcessId = 1234;
    EXPECT_FALSE(SHELL_StartProcess(L"\\Windows\\nothing.exe", nullptr));
    EXPECT_EQ(g_piFirmware.dwProcessId, 0u);
    EXPECT_EQ(g_piFirmware.hProcess, nullptr);
}

}  // namespace
}  // namespace shell_tests
