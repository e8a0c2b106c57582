// The simulated drivers: records, faults, the RF board's lock inputs, persistence, the
// bus trace, the LED trace and what opening the board costs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "BoardTestSupport.h"
#include "platform_testing/TempDevice.h"

namespace {

namespace fs = std::filesystem;
using sim_board::BoardConfig;
using sim_board_testing::BoardTest;

std::set<std::string> FilesBelow(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        files.insert(fs::relative(entry.path(), root).string());
    }
    return files;
}

TEST(BoardOpenTest, OpeningTheBoardAndEveryDriverTouchesNoFile) {
    platform_testing::TempDevice device;
    std::set<std::string> before = FilesBelow(device.Root());
    sim_board::SimulatedBoard board(BoardConfig{}, device.Root());
    for (const wchar_t* name : {L"FPG1:", L"DDC1:", L"PMI1:", L"GIO1:", L"SPI1:", L"PWM1:", L"ROT1:", L"I2C1:",
                                L"I2C2:", L"I2C3:"}) {
        DWORD error = 0;
        // The returned instance is a temporary, so each driver is closed again at the end of this
        // statement, and closing is covered by the check below as well.
        EXPECT_TRUE(board.OpenDriver(name, 0, 0, 0, &error));
    }
    EXPECT_EQ(FilesBelow(device.Root()), before);
}

using DriverFaultTest = BoardTest;

// Opens through Board() rather than the fixture's Driver, which would record a refused open as a
// test failure. Absent means the open fails; failing means the driver opens and its calls are
// refused.
TEST_F(DriverFaultTest, AbsentDriverDoesNotOpenAndFailingDriverFailsEveryCall) {
    Change([](BoardConfig& c) { c.pwm.present = false; });
    DWORD error = 0;
    EXPECT_FALSE(Board().OpenDriver(L"PWM1:", 0, 0, 0, &error));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(Board().OpenDriver(L"XYZ1:", 0, 0, 0, &error));

    Change([](BoardConfig& c) { c.ddc.driver.fails = true; });
    sDDC_OUT out{};
    EXPECT_FALSE(Io(L"DDC1:", IOCTL_DDC_INIT, nullptr, 0, &out, sizeof out));

    // A failing bus reports the break in every message.
    Change([](BoardConfig& c) { c.i2c[1].driver.fails = true; });
    auto r = I2c(2, 0x4F, {0xAA}, 2);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.results, (std::vector<LONG>{I2C_RESULT_BUS_ERROR, I2C_RESULT_BUS_ERROR}));
}

TEST_F(DriverFaultTest, MessagesAfterAnUnacknowledgedOneAreNotSent) {
    Change([](BoardConfig& c) { c.mainboardTemp.chip.present = false; });
    auto r = I2c(2, 0x4F, {0xAA}, 2);
    EXPECT_FALSE(r.ok);
    // The chip refuses the write, and the read that was never sent gets the same result instead of
    // keeping its start value of 123.
    EXPECT_EQ(r.results, (std::vector<LONG>{I2C_RESULT_NO_ACK, I2C_RESULT_NO_ACK}));
    EXPECT_EQ(r.read, (std::vector<BYTE>{0xEE, 0xEE}));
    // Nothing answers at an address where the board has no chip.
    EXPECT_EQ(I2c(3, 0x77, {0x00}).results, std::vector<LONG>{I2C_RESULT_NO_ACK});
}

TEST_F(DriverFaultTest, MalformedRecordsAreRefused) {
    sFPGA_REG_IN in{};
    sFPGA_OUT out{};
    DWORD error = 0;
    EXPECT_FALSE(Io(L"FPG1:", IOCTL_FPGA_REG_READ, &in, sizeof in, &out, 40, &error));
    EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
    in.usRegister = 0x100;
    EXPECT_FALSE(Io(L"FPG1:", IOCTL_FPGA_REG_READ, &in, sizeof in, &out, sizeof out));
    // The mask has bits 0 and 8 set, but one read converts one channel and has room for one
    // result.
    WORD twoChannels = 0x0101;
    WORD digits = 0;
    EXPECT_FALSE(Io(L"PMI1:", IOCTL_PMI_ADC_READ, &twoChannels, sizeof twoChannels, &digits, sizeof digits));
    BYTE data = 0;
    sI2C_MESSAGE noResult{0x4F, I2C_DIRECTION_WRITE, 0, &data, 1, 0, nullptr};
    sI2C_TRANSFER transfer{&noResult, 1};
    EXPECT_FALSE(Io(L"I2C2:", IOCTL_I2C_TRANSFER, &transfer, sizeof transfer, nullptr, 0));
    DWORD tooFast = 1000000;
    EXPECT_FALSE(Io(L"I2C3:", IOCTL_I2C_SET_CLOCK, &tooFast, sizeof tooFast, nullptr, 0));
}

