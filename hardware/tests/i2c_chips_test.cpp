// The chips on the I2C buses: temperature sensor, port expanders, serial EEPROM, bridge.
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>

#include "HardwareTestSupport.h"
#include "driverapi/BoardDrivers.h"

namespace {

using hardware_testing::HardwareTest;
using sim_board::BoardConfig;
using Bytes = std::vector<BYTE>;

// Shared fixture for the chip tests. It opens the buses before the test body and then clears the
// recorded calls, so the message counts and indexes below cover only what the test itself sends.
class ChipTest : public HardwareTest {
protected:
    void SetUp() override {
        HardwareTest::SetUp();
        OpenBuses();
        ClearCalls();
    }
};

using Ds1631Test = ChipTest;

// An unknown command must be refused before any bus traffic, hence the check for an empty call
// list. Accepted commands go out as one bare byte each, with no register or data after them.
TEST_F(Ds1631Test, OnlyStartAndStopAreCommands) {
    EXPECT_EQ(DS1631_Command(sMainboardTemp, 0x52), RET_OUT_OF_RANGE);
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(DS1631_Command(sMainboardTemp, 0x51), RET_OK);
    EXPECT_EQ(DS1631_Command(sMainboardTemp, 0x22), RET_OK);
    ASSERT_EQ(Messages(2, 0x4F).size(), 2u);
    EXPECT_EQ(Messages(2, 0x4F)[0].bytes, Bytes{0x51});
    EXPECT_EQ(Messages(2, 0x4F)[1].bytes, Bytes{0x22});
}

// The two raw bytes are a signed big-endian number in 1/256 degree: 0x1980 is 6528, / 256 = 25.5,
// and 0xE6F0 is -6416, giving -25.0625. Values beyond the sensor limits are clamped: 0x7FFF would
// be just under 128 and becomes 125, 0xC800 would be -56 and becomes -55.
TEST_F(Ds1631Test, TemperatureBytesBecomeDegreesWithinTheSensorLimits) {
    struct Case {
        const char* raw;
        float celsius;
    };
    const Case cases[] = {
        {"1980", 25.5f}, {"7FFF", 125.0f}, {"C800", -55.0f}, {"0000", 0.0f}, {"FF80", -0.5f}, {"E6F0", -25.0625f},
    };
    ASSERT_EQ(DS1631_Command(sMainboardTemp, DS1631_START_CONVERT), RET_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        Change([&](BoardConfig& b) { b.mainboardTemp.raw = c.raw; });
        // Starts outside the sensor range, so a call that returns RET_OK without storing a value
        // is noticed.
        float celsius = 1000;
        ASSERT_EQ(DS1631_TempGet(sMainboardTemp, &celsius), RET_OK);
        EXPECT_FLOAT_EQ(celsius, c.celsius);
    }
    // A sensor that does not answer leaves the value alone.
    Change([](BoardConfig& b) { b.mainboardTemp.chip.present = false; });
    float celsius = 12.5f;
    EXPECT_EQ(DS1631_TempGet(sMainboardTemp, &celsius), RET_FAILED);
    EXPECT_EQ(celsius, 12.5f);
}

// Expects three messages: the register select, the read, and the write of register and value
// together. The new value is (0x8C & ~0x0D) | 0x01 = 0x80 | 0x01 = 0x81.
TEST_F(Ds1631Test, ConfigReadsModifiesAndWritesTheRegister) {
    // The sensor powers up with 0x8C; mask 0x0D and value 0x01 keep bit 1 and the status.
    ASSERT_EQ(DS1631_Config(tsI2C_DEVICES{3, 0x48}, 0x0D, 0x01), RET_OK);
    auto messages = Messages(3, 0x48);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].bytes, Bytes{0xAC});
    EXPECT_EQ(messages[1].bytes, Bytes{0x8C});
    EXPECT_EQ(messages[2].bytes, (Bytes{0xAC, 0x81}));
}

using ExpanderTest = ChipTest;

