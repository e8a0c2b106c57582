// The firmware phase: "startup.txt", the command line, restarts and ends, the clean-up after
// the firmware and its energy threshold, and the record's edge cases.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "DemoDevice.h"
#include "config/GlobalParams.h"
#include "hardware/Battery.h"
#include "platform/registry.h"
#include "shell/SelfTest.h"
#include "shell/Shell.h"

namespace shell_tests {
namespace {

// The content is given as raw bytes because the conversion from the file's code page is part of
// what is tested.
struct StartupCase {
    const char* name;
    std::string bytes;     // file content; "-" for no file
    bool opened;
    std::wstring program;  // what the first line names
};
void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.name; }

class StartupFile : public testing::TestWithParam<StartupCase> {};

TEST_P(StartupFile, FirstLineTrimmedAndConverted) {
    const StartupCase& c = GetParam();
    platform_testing::TempDevice device;
    if (c.bytes != "-") device.WriteFile(L"\\Windows\\startup.txt", c.bytes);
    wchar_t program[MAX_PATH];
    // The marker shows whether the function wrote to the buffer at all; the case without a file
    // expects it to be overwritten too.
    program[0] = L'x';
    EXPECT_EQ(SHELL_ReadStartupFile(L"\\Windows\\startup.txt", program), c.opened);
    EXPECT_EQ(std::wstring(program), c.program);
}

// The line is 300 characters long but the buffer holds MAX_PATH, which is 260, so 259 characters
// and the terminator remain.
const std::string kLong(300, 'a');
// Control characters such as 0x01 and 0x7F are trimmed from the ends like blanks, while byte 0xE9
// inside a name is kept and becomes U+00E9. Opening the file and finding a program are separate
// results: a file with nothing on its first line still counts as opened.
INSTANTIATE_TEST_SUITE_P(
    Lines, StartupFile,
    testing::Values(StartupCase{"BlanksAndCrLf", "  \\NAND Flash\\FirmwareHost.exe \r\n", true,
                                L"\\NAND Flash\\FirmwareHost.exe"},
                    StartupCase{"ControlCharactersAndSecondLine", "\t\x01prog.exe\x7f\nother.exe\n", true, L"prog.exe"},
                    StartupCase{"NoLineEnd", "\\Windows\\a.exe", true, L"\\Windows\\a.exe"},
                    StartupCase{"EmptyFirstLine", "\r\n\\Windows\\a.exe\r\n", true, L""},
                    StartupCase{"EmptyFile", "", true, L""},
                    StartupCase{"At259BytesTheLineIsCut", kLong + "\n", true, std::wstring(259, L'a')},
                    StartupCase{"CodePage1252", "\\NAND Flash\\Pr\xe9sentation.exe\n", true,
                                L"\\NAND Flash\\Pr\u00e9sentation.exe"},
                    StartupCase{"Missing", "-", false, L""}),
    [](const testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.name); });

