// Changing board.ini as `velto-sim set` does, and reading the board as `velto-sim status`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "BoardTestSupport.h"
#include "sim_board/BoardFile.h"

namespace {

namespace fs = std::filesystem;
using sim_board::BoardSetting;

// Each test starts from its own copy of the template board.ini in a temporary device, edits it
// through Set and checks the text on disk or what the board makes of it. Set parses every
// "Section.Key=value" text before it calls SetBoardValues once with the whole batch, so a text
// that does not parse stops the edit before the file is touched. The last test also drives a board
// on that device and then reads the status from the device folder.
class BoardFileTest : public ::testing::Test {
protected:
    // copy_file throws when the target exists, so the temporary device has to come without a
    // board.ini.
    void SetUp() override { fs::copy_file(fs::path(VELTO_DEVICE_TEMPLATE_DIR) / "board.ini", Ini()); }
    fs::path Ini() const { return m_device.Root() / "board.ini"; }
    std::string Text() const { return platform_testing::ReadHostFile(Ini()); }

    bool Set(std::initializer_list<const char*> texts, std::string* error = nullptr) {
        std::vector<BoardSetting> settings;
        std::string e;
        for (const char* text : texts) {
            BoardSetting s;
            if (!sim_board::ParseBoardSetting(text, &s, &e)) {
                if (error) *error = e;
                return false;
            }
            settings.push_back(s);
        }
        bool ok = sim_board::SetBoardValues(m_device.Root(), settings, nullptr, &e);
        if (error) *error = e;
        return ok;
    }

    platform_testing::TempDevice m_device;
};

TEST_F(BoardFileTest, SetChangesValuesInPlaceAndARunningBoardSeesThem) {
    std::string error;
    auto board = sim_board::SimulatedBoard::FromDevice(m_device.Root(), &error);
    ASSERT_TRUE(board) << error;
    // Each text is split at its first equals sign, so the chip name is x=1; y. It is written in
    // quotes because a bare semicolon would begin a comment, and ON is stored as true.
    ASSERT_TRUE(Set({"Power.BatteryVolts=6.4", "Power.ExternalPower=ON", "Positioning.ChipName=x=1; y"}, &error))
        << error;
    std::string text = Text();
    // The spaces count: in all three lines the comment starts 28 characters in (15 + 3 + 10 here,
    // 16 + 4 + 8 in the next), whatever the length of the new value.
    EXPECT_NE(text.find("BatteryVolts = 6.4          ; main battery; channel 8 reads it"), std::string::npos) << text;
    EXPECT_NE(text.find("ExternalPower = true        ; true: charger plugged in"), std::string::npos);
    EXPECT_NE(text.find("ChipName = \"x=1; y\"         ; what the receiver names itself"), std::string::npos);
    // The board was built before the edit, so the new values show that it read the file again.
    sim_board::BoardConfig config = board->Config();
    EXPECT_DOUBLE_EQ(config.power.batteryVolts, 6.4);
    EXPECT_TRUE(config.power.externalPower);
    EXPECT_EQ(config.positioning.chipName, "x=1; y");
    // Everything else of the file stayed as it was.
    std::string original = platform_testing::ReadHostFile(fs::path(VELTO_DEVICE_TEMPLATE_DIR) / "board.ini");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(original.begin(), original.end(), '\n'));
}

TEST_F(BoardFileTest, MissingKeysAndSectionsAreAdded) {
    // Binary mode keeps the CRLF line ends as written, and the temporary stream closes with this
    // statement, so Set finds the complete file.
    std::ofstream(Ini(), std::ios::binary) << "; mine\r\n[Power]\r\nBatteryVolts = 7.0\r\n\r\n[Other]\r\nx = 1\r\n";
    ASSERT_TRUE(Set({"Power.ExternalPower=true", "Compass.Heading=10.5"}));
    // A new key goes behind the last key of its section, before the blank line that separates the
    // next one. A new section goes to the end after a blank line, and both take the CRLF of the
    // file.
    EXPECT_EQ(Text(),
              "; mine\r\n[Power]\r\nBatteryVolts = 7.0\r\nExternalPower = true\r\n\r\n[Other]\r\nx = 1\r\n\r\n"
              "[Compass]\r\nHeading = 10.5\r\n");
}

