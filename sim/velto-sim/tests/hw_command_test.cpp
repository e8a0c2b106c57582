// velto-sim hw on the demo device: every operation passes on the healthy board, and the
// board.ini knobs make each fail as a broken board would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace {

namespace fs = std::filesystem;
using namespace velto_sim_testing;

// All tests here share one device folder, made once for the suite because creating it is a tool
// run of its own. Only board.ini is put back between tests. Everything else on the device, such as
// the trace log, carries over, so a test may rely on differences in the log but not on its whole
// content.
class HwCommand : public testing::Test {
protected:
    // The order matters: the environment is set before the first tool run, and the template is
    // read before any test has changed a knob.
    static void SetUpTestSuite() {
        s_scratch = MakeScratchFolder("velto-sim-hw");
        ASSERT_FALSE(s_scratch.empty());
        // Cleared so that the outcome does not depend on the environment the tests are started
        // from.
        unsetenv("VELTO_DEVICE");
        // The buffer battery's 500 ms and the relay's 41 ms pass at once.
        setenv("VELTO_TIME_SCALE", "0", 1);
        s_device = s_scratch / "device";
        ToolResult made = Run({"new", s_device.string()});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        // Taken from what "new" wrote, so the healthy state follows the tool's own defaults and is
        // not repeated here.
        s_template = ReadFile(s_device / "board.ini");
    }
    // The time scale belongs to the whole process, so it would otherwise stay in force for suites
    // that run later in it.
    static void TearDownTestSuite() {
        unsetenv("VELTO_TIME_SCALE");
        RemoveScratchFolder(s_scratch);
    }
    // Also called directly from within a test to reset the board between cases. The stream is a
    // temporary, so the file is flushed and closed at the end of its statement, before the tool
    // reads it.
    void SetUp() override {
        // Every test starts from the healthy board, with the FPGA configured.
        std::ofstream(s_device / "board.ini", std::ios::binary) << s_template;
        ASSERT_EQ(Hw({"fpga-download"}).exitCode, 0);
    }

    static ToolResult Run(const std::vector<std::string>& arguments) { return RunVeltoSim(arguments); }
    // Takes the arguments by value because it puts the command and device in front: {"rf-set",
    // "2", "3040000000"} runs as hw DEVICE rf-set 2 3040000000.
    static ToolResult Hw(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"hw", s_device.string()});
        return Run(arguments);
    }
    // The setting has the form Section.Key=value. A failed assertion leaves only this helper, so
    // the calling test still runs on, with the failure recorded.
    static void Set(const std::string& setting) {
        ToolResult r = Run({"set", s_device.string(), setting});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    static std::string Trace() { return ReadFile(s_device / "fs" / "NAND Flash" / "LogFiles" / "Trace.log"); }

    // Static because googletest builds a new fixture object for each test, while the device must
    // outlive them all.
    static fs::path s_scratch;
    static fs::path s_device;
    static std::string s_template;
};

fs::path HwCommand::s_scratch;
fs::path HwCommand::s_device;
std::string HwCommand::s_template;

TEST_F(HwCommand, TheDemoDevicePassesEveryOperation) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{"fpga-download"},
         {"path=\\NAND Flash\\qrt5000_top_2010_03_15.bit", "design=qrt5000_top.ncd", "part=3s1000fg456",
          "date=2010/03/15", "time=14:32:07", "data_length=402936"}},
        {{"fpga-check"}, {"shift=0x00000003", "TR_Auto_Stop_Counter=0x00010000"}},
        {{"ddc-test"}, {"directory=\\windows\\"}},
        {{"ddc-script", "RCK100R0"}, {"kind=0", "line=13", "actual=0x0000"}},
        {{"ddc-setup", "46"}, {"configuration=46", "records=1337"}},
        {{"voltage-test"}, {"V_MEAS1=1.639 V (limits 1.590 .. 1.690)", "V_MEAS5=1.729 V (limits 1.670 .. 1.790)"}},
        {{"battery"}, {"load=0", "volts=7.604", "celsius=31.50", "percent=50", "low_battery=false"}},
        {{"li-battery"}, {"volts=3.001", "low_battery=false"}},
        {{"power-line"}, {"power_line=false"}},
        {{"rf-init"}, {"revision=2", "band=2", "frequency=1000000000", "pll=0x0F"}},
        {{"rf-set", "2", "3040000000"}, {"band=2", "frequency=3040000000", "pll=0x0F"}},
        {{"rf-set", "3", "6000000000"}, {"band=3", "frequency=6000000000", "pll=0x0D"}},
        {{"rf-pll"}, {"pll=0x0F"}},
    };
    // Read after SetUp, so whatever its own fpga-download may log is not counted.
    const std::string traceBefore = Trace();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ToolResult r = Hw(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(r.Has("HWD_Init=0")) << r.out;
        EXPECT_TRUE(r.Has("result=0")) << r.out;
        for (const std::string& line : c.lines) EXPECT_TRUE(r.Has(line)) << line << "\n" << r.out;
    }
    // Healthy operations must leave the log exactly as it was; an added line would mean that a
    // passing check reported an error.
    EXPECT_EQ(Trace(), traceBefore);
}