using FpgaTest = BoardTest;

// Of the values tried, only status 0 starts the FPGA. The order of the cases matters: 2 after 0
// shows that an unsuccessful download ends the configuration that was running, and the final 0
// shows that a later success brings it back.
TEST_F(FpgaTest, DownloadStatusDecidesWhetherTheFpgaRunsAndItSurvivesARestart) {
    const BYTE data[] = {0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66};
    struct Case {
        DWORD status;
        bool runs;
    };
    for (Case c : {Case{3, false}, Case{0, true}, Case{2, false}, Case{7, false}, Case{0, true}}) {
        SCOPED_TRACE(c.status);
        Change([&](BoardConfig& b) { b.fpga.downloadStatus = c.status; });
        sFPGA_DOWNLOAD_IN in{};
        in.pData = data;
        in.ulLength = sizeof data;
        sFPGA_OUT out{};
        ASSERT_TRUE(Io(L"FPG1:", IOCTL_FPGA_DOWNLOAD, &in, sizeof in, &out, sizeof out));
        EXPECT_EQ(out.usStatus, c.status);
        Rebuild();
        sFPGA_OUT status{};
        ASSERT_TRUE(Io(L"FPG1:", IOCTL_FPGA_CONFIG_STATUS, nullptr, 0, &status, sizeof status));
        // The two calls count differently: a good download reports 0, a running configuration
        // reports 1.
        EXPECT_EQ(status.usStatus, c.runs ? 1 : 0);
        EXPECT_EQ(Board().Snapshot().fpgaConfigured, c.runs);
    }
}

TEST_F(FpgaTest, DefaultsPulseTraceCounterAndOverrides) {
    // Without a configuration every register reads zero and nothing moves.
    EXPECT_EQ(FpgaRead(0x14), 0u);
    const BYTE data[] = {1, 2, 3};
    sFPGA_DOWNLOAD_IN in{};
    in.pData = data;
    in.ulLength = sizeof data;
    sFPGA_OUT out{};
    ASSERT_TRUE(Io(L"FPG1:", IOCTL_FPGA_DOWNLOAD, &in, sizeof in, &out, sizeof out));

    // The 0x1F is not read back: the table below expects 3 from register 0x06 all the same.
    FpgaWrite(0x06, 0x1F);
    FpgaWrite(0x3E, 1);
    FpgaWrite(0x3E, 0);
    const std::pair<WORD, DWORD> defaults[] = {{0x00, 0x000FFFFF}, {0x04, 8}, {0x06, 3}, {0x08, 0x400},
                                               {0x1A, 0x10000}, {0x22, 4}, {0x3E, 0}};
    for (auto [reg, value] : defaults) EXPECT_EQ(FpgaRead(reg), value) << "register " << reg;
    EXPECT_NE(FpgaRead(0x14), FpgaRead(0x14));

    Change([](BoardConfig& c) {
        c.fpga.traceCounterRuns = false;
        // Register and value are both hexadecimal, 06:24 giving 0x24. The override applies to the
        // running board, with no new download, and replaces the default of 3.
        c.fpga.registerOverrides = "06:24, 08:3FF";
    });
    EXPECT_EQ(FpgaRead(0x14), FpgaRead(0x14));
    EXPECT_EQ(FpgaRead(0x06), 0x24u);
    EXPECT_EQ(FpgaRead(0x08), 0x3FFu);
}

using DdcTest = BoardTest;