TEST_F(BoardFileTest, WrongSettingsAreRefusedAndLeaveTheFile) {
    const std::string before = Text();
    const char* const wrong[] = {
        "Power.BatteryVolts",           // no value
        "PowerBatteryVolts=1",          // no section
        "Nope.Key=1",                   // unknown
        "Power.ExternalPower=1",        // a switch is true or false
        "Power.BatteryVolts=seven",
        "RfBoard.Revision=-1",
        "Accessories.Antenna=12G",
        "RfBoard.LockBand2=lock",
        "RfBoard.AbsentExpanders=F",
        "PMI1.FailingChannels=8,16",
        "DDC1.RegisterOverrides=0013:001F",
        "FPG1.RegisterOverrides=06=24",
        "Positioning.ChipName=a\"b",
    };
    for (const char* text : wrong) {
        std::string error;
        // A valid setting precedes the wrong one. If settings were applied one by one, 5.0 would
        // reach the file and the comparison after the loop would fail.
        EXPECT_FALSE(Set({"Power.BatteryVolts=5.0", text}, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    EXPECT_EQ(Text(), before);
}

TEST_F(BoardFileTest, StatusShowsWhatTheLastProgramLeftAndTheFaults) {
    sim_board::DeviceBoardStatus status;
    std::string error;
    ASSERT_TRUE(sim_board::ReadDeviceBoardStatus(m_device.Root(), &status, &error)) << error;
    EXPECT_FALSE(status.driven);
    EXPECT_TRUE(status.faults.empty());
    std::string text = sim_board::FormatDeviceBoardStatus(status);
    EXPECT_NE(text.find("Faults          none"), std::string::npos) << text;

    {
        std::string e;
        // Declared before the drivers, so it is destroyed after them when the block ends.
        auto board = sim_board::SimulatedBoard::FromDevice(m_device.Root(), &e);
        ASSERT_TRUE(board) << e;
        DWORD error = 0;
        auto gpio = board->OpenDriver(L"GIO1:", 0, 0, 0, &error);
        sGPIO_PIN_IN in{};
        // The level is still 0 from the initialiser, so this call drives the pin low; the status
        // reports that as red off.
        in.ulPin = 25;  // LED_SR off
        sGPIO_OUT out{};
        DWORD returned = 0;
        ASSERT_TRUE(gpio->IoControl(IOCTL_GPIO_SET_PIN, &in, sizeof in, &out, sizeof out, &returned, &error));
        in.ulPin = 26;  // LED_SG on
        in.ulLevel = 1;
        ASSERT_TRUE(gpio->IoControl(IOCTL_GPIO_SET_PIN, &in, sizeof in, &out, sizeof out, &returned, &error));
        auto fpga = board->OpenDriver(L"FPG1:", 0, 0, 0, &error);
        // One byte is enough for the status to report the FPGA as configured.
        const BYTE data[] = {1};
        sFPGA_DOWNLOAD_IN download{};
        download.pData = data;
        download.ulLength = 1;
        sFPGA_OUT fout{};
        ASSERT_TRUE(fpga->IoControl(IOCTL_FPGA_DOWNLOAD, &download, sizeof download, &fout, sizeof fout, &returned, &error));
    }
    ASSERT_TRUE(Set({"PWM1.Present=false", "CpuEeprom.StuckAfterWrite=true", "Power.BatteryVolts=6.0",
                     "Accessories.Cable=1A2B"}));
    ASSERT_TRUE(sim_board::ReadDeviceBoardStatus(m_device.Root(), &status, &error)) << error;
    EXPECT_TRUE(status.driven);
    EXPECT_FALSE(status.ledRed);
    EXPECT_TRUE(status.ledGreen);
    EXPECT_TRUE(status.fpgaConfigured);
    // The whole vector is compared, so order counts too. A missing part is listed as absent,
    // another fault as key=value, and neither the 6.0 V battery nor the cable is a fault.
    EXPECT_EQ(status.faults, (std::vector<std::string>{"PWM1 absent", "CpuEeprom.StuckAfterWrite=true"}));
    text = sim_board::FormatDeviceBoardStatus(status);
    // The voltage is printed with two decimals and the hexadecimal cable number is padded to eight
    // digits. No antenna was set, so it reads none.
    for (const char* part : {"red off, green on", "6.00 V", "FPGA            configured", "cable 0x00001A2B",
                             "antenna none"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
}

}  // namespace
