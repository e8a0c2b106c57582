// velto-sim eeprom and the demo device's EEPROM across `new` and the first boot.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class EepromCommand : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velto-eeprom-cmd-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_scratch = pattern;
        unsetenv("VELTO_DEVICE");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_scratch, ec);
    }
    // Runs velto-sim with the arguments (at most 60 s); standard error is kept with the output.
    std::string Tool(const std::string& arguments, int* exitCode) {
        const char* build = std::getenv("VELTO_BUILD_DIR");
        fs::path tool = build != nullptr ? fs::path(build) / "bin" / "velto-sim"
                                         : fs::read_symlink("/proc/self/exe").parent_path() / "velto-sim";
        std::string command = "VELTO_TIME_SCALE=0 timeout 60 '" + tool.string() + "' " + arguments + " 2>&1";
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return out;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
        const int status = pclose(pipe);
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return out;
    }
    std::string Device() const { return "'" + (m_scratch / "dev").string() + "'"; }
    fs::path Chip() const { return m_scratch / "dev" / "board-state" / "eeprom-cpu-module.bin"; }

    fs::path m_scratch;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(EepromCommand, NewDeviceThenFirstBootThenDamage) {
    int code = -1;
    std::string out = Tool("new " + Device(), &code);
    ASSERT_EQ(code, 0) << out;

    // A new device: the stores' checksums are published, the product record is not there.
    out = Tool("eeprom " + Device(), &code);
    ASSERT_EQ(code, 0) << out;
    EXPECT_TRUE(Has(out, "state     not valid (414): the marker is not 1, the record is absent")) << out;
    EXPECT_TRUE(Has(out, "battery identifier  \"\\uFFFF")) << out;
    EXPECT_TRUE(Has(out, "\"4410_62_07\" used")) << out;
    for (const char* slot : {"datalogger  (offset  0)", "demodwave   (offset 16)", "screenshots (offset 32)"}) {
        const std::size_t at = out.find(slot);
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(out.substr(out.find('\n', at) - 5, 5), "valid") << out.substr(at, 80);
    }

    out = Tool("boot " + Device() + " --timeout 30", &code);
    ASSERT_EQ(code, 0) << out;
    out = Tool("eeprom " + Device(), &code);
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
    out = Tool("eeprom " + Device(), &code);
    EXPECT_TRUE(Has(out, "not valid (418): the checksum does not match the record")) << out;
    EXPECT_TRUE(Has(out, "serial number         \"WX2301-0042\"")) << out;

    // The next boot restores it from DevConfig.ini again.
    out = Tool("boot " + Device() + " --timeout 30", &code);
    EXPECT_TRUE(Has(out, "Product information not valid (418): restored from DevConfig.ini")) << out;
    out = Tool("eeprom " + Device(), &code);
    EXPECT_TRUE(Has(out, "serial number         \"VX2301-0042\"")) << out;
}

TEST_F(EepromCommand, UsageAndMissingDevice) {
    int code = -1;
    Tool("eeprom", &code);
    EXPECT_EQ(code, 2);
    Tool("eeprom a b", &code);
    EXPECT_EQ(code, 2);
    const std::string out = Tool("eeprom '" + (m_scratch / "nothing").string() + "'", &code);
    EXPECT_EQ(code, 1) << out;
}

}  // namespace