// A 1 in direction register 3 means input, so the output bits are shifted, inverted and limited to
// the mask. In the last case 0x01 << 2 = 0x04, inverted 0xFB, and with mask 0x0C that leaves 0x08.
// In the first case the outputs 0x03 lie outside mask 0xF0 and have no effect.
TEST_F(ExpanderTest, SetDirectionChangesOnlyTheMaskedBits) {
    const tsI2C_DEVICES expanderC{3, 0x22};
    struct Case {
        BYTE before;
        BYTE mask;
        BYTE shift;
        BYTE outputs;
        BYTE after;
    };
    const Case cases[] = {
        {0x00, 0xF0, 0, 0x03, 0xF0},
        {0xFC, 0xF0, 0, 0x03, 0xFC},
        {0xFF, 0x03, 0, 0x03, 0xFC},  // bits 0-1 outputs
        {0x00, 0x0C, 2, 0x01, 0x08},  // pin 2 output, pin 3 input
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        // Register 3 is preset with a plain bus write, behind the expander driver's back. The bits
        // outside the mask can then only come out right if the driver takes the current value from
        // the chip.
        const BYTE preset[2] = {3, c.before};
        LONG result = 0;
        ASSERT_EQ(I2C_Write(3, 0x22, 2, preset, &result), RET_OK);
        ClearCalls();
        ASSERT_EQ(IOEXP_SetDirection(expanderC, c.mask, c.shift, c.outputs), RET_OK);
        EXPECT_EQ(Messages(3, 0x22).back().bytes, (Bytes{3, c.after}));
    }
}

// SetOutputs shifts the value up into its mask, and the two calls must not disturb each other: 2
// in bits 0-1 and 60 << 2 = 0xF0 in bits 2-7. GetInputs with shift 0 returns the masked bits in
// place, so the second read gives 240, not 60.
TEST_F(ExpanderTest, OutputsReadBackThroughTheInputs) {
    const tsI2C_DEVICES expanderA{3, 0x20};
    ASSERT_EQ(IOEXP_SetDirection(expanderA, 0xFF, 0, 0xFF), RET_OK);
    ASSERT_EQ(IOEXP_SetOutputs(expanderA, 0x03, 0, 2), RET_OK);
    ASSERT_EQ(IOEXP_SetOutputs(expanderA, 0xFC, 2, 60), RET_OK);
    BYTE value = 0;
    ASSERT_EQ(IOEXP_GetInputs(expanderA, 0x03, 0, &value), RET_OK);
    EXPECT_EQ(value, 2);
    ASSERT_EQ(IOEXP_GetInputs(expanderA, 0xFC, 0, &value), RET_OK);
    EXPECT_EQ(value, 60 << 2);
    // The revision of the RF board sits in the upper inputs of expander C.
    ASSERT_EQ(IOEXP_GetInputs(tsI2C_DEVICES{3, 0x22}, 0xF0, 0, &value), RET_OK);
    EXPECT_EQ(value >> 4, 2);

    Change([](BoardConfig& b) { b.rf.absentExpanders = "A"; });
    // A marker value: a failed read must leave the caller's variable as it was.
    value = 77;
    EXPECT_EQ(IOEXP_GetInputs(expanderA, 0x03, 0, &value), RET_FAILED);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(IOEXP_SetOutputs(expanderA, 0x03, 0, 1), RET_FAILED);
}

class EepromTest : public ChipTest {
protected:
    void SetUp() override {
        // Has to come before the base SetUp, so that the board starts with no write cycle time.
        // The first poll after a page is then acknowledged, which the exact message counts below
        // depend on.
        m_config.cpuEeprom.writeCycleMs = 0;
        ChipTest::SetUp();
    }
    // Consecutive byte values make a shifted or misplaced byte show up in a comparison.
    static Bytes Pattern(std::size_t n, BYTE first) {
        Bytes b(n);
        std::iota(b.begin(), b.end(), first);
        return b;
    }
};

// The chip holds 4096 bytes, so 16 bytes fit at 4080 but not at 4081, and at 4090 there is room
// for 6 but not 7.
TEST_F(EepromTest, ReadBoundsAndTheLastBytesOfTheChip) {
    Bytes data = Pattern(16, 0x40);
    ASSERT_EQ(EEPROM_Write(sCpuModulEeprom, 4080, data.data(), 16), RET_OK);
    Bytes buffer(16, 0);
    EXPECT_EQ(EEPROM_Read(sCpuModulEeprom, 4081, 16, buffer.data(), 16), RET_OUT_OF_RANGE);
    // The destination holds one byte less than the requested length, which must be refused as
    // well.
    EXPECT_EQ(EEPROM_Read(sCpuModulEeprom, 0, 16, buffer.data(), 15), RET_OUT_OF_RANGE);
    // In 32 bits 0xFFFFFFF8 + 16 wraps to 8, so a bounds check on the plain sum would let this
    // through.
    EXPECT_EQ(EEPROM_Read(sCpuModulEeprom, 0xFFFFFFF8u, 16, buffer.data(), 16), RET_OUT_OF_RANGE);
    ClearCalls();
    ASSERT_EQ(EEPROM_Read(sCpuModulEeprom, 4080, 16, buffer.data(), 16), RET_OK);
    EXPECT_EQ(buffer, data);
    ASSERT_EQ(Messages(2, 0x52).size(), 2u);
    // The memory address goes out high byte first: 4080 is 0x0FF0.
    EXPECT_EQ(Messages(2, 0x52)[0].bytes, (Bytes{0x0F, 0xF0}));
    EXPECT_EQ(EEPROM_Write(sCpuModulEeprom, 4090, data.data(), 7), RET_OUT_OF_RANGE);
    EXPECT_EQ(EEPROM_Write(sCpuModulEeprom, 4090, data.data(), 6), RET_OK);

    Change([](BoardConfig& b) { b.cpuEeprom.chip.present = false; });
    EXPECT_EQ(EEPROM_Read(sCpuModulEeprom, 0, 16, buffer.data(), 16), RET_FAILED);
    EXPECT_EQ(EEPROM_Write(sCpuModulEeprom, 0, data.data(), 16), RET_FAILED);
}

