// The chip models, seen over their buses as the drivers' callers see them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "BoardTestSupport.h"

namespace {

using sim_board::BoardConfig;
using sim_board_testing::BoardTest;

// The tests send raw bytes to the simulated chips with I2c, which takes a bus, a chip address, the
// bytes to write and the number to read back. Change alters the configuration while the chips keep
// their state; Rebuild starts a new board, which finds the EEPROM contents again in their image
// files. A chip is known by bus and address together: 0x51 is the accessory's EEPROM on bus 1 and
// the mainboard's on bus 2.
constexpr BYTE kMainboardTemp = 0x4F;
constexpr BYTE kCpuEeprom = 0x52;
constexpr BYTE kBridge = 0x4D;

using Ds1631Test = BoardTest;

TEST_F(Ds1631Test, ReadsMinusSixtyUntilTheFirstConversionThenFollowsTheTemperature) {
    Change([](BoardConfig& c) { c.mainboardTemp.celsius = 25.5; });
    // The first byte is the signed whole degrees, the second the fraction in 256ths: C4 is 196 -
    // 256 = -60.
    EXPECT_EQ(I2c(2, kMainboardTemp, {0xAA}, 2).read, (std::vector<BYTE>{0xC4, 0x00}));

    ASSERT_TRUE(I2c(2, kMainboardTemp, {0x51}).ok);
    // 0x19 is 25 and 0x80 is 128/256, together 25.5 degrees.
    EXPECT_EQ(I2c(2, kMainboardTemp, {0xAA}, 2).read, (std::vector<BYTE>{0x19, 0x80}));
    // Converting continuously, the sensor follows the board's temperature.
    Change([](BoardConfig& c) { c.mainboardTemp.celsius = -55.0; });
    EXPECT_EQ(I2c(2, kMainboardTemp, {0xAA}, 2).read, (std::vector<BYTE>{0xC9, 0x00}));
    // Stopped, it keeps the last conversion.
    ASSERT_TRUE(I2c(2, kMainboardTemp, {0x22}).ok);
    Change([](BoardConfig& c) { c.mainboardTemp.celsius = 40.0; });
    EXPECT_EQ(I2c(2, kMainboardTemp, {0xAA}, 2).read, (std::vector<BYTE>{0xC9, 0x00}));
}

TEST_F(Ds1631Test, ResolutionAndOneShotFollowTheConfigurationRegister) {
    struct Case {
        BYTE config;
        double celsius;
        std::vector<BYTE> bytes;
    };
    // The sensor rounds to the nearest step and does not cut off: 25.3 in halves is 50.6 steps, so
    // 51, which is 25.5 or 19 80. In quarters it is 101.2, so 101, which is 25.25 or 19 40. The
    // highest reading at 12 bits is 127 + 240/256 = 127.9375.
    const Case cases[] = {
        {0x0C, 25.0625, {0x19, 0x10}},  // 12 bits: sixteenths
        {0x08, 25.4, {0x19, 0x60}},     // 11 bits: eighths
        {0x04, 25.3, {0x19, 0x40}},     // 10 bits: quarters
        {0x00, 25.3, {0x19, 0x80}},     // 9 bits: halves
        {0x0C, 130.0, {0x7F, 0xF0}},    // beyond the sensor's range: its highest reading
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.celsius);
        Change([&](BoardConfig& b) { b.mainboardTemp.celsius = c.celsius; });
        ASSERT_TRUE(I2c(2, kMainboardTemp, {0xAC, c.config}).ok);
        ASSERT_TRUE(I2c(2, kMainboardTemp, {0x51}).ok);
        EXPECT_EQ(I2c(2, kMainboardTemp, {0xAA}, 2).read, c.bytes);
    }
    // The status bits do not take a written value; one-shot mode converts once per start.
    ASSERT_TRUE(I2c(2, kMainboardTemp, {0xAC, 0xF1}).ok);
    // F1 sets bits 4 to 7 and bit 0. Bits 4 to 6 stay clear; bit 0, one-shot mode, is kept, and
    // the clear bits 2 and 3 select 9 bits.
    EXPECT_EQ(I2c(2, kMainboardTemp, {0xAC}, 1).read, (std::vector<BYTE>{0x81}));
    ASSERT_TRUE(I2c(2, kMainboardTemp, {0x51}).ok);
    Change([](BoardConfig& b) { b.mainboardTemp.celsius = 20.0; });
    // The conversion ran while the board was still at the 130 degrees of the loop's last case, so
    // it holds the highest 9-bit reading, 127.5. Had it followed the change to 20 degrees, it
    // would read 14 00.
    EXPECT_EQ(I2c(2, kMainboardTemp, {0xAA}, 2).read, (std::vector<BYTE>{0x7F, 0x80}));
}