TEST_F(DdcTest, VerificationRegistersReadTheirExpectedValuesUnlessOverridden) {
    auto read = [&](WORD selector, WORD address) {
        sDDC_REG_WRITE in{selector, address, 0};
        sDDC_OUT out{};
        EXPECT_TRUE(Io(L"DDC1:", IOCTL_DDC_REG_READ, &in, sizeof in, &out, sizeof out));
        return out.usValue;
    };
    EXPECT_EQ(read(0x13, 0x1F), 0x64CF);
    EXPECT_EQ(read(0x33, 0x1F), 0x4747);
    EXPECT_EQ(read(0x53, 0x1F), 0x7BD9);
    EXPECT_EQ(read(0x73, 0x1F), 0x4747);
    sDDC_REG_WRITE write{0xFFFF, 0x0003, 0x01FF};
    sDDC_OUT out{};
    ASSERT_TRUE(Io(L"DDC1:", IOCTL_DDC_REG_WRITE, &write, sizeof write, &out, sizeof out));
    EXPECT_EQ(read(0xFFFF, 0x0003), 0x01FF);
    // Selector, address and value in hexadecimal. 64CE differs from 64CF in one bit, enough to
    // tell the override from the built-in value.
    Change([](BoardConfig& c) { c.ddc.registerOverrides = "0013:001F:64CE"; });
    EXPECT_EQ(read(0x13, 0x1F), 0x64CE);
}

using ConverterTest = BoardTest;

TEST_F(ConverterTest, ChannelsReadTheirVoltagesThroughTheDividers) {
    auto digits = [&](unsigned channel, bool* ok = nullptr) {
        // The driver takes a bit mask: channel 8 is 0x0100. The start value 0xFFFF lies above the
        // highest reading of 1023, so a value that was never stored would stand out.
        WORD mask = static_cast<WORD>(1u << channel);
        WORD value = 0xFFFF;
        BOOL done = Io(L"PMI1:", IOCTL_PMI_ADC_READ, &mask, sizeof mask, &value, sizeof value);
        if (ok) *ok = done != FALSE;
        return value;
    };
    Change([](BoardConfig& c) {
        c.power.batteryVolts = 7.6;
        c.power.bufferBatteryVolts = 3.0;
        c.converter.volts[5] = 1.64;
        c.converter.volts[0] = 5.0;  // beyond full scale
    });
    // The expected digits fit a full scale of 2.3 V at 1023, rounded to the nearest step: 1.418 /
    // 2.3 * 1023 = 630.7, so 631.
    EXPECT_EQ(digits(8), 631);  // 7.6 V / 5.36 = 1.418 V
    EXPECT_EQ(digits(5), 729);
    // 5.0 V would come to about 2224 and is held at the top value.
    EXPECT_EQ(digits(0), 1023);
    EXPECT_EQ(digits(11), 0);  // the buffer battery is switched off
    SetPin(3, 31, 1);          // LI_TEST
    EXPECT_EQ(digits(11), 664);  // 3.0 V / 2.01
    Change([](BoardConfig& c) { c.converter.failingChannels = "2, 8"; });
    bool ok = true;
    digits(8, &ok);
    EXPECT_FALSE(ok);
}

using GpioTest = BoardTest;

TEST_F(GpioTest, OutputsKeepTheirLevelsAndInputsFollowTheBoard) {
    EXPECT_EQ(GetPin(1, 25), 1u);  // LED_SR lights at power-up
    EXPECT_EQ(GetPin(1, 26), 0u);
    SetPin(1, 25, 0);
    SetPin(1, 26, 1);
    EXPECT_EQ(GetPin(1, 25), 0u);
    EXPECT_FALSE(Board().Snapshot().ledRed);
    EXPECT_TRUE(Board().Snapshot().ledGreen);

    // PWR_EXT shares its pin with PRB_MUX2; the power line wins over what was written.
    EXPECT_EQ(GetPin(1, 3), 1u);
    SetPin(1, 3, 0);
    EXPECT_EQ(GetPin(1, 3), 1u);
    // With external power present the shared pin turns to 0. The three inputs take their new
    // levels on the running board, without a rebuild.
    Change([](BoardConfig& c) {
        c.power.externalPower = true;
        c.positioning.present = false;
        c.gpio.powerOff = 1;
    });
    EXPECT_EQ(GetPin(1, 3), 0u);
    EXPECT_EQ(GetPin(3, 28), 0u);  // GPS_DETECT
    EXPECT_EQ(GetPin(2, 20), 1u);  // PWR_OFF
}

