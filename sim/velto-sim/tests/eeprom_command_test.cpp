// velto-sim eeprom and the demo device's EEPROM across `new` and the first boot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace {

namespace fs = std::filesystem;
using velto_sim_testing::MakeScratchFolder;
using velto_sim_testing::RemoveScratchFolder;
using velto_sim_testing::RunVeltoSim;

class EepromCommand : public testing::Test {
protected:
    void SetUp() override {
        m_scratch = MakeScratchFolder("velto-eeprom-cmd");
        ASSERT_FALSE(m_scratch.empty());
        unsetenv("VELTO_DEVICE");
    }
    void TearDown() override { RemoveScratchFolder(m_scratch); }
    // Runs velto-sim with the arguments; standard error is kept with the output.
    static std::string Tool(const std::vector<std::string>& arguments, int* exitCode) {
        velto_sim_testing::ToolResult result =
            RunVeltoSim(arguments, {.errorIntoOutput = true, .environment = {"VELTO_TIME_SCALE=0", "VELTO_DISPLAY=headless"}});
        *exitCode = result.exitCode;
        return result.out;
    }
    std::string Device() const { return (m_scratch / "dev").string(); }
    fs::path Chip() const { return m_scratch / "dev" / "board-state" / "eeprom-cpu-module.bin"; }

    fs::path m_scratch;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(EepromCommand, NewDeviceThenFirstBootThenDamage) {
    int code = -1;
    std::string out = Tool({"new", Device()}, &code);
    ASSERT_EQ(code, 0) << out;
    // Its boots start the test firmware, which ends at once.
    velto_sim_testing::WriteFile(m_scratch / "dev" / "fs" / "Windows" / "startup.txt",
                                 "\\NAND Flash\\TestFirmware.exe\r\n");

    // A new device: the stores' checksums are published, the product record is not there.
    out = Tool({"eeprom", Device()}, &code);
    ASSERT_EQ(code, 0) << out;
    EXPECT_TRUE(Has(out, "state     not valid (414): the marker is not 1, the record is absent")) << out;
    EXPECT_TRUE(Has(out, "battery identifier  \"\\uFFFF")) << out;
    EXPECT_TRUE(Has(out, "\"4410_62_07\" used")) << out;
    for (const char* slot : {"datalogger  (offset  0)", "demodwave   (offset 16)", "screenshots (offset 32)"}) {
        const std::size_t at = out.find(slot);
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(out.substr(out.find('\n', at) - 5, 5), "valid") << out.substr(at, 80);
    }

    // The firmware's user switches off a second after it runs, so the boots end by themselves.
    out = Tool({"set", Device(), "Firmware.RunSeconds=1"}, &code);
    ASSERT_EQ(code, 0) << out;
    out = Tool({"boot", Device(), "--timeout", "30"}, &code);
    ASSERT_EQ(code, 0) << out;
    out = Tool({"eeprom", Device()}, &code);
    EXPECT_TRUE(Has(out, "Product information header (offset 160)\n  marker    0x00000001 (present)")) << out;
    EXPECT_TRUE(Has(out, "length    318\n  state     valid\n")) << out;
    EXPECT_TRUE(Has(out, "product name          \"VMX3000\"")) << out;
    EXPECT_TRUE(Has(out, "serial number         \"VX2301-0042\"")) << out;
    EXPECT_TRUE(Has(out, "display text          \"VMX-3000 (VMX3000)\"")) << out;
    EXPECT_TRUE(Has(out, "calibration date      14.3.2023")) << out;

    // One byte of the serial number changed on the chip: the checksum no longer matches.
    {
        std::fstream chip(Chip(), std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(chip.is_open());
        chip.seekp(192 + 64);
        chip.put('W');
    }
    out = Tool({"eeprom", Device()}, &code);
    EXPECT_TRUE(Has(out, "not valid (418): the checksum does not match the record")) << out;
    EXPECT_TRUE(Has(out, "serial number         \"WX2301-0042\"")) << out;

    // The next boot restores it from DevConfig.ini again.
    out = Tool({"boot", Device(), "--timeout", "30"}, &code);
    EXPECT_TRUE(Has(out, "Product information not valid (418): restored from DevConfig.ini")) << out;
    out = Tool({"eeprom", Device()}, &code);
    EXPECT_TRUE(Has(out, "serial number         \"VX2301-0042\"")) << out;
}

TEST_F(EepromCommand, UsageAndMissingDevice) {
    int code = -1;
    Tool({"eeprom"}, &code);
    EXPECT_EQ(code, 2);
    Tool({"eeprom", "a", "b"}, &code);
    EXPECT_EQ(code, 2);
    const std::string out = Tool({"eeprom", (m_scratch / "nothing").string()}, &code);
    EXPECT_EQ(code, 1) << out;
}

}  // namespace
