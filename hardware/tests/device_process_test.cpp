// The board as two programs of one device see it: a fresh device from the template works
// out of the box, and EEPROM contents written by one program are read by the other.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "HardwareTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Runs the probe on the test's device and returns what it printed (first line).
std::string Probe(const std::string& arguments, int* status = nullptr) {
    std::string command = std::string(VELTO_HARDWARE_PROBE) + " " + arguments + " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "cannot start the probe";
    char line[512] = {0};
    std::string out;
    if (std::fgets(line, sizeof line, pipe) != nullptr) out = line;
    int rc = ::pclose(pipe);
    if (status) *status = rc;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

class DeviceProcessTest : public hardware_testing::HardwareTest {
protected:
    void SetUp() override {
        fs::copy_file(fs::path(VELTO_DEVICE_TEMPLATE_DIR) / "board.ini", m_device.Root() / "board.ini");
        HardwareTest::SetUp();
    }
};

TEST_F(DeviceProcessTest, FreshDeviceInitialisesAndReadsTemperatureAndBattery) {
    EXPECT_EQ(Probe("init"), "init 0 temperature 0 31.50 battery 0 631 7.60");
}

TEST_F(DeviceProcessTest, EepromContentsAreSharedBetweenProgramsAndSurviveThem) {
    OpenBuses();
    const unsigned char mine[] = {0xCA, 0xFE, 0xBA, 0xBE};
    ASSERT_EQ(EEPROM_Write(sCpuModulEeprom, 30, mine, sizeof mine), RET_OK);
    EXPECT_EQ(Probe("eeprom-read 30 4"), "CAFEBABE");

    int status = -1;
    EXPECT_EQ(Probe("eeprom-write 100 0102030405", &status), "0");
    EXPECT_EQ(status, 0);
    unsigned char theirs[5] = {};
    ASSERT_EQ(EEPROM_Read(sCpuModulEeprom, 100, 5, theirs, 5), RET_OK);
    EXPECT_EQ(theirs[0], 1);
    EXPECT_EQ(theirs[4], 5);
    // Another program's run later on still finds both.
    EXPECT_EQ(Probe("eeprom-read 98 8"), "FFFF0102030405FF");
}

}  // namespace