TEST_F(GpioTest, LiveStateIsPublishedForOtherPrograms) {
    SetPin(1, 25, 0);
    SetPin(1, 26, 1);
    std::string status = platform_testing::ReadHostFile(sim_board::BoardStatusFile(m_device.Root()));
    EXPECT_NE(status.find("LED_SR=0"), std::string::npos) << status;
    EXPECT_NE(status.find("LED_SG=1"), std::string::npos) << status;
}

// ---- RF board ---------------------------------------------------------------------------

class RfBoardTest : public BoardTest {
protected:
    // Letters map to consecutive addresses: A is 0x20, D 0x23, E 0x24. In the calls below,
    // register 1 sets outputs, 2 inverts what is read and 3 sets directions, a set bit being an
    // input. A failed ASSERT leaves this helper only; the calling test goes on.
    void Expander(BYTE letter, BYTE reg, BYTE value) {
        ASSERT_TRUE(I2c(3, static_cast<BYTE>(0x20 + (letter - 'A')), {reg, value}).ok);
    }
    // Writes the register number 0, then reads one byte. If the transfer fails, the result is the
    // 0xEE filler from I2c, not an error.
    BYTE Inputs(BYTE letter) { return I2c(3, static_cast<BYTE>(0x20 + (letter - 'A')), {0x00}, 1).read[0]; }

    // Chip selects are active low: D0..D3 chips 1 to 4, E0 chip 5.
    void Select(int chip, bool chip5Power) {
        // Indexed by chip. Entries 0 and 5 leave all four selects high; chip 3 gives 0xB, with bit
        // 2 low.
        static const BYTE kD[] = {0xF, 0xE, 0xD, 0xB, 0x7, 0xF};
        Expander('D', 1, kD[chip]);
        // Bit 7 of E powers chip 5. It is written together with the select on every call, so
        // selecting another chip without chip5Power switches chip 5 off.
        if (m_config.rf.revision >= 2) Expander('E', 1, static_cast<BYTE>((chip == 5 ? 0 : 1) | (chip5Power ? 0x80 : 0)));
    }
    void Words(int chip, std::initializer_list<DWORD> words, bool chip5Power = false) {
        Select(chip, chip5Power);
        for (DWORD w : words) ASSERT_TRUE(SpiWord(w));
    }

    // Loads every synthesizer with its default words, as the board's initialisation does.
    void LoadChips() {
        // Directions come first, because selects have no effect while their pins are still inputs.
        // On E, 0x7E makes bits 0 and 7 outputs and leaves the lock bits 1 and 2 as inputs.
        bool second = m_config.rf.revision >= 2;
        Expander('A', 3, 0x00);
        Expander('B', 3, 0x00);
        Expander('C', 3, 0xFC);
        Expander('D', 3, 0xF0);
        if (second) {
            Expander('E', 3, 0x7E);
            // Chip 5 is powered just while its words go in; the Words call for chip 1 then
            // switches it off again.
            Words(5, {0x1F8093, 0x1F8092, 0x010004, 0x000801}, true);
            Words(1, {0x00000208, 0x00000110, 0x00002518, 0x80000020, 0x65432128, 0x001D1E30, 0x10486538,
                      0x036FFF40, 0xCC14A948, 0x00000050, 0x00D87158, 0x00001960, 0x00000068, 0x00000070,
                      0x0000C178});
            Words(2, {0x5F8093, 0x5F8092, 0x110020, 0x001221});
            Words(3, {0x1F8093, 0x1F8092, 0x11000C, 0x000A1D});
            Words(4, {0x1F8093, 0x1F8092, 0x100064, 0x003201});
        } else {
            Words(1, {0x9F8013, 0x9F8012, 0x110050, 0x006261});
            Words(2, {0x5F8093, 0x5F8092, 0x110008, 0x001221});
            Words(3, {0x1F8093, 0x1F8092, 0x110004, 0x000E11});
            Words(4, {0x1F8093, 0x1F8092, 0x100320, 0x064001});
        }
    }
    void Band(int band) {
        // Bands 2 and 3 differ on expander B alone: both put 2 on A, but B gets 1 or 2. LoadChips
        // has to come first, as it turns these pins into outputs.
        static const BYTE kA[] = {0, 1, 2, 2};
        static const BYTE kB[] = {0, 1, 1, 2};
        Expander('A', 1, kA[band]);
        Expander('B', 1, kB[band]);
    }
    // Synthesizer 1 at 8 360 000 000 Hz, with the VCO slot given for the second generation.
    void Tune8360MHz(DWORD vcoWord = 0xBFFFFF48) {
        if (m_config.rf.revision >= 2) {
            Words(1, {0x00003418, 0x40000020, vcoWord});
        } else {
            Words(1, {0x008251});
        }
    }
    // The lock bits as the RF board's PLL state reads them from the expanders.
    BYTE PllState() {
        BYTE d = Inputs('D') & 0xF0;
        if (m_config.rf.revision < 2) return static_cast<BYTE>(d >> 4);
        BYTE e = Inputs('E') & 0x06;
        // Bit 0 comes from E2, bits 1 to 3 from D5 to D7 and bit 4 from E1; D4 is not used. With D
        // at 0xE0 and E at 0x04 the result is 0x0F.
        return static_cast<BYTE>(((e >> 2) & 1) | (((d >> 5) & 1) << 1) | (((d >> 6) & 1) << 2) |
                                 (((d >> 7) & 1) << 3) | (((e >> 1) & 1) << 4));
    }
};