// Pages are 32 bytes. A write of 40 bytes at 20 fills the first page with 12 bytes (20 to 31) and
// puts the other 28 at 32. Each poll is a write of just the two address bytes of the page before
// it.
TEST_F(EepromTest, WriteSplitsAtPagesAndPollsAfterEachPage) {
    Bytes data = Pattern(40, 1);
    ASSERT_EQ(EEPROM_Write(sCpuModulEeprom, 20, data.data(), 40), RET_OK);
    auto messages = Messages(2, 0x52);
    ASSERT_EQ(messages.size(), 4u);
    Bytes first = {0x00, 0x14};
    first.insert(first.end(), data.begin(), data.begin() + 12);
    Bytes second = {0x00, 0x20};
    second.insert(second.end(), data.begin() + 12, data.end());
    EXPECT_EQ(messages[0].bytes, first);
    EXPECT_EQ(messages[1].bytes, (Bytes{0x00, 0x14}));
    EXPECT_EQ(messages[2].bytes, second);
    EXPECT_EQ(messages[3].bytes, (Bytes{0x00, 0x20}));

    // The contents survive a reboot of the board.
    Rebuild();
    OpenBuses();
    Bytes back(40, 0);
    ASSERT_EQ(EEPROM_Read(sCpuModulEeprom, 20, 40, back.data(), 40), RET_OK);
    EXPECT_EQ(back, data);
}

TEST_F(EepromTest, PollingGoesOnWhileTheChipIsBusy) {
    // The chip stays busy for 150 polls after each page write: more than one round of 100
    // attempts, yet far quicker than the time limit.
    int busyPolls = 0;
    m_board->SetI2cHook([&](int bus, const sim_board::I2cMessageRecord& m) -> std::optional<std::int32_t> {
        if (bus != 2 || m.address != 0x52 || m.read) return std::nullopt;
        // More than two bytes means address plus data, so this is a page write. It starts the busy
        // period and is itself let through; two-byte writes are the polls.
        if (m.bytes.size() > 2) {
            busyPolls = 150;
            return std::nullopt;
        }
        if (busyPolls > 0) {
            --busyPolls;
            return I2C_RESULT_NO_ACK;
        }
        return std::nullopt;
    });
    Bytes data = Pattern(64, 0);
    ASSERT_EQ(EEPROM_Write(sCpuModulEeprom, 0, data.data(), 64), RET_OK);
    auto messages = Messages(2, 0x52);
    // 64 bytes are two pages, each with one page write, 150 refused polls and one acknowledged
    // poll: 2 x 152 = 304 messages. Index 151 is thus the first acknowledged poll and 152 the
    // second page write, with 2 address and 32 data bytes.
    ASSERT_EQ(messages.size(), 2u * (1 + 151));
    EXPECT_EQ(messages[1].result, I2C_RESULT_NO_ACK);
    EXPECT_EQ(messages[151].result, I2C_RESULT_OK);
    EXPECT_EQ(messages[152].bytes.size(), 34u);
    EXPECT_EQ(m_board->EepromPageWrites(2, 0x52), 2u);
}

