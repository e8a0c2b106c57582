// The board as a device runs it: configured by board.ini, read again when the file changes;
// EEPROM writes through the power-cut gate; the flash volume's size.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "BoardTestSupport.h"
#include "config/IniFile.h"
#include "platform/text.h"
#include "platform/file.h"
#include "platform/powercut.h"

namespace {

namespace fs = std::filesystem;
using sim_board::BoardConfig;
using sim_board::SimulatedBoard;
using sim_board_testing::BoardTest;

// A board built from board.ini has to notice edits, refuse text it cannot take and keep its
// configuration when the file goes away. WriteBoardIni fills a second file and renames it over the
// first, so a reader finds the old text or the new, not a part of either. The fixtures based on
// BoardTest set the configuration with Change and reach the EEPROMs through I2c, to see what a
// power cut or a short image leaves behind. The last test holds the template against the list of
// known keys in both directions.
void WriteBoardIni(const fs::path& device, const std::string& text) {
    // Replaced as velto-sim set does: a new file under the old name.
    fs::path temp = device / "board.ini.new";
    // The temporary stream closes at the end of this statement, so the text is complete before the
    // rename.
    std::ofstream(temp, std::ios::binary) << text;
    fs::rename(temp, device / "board.ini");
}

TEST(BoardIniTest, RunningBoardSeesTheChangedFile) {
    platform_testing::TempDevice device;
    std::string error;
    EXPECT_FALSE(SimulatedBoard::FromDevice(device.Root(), &error));
    EXPECT_NE(error.find("board.ini"), std::string::npos) << error;

    WriteBoardIni(device.Root(), "[Power]\nBatteryVolts = 8.1 ; full\nExternalPower = false\n[PWM1]\nPresent=false\n");
    std::unique_ptr<SimulatedBoard> board = SimulatedBoard::FromDevice(device.Root(), &error);
    ASSERT_TRUE(board) << error;
    BoardConfig config = board->Config();
    EXPECT_DOUBLE_EQ(config.power.batteryVolts, 8.1);
    EXPECT_FALSE(config.pwm.present);
    EXPECT_TRUE(config.ddc.driver.present);  // missing keys keep the healthy default

    WriteBoardIni(device.Root(), "[Power]\nBatteryVolts = 6.2\nExternalPower = true\n");
    DWORD e = 0;
    auto gpio = board->OpenDriver(L"GIO1:", 0, 0, 0, &e);
    ASSERT_TRUE(gpio);
    sGPIO_PIN_IN in{};
    in.ulPortIndex = 0;
    in.ulPin = 3;  // PWR_EXT
    sGPIO_OUT out{};
    DWORD returned = 0;
    ASSERT_TRUE(gpio->IoControl(IOCTL_GPIO_GET_PIN, &in, sizeof in, &out, sizeof out, &returned, &e));
    // The pin is active low: with external power on it reads 0, and after the next edit turns it
    // off it reads 1.
    EXPECT_EQ(out.ulLevel, 0u);
    EXPECT_DOUBLE_EQ(board->Config().power.batteryVolts, 6.2);
    // The second text has no [PWM1] section, so Present is back at its default. A new read starts
    // from the defaults, not from the values read before.
    EXPECT_TRUE(board->Config().pwm.present);

    // A control call on a driver already open sees an edit too, once it is not part of a
    // burst of calls within the same millisecond.
    WriteBoardIni(device.Root(), "[Power]\nBatteryVolts = 6.2\nExternalPower = false\n");
    // Two milliseconds lead out of the one-millisecond burst; without the pause the call could
    // still answer from the earlier configuration.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(gpio->IoControl(IOCTL_GPIO_GET_PIN, &in, sizeof in, &out, sizeof out, &returned, &e));
    EXPECT_EQ(out.ulLevel, 1u);

    // A file that disappears leaves the board as it was.
    fs::remove(device.Root() / "board.ini");
    EXPECT_DOUBLE_EQ(board->Config().power.batteryVolts, 6.2);
}

TEST(BoardIniTest, AFileTheBoardCannotTakeIsRefusedWithOneLine) {
    std::string random(3000, '\0');
    unsigned seed = 12345;
    // The fixed seed gives the same 3000 bytes on every run. Unsigned overflow simply wraps, and
    // the shift takes bits 16 to 23 because the lowest bits of such a generator repeat after a few
    // steps.
    for (char& c : random) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    // 1e999 is too large for a double. The long comment line has 2 + 300 = 302 characters, over
    // the limit of 255. The NUL is added as a std::string of length one, since a literal holding
    // it would be cut off there.
    const struct {
        std::string text;
        std::string named;  // what the line must name
    } cases[] = {
        {"[Power]\nBatteryVolts = nan\n", "Power.BatteryVolts takes a finite number, not 'nan'"},
        {"[Power]\nBatteryVolts = 1e999\n", "Power.BatteryVolts"},
        {"[Compass]\nHeading = -inf\n", "Compass.Heading"},
        {"[PMI1]\nADC_V_MEAS3 = 1,3\n", "PMI1.ADC_V_MEAS3"},
        {"[PWM1]\nPresent = yes\n", "PWM1.Present takes true or false"},
        {"[GIO1]\nPWR_OFF = -1\n", "GIO1.PWR_OFF"},
        {"[FPG1]\nRegisterOverrides = 06\n", "FPG1.RegisterOverrides"},
        {random, "is not a board description"},
        {"[Power]\nBatteryVolts 6.8\n", "line 2 is neither a section, a key nor a comment"},
        {"[Power\nBatteryVolts = 6.8\n", "line 1 is neither"},
        {"; " + std::string(300, 'x') + "\n[Power]\nBatteryVolts = 6.8\n", "line 1 is longer than 255 characters"},
        {"[Power]\nBatteryVolts = 6.8" + std::string(1, '\0') + "\n", "line 2 holds a NUL byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        // A new device for each case, so no board.ini is left over from the case before.
        platform_testing::TempDevice device;
        WriteBoardIni(device.Root(), c.text);
        std::string error;
        EXPECT_FALSE(SimulatedBoard::FromDevice(device.Root(), &error));
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        // The message stays on one line even when the file is random bytes.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    // What a hand-written file may hold.
    platform_testing::TempDevice device;
    // CRLF, indentation, blank lines, trailing comments and OFF in capitals are all accepted. The
    // nan passes because it stands in a section the board does not know.
    WriteBoardIni(device.Root(), "; a comment\r\n\r\n[Power]\r\n  BatteryVolts = 6.8 ; flat\r\n[PWM1]\r\nPresent = OFF\r\n"
                                 "[Unknown]\r\nWhatever = nan\r\n");
    std::string error;
    auto board = SimulatedBoard::FromDevice(device.Root(), &error);
    ASSERT_TRUE(board) << error;
    EXPECT_DOUBLE_EQ(board->Config().power.batteryVolts, 6.8);
    EXPECT_FALSE(board->Config().pwm.present);
}

class PowerCutTest : public BoardTest {
protected:
    // The power cut is state of the whole process, so it is lifted here as well: a test that stops
    // at a failed ASSERT would otherwise leave the power off for the next one.
    void TearDown() override { platform::RestorePower(); }
};

TEST_F(PowerCutTest, TornPageWriteKeepsItsFirstBytesAndLaterWritesFail) {
    // Without a write cycle the EEPROM is not busy after a write, so the failures below come from
    // the power cut.
    Change([](BoardConfig& c) { c.cpuEeprom.writeCycleMs = 0; });
    platform::ArmPowerCut(1, 7);
    // The first two bytes are the address 0x0040, the other four the data.
    auto torn = I2c(2, 0x52, {0x00, 0x40, 1, 2, 3, 4});
    EXPECT_FALSE(torn.ok);
    EXPECT_EQ(torn.error, ERROR_DEVICE_NOT_AVAILABLE);
    EXPECT_FALSE(I2c(2, 0x52, {0x00, 0x60, 9}).ok);

    platform::RestorePower();
    std::vector<BYTE> page = I2c(2, 0x52, {0x00, 0x40}, 4).read;
    // The data were 1, 2, 3, 4, so a byte that arrived equals its index plus one. If two arrived,
    // the page reads 1, 2, FF, FF and kept is 2. The test leaves the number open, but not all four
    // may be there and the rest must still be erased.
    std::size_t kept = 0;
    while (kept < 4 && page[kept] == kept + 1) ++kept;
    EXPECT_LT(kept, 4u);
    for (std::size_t i = kept; i < 4; ++i) EXPECT_EQ(page[i], 0xFF) << i;
    // The write refused after the cut must not have left its 9 here.
    EXPECT_EQ(I2c(2, 0x52, {0x00, 0x60}, 1).read, std::vector<BYTE>{0xFF});
    ASSERT_TRUE(I2c(2, 0x52, {0x00, 0x60, 9}).ok);
    EXPECT_EQ(I2c(2, 0x52, {0x00, 0x60}, 1).read, std::vector<BYTE>{9});
}

using EepromImageTest = BoardTest;

TEST_F(EepromImageTest, AnImageShorterThanTheChipReadsErasedWhereItEnds) {
    Change([](BoardConfig& c) { c.cpuEeprom.writeCycleMs = 0; });
    const fs::path image = m_device.Root() / "board-state" / "eeprom-cpu-module.bin";
    fs::create_directories(image.parent_path());
    std::ofstream(image, std::ios::binary) << std::string(64, '\x11');
    // 0x0800 is 2048, so the file has to grow across a gap. The gap must be filled with FF as on
    // an erased chip; merely seeking past the end would leave zeros.
    ASSERT_TRUE(I2c(2, 0x52, {0x08, 0x00, 9}).ok);  // beyond the image's end

    std::vector<BYTE> chip = I2c(2, 0x52, {0x00, 0x00}, 4096).read;
    ASSERT_EQ(chip.size(), 4096u);
    for (std::size_t i = 0; i < chip.size(); ++i) {
        const BYTE expected = i < 64 ? 0x11 : i == 0x800 ? 9 : 0xFF;
        ASSERT_EQ(chip[i], expected) << "offset " << i;
    }
    // The write has brought the image to the full size of the chip.
    EXPECT_EQ(fs::file_size(image), 4096u);
}

using VolumeTest = BoardTest;

TEST_F(VolumeTest, FlashVolumeIsTheCapacityLessTheFilesOnIt) {
    Change([](BoardConfig& c) { c.store.capacityMiB = 64; });
    // GetDiskFreeSpaceExW asks the installed back-end, so the board has to be in place before the
    // call.
    platform::InstallDriverBackend(&Board());
    m_device.WriteFile(L"\\NAND Flash\\DataLogger\\a.dat", std::string(1000, 'x'));
    m_device.WriteFile(L"\\Temp\\elsewhere.dat", std::string(5000, 'x'));
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"\\NAND Flash\\DataLogger\\", &available, &total, &free));
    EXPECT_EQ(total.QuadPart, 64ull << 20);
    // 64 MiB are 67108864 bytes; less the 1000 of a.dat, 67107864 are free. The 5000 bytes under
    // \Temp lie on another volume and do not count.
    EXPECT_EQ(free.QuadPart, (64ull << 20) - 1000);
    EXPECT_EQ(available.QuadPart, free.QuadPart);
    ULONGLONG t = 0, f = 0;
    EXPECT_FALSE(Board().GetVolumeSpace(L"\\Temp", &t, &f));
    // This name begins like the volume's but goes on, so a plain prefix comparison would wrongly
    // accept it.
    EXPECT_FALSE(Board().GetVolumeSpace(L"\\NAND Flashy", &t, &f));
    // The back-end is a raw pointer to the fixture's board, so it is taken out before that board
    // is destroyed.
    platform::InstallDriverBackend(nullptr);
}

}  // namespace

