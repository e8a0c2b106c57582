// RF board: initialisation, bands, attenuators and the pad relay, synthesizer words of both
// generations, chip selects, lock bits, DAC. What went over SPI and I2C is checked as the
// simulated board received it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "HardwareTestSupport.h"
#include "hardware/RfBoard.h"

namespace {

using hardware_testing::HardwareTest;
using sim_board::BoardConfig;
using Words = std::vector<DWORD>;
using Bytes = std::vector<BYTE>;

class RfTest : public HardwareTest {
protected:
    void SetUp() override {
        HardwareTest::SetUp();
        platform::SetTimeScale(0);
        Boot(2);
    }
    void TearDown() override {
        platform::SetTimeScale(1);
        HardwareTest::TearDown();
    }
    // A new board of the revision, its drivers opened, not yet initialised.
    void Boot(std::uint32_t revision) {
        m_config.rf.revision = revision;
        Rebuild();
        OpenBuses();
        ASSERT_EQ(SPI_Open(), RET_OK);
        ClearCalls();
    }
    void BootAndInit(std::uint32_t revision) {
        Boot(revision);
        ASSERT_EQ(RF_Init(), RET_OK);
        ClearCalls();
    }
    // The words that went out on SPI, in order.
    Words SpiWords() const {
        Words words;
        for (const std::string& r : Requests("SPI1")) {
            if (r.rfind("write word 0x", 0) == 0) words.push_back(std::strtoul(r.c_str() + 11, nullptr, 16));
        }
        return words;
    }
    // Register writes (register, value) to the RF chip at `address`, in order.
    std::vector<std::pair<BYTE, BYTE>> Writes(BYTE address) const {
        std::vector<std::pair<BYTE, BYTE>> out;
        for (const auto& m : Messages(3, address)) {
            if (!m.read && m.bytes.size() == 2) out.emplace_back(m.bytes[0], m.bytes[1]);
        }
        return out;
    }
    // The band-bit writes to expanders A (0x20) and B (0x21), as "A" / "B" in order.
    std::string BandWriteOrder() const {
        std::string order;
        for (const auto& call : m_calls) {
            for (const auto& m : call.messages) {
                if (call.bus == 3 && !m.read && m.bytes.size() == 2 && m.bytes[0] == 1 &&
                    (m.address == 0x20 || m.address == 0x21)) {
                    order += m.address == 0x20 ? 'A' : 'B';
                }
            }
        }
        return order;
    }
    const sRF_STATE& State() const { return RF_GetState(); }
};

TEST_F(RfTest, InitOnTheSecondGenerationLoadsEveryChipAndTheStartupSetting) {
    ASSERT_EQ(RF_Init(), RET_OK);
    EXPECT_EQ(State().ucRevision, 2);
    EXPECT_EQ(State().pChipTable, &g_sRfChipsGeneration2);
    const Words words = SpiWords();
    // Chip 5 (powered for its load), chips 1 to 4, then the start-up frequency and clock.
    const Words expected = {
        0x1F8093,   0x1F8092,   0x010004,   0x000801,                                      // chip 5
        0x00000208, 0x00000110, 0x00002518, 0x80000020, 0x65432128, 0x001D1E30, 0x10486538, // chip 1
        0x036FFF40, 0xCC14A948, 0x00000050, 0x00D87158, 0x00001960, 0x00000068, 0x00000070, 0x0000C178,
        0x5F8093,   0x5F8092,   0x110020,   0x001221,                                      // chip 2
        0x1F8093,   0x1F8092,   0x11000C,   0x000A1D,                                      // chip 3
        0x1F8093,   0x1F8092,   0x100064,   0x003201,                                      // chip 4
        0x00002718, 0x80000020, 0xBFD4A948,                                                // 1 GHz in band 2
        0x003201,                                                                          // 160 MHz clock
    };
    EXPECT_EQ(words, expected);
    // Expander E: lock bits inputs, chip 5 power on for its load and off again.
    const auto e = Writes(0x24);
    ASSERT_GE(e.size(), 3u);
    EXPECT_EQ(e[0], std::make_pair(BYTE{3}, BYTE{0x7E}));
    EXPECT_EQ(e[1], std::make_pair(BYTE{1}, BYTE{0xFF}));  // power on (it powers up on)
    // The DAC: code 0 and mode 0 first, the start-up code 512 at the end.
    const auto dac = Messages(3, 0x10);
    ASSERT_EQ(dac.size(), 3u);
    EXPECT_EQ(dac[0].bytes, (Bytes{0xC0, 0x00}));
    EXPECT_EQ(dac[1].bytes, (Bytes{0x40}));
    EXPECT_EQ(dac[2].bytes, (Bytes{0xC8, 0x00}));
    // The temperature sensor: 12 bits, continuous, started.
    const auto temp = Messages(3, 0x48);
    EXPECT_EQ(temp.back().bytes, Bytes{0x51});

    const sim_board::BoardSnapshot board = m_board->Snapshot();
    EXPECT_EQ(board.rfBand, 2);
    EXPECT_DOUBLE_EQ(board.synthesizerHz, 6320000000.0);
    EXPECT_EQ(board.dacCode, 512);
    EXPECT_EQ(board.pllLock, 0x0F);
    EXPECT_EQ(State().nBand, 2);
    EXPECT_DOUBLE_EQ(State().dFrequency, 1000000000.0);
    EXPECT_FLOAT_EQ(State().fAttenuation, 50.0f);
    EXPECT_FLOAT_EQ(State().fAttenuator1, 31.5f);
    EXPECT_FLOAT_EQ(State().fAttenuator2, 30.0f);
    EXPECT_EQ(State().usDac, 512);
    EXPECT_FALSE(State().bChip5Power);
    EXPECT_EQ(board.rfRevision, 2);
}

TEST_F(RfTest, InitOnTheFirstGenerationLoadsFourChips) {
    BootAndInit(1);
    EXPECT_EQ(State().pChipTable, &g_sRfChipsGeneration1);
    Boot(0);
    ASSERT_EQ(RF_Init(), RET_OK);
    const Words expected = {
        0x9F8013, 0x9F8012, 0x110050, 0x006261,  // chip 1
        0x5F8093, 0x5F8092, 0x110008, 0x001221,  // chip 2
        0x1F8093, 0x1F8092, 0x110004, 0x000E11,  // chip 3
        0x1F8093, 0x1F8092, 0x100320, 0x064001,  // chip 4
        0x006261,                                // 6.32 GHz: N 3160, B 98, A 24
        0x064001,                                // 160 MHz in 100 kHz steps
    };
    EXPECT_EQ(SpiWords(), expected);
    EXPECT_TRUE(Writes(0x24).empty());
    EXPECT_EQ(m_board->Snapshot().pllLock, 0x0F);
}

TEST_F(RfTest, InitStopsAtTheFirstFailure) {
    struct Case {
        const char* name;
        std::function<void(BoardConfig&)> fault;
    };
    const Case cases[] = {
        {"expander C silent", [](BoardConfig& b) { b.rf.absentExpanders = "C"; }},
        {"no RF board", [](BoardConfig& b) { b.rf.present = false; }},
        {"DAC silent", [](BoardConfig& b) { b.rf.dacPresent = false; }},
        {"SPI fails", [](BoardConfig& b) { b.spi.fails = true; }},
        {"expander E silent", [](BoardConfig& b) { b.rf.absentExpanders = "E"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_config = BoardConfig{};
        c.fault(m_config);
        Boot(m_config.rf.revision);
        EXPECT_EQ(RF_Init(), RET_FAILED);
        EXPECT_DOUBLE_EQ(State().dFrequency, 0.0);
    }
}

struct FrequencyCase {
    const char* name;
    std::uint32_t revision;
    int band;
    double hz;
    Words words;         // SPI words of RF_SetFrequency after RF_Init
    double synthesizer;  // recorded, and what the board decodes
    double reported;
    BYTE lock;
};

TEST_F(RfTest, SynthesizerWordsOfBothGenerations) {
    const FrequencyCase cases[] = {
        {"rev 0, band 2, 3.04 GHz", 0, 2, 3.04e9, {0x008251}, 8.36e9, 3.04e9, 0x0F},   // N 4180, B 130, A 20
        {"rev 0, band 3, 6 GHz", 0, 3, 6.0e9, {0x008251}, 8.36e9, 6.0e9, 0x0D},
        {"rev 0, band 0", 0, 0, 123.0, {0x00536D}, 5.366e9, 5.366e9, 0x0F},             // N 2683, B 83, A 27
        {"rev 2, band 2, 3.04 GHz", 2, 2, 3.04e9, {0x00003418, 0x40000020, 0xBFFFFF48}, 8.36e9, 3.04e9, 0x0F},
        {"rev 2, band 3, 6 GHz", 2, 3, 6.0e9, {0x00003418, 0x40000020, 0xBFFFFF48}, 8.36e9, 6.0e9, 0x0D},
        // 6.4 GHz is a multiple of 160 MHz: integer mode sets register 6 bit 13, leaves
        // register 4 and clears bits 29 and 30 of register 9 (slot 44).
        {"rev 2, integer mode", 2, 2, 1.08e9, {0x001D3E30, 0x00002818, 0x9FD62C48}, 6.4e9, 1.08e9, 0x0F},
        // Bands 0 and 1 run at 5.366 GHz: Nint 33, frac 0.5375 x 65536 rounded to 35226.
        {"rev 2, band 1", 2, 1, 0.0, {0x00002118, 0x899A0020, 0xBFC00048}, (35226.0 / 65536 + 33) * 160e6,
         (35226.0 / 65536 + 33) * 160e6, 0x0F},
    };
    for (const FrequencyCase& c : cases) {
        SCOPED_TRACE(c.name);
        BootAndInit(c.revision);
        ASSERT_EQ(RF_SetBand(c.band), RET_OK);
        ClearCalls();
        ASSERT_EQ(RF_SetFrequency(c.hz), RET_OK);
        EXPECT_EQ(SpiWords(), c.words);
        EXPECT_DOUBLE_EQ(State().dSynthesizer, c.synthesizer);
        EXPECT_DOUBLE_EQ(State().dFrequency, c.reported);
        double reported = 0;
        EXPECT_EQ(RF_GetFrequency(&reported), RET_OK);
        EXPECT_DOUBLE_EQ(reported, c.reported);
        const sim_board::BoardSnapshot board = m_board->Snapshot();
        EXPECT_DOUBLE_EQ(board.synthesizerHz, c.synthesizer);
        BYTE lock = 0;
        ASSERT_EQ(RF_PllStatesGet(&lock), RET_OK);
        EXPECT_EQ(lock, c.lock);
    }
}

TEST_F(RfTest, OnlyChangedRegistersAreWritten) {
    BootAndInit(2);
    ASSERT_EQ(RF_SetFrequency(3.04e9), RET_OK);
    ClearCalls();
    // The same frequency again: register 6 and 9 are unchanged, 3 and 4 always go out.
    ASSERT_EQ(RF_SetFrequency(3.04e9), RET_OK);
    EXPECT_EQ(SpiWords(), (Words{0x00003418, 0x40000020}));
    // Into integer mode and out again: register 6 bit 13 goes on and off.
    ASSERT_EQ(RF_SetFrequency(1.08e9), RET_OK);
    ClearCalls();
    ASSERT_EQ(RF_SetFrequency(1.0e9), RET_OK);
    EXPECT_EQ(SpiWords(), (Words{0x001D1E30, 0x00002718, 0x80000020, 0xBFD4A948}));
    // Chip 1 stays selected: no chip-select write for the second frequency.
    EXPECT_TRUE(Writes(0x23).empty());
}

TEST_F(RfTest, FrequenciesOutOfRangeTouchNothing) {
    struct Case {
        std::uint32_t revision;
        double hz;
    };
    for (const Case& c : {Case{0, 1e12}, Case{2, -3e9}, Case{2, 1.1e13}, Case{0, -6e9}}) {
        SCOPED_TRACE(c.hz);
        BootAndInit(c.revision);
        EXPECT_EQ(RF_SetFrequency(c.hz), RET_OUT_OF_RANGE);
        EXPECT_TRUE(m_calls.empty());
        EXPECT_DOUBLE_EQ(State().dFrequency, 1e9);
    }
    // A failed send keeps the frequency recorded before.
    BootAndInit(2);
    Change([](BoardConfig& b) { b.spi.fails = true; });
    EXPECT_EQ(RF_SetFrequency(3.04e9), RET_FAILED);
    EXPECT_DOUBLE_EQ(State().dFrequency, 1e9);
}

TEST_F(RfTest, ClockSynthesizerSteps) {
    struct Case {
        std::uint32_t revision;
        double hz;
        eReturnCode result;
        DWORD word;
    };
    const Case cases[] = {
        {2, 160e6, RET_OK, 0x003201},       {2, 3.2e6, RET_OK, 0x000101},  {2, 3.2e6 * 8191, RET_OK, 0x1FFF01},
        {2, 3.2e6 * 8192, RET_OUT_OF_RANGE, 0}, {2, 1e6, RET_OUT_OF_RANGE, 0}, {0, 160e6, RET_OK, 0x064001},
        {0, 100000 * 8191.4, RET_OK, 0x1FFF01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        BootAndInit(c.revision);
        EXPECT_EQ(RF_SetClockFrequency(c.hz), c.result);
        EXPECT_EQ(SpiWords(), c.result == RET_OK ? Words{c.word} : Words{});
    }
}

TEST_F(RfTest, BandWritingOrder) {
    BootAndInit(2);
    struct Step {
        int band;
        const char* order;
    };
    const Step steps[] = {{3, "BA"}, {2, "BA"}, {1, "AB"}, {1, ""}, {0, "AB"}, {3, "BA"}, {0, "AB"}, {2, "BA"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.band);
        ClearCalls();
        ASSERT_EQ(RF_SetBand(s.band), RET_OK);
        EXPECT_EQ(BandWriteOrder(), s.order);
        int band = -1;
        ASSERT_EQ(RF_GetBand(&band), RET_OK);
        EXPECT_EQ(band, s.band);
    }
    ClearCalls();
    EXPECT_EQ(RF_SetBand(4), RET_OUT_OF_RANGE);
    EXPECT_EQ(RF_SetBand(-1), RET_OUT_OF_RANGE);
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(State().nBand, 2);
    // A code pair of no band reads back as band 4.
    ASSERT_EQ(IOEXP_SetOutputs(RF_EXPANDER_A, 3, 0, 1), RET_OK);
    ASSERT_EQ(IOEXP_SetOutputs(RF_EXPANDER_B, 3, 0, 2), RET_OK);
    int band = -1;
    ASSERT_EQ(RF_GetBand(&band), RET_OK);
    EXPECT_EQ(band, RF_BAND_UNKNOWN);
}

TEST_F(RfTest, TheFirstBandIsRecordedWithoutWriting) {
    // From the unknown band of the start nothing is written; the next band is.
    ASSERT_EQ(RF_SetBand(0), RET_OK);
    EXPECT_EQ(BandWriteOrder(), "");
    EXPECT_EQ(State().nBandWritten, 0);
    ASSERT_EQ(RF_SetBand(2), RET_OK);
    EXPECT_EQ(BandWriteOrder(), "BA");
}

TEST_F(RfTest, AttenuationCodesAndRelayPulses) {
    BootAndInit(2);
    struct Case {
        const char* name;
        int band;
        float dB;
        BYTE pulse;  // relay value pulsed, 0 for none
        BYTE code1;
        BYTE code2;
        float recorded;
    };
    // In order: each case starts from the pad the one before left.
    const Case cases[] = {
        {"10 dB on band 2: pad out", 2, 10.0f, 2, 63, 20, 10.0f},
        {"10.25 dB: half steps truncate", 2, 10.25f, 0, 63, 20, 10.25f},
        {"50 dB: pad in, attenuator 2 at 30 dB", 2, 50.0f, 1, 63, 60, 50.0f},
        {"25 dB: pad already in", 2, 25.0f, 0, 63, 10, 25.0f},
        {"55 dB: kept to 31.5 dB, never wrapped", 2, 55.0f, 0, 63, 63, 55.0f},
        {"-3 dB: pad out, code 0", 2, -3.0f, 2, 63, 0, -3.0f},
        {"band 3", 3, 12.5f, 0, 63, 25, 12.5f},
        {"band 1: attenuator 1", 1, 19.5f, 0, 39, 63, 19.5f},
        {"band 0: pad in, both at 31.5, recorded as 50", 0, 5.0f, 1, 63, 63, 50.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RF_SetBand(c.band), RET_OK);
        ClearCalls();
        ASSERT_EQ(RF_SetAttenuation(c.dB), RET_OK);
        const auto relay = Writes(0x22);
        if (c.pulse == 0) {
            EXPECT_TRUE(relay.empty());
        } else {
            ASSERT_EQ(relay.size(), 2u);
            EXPECT_EQ(relay[0].second & 3, c.pulse);
            EXPECT_EQ(relay[1].second & 3, 0);
        }
        const auto a = Writes(0x20);
        const auto b = Writes(0x21);
        ASSERT_EQ(a.size(), 1u);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(a[0].second >> 2, c.code1);
        EXPECT_EQ(b[0].second >> 2, c.code2);
        EXPECT_EQ(m_board->Snapshot().padInserted, State().fPad > 0);
        EXPECT_FLOAT_EQ(State().fAttenuator1, c.code1 * 0.5f);
        EXPECT_FLOAT_EQ(State().fAttenuator2, c.code2 * 0.5f);
        EXPECT_FLOAT_EQ(State().fAttenuation, c.recorded);
    }
}

TEST_F(RfTest, BandOffsetsComeWithTheSettings) {
    BootAndInit(2);
    sRF_SETTINGS s = g_sRfStartupSettings;
    s.nBand = 1;
    s.fAttenuation = 10.0f;
    s.afBandOffset[0] = 1.5f;
    s.usDac = 0x3FF;
    ClearCalls();
    ASSERT_EQ(RF_ApplySettings(&s), RET_OK);
    EXPECT_EQ(Writes(0x20).back().second >> 2, 23);  // 10 + 1.5 dB
    EXPECT_EQ(Messages(3, 0x10).back().bytes, (Bytes{0xCF, 0xFC}));
    EXPECT_EQ(State().usDac, 0x3FF);
    EXPECT_FLOAT_EQ(State().afBandOffset[0], 1.5f);
    EXPECT_EQ(RF_ApplySettings(nullptr), RET_OUT_OF_RANGE);
    // A failing step ends the settings: nothing after it is recorded.
    s.dClockFrequency = 0;
    s.usDac = 7;
    EXPECT_EQ(RF_ApplySettings(&s), RET_OUT_OF_RANGE);
    EXPECT_EQ(State().usDac, 0x3FF);
}

TEST_F(RfTest, ChipSelectsAndWords) {
    BootAndInit(2);
    struct Case {
        int chip;
        BYTE d;  // chip-select nibble of expander D
        BYTE e;  // bit 0 of expander E
    };
    for (const Case& c : {Case{5, 0xF, 0}, Case{3, 0xB, 1}, Case{0, 0xF, 1}, Case{2, 0xD, 1}, Case{4, 0x7, 1}}) {
        SCOPED_TRACE(c.chip);
        ClearCalls();
        ASSERT_EQ(RF_SelectChip(c.chip), RET_OK);
        ASSERT_EQ(Writes(0x23).size(), 1u);
        EXPECT_EQ(Writes(0x23)[0].second & 0x0F, c.d);
        ASSERT_EQ(Writes(0x24).size(), 1u);
        EXPECT_EQ(Writes(0x24)[0].second & 0x01, c.e);
        // Selecting it again writes nothing.
        ClearCalls();
        ASSERT_EQ(RF_SelectChip(c.chip), RET_OK);
        EXPECT_TRUE(m_calls.empty());
    }
    EXPECT_EQ(RF_SelectChip(6), RET_OUT_OF_RANGE);

    struct WordCase {
        int chip;
        int word;
        eReturnCode result;
    };
    for (const WordCase& w : {WordCase{6, 0, RET_FAILED}, WordCase{-1, 0, RET_FAILED}, WordCase{1, 15, RET_OUT_OF_RANGE},
                              WordCase{2, 4, RET_OUT_OF_RANGE}, WordCase{0, 0, RET_OUT_OF_RANGE}}) {
        SCOPED_TRACE(w.chip * 100 + w.word);
        ClearCalls();
        EXPECT_EQ(RF_WriteChipWord(w.chip, w.word, 0x123456), w.result);
        EXPECT_TRUE(m_calls.empty());
    }
    EXPECT_EQ(RF_WriteChipDefaults(6), RET_FAILED);
    EXPECT_EQ(RF_WriteChipDefaults(0), RET_OUT_OF_RANGE);

    // 32-bit words for the fractional synthesizer, 24-bit for the others.
    ClearCalls();
    ASSERT_EQ(RF_WriteChipWord(1, 14, 0xAB00C178), RET_OK);
    ASSERT_EQ(RF_WriteChipWord(3, 1, 0x1F8092), RET_OK);
    EXPECT_EQ(Requests("SPI1").size(), 2u);
    EXPECT_EQ(m_board->Snapshot().rfRevision, 2);

    // The shadow takes the word even when the send fails; defaults stop at the first failure.
    Change([](BoardConfig& b) { b.spi.fails = true; });
    EXPECT_EQ(RF_WriteChipWord(3, 2, 0x110099), RET_FAILED);
    EXPECT_EQ(State().aulShadow[3][2], 0x110099u);
    ClearCalls();
    EXPECT_EQ(RF_WriteChipDefaults(2), RET_FAILED);
    EXPECT_EQ(Requests("SPI1").size(), 1u);
    EXPECT_EQ(State().aulShadow[2][0], 0x5F8093u);
}

TEST_F(RfTest, LockBitsAsEachGenerationWiresThem) {
    struct Case {
        std::uint32_t revision;
        const char* lock;  // lock bits the board reports in band 2 (bit k: chip k + 1)
        BYTE state;
    };
    const Case cases[] = {{0, "F", 0x0F}, {0, "5", 0x05}, {1, "8", 0x08}, {2, "1B", 0x1B}, {2, "14", 0x14},
                          {2, "0", 0x00}, {2, "1F", 0x1F}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lock);
        m_config.rf.lockOverride[2] = c.lock;
        BootAndInit(c.revision);
        BYTE state = 0xEE;
        ASSERT_EQ(RF_PllStatesGet(&state), RET_OK);
        EXPECT_EQ(state, c.state);
    }
    m_config = BoardConfig{};
    BootAndInit(2);
    Change([](BoardConfig& b) { b.rf.absentExpanders = "E"; });
    BYTE state = 0xEE;
    EXPECT_EQ(RF_PllStatesGet(&state), RET_FAILED);
}

TEST_F(RfTest, DacBytes) {
    struct Case {
        unsigned short code;
        Bytes bytes;
    };
    for (const Case& c : {Case{0, {0xC0, 0x00}}, Case{512, {0xC8, 0x00}}, Case{0x3FF, {0xCF, 0xFC}}, Case{0x155, {0xC5, 0x54}}}) {
        ClearCalls();
        ASSERT_EQ(RF_DacWrite(RF_DAC, c.code), RET_OK);
        EXPECT_EQ(Messages(3, 0x10).back().bytes, c.bytes);
    }
    for (BYTE mode : {0, 1, 3, 7}) {
        ClearCalls();
        ASSERT_EQ(RF_DacMode(RF_DAC, mode), RET_OK);
        EXPECT_EQ(Messages(3, 0x10).back().bytes, Bytes{static_cast<BYTE>(((mode & 3) | 0x10) << 2)});
    }
    Change([](BoardConfig& b) { b.rf.dacPresent = false; });
    EXPECT_EQ(RF_DacWrite(RF_DAC, 1), RET_FAILED);
    EXPECT_EQ(RF_DacMode(RF_DAC, 1), RET_FAILED);
}

}  // namespace
