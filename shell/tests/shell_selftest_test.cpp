// The self-test on the demo device's simulated board: a healthy boot's console table and
// registry record, and each failure as a broken board or device shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DemoDevice.h"
#include "shell/SelfTest.h"
#include "shell/Shell.h"

namespace shell_tests {
namespace {

// Builds one line of the console's result table with the same column widths. The widths are
// minimums: a longer text is not cut but pushes the later columns to the right. An error of 0
// fills its field with three blanks, which belong to the expected text.
std::string Row(const char* name, const char* step, const char* state, const std::string& comment, long error) {
    char line[160];
    std::snprintf(line, sizeof line, "\n\r   %-20s %-15s %-8s %-18s %-4ld", name, step, state, comment.c_str(), error);
    return line;
}

// Cuts each wide character down to one char, which is right for plain ASCII texts such as these
// comments.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(SelfTestBoot, HealthyDemoDeviceBootsTestsStartsTheFirmwareAndSwitchesOff) {
    DemoDevice device(true);
    EXPECT_EQ(device.Boot(), 0);
    const std::string& console = device.Console();

    // Every step heading in its 17-character field, each followed by its "ok".
    for (const char* step : {"HW Init", "Voltage Test", "DDC Test", "DDC Base Setup", "FPGA Download", "FPGA Test",
                             "RF board Test", "Li BAT", "DL Test"}) {
        char heading[40];
        // The search stops at the opening bracket because the duration that follows differs from
        // run to run. "HW Init" has 7 characters, so 10 blanks stand before its "ok".
        std::snprintf(heading, sizeof heading, "\n\r   %-17sok  (", step);
        EXPECT_NE(console.find(heading), std::string::npos) << step << "\n" << console;
    }
    // Searched in two pieces, since the duration between them is not fixed.
    EXPECT_NE(console.find("\n\r  PowerOnSelfTest   ready  (duration = "), std::string::npos);
    EXPECT_NE(console.find(" ms)   (ReturnCode = 0)"), std::string::npos);

    // The free share is not known in advance, so the expected table takes the comment from the
    // registry. That also proves that console and registry show the same text, and the number
    // itself is checked further down.
    const RegistryEntry flash = device.RegistryTest(4);
    // Compared as one piece, so the order of the rows, their spacing and the firmware start
    // directly after the last row are all covered.
    const std::string table = "\n\r\n\r  Self Test Info:\n\r   NrOfTests: 6"
                              "\n\r   Name                 Step            State    Comment          Error" +
                              Row("Operating System:", "Ready", "OK", "6.00.3122 R3", 0) +
                              Row("Hardware Check:", "Ready", "OK", "", 0) + Row("Memory Check:", "Ready", "OK", "", 0) +
                              Row("Data Logger:", "Ready", "OK", "", 0) +
                              Row("Flash Check:", "Ready", "OK", Narrow(flash.comment), 0) +
                              Row("Battery:", "Ready", "OK", "50 %", 0) + "\n\r\n\r  Starting Firmware  ok";
    EXPECT_NE(console.find(table), std::string::npos) << console;
    // Skips the 6 characters of "Free: "; atoi then stops at the blank before the percent sign, so
    // "Free: 87 %" gives 87.
    const int freeShare = std::atoi(Narrow(flash.comment).c_str() + 6);
    EXPECT_EQ(Narrow(flash.comment).rfind("Free: ", 0), 0u);
    EXPECT_GT(freeShare, 0);
    EXPECT_LT(freeShare, 100);

    // The record as the firmware reads it, and the firmware's command line without window.
    EXPECT_EQ(device.RegistryCount(), 6);
    const RegistryEntry battery = device.RegistryTest(5);
    EXPECT_EQ(battery.name, L"Battery:");
    EXPECT_EQ(battery.step, L"Ready");
    EXPECT_EQ(battery.state, L"OK");
    EXPECT_EQ(battery.comment, L"50 %");
    EXPECT_EQ(battery.errorCode, 0);
    // The blink code is the test's index plus one: the battery is test 5 and blinks 6.
    EXPECT_EQ(battery.blinkCode, 6);
    EXPECT_EQ(device.FirmwareStarts(), 1);
    // The middle number carries the self-test's result; a failed test turns it into 408.
    EXPECT_NE(device.FirmwareLog().find("command line \" 0,0,0\""), std::string::npos) << device.FirmwareLog();