TEST_F(Ds1631Test, RawOverrideIsReadAsItStands) {
    Change([](BoardConfig& c) { c.mainboardTemp.raw = "7FFF"; });
    ASSERT_TRUE(I2c(2, kMainboardTemp, {0x51}).ok);
    // The low four bits are ones, which no resolution produces, so the override goes past both
    // rounding and limit.
    EXPECT_EQ(I2c(2, kMainboardTemp, {0xAA}, 2).read, (std::vector<BYTE>{0x7F, 0xFF}));
}

class EepromTest : public BoardTest {
protected:
    void SetUp() override {
        // Set before the base class prepares the test. With a write cycle running, the chip would
        // not acknowledge a read that directly follows a write.
        m_config.cpuEeprom.writeCycleMs = 0;
        BoardTest::SetUp();
    }
    std::vector<BYTE> ReadAt(unsigned address, std::size_t length) {
        // The address goes out high byte first: 0x0FFF is sent as 0F FF.
        auto r = I2c(2, kCpuEeprom, {static_cast<BYTE>(address >> 8), static_cast<BYTE>(address)}, length);
        EXPECT_TRUE(r.ok);
        return r.read;
    }
};

TEST_F(EepromTest, NewChipIsErasedAndReadingCreatesNoFile) {
    EXPECT_EQ(ReadAt(0, 4), (std::vector<BYTE>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(std::filesystem::exists(Board().EepromFilePath(2, kCpuEeprom)));
}

TEST_F(EepromTest, PageWriteWrapsInsideItsPageAndReadsWrapAtTheEndOfTheChip) {
    // 0x1E is 30, two bytes before the end of the 32-byte page. The 1 and 2 go to 30 and 31, then
    // 3 and 4 wrap to 0 and 1 instead of running on into byte 32.
    ASSERT_TRUE(I2c(2, kCpuEeprom, {0x00, 0x1E, 1, 2, 3, 4}).ok);
    std::vector<BYTE> page = ReadAt(0, 32);
    EXPECT_EQ(page[30], 1);
    EXPECT_EQ(page[31], 2);
    EXPECT_EQ(page[0], 3);
    EXPECT_EQ(page[1], 4);
    EXPECT_EQ(page[2], 0xFF);
    EXPECT_EQ(ReadAt(32, 1), std::vector<BYTE>{0xFF});

    // The top four address bits are ignored; a read runs from 4095 on to 0.
    ASSERT_TRUE(I2c(2, kCpuEeprom, {0x1F, 0xFF, 0xAB}).ok);
    // 0x1FFF without its top four bits is 0x0FFF. The second byte comes from address 0, where the
    // wrapped write left 3.
    EXPECT_EQ(ReadAt(0x0FFF, 2), (std::vector<BYTE>{0xAB, 3}));
    // The write that wrapped counts as one page write, and reads do not count.
    EXPECT_EQ(Board().EepromPageWrites(2, kCpuEeprom), 2u);
}

TEST_F(EepromTest, WriteCycleRefusesAcknowledgeAndFaultsChangeTheAnswer) {
    struct Case {
        const char* name;
        double cycleMs;
        bool stuck;
        bool pollBusError;
        LONG pollResult;  // answer to an address write right after a page write
    };
    // A cycle of 60000 ms cannot end while the test runs, and one of 0 is over at once, so no case
    // depends on timing.
    const Case cases[] = {
        {"cycle over", 0, false, false, I2C_RESULT_OK},
        {"in the cycle", 60000, false, false, I2C_RESULT_NO_ACK},
        {"stuck", 0, true, false, I2C_RESULT_NO_ACK},
        {"bus error while busy", 60000, false, true, I2C_RESULT_BUS_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Change([&](BoardConfig& b) {
            b.cpuEeprom.writeCycleMs = c.cycleMs;
            b.cpuEeprom.stuckAfterWrite = c.stuck;
            b.cpuEeprom.pollBusError = c.pollBusError;
        });
        // A new board, so that a cycle still running from the case before does not refuse this
        // case's page write.
        Rebuild();
        ASSERT_TRUE(I2c(2, kCpuEeprom, {0x01, 0x00, 0x5A}).ok);
        // Two bytes only set the address, so the poll itself starts no further write.
        auto poll = I2c(2, kCpuEeprom, {0x01, 0x00});
        EXPECT_EQ(poll.results, std::vector<LONG>{c.pollResult});
        EXPECT_EQ(poll.ok != FALSE, c.pollResult == I2C_RESULT_OK);
    }
}

TEST_F(EepromTest, ContentsSurviveARestartAndBelongToTheirChip) {
    ASSERT_TRUE(I2c(2, kCpuEeprom, {0x00, 0x10, 0xDE, 0xAD}).ok);
    Rebuild();
    EXPECT_EQ(ReadAt(0x10, 2), (std::vector<BYTE>{0xDE, 0xAD}));
    auto mainboard = I2c(2, 0x51, {0x00, 0x10}, 2);
    EXPECT_EQ(mainboard.read, (std::vector<BYTE>{0xFF, 0xFF}));
}

// An image that is a link leading out of the device folder is neither read nor written
// through; a link inside the device is followed.
TEST_F(EepromTest, ImageLinkedOutOfTheDeviceIsNeverWrittenThrough) {
    // The suffix extends the root's own name, so this file lies beside the device folder and not
    // in it.
    const std::filesystem::path outside = m_device.Root().string() + "-outside.bin";
    const std::string before(4096, '\x11');
    {
        std::ofstream(outside, std::ios::binary) << before;
    }
    const std::filesystem::path image = Board().EepromFilePath(2, kCpuEeprom);
    std::filesystem::create_directories(image.parent_path());
    std::filesystem::create_symlink(outside, image);
    // Following the link would give 11, the filler of the outside file.
    EXPECT_EQ(ReadAt(0x10, 1), std::vector<BYTE>{0xFF});  // read as an erased chip
    // The result is left open; what counts is that the outside file and the link are unchanged
    // afterwards.
    I2c(2, kCpuEeprom, {0x00, 0x10, 0xDE, 0xAD});
    EXPECT_EQ(platform_testing::ReadHostFile(outside), before);
    EXPECT_TRUE(std::filesystem::is_symlink(image));

    std::filesystem::remove(image);
    const std::filesystem::path inside = m_device.Root() / "images" / "cpu.bin";
    std::filesystem::create_directories(inside.parent_path());
    std::filesystem::copy_file(outside, inside);
    // A relative target is resolved from the folder of the link, so this one leads to images under
    // the device root.
    std::filesystem::create_symlink("../images/cpu.bin", image);
    ASSERT_TRUE(I2c(2, kCpuEeprom, {0x00, 0x10, 0xDE, 0xAD}).ok);
    // The 11 behind the two new bytes shows that the rest of the linked file was kept.
    EXPECT_EQ(platform_testing::ReadHostFile(inside).substr(0x10, 3), "\xDE\xAD\x11");
    // The file lies outside the temporary device, so the test removes it itself.
    std::filesystem::remove(outside);
}

TEST_F(EepromTest, AccessoryEepromAnswersOnlyWhileTheAccessoryIsAttached) {
    EXPECT_EQ(I2c(1, 0x51, {0x00, 0x00}, 1).results[0], I2C_RESULT_NO_ACK);
    Change([](BoardConfig& c) { c.accessories.antenna = 0x1234; });
    EXPECT_TRUE(I2c(1, 0x51, {0x00, 0x00}, 1).ok);
}

using BridgeTest = BoardTest;

TEST_F(BridgeTest, SoftwareResetIsNotAcknowledgedUnlessConfiguredAndResetsRegisters) {
    // The first byte is the register number times eight: 0x18 is register 3, 0x70 is register 14.
    ASSERT_TRUE(I2c(1, kBridge, {0x18, 0x03}).ok);  // line control
    auto reset = I2c(1, kBridge, {0x70, 0x08});
    EXPECT_FALSE(reset.ok);
    EXPECT_EQ(reset.results[0], I2C_RESULT_NO_ACK);
    // The reset takes effect although it is not acknowledged: line control is back at 1D instead
    // of the 03 written above.
    EXPECT_EQ(I2c(1, kBridge, {0x18}, 1).read, std::vector<BYTE>{0x1D});

    Change([](BoardConfig& c) { c.bridge.acknowledgeReset = true; });
    EXPECT_TRUE(I2c(1, kBridge, {0x70, 0x08}).ok);
}

TEST_F(BridgeTest, DivisorLatchIsReachedThroughLineControlBitSeven) {
    // 0x83 is the earlier 0x03 with bit 7 set. While it is set, registers 0 and 1 are the two
    // bytes of the divisor.
    ASSERT_TRUE(I2c(1, kBridge, {0x18, 0x83}).ok);
    ASSERT_TRUE(I2c(1, kBridge, {0x00, 0x30}).ok);
    ASSERT_TRUE(I2c(1, kBridge, {0x08, 0x00}).ok);
    EXPECT_EQ(I2c(1, kBridge, {0x00}, 1).read, std::vector<BYTE>{0x30});
    ASSERT_TRUE(I2c(1, kBridge, {0x18, 0x03}).ok);
    // With the latch closed, register 1 is the interrupt enable again.
    ASSERT_TRUE(I2c(1, kBridge, {0x08, 0x05}).ok);
    EXPECT_EQ(I2c(1, kBridge, {0x08}, 1).read, std::vector<BYTE>{0x05});
    ASSERT_TRUE(I2c(1, kBridge, {0x18, 0x83}).ok);
    // A longer read stays on its register, so 30 comes twice; moving on to register 1 would give
    // 30 00.
    EXPECT_EQ(I2c(1, kBridge, {0x00}, 2).read, (std::vector<BYTE>{0x30, 0x30}));
    // The 05 went to the interrupt enable, so the divisor's high byte is still the 00 written
    // first.
    EXPECT_EQ(I2c(1, kBridge, {0x08}, 1).read, std::vector<BYTE>{0x00});
}

using CompassTest = BoardTest;

TEST_F(CompassTest, HeadingInTenthsOfADegree) {
    Change([](BoardConfig& c) { c.compass.headingDegrees = 359.96; });
    ASSERT_TRUE(I2c(2, 0x21, {'A'}).ok);
    // 359.96 degrees round to 3600 tenths, a full turn, which has to read as 0 and not as 0E 10.
    EXPECT_EQ(I2c(2, 0x21, {}, 2).read, (std::vector<BYTE>{0x00, 0x00}));
    Change([](BoardConfig& c) { c.compass.headingDegrees = 123.4; });
    ASSERT_TRUE(I2c(2, 0x21, {'A'}).ok);
    // 123.4 degrees are 1234 tenths: 4 * 256 + 210, high byte first.
    EXPECT_EQ(I2c(2, 0x21, {}, 2).read, (std::vector<BYTE>{0x04, 0xD2}));
    Change([](BoardConfig& c) { c.compass.chip.present = false; });
    EXPECT_EQ(I2c(2, 0x21, {'A'}).results[0], I2C_RESULT_NO_ACK);
}

}  // namespace