TEST_F(EepromTest, SilentChipTimesOutAfterTwentyMillisecondsAndOtherFailuresEndAtOnce) {
    Change([](BoardConfig& b) { b.cpuEeprom.stuckAfterWrite = true; });
    Bytes data = Pattern(40, 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(EEPROM_Write(sCpuModulEeprom, 20, data.data(), 40), RET_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    // The data spans two pages, but the second must not be sent once the first has timed out.
    EXPECT_EQ(m_board->EepromPageWrites(2, 0x52), 1u);

    // Only a missing acknowledge means busy. A bus error during a poll must end the write with
    // RET_FAILED at once, although the write cycle is set to a full minute.
    Change([](BoardConfig& b) {
        b.cpuEeprom.stuckAfterWrite = false;
        b.cpuEeprom.writeCycleMs = 60000;
        b.cpuEeprom.pollBusError = true;
    });
    Rebuild();
    OpenBuses();
    ClearCalls();
    EXPECT_EQ(EEPROM_Write(sCpuModulEeprom, 20, data.data(), 40), RET_FAILED);
    EXPECT_EQ(Messages(2, 0x52).size(), 2u);  // one page write, one poll
}

using BridgeTest = ChipTest;

// The first byte is the register number shifted left by 3, so register 0x0E goes out as 0x70 and
// 0x03 as 0x18. The divisor part runs from the lone 0x18 to the second 0x18, 0x03: read line
// control, set bit 7, write low and high byte, restore. The second BRIDGE_InitLock shows that
// repeating it is allowed.
TEST_F(BridgeTest, InitResetsConfiguresAndSetsTheDivisor) {
    ASSERT_EQ(BRIDGE_InitLock(), RET_OK);
    ASSERT_EQ(BRIDGE_InitLock(), RET_OK);
    ASSERT_EQ(BRIDGE_Init(), RET_OK);
    std::vector<Bytes> sent;
    for (const auto& m : Messages(1, 0x4D)) sent.push_back(m.bytes);
    const std::vector<Bytes> expected = {{0x70, 0x08}, {0x10, 0x01}, {0x18, 0x03}, {0x18}, {0x03},
                                         {0x18, 0x83}, {0x00, 0x30}, {0x08, 0x00}, {0x18, 0x03}, {0x50, 0xC0}};
    EXPECT_EQ(sent, expected);
}

// The exception holds for the exact pair of register 0x0E and value 0x08; either one with another
// partner fails. BRIDGE_Init therefore still reports an absent chip, through the writes that
// follow the reset.
TEST_F(BridgeTest, ResetCountsAsSuccessEvenUnacknowledged) {
    ASSERT_EQ(BRIDGE_InitLock(), RET_OK);
    Change([](BoardConfig& b) { b.bridge.chip.present = false; });
    EXPECT_EQ(BRIDGE_WriteReg(0x0E, 0x08), RET_OK);
    EXPECT_EQ(BRIDGE_WriteReg(0x0E, 0x04), RET_FAILED);
    EXPECT_EQ(BRIDGE_WriteReg(0x03, 0x08), RET_FAILED);
    EXPECT_EQ(BRIDGE_Init(), RET_FAILED);
}

TEST_F(BridgeTest, DivisorFailureStillClosesTheLatch) {
    ASSERT_EQ(BRIDGE_InitLock(), RET_OK);
    m_board->SetI2cHook([](int bus, const sim_board::I2cMessageRecord& m) -> std::optional<std::int32_t> {
        // Refuses only a two-byte write to register 0, the low divisor byte, so that the latch can
        // still be opened and closed around it.
        if (bus == 1 && m.bytes.size() == 2 && m.bytes[0] == 0x00) return I2C_RESULT_NO_ACK;
        return std::nullopt;
    });
    // Line control holds 0x1D here, so opening the latch writes 0x9D. Closing must bring back
    // 0x1D, because while bit 7 is set registers 0 and 1 reach the divisor instead of their normal
    // function.
    EXPECT_EQ(BRIDGE_SetDivisor(0x1234), RET_FAILED);
    std::vector<Bytes> sent;
    for (const auto& m : Messages(1, 0x4D)) sent.push_back(m.bytes);
    // The read of line control, latch open, low byte refused, no high byte, latch closed.
    const std::vector<Bytes> expected = {{0x18}, {0x1D}, {0x18, 0x9D}, {0x00, 0x34}, {0x18, 0x1D}};
    EXPECT_EQ(sent, expected);

    // A failed read of line control ends it before anything is written.
    m_board->SetI2cHook([](int, const sim_board::I2cMessageRecord& m) -> std::optional<std::int32_t> {
        if (m.read) return I2C_RESULT_NO_ACK;
        return std::nullopt;
    });
    ClearCalls();
    EXPECT_EQ(BRIDGE_SetDivisor(0x30), RET_FAILED);
    // The two messages are the register select and the refused read.
    EXPECT_EQ(Messages(1, 0x4D).size(), 2u);
}

}  // namespace
