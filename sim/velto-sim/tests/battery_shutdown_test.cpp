// A whole boot as a technician runs it: a fresh demo device boots, the shell starts the real
// FirmwareHost, the battery sinks while the firmware runs, the firmware's system checker
// shuts it down after its grace period, and the shell cleans up and switches the device off.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ToolRunner.h"

namespace {

namespace fs = std::filesystem;
using namespace velto_sim_testing;

// "pending deletions N" of `velto-sim store DIR STORE info`, or -1.
long PendingDeletions(const std::string& info) {
    const std::string key = "pending deletions ";
    const std::size_t at = info.find(key);
    return at == std::string::npos ? -1 : std::stol(info.substr(at + key.size()));
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Index of the first line at or after `from` that contains `part`, or -1.
long Find(const std::vector<std::string>& lines, const std::string& part, long from = 0) {
    for (long i = from < 0 ? 0 : from; i < static_cast<long>(lines.size()); ++i) {
        if (lines[static_cast<std::size_t>(i)].find(part) != std::string::npos) return i;
    }
    return -1;
}

TEST(BatteryShutdown, CriticalBatteryEndsTheFirmwareAndTheShellCleansUpAndSwitchesOff) {
    const fs::path scratch = MakeScratchFolder("velto-battery-shutdown");
    ASSERT_FALSE(scratch.empty());
    const fs::path dir = scratch / "device";
    const std::string device = dir.string();
    ASSERT_EQ(RunVeltoSim({"new", device}).exitCode, 0);
    // This battery is critical below 7.5 V. At 7.4 V it still holds about 20 %, above the
    // 10 % the shell needs for the clean-up.
    WriteFile(dir / "fs" / "NAND Flash" / "Device" / "BatteryLimits.ini", "[Thresholds]\r\nVoltageA=7.5\r\n");
    const char* stores[] = {"datalogger", "screenshots", "demodwave"};
    for (const char* store : stores) {
        EXPECT_GT(PendingDeletions(RunVeltoSim({"store", device, store, "info"}).out), 0)
            << store << ": a fresh device has marked sets";
    }

    // The grace period's 31 s take 0.31 s.
    ToolOptions options;
    options.environment = {"VELTO_TIME_SCALE=0.01", "VELTO_BOARD_TRACE=1", "VELTO_DISPLAY=headless"};
    ToolResult boot;
    std::thread booting([&] { boot = RunVeltoSim({"boot", device, "--timeout", "60"}, options); });
    bool running = false;
    for (int i = 0; i < 3000 && !running; ++i) {
        running = RunVeltoSim({"firmware", device, "status"}).Has("Running = true");
        if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(running) << "the firmware never ran";
    const std::string commandsBefore = ReadFile(dir / "run" / "firmware-commands.log");
    EXPECT_EQ(RunVeltoSim({"set", device, "Power.BatteryVolts=7.4"}).exitCode, 0);
    booting.join();

    EXPECT_EQ(boot.exitCode, 0) << boot.out << boot.err;
    EXPECT_TRUE(boot.Has("  switched off: yes")) << boot.out;
    EXPECT_EQ(commandsBefore.find("RTDBSend_QuitCmd"), std::string::npos) << "the firmware quit before the battery sank";

    // The checker shut the firmware down: the quit, then the modules' release; the user
    // neither switched off nor restarted.
    const ToolResult status = RunVeltoSim({"firmware", device, "status"});
    EXPECT_TRUE(status.Has("Running = false")) << status.out;
    EXPECT_TRUE(status.Has("Critical = true")) << status.out;
    EXPECT_TRUE(status.Has("ShutdownPending = true")) << status.out;
    const std::vector<std::string> commands = LinesOf(ReadFile(dir / "run" / "firmware-commands.log"));
    const long quit = Find(commands, " RTDBSend_QuitCmd");
    ASSERT_GE(quit, 0) << ReadFile(dir / "run" / "firmware-commands.log");
    EXPECT_GT(Find(commands, " RCS_Deinit", quit), quit);
    EXPECT_GT(Find(commands, " MRT_Release", quit), quit);
    EXPECT_GT(Find(commands, " DC_Release", quit), quit);
    EXPECT_EQ(Find(commands, " GUI_SwitchOff"), -1);
    EXPECT_EQ(Find(commands, " GUI_Restart"), -1);
    EXPECT_EQ(Find(commands, " RTDBSend_QuitCmd", quit + 1), -1) << "one quit";

    // One power-off; on the board both LEDs, red first, then the supply's latch.
    EXPECT_EQ(Lines(ReadFile(dir / "run" / "power.log")), 1);
    const std::vector<std::string> trace = LinesOf(ReadFile(dir / "run" / "board.log"));
    const long latch = Find(trace, "(LC_ENA) = 1");
    ASSERT_GE(latch, 0);
    // The last write of each LED before the latch: its line, or -2 when it switched it off.
    auto lastWrite = [&](const std::string& pin) {
        for (long i = latch - 1; i >= 0; --i) {
            const std::string& line = trace[static_cast<std::size_t>(i)];
            if (line.find("(" + pin + ") =") != std::string::npos) {
                return line.find("(" + pin + ") = 1") != std::string::npos ? i : -2L;
            }
        }
        return -1L;
    };
    const long red = lastWrite("LED_SR");
    const long green = lastWrite("LED_SG");
    EXPECT_GE(red, 0) << "red lit last before the power-off";
    EXPECT_GT(green, red) << "green lit after red";
    EXPECT_NE(ReadFile(dir / "run" / "keys.log").find("DF up silent"), std::string::npos) << "VK_OFF pressed";

    // The shell deleted what was marked, and the stores are still trusted.
    for (const char* store : stores) {
        const ToolResult info = RunVeltoSim({"store", device, store, "info"});
        EXPECT_EQ(PendingDeletions(info.out), 0) << info.out;
        EXPECT_TRUE(info.Has("VerifyToc: 0 (trusted)")) << info.out;
    }
    RemoveScratchFolder(scratch);
}

}  // namespace