namespace {

TEST(BoardTemplateTest, TemplateDescribesTheHealthyBoardWithEveryKey) {
    const fs::path file = fs::path(VELTO_DEVICE_TEMPLATE_DIR) / "board.ini";
    std::string error;
    BoardConfig loaded;
    ASSERT_TRUE(sim_board::LoadBoardConfig(file, &loaded, &error)) << error;
    const auto& keys = sim_board::BoardConfigKeys();
    std::vector<std::string> template_ = sim_board::BoardConfigValues(loaded);
    std::vector<std::string> healthy = sim_board::BoardConfigValues(BoardConfig{});
    // Values and keys belong together by index, so the sizes must agree before the loop uses one
    // index for both.
    ASSERT_EQ(template_.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(template_[i], healthy[i]) << keys[i].first << "." << keys[i].second;
    }

    // Equal values do not prove that a key is written down, since a missing key loads as the same
    // default. The text is therefore parsed again and each key looked up.
    std::unique_ptr<CIniFile> ini = CIniFile::LoadText(platform_testing::ReadHostFile(file));
    ASSERT_TRUE(ini);
    for (const auto& [section, key] : sim_board::BoardConfigKeys()) {
        EXPECT_TRUE(ini->HasKey(PLAT_Utf8ToWide(section).c_str(), PLAT_Utf8ToWide(key).c_str())) << section << "." << key;
    }
    // The other direction: loading passes over an unknown section without an error, so a misspelt
    // name in the template has to be caught here.
    for (const auto& section : ini->Sections()) {
        std::string name = PLAT_WideToUtf8(section.name);
        for (const auto& entry : section.entries) {
            std::string key = PLAT_WideToUtf8(entry.key);
            EXPECT_TRUE(sim_board::IsBoardConfigKey(name, key)) << name << "." << key;
        }
    }
}

}  // namespace