TEST_F(RfBoardTest, LoadedChipsLockAsAHealthyBoardDoesOnBothGenerations) {
    struct Case {
        DWORD revision;
        int band;
        BYTE lock;
    };
    // Band 3 expects bit 1 clear, 0x0D instead of 0x0F, on both generations: that is the healthy
    // state there and not a fault.
    const Case cases[] = {{0, 2, 0x0F}, {0, 3, 0x0D}, {1, 2, 0x0F}, {2, 2, 0x0F}, {2, 3, 0x0D}, {3, 3, 0x0D}};
    for (const Case& c : cases) {
        SCOPED_TRACE("revision " + std::to_string(c.revision) + " band " + std::to_string(c.band));
        Change([&](BoardConfig& b) { b.rf.revision = c.revision; });
        // Each case needs a board whose chips hold no words yet, as the check for 0x00 below
        // expects.
        Rebuild();
        EXPECT_EQ(Inputs('C') >> 4, static_cast<int>(c.revision));
        EXPECT_EQ(PllState(), 0x00);  // nothing locks before the chips are loaded
        LoadChips();
        Band(c.band);
        Tune8360MHz();
        EXPECT_EQ(PllState(), c.lock);
        EXPECT_EQ(Board().Snapshot().pllLock, c.lock);
        EXPECT_EQ(GetPin(3, 2), 1u);  // PLL_1_LOCKED
        EXPECT_DOUBLE_EQ(Board().Snapshot().synthesizerHz, 8.36e9);
        EXPECT_DOUBLE_EQ(Board().Snapshot().rfFrequencyHz, c.band == 2 ? 3.04e9 : 6.0e9);
    }
}

TEST_F(RfBoardTest, WrongProgrammingUnlocksAndOverridesWinPerBand) {
    Change([](BoardConfig& b) { b.rf.revision = 2; });
    Rebuild();
    LoadChips();
    Band(2);
    Tune8360MHz(0xBFC00048);  // VCO slot 0 for a frequency that needs slot 127
    // Just bit 0 drops out, and the PLL_1_LOCKED pin follows it; the other lock bits are
    // undisturbed.
    EXPECT_EQ(PllState(), 0x0E);
    EXPECT_EQ(GetPin(3, 2), 0u);
    Tune8360MHz();
    EXPECT_EQ(PllState(), 0x0F);
    // Chip 5 locks only while powered.
    Select(0, true);
    // LoadChips left chip 5 loaded but unpowered. Power alone adds bit 4, with no words sent
    // again, so the chip keeps its words without power.
    EXPECT_EQ(PllState(), 0x1F);

    // The index is the band and the text is hexadecimal. It replaces all five bits, which is why
    // bit 4 goes too although chip 5 still has power.
    Change([](BoardConfig& b) { b.rf.lockOverride[2] = "07"; });
    EXPECT_EQ(PllState(), 0x07);
    Band(3);
    EXPECT_EQ(PllState(), 0x1D);
}

