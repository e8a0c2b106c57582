// The stores' checksum slots on the simulated CPU module EEPROM.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "DeviceTestSupport.h"
#include "diagnostics/Diag.h"

namespace {

// Checks the three EEPROM checksum slots through write, read and clear, with the same tests run
// once per slot. A slot is 8 bytes, the checksum followed by its bitwise complement, and a read
// accepts the value only if the two agree. The tests look at the raw chip bytes as well as at the
// return codes, then at the trace log when the chip is missing, and finally at whether an
// unchanged value is left unwritten.
struct SlotCase {
    const char* name;
    eDL_STORE_SLOT slot;
    unsigned offset;
    const char* writeFailed;
    const char* readFailed;
};
void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }

class StoreChecksum : public device_testing::EepromTest, public testing::WithParamInterface<SlotCase> {
protected:
    // Returns the whole log, so tests can compare its content before and after a call.
    std::string Trace() const { return m_device.ReadFile(L"\\NAND Flash\\LogFiles\\Trace.log"); }
};

TEST_P(StoreChecksum, WriteReadClear) {
    const SlotCase& c = GetParam();
    ASSERT_EQ(DL_WriteStoreChecksum(c.slot, 0x0BADF00D), RET_OK);
    std::vector<BYTE> chip = Chip();
    EXPECT_EQ(Word(chip, c.offset), 0x0BADF00Du);
    // The complement of 0x0BADF00D is 0xF4520FF2. Storing it as well lets a read tell a real
    // checksum from erased or zeroed bytes.
    EXPECT_EQ(Word(chip, c.offset + 4), ~0x0BADF00Du);
    // The other slots and the gaps between them are not touched.
    for (unsigned i = 0; i < 48; ++i) {
        if (i < c.offset || i >= c.offset + 8) {
            EXPECT_EQ(chip[i], 0xFF) << i;
        }
    }
    ULONG value = 0;
    EXPECT_EQ(DL_ReadStoreChecksum(c.slot, &value), RET_OK);
    EXPECT_EQ(value, 0x0BADF00Du);

    EXPECT_EQ(DL_ClearStoreChecksum(c.slot), RET_OK);
    chip = Chip();
    // Clearing writes zero to both words. They are not complements of each other, so the slot
    // reads as RET_CHECKSUM from then on.
    EXPECT_EQ(Word(chip, c.offset), 0u);
    EXPECT_EQ(Word(chip, c.offset + 4), 0u);
    // Preset to 1 to show that a refused read sets the output to 0.
    value = 1;
    EXPECT_EQ(DL_ReadStoreChecksum(c.slot, &value), RET_CHECKSUM);
    EXPECT_EQ(value, 0u);

    // A checksum of 0 is stored with a zero check word and so reads back as not valid.
    ASSERT_EQ(DL_WriteStoreChecksum(c.slot, 0), RET_OK);
    value = 1;
    EXPECT_EQ(DL_ReadStoreChecksum(c.slot, &value), RET_CHECKSUM);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(Trace(), "");  // no failure, no line
}

TEST_P(StoreChecksum, FailuresAreLogged) {
    const SlotCase& c = GetParam();
    // Sets up the log in the folder that Trace reads; it has to come before the calls that are
    // expected to fail.
    DIAG_Init(L"\\NAND Flash\\", L"LogFiles");
    ASSERT_EQ(DL_WriteStoreChecksum(c.slot, 77), RET_OK);
    Change([](sim_board::BoardConfig& b) { b.cpuEeprom.chip.present = false; });

    EXPECT_NE(DL_WriteStoreChecksum(c.slot, 5), RET_OK);
    EXPECT_NE(Trace().find(c.writeFailed), std::string::npos) << Trace();
    ULONG value = 1;
    EXPECT_NE(DL_ReadStoreChecksum(c.slot, &value), RET_OK);
    EXPECT_EQ(value, 0u);
    EXPECT_NE(Trace().find(c.readFailed), std::string::npos) << Trace();
    const std::string before = Trace();
    // The write message is already in the log from the first failure, so finding it again would
    // prove nothing. The line count and the position of the last match show that the clear added
    // its own line.
    const auto lines = std::count(before.begin(), before.end(), '\n');
    EXPECT_NE(DL_ClearStoreChecksum(c.slot), RET_OK);
    const std::string after = Trace();
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), lines + 1);
    // The message must stand at the very end, followed by just the two characters of the line end.
    EXPECT_EQ(after.rfind(c.writeFailed), after.size() - std::string(c.writeFailed).size() - 2);
}

TEST_P(StoreChecksum, TheSameValueAgainWritesNoPage) {
    const SlotCase& c = GetParam();
    ASSERT_EQ(DL_WriteStoreChecksum(c.slot, 77), RET_OK);
    // From here a page write would leave the chip silent for good.
    Change([](sim_board::BoardConfig& b) { b.cpuEeprom.stuckAfterWrite = true; });
    // Must succeed without touching the chip's pages, which requires comparing with the stored
    // value first. Had a page been written, the read below would fail.
    EXPECT_EQ(DL_WriteStoreChecksum(c.slot, 77), RET_OK);
    ULONG value = 0;
    EXPECT_EQ(DL_ReadStoreChecksum(c.slot, &value), RET_OK) << "the chip was written";
    EXPECT_EQ(value, 77u);
    // A new value is written (and the chip then hangs as set).
    DL_WriteStoreChecksum(c.slot, 78);
    // The counter-check: the changed value does cause a page write, so the simulated hang was
    // really armed in the steps above.
    EXPECT_NE(DL_ReadStoreChecksum(c.slot, &value), RET_OK);
}

// The slots begin 16 bytes apart and use 8, which leaves a gap of 8 after each. There are two
// messages per slot, as a failed clear is logged with the write message.
INSTANTIATE_TEST_SUITE_P(
    Slots, StoreChecksum,
    testing::Values(SlotCase{"DataLogger", DL_SLOT_DATALOGGER, 0, "EEPROM write datalogger checksum failed",
                             "EEPROM read datalogger checksum failed"},
                    SlotCase{"DemodWave", DL_SLOT_DEMODWAVE, 16, "EEPROM write demod wave checksum failed",
                             "EEPROM read demod wave checksum failed"},
                    SlotCase{"ScreenShots", DL_SLOT_SCREENSHOTS, 32, "EEPROM write screenshot checksum failed",
                             "EEPROM read screenshot checksum failed"}),
    [](const testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.name); });


}  // namespace