// The exit code does not simply follow the result line: at 6.8 V the battery reading itself
// succeeds with result=0, yet the low battery still makes the command exit with 1.
TEST_F(HwCommand, BoardKnobsFailEachOperation) {
    struct Case {
        const char* setting;
        std::vector<std::string> args;
        std::vector<std::string> lines;
        std::string trace;  // a line the operation adds to the trace log, or empty
    };
    const Case cases[] = {
        {"FPG1.DownloadStatus=3", {"fpga-download"}, {"result=419"},
         "FPGA startup error (timeout) \\NAND Flash\\qrt5000_top_2010_03_15.bit"},
        {"FPG1.DownloadStatus=2", {"fpga-download"}, {"result=418"}, "FPGA checksum error"},
        {"FPG1.Present=false", {"fpga-download"}, {"HWD_Init=408", "result=407"}, ""},
        {"FPG1.RegisterOverrides=06:24", {"fpga-check"}, {"shift=0x00000004", "result=407"},
         "Reg[0x6] shift = 0x4 default = 0x3"},
        {"FPG1.TraceCounterRuns=false", {"fpga-check"}, {"result=407"}, "FPGA not running (same Tr Address after a while)"},
        {"DDC1.RegisterOverrides=0013:001F:64CE", {"ddc-test"}, {"result=418"},
         "DDC_Test[RCK100R0] error. Retcode=418 ErrorCode=9"},
        {"DDC1.RegisterOverrides=FFFF:0002:0000", {"ddc-script", "basic_check"},
         {"kind=6", "line=8", "address=0x0002", "mask=0xFFFF", "expected=0x5A5A", "actual=0x0000", "result=424"}, ""},
        {"DDC1.Fails=true", {"ddc-setup", "46"}, {"result=408"}, ""},
        {"PMI1.ADC_V_MEAS3=1.30", {"voltage-test"}, {"result=424"}, "Voltage [V_MEAS3] too low  1.300V <= 1.410V"},
        {"PMI1.ADC_V_MEAS5=1.80", {"voltage-test"}, {"result=424"}, "Voltage [V_MEAS5] too high  1.801V >= 1.790V"},
        {"PMI1.FailingChannels=9", {"voltage-test"}, {"V_MEAS4=no reading V (limits 1.460 .. 1.540)", "result=408"}, ""},
        {"Power.BatteryVolts=6.8", {"battery"}, {"percent=0", "low_battery=true", "result=0"}, ""},
        {"MainboardTemp.Present=false", {"battery"}, {"celsius=22.00", "result=408"}, ""},
        {"Power.BufferBatteryVolts=2.0", {"li-battery"}, {"volts=2.002", "low_battery=true", "result=0"}, ""},
        {"RfBoard.AbsentExpanders=C", {"rf-init"}, {"HWD_Init=408", "result=408"}, ""},
        {"RfBoard.Present=false", {"rf-pll"}, {"result=408"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // Restores board.ini so that knobs do not pile up from case to case.
        SetUp();
        Set(c.setting);
        // Must come after the reset and before the operation, as its length marks where new log
        // text begins.
        const std::string traceBefore = Trace();
        ToolResult r = Hw(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("velto-sim hw: " + c.args[0]), std::string::npos) << r.err;
        for (const std::string& line : c.lines) EXPECT_TRUE(r.Has(line)) << line << "\n" << r.out;
        if (!c.trace.empty()) {
            // Searching from the old length keeps an equal message from an earlier case from
            // matching. An empty expectation checks nothing, not even that the log stayed
            // unchanged.
            EXPECT_NE(Trace().find(c.trace, traceBefore.size()), std::string::npos) << Trace();
        }
    }
}

// The knobs add up here, since nothing resets the board between the steps. Band 3 reads 0x0D on
// the healthy board and 0x05 with the knob, still with exit code 0.
TEST_F(HwCommand, KnobsThatChangeWhatIsReadBack) {
    // External power and a PLL that does not lock are read, not failed: the self-test judges
    // them.
    Set("Power.ExternalPower=true");
    EXPECT_TRUE(Hw({"power-line"}).Has("power_line=true"));
    Set("RfBoard.LockBand3=05");
    ToolResult r = Hw({"rf-set", "3", "6000000000"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.Has("pll=0x05")) << r.out;
    // A first-generation board locks the same frequencies.
    Set("RfBoard.Revision=1");
    EXPECT_TRUE(Hw({"rf-set", "2", "3040000000"}).Has("pll=0x0F"));
}

// Exit code 2 stands for a malformed command line, 1 for a well-formed one that fails.
TEST_F(HwCommand, UsageErrors) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"hw"}, {"hw", s_device.string()}, {"hw", s_device.string(), "warp"}, {"hw", s_device.string(), "ddc-setup"},
             {"hw", s_device.string(), "ddc-setup", "x"}, {"hw", s_device.string(), "rf-set", "2"},
             {"hw", s_device.string(), "rf-set", "2", "3e9x"}, {"hw", s_device.string(), "rf-pll", "extra"},
             {"hw", s_device.string(), "rf-pll", "--product"}}) {
        // The first two cases have no operation to name, hence the length check.
        SCOPED_TRACE(args.size() > 2 ? args[2] : "");
        EXPECT_EQ(Run(args).exitCode, 2);
    }
    // The arguments are valid but the folder does not exist, so this is a device failure and not a
    // usage error.
    EXPECT_EQ(Run({"hw", (s_scratch / "nothing").string(), "rf-pll"}).exitCode, 1);
    EXPECT_EQ(Run({"hw", "--help"}).exitCode, 0);
}

}  // namespace