TEST_F(RfBoardTest, ExpandersReadBackOutputsAndHonourPolarityAndAbsence) {
    Expander('A', 3, 0xF0);  // low nibble outputs
    Expander('A', 1, 0x05);
    EXPECT_EQ(Inputs('A'), 0xF5);  // inputs float high
    Expander('A', 2, 0xFF);
    // 0xF5 with each bit inverted. The polarity register acts on the output pins as well as the
    // inputs.
    EXPECT_EQ(Inputs('A'), 0x0A);
    EXPECT_EQ(I2c(3, 0x20, {0x03}, 1).read, std::vector<BYTE>{0xF0});

    Change([](BoardConfig& b) {
        b.rf.revision = 1;
        b.rf.absentExpanders = "b";
    });
    EXPECT_FALSE(I2c(3, 0x24, {0x00}, 1).ok);  // expander E only from revision 2
    EXPECT_FALSE(I2c(3, 0x21, {0x00}, 1).ok);
    Change([](BoardConfig& b) { b.rf.present = false; });
    EXPECT_FALSE(I2c(3, 0x50, {0x00, 0x00}, 1).ok);
}

// Each word here is accepted with success, whether no chip, one chip or two are selected; the
// difference shows in the call record.
TEST_F(RfBoardTest, SpiWordWithoutSelectedChipIsLost) {
    Change([](BoardConfig& b) { b.rf.revision = 0; });
    Rebuild();
    ASSERT_TRUE(SpiWord(0x9F8013));  // selects still inputs: all pulled high
    Expander('D', 3, 0xF0);
    Expander('D', 1, 0x0E);
    ASSERT_TRUE(SpiWord(0x9F8013));
    std::string note;
    // Called for each driver call, so note ends up with the answer of the last one, the SPI word.
    Board().SetObserver([&](const sim_board::DriverCallRecord& r) { note = r.answer; });
    Expander('D', 1, 0x0C);
    ASSERT_TRUE(SpiWord(0x9F8013));
    EXPECT_EQ(note, "ok, several chips selected");
}

// ---- Storage, trace ---------------------------------------------------------------------

using StoreTest = BoardTest;

TEST_F(StoreTest, StoreAndPartitionInformation) {
    STOREINFO store{};
    // The caller states the size of its record first; a wrong one, such as 12 below, is refused as
    // an invalid parameter.
    store.cbSize = STOREINFO_SIZE;
    PARTINFO part{};
    part.cbSize = PARTINFO_SIZE;
    DWORD error = 0;
    EXPECT_TRUE(Board().GetStoreInfo(L"DSK1:", &store, &error));
    EXPECT_TRUE(Board().GetPartitionInfo(L"DSK1:", L"Part00", &part, &error));
    EXPECT_FALSE(Board().GetPartitionInfo(L"DSK1:", L"Part01", &part, &error));
    store.cbSize = 12;
    EXPECT_FALSE(Board().GetStoreInfo(L"DSK1:", &store, &error));
    EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
    Change([](BoardConfig& c) { c.store.partitionPresent = false; });
    EXPECT_FALSE(Board().GetPartitionInfo(L"DSK1:", L"Part00", &part, &error));
    Change([](BoardConfig& c) { c.store.storePresent = false; });
    // Back to the right size, so the refusal comes from the absent store.
    store.cbSize = STOREINFO_SIZE;
    EXPECT_FALSE(Board().GetStoreInfo(L"DSK1:", &store, &error));
}

using TraceTest = BoardTest;

