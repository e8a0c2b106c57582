// velto-sim matrix: a technician's check of a device after a configuration change, run on
// the demo device and on one that is broken, and its commands for an outside scheduler.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "platform/imaging.h"

namespace {

namespace fs = std::filesystem;
using namespace velto_sim_testing;

class MatrixCommand : public testing::Test {
protected:
    void SetUp() override {
        m_scratch = MakeScratchFolder("velto-sim-matrix");
        ASSERT_FALSE(m_scratch.empty());
        m_dir = m_scratch / "device";
        ASSERT_EQ(RunVeltoSim({"new", m_dir.string()}).exitCode, 0);
    }
    void TearDown() override { RemoveScratchFolder(m_scratch); }

    static ToolResult Matrix(std::vector<std::string> args) {
        args.insert(args.begin(), "matrix");
        ToolOptions options;
        options.seconds = 240;
        return RunVeltoSim(args, options);
    }
    // The table row of a scenario, or "".
    static std::string RowOf(const ToolResult& result, const std::string& name) {
        std::istringstream in(result.out);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(name + " ", 0) == 0) return line;
        }
        return "";
    }

    fs::path m_scratch;
    fs::path m_dir;
};

TEST_F(MatrixCommand, DemoDevicePassesAndEachScenarioLeavesItsCopyAndTheSheet) {
    const std::string board = ReadFile(m_dir / "board.ini");
    const std::string registry = ReadFile(m_dir / "registry.reg");
    const fs::path work = m_scratch / "work";
    ToolResult result =
        Matrix({m_dir.string(), "--jobs", "3", "--only", "healthy", "fpga-download", "debug-mode", "--work", work.string()});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;

    // One row per scenario: self-test entries, firmware, restarts, clean-up, switched off.
    const std::vector<std::vector<std::string>> rows = {
        {"healthy", "6 passed", "started", "0", "yes", "yes", "PASS"},
        {"fpga-download", "Hardware Check 419 FPGA Download", "started", "0", "yes", "yes", "PASS"},
        // Behind the window run mode Debug starts nothing and stores no record.
        {"debug-mode", "no record", "not started", "0", "no", "no", "PASS"},
    };
    for (const auto& expected : rows) {
        SCOPED_TRACE(expected[0]);
        const std::string row = RowOf(result, expected[0]);
        std::size_t at = 0;
        for (const std::string& field : expected) {
            at = row.find(field, at);
            ASSERT_NE(at, std::string::npos) << "'" << field << "' in: " << row;
            at += field.size();
        }
    }
    EXPECT_NE(result.out.find("3 of 3 scenarios as expected"), std::string::npos) << result.out;

    // The device itself is untouched; each copy holds what its boot left.
    EXPECT_EQ(ReadFile(m_dir / "board.ini"), board);
    EXPECT_EQ(ReadFile(m_dir / "registry.reg"), registry);
    EXPECT_NE(ReadFile(work / "fpga-download" / "device" / "board.ini").find("DownloadStatus = 2"), std::string::npos);
    EXPECT_NE(ReadFile(work / "healthy" / "result.ini").find("verdict=PASS\n"), std::string::npos);

    // The firmware drew its page on the display; the Debug boot leaves its boot screen.
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(platform::ReadPngFile(work / "healthy" / "screen.png", &pixels, &w, &h));
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 480);
    ASSERT_TRUE(platform::ReadPngFile(work / "debug-mode" / "screen.png", &pixels, &w, &h));
    EXPECT_EQ(w, 800);
    ASSERT_TRUE(platform::ReadPngFile(work / "contact-sheet.png", &pixels, &w, &h));
    EXPECT_GT(w, 3 * 266);
    EXPECT_GT(h, 160);
}

TEST_F(MatrixCommand, ABrokenDeviceFailsTheScenariosThatExpectItHealthy) {
    ASSERT_EQ(RunVeltoSim({"set", m_dir.string(), "RfBoard.LockBand2=07"}).exitCode, 0);
    const fs::path sheet = m_scratch / "sheet.png";
    ToolResult result = Matrix({m_dir.string(), "--only", "healthy", "pll-band-b", "--sheet", sheet.string()});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(RowOf(result, "healthy").find("FAIL: failed tests [Hardware Check 407 RF Function;], expected []"),
              std::string::npos)
        << result.out;
    EXPECT_NE(RowOf(result, "pll-band-b").find("PASS"), std::string::npos) << result.out;
    // Without --work the results go beside the device.
    EXPECT_TRUE(fs::exists(m_scratch / "device.matrix" / "healthy" / "result.ini"));
    EXPECT_TRUE(fs::exists(sheet));
}

