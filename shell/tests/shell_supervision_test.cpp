// The shell's supervision of a firmware that misbehaves: every way a firmware can end or fail
// to start, and a long run of restarts. Only exit code 33 restarts; whatever else happens,
// the boot ends with one clean-up after the last firmware and one power-off, and leaves no
// process, handle or descriptor behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DemoDevice.h"
#include "shell/Shell.h"

namespace shell_tests {
namespace {

namespace fs = std::filesystem;

// The processes whose parent is this one, zombies included.
std::vector<std::string> Children() {
    std::vector<std::string> children;
    const std::string self = std::to_string(::getpid());
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string pid = it->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(it->path() / "status");
        std::string line, state;
        while (std::getline(status, line)) {
            if (line.rfind("State:", 0) == 0) state = line.substr(6);
            if (line.rfind("PPid:", 0) == 0 && std::stol(line.substr(5)) == std::stol(self)) {
                children.push_back(pid + state);
            }
        }
    }
    return children;
}

// The children once the reaper threads have collected them (they do so just after the end).
std::vector<std::string> ChildrenLeft() {
    std::vector<std::string> children = Children();
    for (int i = 0; i < 200 && !children.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        children = Children();
    }
    return children;
}

long OpenDescriptors() {
    long count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

long StoreFiles(DemoDevice& device) {
    long files = 0;
    for (const wchar_t* store : {L"\\NAND Flash\\DataLogger", L"\\NAND Flash\\ScreenShots", L"\\NAND Flash\\DemodWave"}) {
        for (const auto& entry : fs::recursive_directory_iterator(device.Temp().Host(store))) {
            if (entry.is_regular_file()) ++files;
        }
    }
    return files;
}

// What the store count of every start in the firmware log says.
std::vector<long> StoreFilesAtStarts(const std::string& log) {
    std::vector<long> counts;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.rfind("\" stores ");
        if (line.rfind("start ", 0) == 0 && at != std::string::npos) counts.push_back(std::stol(line.substr(at + 9)));
    }
    return counts;
}

struct FaultCase {
    const char* name;
    const char* plan;     // firmware-exit.txt
    const char* program;  // what "startup.txt" names: the test firmware, a missing or a plain file
    int starts;
    int ends;             // starts that recorded their own end (not those a signal ended)
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Supervision : public testing::TestWithParam<FaultCase> {};

TEST_P(Supervision, OnlyExitCode33RestartsAndEveryEndCleansUpOnceAndSwitchesOff) {
    const FaultCase& c = GetParam();
    DemoDevice device(true);
    device.SetFirmwarePlan(c.plan);
    device.Temp().WriteFile(L"\\NAND Flash\\Plain.exe", "not a program\n");
    device.Temp().WriteFile(L"\\Windows\\startup.txt", std::string(c.program) + "\r\n");
    const long filesBefore = StoreFiles(device);

    EXPECT_EQ(device.Boot(), 0);
    const std::string log = device.FirmwareLog();
    EXPECT_EQ(device.FirmwareStarts(), c.starts) << log;
    EXPECT_EQ(CountOf(log, "end "), c.ends) << log;
    if (std::string(c.plan) == "term") {
        EXPECT_NE(log.find("exit 0 after SIGTERM"), std::string::npos) << log;
    }
    // Without the window the console reports every start attempt, a failed one too.
    EXPECT_EQ(CountOf(device.Console(), "Starting Firmware  ok"), c.starts > 0 ? c.starts : 1) << device.Console();
    EXPECT_EQ(device.PowerOffs(), 1);

    // The clean-up ran after the last firmware, not between starts.
    EXPECT_EQ(StoreFilesAtStarts(log), std::vector<long>(static_cast<std::size_t>(c.starts), filesBefore)) << log;
    EXPECT_LT(StoreFiles(device), filesBefore);
    for (int store = 0; store < 3; ++store) {
        const StoreState state = device.Store(store);
        EXPECT_EQ(state.pending, 0u) << "store " << store;
        EXPECT_TRUE(state.trusted) << "store " << store;
    }

    EXPECT_EQ(g_piFirmware.hProcess, nullptr);
    EXPECT_EQ(g_piFirmware.hThread, nullptr);
    EXPECT_EQ(ChildrenLeft(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Ends, Supervision,
    testing::Values(FaultCase{"RestartThenEnd", "33 0", "\\NAND Flash\\TestFirmware.exe", 2, 2},
                    FaultCase{"Exit0", "0", "\\NAND Flash\\TestFirmware.exe", 1, 1},
                    FaultCase{"Exit1", "1", "\\NAND Flash\\TestFirmware.exe", 1, 1},
                    FaultCase{"Exit255", "255", "\\NAND Flash\\TestFirmware.exe", 1, 1},
                    FaultCase{"Sigsegv", "segv", "\\NAND Flash\\TestFirmware.exe", 1, 0},
                    FaultCase{"Sigkill", "kill", "\\NAND Flash\\TestFirmware.exe", 1, 0},
                    FaultCase{"RestartThenSigsegv", "33 segv", "\\NAND Flash\\TestFirmware.exe", 2, 1},
                    FaultCase{"CaughtSigterm", "term", "\\NAND Flash\\TestFirmware.exe", 1, 1},
                    FaultCase{"MissingProgram", "0", "\\NAND Flash\\Missing.exe", 0, 0},
                    FaultCase{"NotExecutable", "0", "\\NAND Flash\\Plain.exe", 0, 0}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(Supervision, AThousandRestartsLeaveNoProcessDescriptorOrMemoryBehind) {
    DemoDevice device(true);
    // A first boot brings every lazily made resource into being.
    device.SetFirmwarePlan("33 33 0");
    ASSERT_EQ(device.Boot(), 0);
    ASSERT_EQ(device.FirmwareStarts(), 3);
    fs::remove(device.Temp().Run() / "firmware-starts");
    fs::remove(device.Temp().Run() / "firmware.log");

    std::string plan;
    for (int i = 0; i < 1000; ++i) plan += "33 ";
    device.SetFirmwarePlan(plan + "0");
    const long descriptorsBefore = OpenDescriptors();
    const long residentBefore = ResidentKiB();
    EXPECT_EQ(device.Boot(), 0);
    const long descriptorsAfter = OpenDescriptors();
    const long residentAfter = ResidentKiB();
    std::cout << "1001 starts: descriptors " << descriptorsBefore << " -> " << descriptorsAfter << ", resident "
              << residentBefore << " KiB -> " << residentAfter << " KiB\n";

    EXPECT_EQ(device.FirmwareStarts(), 1001);
    EXPECT_EQ(CountOf(device.FirmwareLog(), " exit 33\n"), 1000);
    EXPECT_EQ(device.PowerOffs(), 2) << "one per boot";
    EXPECT_EQ(ChildrenLeft(), std::vector<std::string>{});
    EXPECT_EQ(descriptorsAfter, descriptorsBefore);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A leak of even 1 KiB per start would show; the allocator's own slack stays far below.
    EXPECT_LT(residentAfter - residentBefore, 512) << "KiB";
#endif
}

}  // namespace
}  // namespace shell_tests