TEST_F(TraceTest, EveryDriverCallIsOneReadableLineWhenTraceIsOn) {
    const fs::path log = m_device.Run() / "board.log";
    ASSERT_TRUE(I2c(2, 0x4F, {0x51}).ok);
    EXPECT_FALSE(fs::exists(log));

    // I2C2 is already open by now, so the switch has to reach drivers that are in use.
    Change([](BoardConfig& c) { c.trace = true; });
    ASSERT_TRUE(I2c(2, 0x4F, {0xAC}, 1).ok);
    Change([](BoardConfig& c) { c.cpuEeprom.chip.present = false; });
    EXPECT_FALSE(I2c(2, 0x52, {0x0F, 0xE0}).ok);
    SetPin(1, 26, 1);
    std::string text = platform_testing::ReadHostFile(log);
    EXPECT_NE(text.find("I2C2 0x4F write [AC] read 1 [8C] -> ok\n"), std::string::npos) << text;
    EXPECT_NE(text.find("I2C2 0x52 write [0F E0] -> failed: no acknowledge (message 1)\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("GIO1 [0x224800] set port 1 pin 26 (LED_SG) = 1 -> ok\n"), std::string::npos) << text;
}

}  // namespace

namespace {

// An LED write as a second program of the device makes it, on its own board.
void SetPinOn(sim_board::SimulatedBoard& board, DWORD pin, DWORD level) {
    DWORD error = 0;
    auto driver = board.OpenDriver(L"GIO1:", 0, 0, 0, &error);
    ASSERT_TRUE(driver);
    // ulPortIndex stays 0, which is port 1, where both LEDs are.
    sGPIO_PIN_IN in{};
    in.ulPin = pin;
    in.ulLevel = level;
    sGPIO_OUT out{};
    DWORD returned = 0;
    EXPECT_TRUE(driver->IoControl(IOCTL_GPIO_SET_PIN, &in, sizeof in, &out, sizeof out, &returned, &error));
}

// The state column of each line: "10", "01", ...
std::vector<std::string> LedStates(const std::string& text) {
    std::vector<std::string> states;
    // The arrow is part of the search text because the written pin also appears as LED_SR= before
    // it.
    for (std::size_t at = text.find("-> LED_SR="); at != std::string::npos; at = text.find("-> LED_SR=", at + 1)) {
        // The search text is 10 characters long, so the red digit is at 10; " LED_SG=" takes 8
        // more, which puts the green digit at 19. This holds for one-digit levels.
        states.push_back(text.substr(at + 10, 1) + text.substr(at + 19, 1));
    }
    return states;
}

}  // namespace

using LedTraceTest = BoardTest;

TEST_F(LedTraceTest, EveryLedWriteIsALineAndTheNextProgramTakesTheLevelsOver) {
    const fs::path log = m_device.Run() / "leds.log";
    SetPin(3, 23, 1);  // LC_ENA: no LED
    EXPECT_FALSE(fs::exists(log));
    // A pulse as short as the calls: each write is a line, nothing is sampled.
    SetPin(1, 25, 0);
    SetPin(1, 26, 1);
    SetPin(1, 25, 1);
    SetPin(1, 25, 0);
    std::string text = platform_testing::ReadHostFile(log);
    EXPECT_NE(text.find(" LED_SR=0 -> LED_SR=0 LED_SG=0\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" pid " + std::to_string(::getpid()) + " "), std::string::npos) << text;
    EXPECT_EQ(LedStates(text), (std::vector<std::string>{"00", "01", "11", "01"}));

    // The pins keep their levels while the device runs: the next program's first write
    // changes only its own LED.
    {
        sim_board::SimulatedBoard next(m_config, m_device.Root());
        // A board that started from power-up levels would log 10 here; 11 proves that green was
        // taken over.
        SetPinOn(next, 25, 1);
        EXPECT_TRUE(next.Snapshot().ledGreen);
    }
    EXPECT_EQ(LedStates(platform_testing::ReadHostFile(log)).back(), "11");
    // ... and the first program, going on, sees what the other one left.
    SetPin(1, 26, 0);
    // The first board itself last set red to 0. The 1 here comes from the other program's write.
    EXPECT_EQ(LedStates(platform_testing::ReadHostFile(log)).back(), "10");

    // After a power-off the LEDs start at their power-up levels (red on, green off).
    std::ofstream(m_device.Run() / "power.log") << "power-off\n";
    // The temporary stream above is closed by the end of its statement, so the record is on disk
    // before this board looks for it.
    sim_board::SimulatedBoard afterOff(m_config, m_device.Root());
    SetPinOn(afterOff, 26, 0);
    EXPECT_EQ(LedStates(platform_testing::ReadHostFile(log)).back(), "10");
}