// Describes the two places where a startup.txt can lie. A null content means that the file is not
// written, and a null program means that no firmware may start.
struct PlaceCase {
    const char* name;
    const wchar_t* appMode;
    const char* autoStart;  // content of the AutoStart place, or null
    const char* windows;
    const char* program;    // the program started, or null
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class StartupPlaces : public testing::TestWithParam<PlaceCase> {};

TEST_P(StartupPlaces, FirstPlaceThatStartsAProgramWins) {
    const PlaceCase& c = GetParam();
    DemoDevice device;
    // A second name for the test firmware, so that the log tells which of the two files was
    // followed.
    device.LinkFirmware(L"\\NAND Flash\\AutoFirmware.exe");
    device.SetRegistryText(L"_WINCE_Platform", L"APPMode", c.appMode);
    // The demo device's own file goes first; otherwise a case with null for this place would still
    // find one.
    std::filesystem::remove(device.Temp().Host(L"\\Windows\\startup.txt"));
    if (c.autoStart != nullptr) device.Temp().WriteFile(L"\\Nand Flash\\Network\\AutoStart\\startup.txt", c.autoStart);
    if (c.windows != nullptr) device.Temp().WriteFile(L"\\Windows\\startup.txt", c.windows);
    device.Boot();
    if (c.program == nullptr) {
        EXPECT_EQ(device.FirmwareStarts(), 0);
        // Without window the boot goes on to the clean-up and the power-off.
        EXPECT_EQ(device.PowerOffs(), 1);
    } else {
        EXPECT_EQ(device.FirmwareStarts(), 1);
        // The quotes are part of the search so that the whole program path has to match.
        EXPECT_NE(device.FirmwareLog().find(std::string("program \"") + c.program + "\""), std::string::npos)
            << device.FirmwareLog();
    }
}

// In Service mode the AutoStart file is tried before the one in the Windows folder, while
// Application mode does not use it. In EmptyLineFallsThrough the second line names a program that
// exists, yet the search moves on to the other place, because the first line alone counts.
// NotAProgram names a file that cannot be started, which ends like having no file at all.
INSTANTIATE_TEST_SUITE_P(
    Places, StartupPlaces,
    testing::Values(
        PlaceCase{"AutoStartFirst", L"Service", "\\NAND Flash\\AutoFirmware.exe\n", "\\NAND Flash\\TestFirmware.exe\n",
                  "\\NAND Flash\\AutoFirmware.exe"},
        PlaceCase{"ApplicationSkipsAutoStart", L"Application", "\\NAND Flash\\AutoFirmware.exe\n",
                  "\\NAND Flash\\TestFirmware.exe\n", "\\NAND Flash\\TestFirmware.exe"},
        PlaceCase{"EmptyLineFallsThrough", L"Service", "\n\\NAND Flash\\AutoFirmware.exe\n",
                  "\\NAND Flash\\TestFirmware.exe\n", "\\NAND Flash\\TestFirmware.exe"},
        PlaceCase{"UnstartableFallsThrough", L"", "\\NAND Flash\\Missing.exe\n", "\\NAND Flash\\TestFirmware.exe\n",
                  "\\NAND Flash\\TestFirmware.exe"},
        PlaceCase{"NeitherPlace", L"Application", nullptr, nullptr, nullptr},
        PlaceCase{"NotAProgram", L"Application", nullptr, "\\NAND Flash\\Variants.ini\n", nullptr}),
    [](const testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// The plan has one word for each run of the firmware: the code it exits with, or a crash.
struct EndCase {
    const char* name;
    const char* plan;
    int starts;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class FirmwareEnd : public testing::TestWithParam<EndCase> {};

TEST_P(FirmwareEnd, ExitCode33RestartsAnyOtherEndsTheFirmwarePhase) {
    const EndCase& c = GetParam();
    DemoDevice device;
    device.SetFirmwarePlan(c.plan);
    EXPECT_EQ(device.Boot(), 0);
    EXPECT_EQ(device.FirmwareStarts(), c.starts) << device.FirmwareLog();
    // Counted on the console as well as in the firmware's log, so a start that is announced but
    // does not happen, or the reverse, is noticed.
    EXPECT_EQ(CountOf(device.Console(), "\n\r\n\r  Starting Firmware  ok"), c.starts);
    // The table is printed on the first pass only; the record is stored before every start.
    EXPECT_EQ(CountOf(device.Console(), "Self Test Info:"), 1);
    EXPECT_EQ(CountOf(device.FirmwareLog(), "selftest 6 command line \" 0,"), c.starts);
    EXPECT_EQ(device.PowerOffs(), 1);
    // The shell closed the handles of every firmware it waited for.
    EXPECT_EQ(g_piFirmware.hProcess, nullptr);
}

// The count is the first start plus one for each 33, so "33 33 33 0" gives 4 and "33 crash" gives
// 2. Code 34 shows that the restart depends on exactly 33 and not on any code from there up.
INSTANTIATE_TEST_SUITE_P(Plans, FirmwareEnd,
                         testing::Values(EndCase{"OrdinaryEnd", "0", 1}, EndCase{"ThreeRestarts", "33 33 33 0", 4},
                                         EndCase{"Crash", "crash", 1}, EndCase{"RestartThenCrash", "33 crash", 2},
                                         EndCase{"OtherCode", "34", 1}),
                         [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// While a run is going on, a second thread points startup.txt at another program and spoils the
// stored test count. The first run must therefore be TestFirmware and the next two Second, all
// three with 6 tests in the record; a 99 would mean that the shell had not stored it again.
TEST(FirmwareRestart, StartupTxtAndTheRecordAreFreshBeforeEveryStart) {
    DemoDevice device;
    device.LinkFirmware(L"\\NAND Flash\\Second.exe");
    // Each run lasts long enough for the watcher to change what the next start finds.
    device.SetFirmwarePlan("33@300 33@300 0@300");
    // Shared by both threads, hence atomic. It is set after Boot returns, and the thread is joined
    // before the device it refers to goes away.
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        int seen = 0;
        while (!done) {
            const int starts = device.FirmwareStarts();
            // Changes things once per start. Writing on each round could spoil the record after
            // the shell has renewed it but before the next firmware reads it.
            if (starts > seen) {
                seen = starts;
                device.Temp().WriteFile(L"\\Windows\\startup.txt", "\\NAND Flash\\Second.exe\n");
                HKEY key = nullptr;
                if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"_SelfTest", 0, 0, &key) == ERROR_SUCCESS) {
                    const DWORD stale = 99;
                    RegSetValueExW(key, L"NrOfTests", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stale), 4);
                    RegCloseKey(key);
                }
            }
            // Looking every 5 ms leaves ample time within a run of 300 ms to make the change
            // before the next start.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    device.Boot();
    done = true;
    watcher.join();
    const std::string log = device.FirmwareLog();
    EXPECT_EQ(device.FirmwareStarts(), 3) << log;
    EXPECT_EQ(CountOf(log, "program \"\\NAND Flash\\TestFirmware.exe\" selftest 6 "), 1) << log;
    EXPECT_EQ(CountOf(log, "program \"\\NAND Flash\\Second.exe\" selftest 6 "), 2) << log;
}

// A case combines the power source, a readable or unreadable battery and a limit placed around the
// charge, and says whether the marked sets may be deleted.
struct CleanupCase {
    const char* name;
    bool externalPower;
    bool batteryReadable;
    int limitAboveCharge;  // the limit relative to the charge: 0 at it, -1 below it
    bool runs;
};
void PrintTo(const CleanupCase& c, std::ostream* os) { *os << c.name; }

class Cleanup : public testing::TestWithParam<CleanupCase> {
protected:
    void TearDown() override { g_usLowBatLimit_startup = 10; }  // the file's value stays otherwise
};

TEST_P(Cleanup, MarkedSetsAreDeletedOnlyWithEnoughEnergy) {
    const CleanupCase& c = GetParam();
    DemoDevice device(true);
    if (c.externalPower) device.SetBoard("Power", "ExternalPower", "true");
    // Without the temperature sensor the battery state cannot be read.
    if (!c.batteryReadable) device.SetBoard("MainboardTemp", "Present", "false");
    // The healthy demo battery (7.6 V at 31.5 degrees) reads exactly 50 %.
    constexpr int kCharge = 50;
    // The limit comes from the battery's characteristic file.
    const std::wstring bci = L"\\NAND Flash\\4410_62_07.bci";
    std::string text = device.Temp().ReadFile(bci);
    const std::size_t at = text.find("Startup=10 ");
    ASSERT_NE(at, std::string::npos);
    // The 11 characters replaced include the blank after the number, which is put back. With a
    // charge of 50, the offsets 0, -1, 50 and -50 give limits of 50, 49, 100 and 0.
    text.replace(at, 11, "Startup=" + std::to_string(kCharge + c.limitAboveCharge) + " ");
    device.Temp().WriteFile(bci, text);
    ASSERT_EQ(device.Boot(), 0);
    // (On external power the self-test loads no battery table, so there is nothing to read.)
    if (c.batteryReadable && !c.externalPower) {
        float volts = 0, celsius = 0, percent = 0;
        ASSERT_EQ(HWD_ReadBatteryState(&volts, &celsius, &percent), RET_OK);
        // Compared exactly because the cases lie only one percent apart: a charge slightly off 50
        // would make them test something other than the limit.
        ASSERT_EQ(percent, static_cast<float>(kCharge));
    }
    for (int store = 0; store < 3; ++store) {
        const StoreState state = device.Store(store);
        EXPECT_TRUE(state.trusted) << store;
        // Nothing pending means that the marked sets were deleted. The stores must be intact
        // whether or not the clean-up ran.
        EXPECT_EQ(state.pending == 0, c.runs) << "store " << store << ": " << state.pending << " pending";
    }
    EXPECT_EQ(device.PowerOffs(), 1);
}

// A charge of 50 at a limit of 50 skips the clean-up, so it has to be above the limit, as it is at
// 49. External power overrides even a limit of 100. A battery that cannot be read skips the
// clean-up even at a limit of 0, so a failed read does not pass as enough energy.
INSTANTIATE_TEST_SUITE_P(
    Energy, Cleanup,
    testing::Values(CleanupCase{"ChargeAtTheLimitSkips", false, true, 0, false},
                    CleanupCase{"ChargeAboveTheLimitRuns", false, true, -1, true},
                    CleanupCase{"ExternalPowerAlwaysRuns", true, true, 50, true},
                    CleanupCase{"BatteryReadErrorSkips", false, false, -50, false}),
    [](const testing::TestParamInfo<CleanupCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace shell_tests