    // Switched off: LEDs on, LC_ENA high, VK_OFF down and up (both silent).
    EXPECT_EQ(device.PowerOffs(), 1);
    const std::string keys = platform_testing::ReadHostFile(device.Temp().Run() / "keys.log");
    // DF is the hexadecimal value of VK_OFF.
    EXPECT_NE(keys.find(" DF down silent\n"), std::string::npos) << keys;
    EXPECT_NE(keys.find(" DF up silent\n"), std::string::npos) << keys;
    const sim_board::BoardSnapshot board = device.Board().Snapshot();
    EXPECT_TRUE(board.ledRed);
    EXPECT_TRUE(board.ledGreen);
}

// Each case breaks one thing, either by a setting of the simulated board or by removing a file,
// and names the registry entry that must report it.
struct FailureCase {
    const char* name;
    const char* section;  // board.ini edit, or null
    const char* key;
    const char* value;
    const wchar_t* removed;  // a device file removed, or null
    int test;
    const wchar_t* caption;
    // The number stored for the failed test itself. It can differ from the 408 that the firmware
    // gets on its command line for the self-test as a whole.
    long error;
    const wchar_t* step;
    const char* traceLine;  // besides the evaluation's line, or null
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class SelfTestFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(SelfTestFailure, EntryTraceAndTheFirmwareStillStarts) {
    const FailureCase& c = GetParam();
    DemoDevice device(true);
    if (c.section != nullptr) device.SetBoard(c.section, c.key, c.value);
    if (c.removed != nullptr) std::filesystem::remove(device.Temp().Host(c.removed));
    EXPECT_EQ(device.Boot(), 0);

    // The entry of the failed test: packed from the front, so its index is its position.
    const RegistryEntry entry = device.RegistryTest(c.test);
    EXPECT_EQ(entry.name, c.caption);
    EXPECT_EQ(entry.state, L"ERROR");
    EXPECT_EQ(entry.step, c.step);
    EXPECT_EQ(entry.comment, L"Please contact service");
    EXPECT_EQ(entry.errorCode, c.error);
    EXPECT_EQ(entry.blinkCode, c.test + 1);

    const std::string trace = device.Trace();
    char line[120];
    // The %ls conversions put the wide caption and step into the narrow line, in the form that the
    // trace uses.
    std::snprintf(line, sizeof line, "Self Test: %ls  (Error %ld) in Step <%ls>", c.caption, c.error, c.step);
    EXPECT_NE(trace.find(line), std::string::npos) << trace;
    // Cases with null here have the evaluation's line as their one trace check.
    if (c.traceLine != nullptr) {
        EXPECT_NE(trace.find(c.traceLine), std::string::npos) << trace;
    }
    // The failure does not stop the start without g_bSTOP_AT_SELFTEST_ERROR: result 408 for it.
    EXPECT_NE(device.FirmwareLog().find("command line \" 0,408,0\""), std::string::npos) << device.FirmwareLog();
}

// The same error number turns up in different steps, such as 407 for the RF function, the FPGA
// test and the battery file, so the step is needed to tell the causes apart. Lock values are given
// in hexadecimal with two digits but traced without the leading zero: 07 appears as 0x7 and 0F as
// 0xF. The battery case lowers the voltage to 6.8 V, against the demo device's healthy 7.6 V.
INSTANTIATE_TEST_SUITE_P(
    BrokenBoards, SelfTestFailure,
    testing::Values(
        FailureCase{"PllNotLocked", "RfBoard", "LockBand2", "07", nullptr, 1, L"Hardware Check:", 407, L"RF Function",
                    "Error PLL locked BandB 0x7"},
        FailureCase{"PllBandCNotLocked", "RfBoard", "LockBand3", "0F", nullptr, 1, L"Hardware Check:", 407,
                    L"RF Function", "Error PLL locked BandC 0xF"},
        FailureCase{"RfBoardAbsent", "RfBoard", "Present", "false", nullptr, 1, L"Hardware Check:", 408,
                    L"Hardware Init", nullptr},
        FailureCase{"FpgaDownload", "FPG1", "DownloadStatus", "2", nullptr, 1, L"Hardware Check:", 419,
                    L"FPGA Download", nullptr},
        FailureCase{"FpgaRegisters", "FPG1", "RegisterOverrides", "06:24", nullptr, 1, L"Hardware Check:", 407,
                    L"FPGA Test", nullptr},
        FailureCase{"DdcBroken", "DDC1", "RegisterOverrides", "0013:001F:64CE", nullptr, 1, L"Hardware Check:", 418,
                    L"DDC Test", nullptr},
        FailureCase{"VoltageLow", "PMI1", "ADC_V_MEAS3", "1.30", nullptr, 1, L"Hardware Check:", 424, L"Voltage Test",
                    nullptr},
        FailureCase{"BufferBattery", "Power", "BufferBatteryVolts", "2.0", nullptr, 1, L"Hardware Check:", 422,
                    L"Buffer Battery", nullptr},
        FailureCase{"NoFlashPartition", "DSK1", "PartitionPresent", "false", nullptr, 4, L"Flash Check:", 408,
                    L"Flash not found", nullptr},
        FailureCase{"BatteryEmpty", "Power", "BatteryVolts", "6.8", nullptr, 5, L"Battery:", 422, L"Low Battery",
                    nullptr},
        FailureCase{"NoBatteryFile", nullptr, nullptr, nullptr, L"\\NAND Flash\\4410_62_07.bci", 5, L"Battery:", 407,
                    L"Battery File", nullptr}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace shell_tests

namespace shell_tests {
namespace {

// Two effects in one boot: the operating system entry reports a build error, and the battery test
// drops out, so the record has five entries instead of six.
TEST(SelfTestRecord, QrtBuildErrorAndNoMainBatteryLeaveFiveEntriesAndAnEmptySixth) {
    DemoDevice device(true);
    // A QRT product on this VMX build: its files also keep the console boot and no battery.
    std::string devConfig = device.Temp().ReadFile(L"\\NAND Flash\\Device\\DevConfig.ini");
    // The length 20 covers "ProductName=" with 12 characters and the product name with 8. If the
    // text were not found, replace would throw and the test would fail here rather than boot the
    // wrong product.
    devConfig.replace(devConfig.find("ProductName=VMX-3000"), 20, "ProductName=QRT-5000");
    device.Temp().WriteFile(L"\\NAND Flash\\Device\\DevConfig.ini", devConfig);
    // The two settings are added to the product's existing file so that its other parameters stay
    // in force.
    device.Temp().WriteFile(L"\\NAND Flash\\QRT5000.ini",
                            device.Temp().ReadFile(L"\\NAND Flash\\QRT5000.ini") +
                                "g_bVELTOSHELL_GUI_ON=false\ng_bMAIN_BATTERY_BUILD_IN=false\n");
    EXPECT_EQ(device.Boot(), 0);

    const RegistryEntry os = device.RegistryTest(0);
    EXPECT_EQ(os.name, L"Operating System:");
    EXPECT_EQ(os.state, L"ERROR");
    EXPECT_EQ(os.step, L"Ready");
    EXPECT_EQ(os.comment, L"Build Error: Common_def");
    EXPECT_EQ(os.errorCode, 419);
    EXPECT_EQ(device.RegistryCount(), 5);
    // The battery is the last of the six, so the flash check keeps index 4 without it.
    EXPECT_EQ(device.RegistryTest(4).name, L"Flash Check:");
    // The slot after the last entry must read as blank with zero codes, so that a reader going
    // past the count finds no leftover result.
    const RegistryEntry sixth = device.RegistryTest(5);
    EXPECT_EQ(sixth.name, L"");
    EXPECT_EQ(sixth.state, L"");
    EXPECT_EQ(sixth.errorCode, 0);
    EXPECT_EQ(sixth.blinkCode, 0);
    EXPECT_NE(device.Console().find("\n\r   NrOfTests: 5"), std::string::npos);
    EXPECT_NE(device.Trace().find("Self Test: Operating System:  (Error 419) in Step <Ready>"), std::string::npos);
}

// Boots twice with one broken store each time, first without and then with
// g_bSTOP_AT_SELFTEST_ERROR. The blocks end the first device before the second is built.
TEST(SelfTestDataLogger, StoreNeedingReorganisationFailsWithoutStopAndIsRebuiltWithIt) {
    {
        DemoDevice device(true);
        device.BreakStore(1);  // screenshots
        EXPECT_EQ(device.Boot(), 0);
        const RegistryEntry entry = device.RegistryTest(3);
        EXPECT_EQ(entry.state, L"ERROR");
        EXPECT_EQ(entry.step, L"Reorg Screens");
        EXPECT_EQ(entry.errorCode, 431);
        // The self-test still returns 0 although the data logger's entry shows an error.
        EXPECT_NE(device.Console().find("(ReturnCode = 0)"), std::string::npos);
        // The broken store keeps its marks untouched; the other two still delete theirs.
        EXPECT_FALSE(device.Store(1).trusted);
        EXPECT_EQ(device.Store(0).pending, 0u);
        EXPECT_EQ(device.Store(2).pending, 0u);
    }
    {
        DemoDevice device(true);
        device.BreakStore(0);  // data sets
        device.SetParameter("g_bSTOP_AT_SELFTEST_ERROR=true");
        EXPECT_EQ(device.Boot(), 0);
        // With the stop parameter the broken store is rebuilt during the self-test, so its entry
        // is OK and the firmware gets 0 as the result.
        EXPECT_EQ(device.RegistryTest(3).state, L"OK");
        EXPECT_NE(device.Console().find("\n\r   DL Test          ok  ("), std::string::npos);
        EXPECT_TRUE(device.Store(0).trusted);
        // The rebuild registers every data set again; the marks went with the lost TOC.
        EXPECT_EQ(device.Store(0).valid, 6u);
        EXPECT_NE(device.FirmwareLog().find("command line \" 0,0,0\""), std::string::npos);
    }
}

// Runs the same boot with and without a card. The missing card delays the boot but does not make
// it fail: Boot returns 0 both times.
TEST(SelfTestSdCard, AnalyserWaitsForItsCard) {
    for (const bool inserted : {true, false}) {
        DemoDevice device(true);
        std::string devConfig = device.Temp().ReadFile(L"\\NAND Flash\\Device\\DevConfig.ini");
        // The product name changes first, and the settings for it then go into the file named
        // after that product.
        devConfig.replace(devConfig.find("ProductName=VMX-3000"), 20, "ProductName=KLB-2000");
        device.Temp().WriteFile(L"\\NAND Flash\\Device\\DevConfig.ini", devConfig);
        device.Temp().WriteFile(L"\\NAND Flash\\KLB2000.ini", "g_bVELTOSHELL_GUI_ON=false\n");
        device.SetRegistryText(L"_WINCE_Platform", L"Device", L"KLB-Analyzer");
        device.SetBoard("SDHC", "CardInserted", inserted ? "true" : "false");
        EXPECT_EQ(device.Boot(), 0);
        const std::string debug = device.DebugLog();
        // Debug texts are compared letter for letter, spelling included, so a change to the
        // shell's wording has to be made here too.
        EXPECT_NE(debug.find("*** Start loading driver\r\n*** loading sucessful:  Handle = 0x"), std::string::npos)
            << debug;
        EXPECT_NE(debug.find("*** Stop loading driver\r\n"), std::string::npos);
        EXPECT_NE(debug.find("Start Wait for SD_card"), std::string::npos);
        // With a card the wait ends at 0 ms; without one it runs to its limit of 6000 ms and
        // reports that nothing was detected.
        EXPECT_NE(debug.find(inserted ? "Wait for SD_card 0 ms \r" : "Wait for SD_card 6000 ms NotDetected"),
                  std::string::npos)
            << debug;
        // The card's folder must exist exactly when the card is inserted.
        EXPECT_EQ(std::filesystem::exists(device.Temp().Host(L"\\SD Memory")), inserted);
    }
}

}  // namespace
}  // namespace shell_tests

namespace shell_tests {
namespace {

// The share is taken relative to the volume's size, so a size of 0 leaves nothing to divide by.
// The result must be 0 % and still count as passed.
TEST(SelfTestFlash, AVolumeOfNoSizeHasNoFreeShare) {
    DemoDevice device(true);
    device.SetBoard("DSK1", "CapacityMiB", "0");
    EXPECT_EQ(device.Boot(), 0);
    const RegistryEntry flash = device.RegistryTest(4);
    EXPECT_EQ(flash.state, L"OK");
    EXPECT_EQ(flash.comment, L"Free: 0 %");
}

// The step before shows the usual "ok". The download's heading is still printed, but the next
// heading follows directly after its padding, because no result is written for a step that did not
// run.
TEST(SelfTestConsole, WithoutDownloadTheFpgaHeadingHasNoOkLine) {
    DemoDevice device(true);
    device.SetParameter("g_bEXECUTE_FPGA_DOWNLOAD=false");
    EXPECT_EQ(device.Boot(), 0);
    EXPECT_NE(device.Console().find("\n\r   DDC Base Setup   ok  ("), std::string::npos) << device.Console();
    EXPECT_NE(device.Console().find("\n\r   FPGA Download    \n\r   FPGA Test        "), std::string::npos)
        << device.Console();
}

}  // namespace
}  // namespace shell_tests