TEST_F(MatrixCommand, WithTheFirmwaresSignallingTheLedsShowEachBlinkCodeAndAFirmwareThatDoesNotFails) {
    std::ofstream(m_dir / "fs" / "NAND Flash" / "VMX_Common.ini", std::ios::app) << "\ng_bNEW_LED_STATUS=true\n";
    const fs::path work = m_scratch / "work";
    ToolResult result =
        Matrix({m_dir.string(), "--jobs", "3", "--only", "healthy", "pll-band-b", "firmware-restarts", "--work",
                work.string()});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // Hardware Check blinks 2, three times: six pulses of both LEDs, each line a write.
    const std::string trace = ReadFile(work / "pll-band-b" / "device" / "run" / "leds.log");
    std::size_t pulses = 0;
    for (std::size_t at = trace.find("FirmwareHost.exe LED_SR=1 -> LED_SR=1 LED_SG=1"); at != std::string::npos;
         at = trace.find("FirmwareHost.exe LED_SR=1 -> LED_SR=1 LED_SG=1", at + 1)) {
        ++pulses;
    }
    EXPECT_EQ(pulses, 6u + 1u) << trace;  // and the firmware's final both-on

    // A firmware that does not signal the failed test: the row names the first LED state that parts.
    WriteFile(m_dir / "fs" / "Windows" / "startup.txt", "\\NAND Flash\\TestFirmware.exe\r\n");
    result = Matrix({m_dir.string(), "--only", "pll-band-b", "--work", work.string()});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(RowOf(result, "pll-band-b").find("FAIL: LEDs: state 3 is red, expected green"), std::string::npos)
        << result.out;
}

TEST_F(MatrixCommand, ListedCommandsRunOneScenarioEachAndCollectGathersThem) {
    const fs::path work = m_scratch / "batch";
    ToolResult list = Matrix({m_dir.string(), "--list", "--only", "shell-activesync", "healthy", "--work", work.string()});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    ASSERT_EQ(Lines(list.out), 2) << list.out;
    EXPECT_FALSE(fs::exists(work)) << "listing runs nothing";
    // In table order, whatever the order asked.
    EXPECT_LT(list.out.find("'healthy'"), list.out.find("'shell-activesync'"));

    // The first command, as a batch system's shell would run it.
    const std::string command = list.out.substr(0, list.out.find('\n'));
    const fs::path out = m_scratch / "out.txt";
    const fs::path err = m_scratch / "err.txt";
    const int status = std::system((command + " > '" + out.string() + "' 2> '" + err.string() + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(err);
    const std::string row = ReadFile(out);
    EXPECT_EQ(Lines(row), 1) << row;
    EXPECT_EQ(row.rfind("healthy ", 0), 0u) << row;
    EXPECT_NE(row.find(" PASS\n"), std::string::npos) << row;

    // The scenario that did not run yet shows as failed when the results are gathered.
    ToolResult collected = Matrix({m_dir.string(), "--collect", "--only", "healthy", "shell-activesync", "--work",
                                   work.string()});
    EXPECT_EQ(collected.exitCode, 1);
    EXPECT_NE(RowOf(collected, "healthy").find("PASS"), std::string::npos) << collected.out;
    EXPECT_NE(RowOf(collected, "shell-activesync").find("FAIL: no result"), std::string::npos) << collected.out;
    EXPECT_TRUE(fs::exists(work / "contact-sheet.png"));

    // On request the sheet shows the boot screen's results, not the shutdown screen after them.
    const fs::path resultsSheet = m_scratch / "results-sheet.png";
    collected = Matrix({m_dir.string(), "--collect", "--only", "healthy", "--work", work.string(), "--results-sheet",
                        "--sheet", resultsSheet.string()});
    EXPECT_TRUE(fs::exists(work / "healthy" / "results.png"));
    ASSERT_TRUE(fs::exists(resultsSheet)) << collected.out << collected.err;
    const fs::path finalSheet = m_scratch / "final-sheet.png";
    Matrix({m_dir.string(), "--collect", "--only", "healthy", "--work", work.string(), "--sheet", finalSheet.string()});
    EXPECT_NE(ReadFile(resultsSheet), ReadFile(finalSheet));
}

TEST_F(MatrixCommand, UsageAndDeviceErrors) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {},
             {m_dir.string(), "--only", "no-such-scenario"},
             {m_dir.string(), "--jobs", "0"},
             {m_dir.string(), "--jobs", "2.5"},
             {m_dir.string(), "--time-scale", "fast"},
             {m_dir.string(), "--sheet", "sheet.gif"},
             {m_dir.string(), "--list", "--collect"},
             {m_dir.string(), "--frobnicate"},
         }) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(Matrix(args).exitCode, 2);
    }
    fs::create_directories(m_scratch / "not-a-device");
    ToolResult result = Matrix({(m_scratch / "not-a-device").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(Lines(result.err), 1) << result.err;
    ToolResult scenarios = Matrix({"--scenarios"});
    EXPECT_EQ(scenarios.exitCode, 0);
    EXPECT_EQ(scenarios.out.rfind("healthy ", 0), 0u) << scenarios.out;
}

}  // namespace
