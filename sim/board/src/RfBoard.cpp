/*
 * Answers I2C transfers and SPI words as the RF hardware would, at register level. Expander
 * outputs decide which synthesizers an SPI word reaches, so a chip select must be low before the
 * word arrives. Band, frequency and lock are worked out from the stored registers at each query,
 * while the pad position is kept as state because its relay latches. Lock results flow back into
 * the input pins of expanders D and E. That loop ends because the lock logic reads DrivenLevels(),
 * which does not ask for external pins.
 */
#include "RfBoard.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sim_board {
namespace {

enum { kA = 0, kB = 1, kC = 2, kD = 3, kE = 4 };

constexpr double kVcoMinHz = 5.0e9;
constexpr double kVcoMaxHz = 8.5e9;
constexpr double kReferenceHz = 160.0e6;

// Band codes (A, B) of bands 0 to 3.
constexpr std::array<std::array<int, 2>, 4> kBandCodes{{{0, 0}, {1, 1}, {2, 1}, {2, 2}}};

// Reads a hexadecimal lock override and keeps its low five bits: "2F" gives 0x0F. Empty text,
// "auto" or trailing characters return false with *bits untouched, and LockBits() then computes
// the state.
bool ParseLockOverride(const std::string& text, std::uint8_t* bits) {
    if (text.empty() || text == "auto") return false;
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 16);
    if (end == text.c_str() || *end != '\0') return false;
    *bits = static_cast<std::uint8_t>(value & 0x1F);
    return true;
}

}  // namespace

// ---- Port expander ----------------------------------------------------------------------

BYTE PortExpander::Register(unsigned reg) const {
    switch (reg & 0x3) {
        case 0: return static_cast<BYTE>(Pins() ^ m_polarity);
        case 1: return m_output;
        case 2: return m_polarity;
        default: return m_direction;
    }
}

// The pointer does not advance, so the data bytes go to one register and the last one wins. It
// survives the transfer and selects what a later Read() returns.
I2cAnswer PortExpander::Write(const BYTE* data, std::size_t length) {
    if (length == 0) return I2cAnswer::Ack;
    m_pointer = data[0] & 0x3;
    for (std::size_t i = 1; i < length; ++i) {
        switch (m_pointer) {
            case 1: m_output = data[i]; break;
            case 2: m_polarity = data[i]; break;
            case 3: m_direction = data[i]; break;
            default: break;  // the input register cannot be written
        }
    }
    // Called after the loop so that UpdatePad() sees the final levels. A write that just sets the
    // pointer changes no pin and is not reported.
    if (length > 1 && m_changed) m_changed();
    return I2cAnswer::Ack;
}

I2cAnswer PortExpander::Read(BYTE* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) data[i] = Register(m_pointer);
    return I2cAnswer::Ack;
}

// ---- DAC --------------------------------------------------------------------------------

I2cAnswer TuningDac::Write(const BYTE* data, std::size_t length) {
    // Code 0x2A5 arrives as 0xCA 0x94: 0x0A << 6 is 0x280, and 0x94 >> 2 adds 0x25.
    if (length >= 2 && (data[0] & 0xC0) == 0xC0) {
        m_code = static_cast<std::uint16_t>(((data[0] & 0x0F) << 6) | (data[1] >> 2));
    } else if (length == 1 && (data[0] & 0xC0) == 0x40) {
        m_mode = (data[0] >> 2) & 0x3;
    }
    // Other forms are acknowledged too, but change neither code nor mode.
    return I2cAnswer::Ack;
}

I2cAnswer TuningDac::Read(BYTE* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        data[i] = (i % 2 == 0) ? static_cast<BYTE>(0xC0 | (m_code >> 6)) : static_cast<BYTE>((m_code & 0x3F) << 2);
    }
    return I2cAnswer::Ack;
}

// ---- RF board ---------------------------------------------------------------------------

RfBoard::RfBoard(const RfBoardConfig* config)
    : m_config(config),
      m_expanders{PortExpander([this] { return ExternalPins(kA); }, nullptr),
                  PortExpander([this] { return ExternalPins(kB); }, nullptr),
                  PortExpander([this] { return ExternalPins(kC); }, [this] { UpdatePad(); }),
                  PortExpander([this] { return ExternalPins(kD); }, nullptr),
                  PortExpander([this] { return ExternalPins(kE); }, nullptr)} {}

BYTE RfBoard::ExternalPins(int expander) const {
    switch (expander) {
        case kC:
            return static_cast<BYTE>(((m_config->revision & 0x0F) << 4) | 0x0F);
        case kD: {
            std::uint8_t lock = LockBits();
            BYTE pins = 0x0F;
            if (Revision() >= 2) {
                pins |= 0x10;  // not wired on this generation: pulled up
                // Lock bits 0x05 (chips 1 and 3) give (0x05 >> 1) & 7 = 2, which sets D6 for chip
                // 3. Chip 1 is reported on E2 instead.
                pins |= static_cast<BYTE>(((lock >> 1) & 0x7) << 5);
            } else {
                pins |= static_cast<BYTE>((lock & 0xF) << 4);
            }
            return pins;
        }
        case kE: {
            std::uint8_t lock = LockBits();
            BYTE pins = 0xF9;
            if (lock & 0x01) pins |= 0x04;
            if (lock & 0x10) pins |= 0x02;
            return pins;
        }
        default:
            return 0xFF;
    }
}

void RfBoard::UpdatePad() {
    // The latching relay moves on a pulse of one coil: 1 inserts the pad, 2 removes it.
    BYTE coils = static_cast<BYTE>(m_expanders[kC].DrivenLevels() & 0x3);
    // Levels 0 and 3 leave the pad where it is. Undriven coil pins are pulled high and read 3, so
    // an expander still set to inputs moves nothing.
    if (coils != m_lastRelay) {
        if (coils == 1) m_padInserted = true;
        if (coils == 2) m_padInserted = false;
        m_lastRelay = coils;
    }
}

// At power-up both expanders are all inputs and read (3, 3), which matches no band code and gives
// 4.
int RfBoard::Band() const {
    int a = m_expanders[kA].DrivenLevels() & 0x3;
    int b = m_expanders[kB].DrivenLevels() & 0x3;
    for (int band = 0; band < 4; ++band) {
        if (kBandCodes[band][0] == a && kBandCodes[band][1] == b) return band;
    }
    return 4;
}

std::uint8_t RfBoard::AttenuatorCode(int which) const {
    return static_cast<std::uint8_t>(m_expanders[which == 1 ? kA : kB].DrivenLevels() >> 2);
}

int RfBoard::SelectedChip() const {
    // Chip selects are active low: D0..D3 chips 1 to 4, E0 chip 5 (second generation).
    int selected = 0;
    BYTE d = m_expanders[kD].DrivenLevels();
    for (int chip = 1; chip <= 4; ++chip) {
        // A second low select turns the result into -1, and further ones keep it there.
        if ((d & (1u << (chip - 1))) == 0) selected = selected == 0 ? chip : -1;
    }
    if (Revision() >= 2 && (m_expanders[kE].DrivenLevels() & 0x01) == 0) selected = selected == 0 ? 5 : -1;
    return selected;
}

bool RfBoard::Chip5Powered() const { return Revision() >= 2 && (m_expanders[kE].DrivenLevels() & 0x80) != 0; }

void RfBoard::SpiWord(std::uint32_t word) {
    BYTE d = m_expanders[kD].DrivenLevels();
    bool e0Low = Revision() >= 2 && (m_expanders[kE].DrivenLevels() & 0x01) == 0;
    int reached = 0;
    char note[96];
    note[0] = '\0';
    for (int chip = 1; chip <= ChipCount(); ++chip) {
        bool selected = chip <= 4 ? (d & (1u << (chip - 1))) == 0 : e0Low;
        if (!selected) continue;
        // An unpowered chip 5 misses the word, which counts as lost if no other chip took it.
        if (chip == 5 && !Chip5Powered()) continue;
        Synthesizer& s = m_chips[chip - 1];
        int bits = WordBits(chip);
        std::uint32_t value = bits == 24 ? (word & 0xFFFFFF) : word;
        // On the 32-bit chip, a word ending in 0x48 goes to register 9, as 0x48 >> 3 is 9.
        unsigned slot = bits == 24 ? (value & 0x3) : ((value >> 3) & 0x1F);
        s.latch[slot] = value;
        s.written |= 1u << slot;
        ++s.words;
        ++reached;
        std::snprintf(note, sizeof note, "chip %d %s %u%s", chip, bits == 24 ? "latch" : "register", slot,
                      (bits == 24 && word > 0xFFFFFF) ? " (word wider than 24 bits)" : "");
    }
    if (reached == 0) {
        ++m_lostWords;
        m_lastSpiNote = "no chip selected";
    } else {
        m_lastSpiNote = reached == 1 ? note : "several chips selected";
    }
}

bool RfBoard::Loaded(int chip) const {
    const Synthesizer& s = m_chips[chip - 1];
    return WordBits(chip) == 24 ? (s.written & 0xF) == 0xF : (s.written & 0xFFFE) == 0xFFFE;
}

double RfBoard::SynthesizerHz() const {
    const Synthesizer& s = m_chips[0];
    if (Revision() >= 2) {
        if (!(s.written & (1u << 3))) return 0.0;
        double nInt = static_cast<double>((s.latch[3] >> 8) & 0xFFFF);
        bool integerMode = (s.latch[6] & (1u << 13)) != 0;
        // The fraction counts in steps of 1/2^24: N 37 with 0x800000 gives 37.5 * 160 MHz = 6.0
        // GHz. Integer mode or an unwritten register 4 makes it zero.
        double frac = (integerMode || !(s.written & (1u << 4))) ? 0.0 : static_cast<double>(s.latch[4] >> 8) / 16777216.0;
        return (nInt + frac) * kReferenceHz;
    }
    if (!(s.written & (1u << 1))) return 0.0;
    std::uint32_t n = s.latch[1];
    std::uint32_t a = (n >> 2) & 0x1F;
    std::uint32_t b = (n >> 8) & 0x1FFF;
    // B 93 and A 24 give 93 * 32 + 24 = 3000 steps of 2 MHz, which is 6.0 GHz.
    return static_cast<double>(b * 32 + a) * 2.0e6;
}

// With the synthesizer at 6.0 GHz, band 2 receives at 0.68 GHz and band 3 at 3.64 GHz.
double RfBoard::ReceiveHz() const {
    double s = SynthesizerHz();
    switch (Band()) {
        case 2: return s - 5.32e9;
        case 3: return s - 2.36e9;
        default: return s;
    }
}

bool RfBoard::ChipLocked(int chip) const {
    // Comes first so that the latch fields tested below hold words the chip has really received.
    if (!Loaded(chip)) return false;
    if (chip == 5 && !Chip5Powered()) return false;
    if (chip == 2 && Band() == 3) return false;
    const Synthesizer& s = m_chips[chip - 1];
    if (chip == 1) {
        double hz = SynthesizerHz();
        if (hz < kVcoMinHz || hz > kVcoMaxHz) return false;
        if (Revision() >= 2) {
            std::uint32_t nInt = (s.latch[3] >> 8) & 0xFFFF;
            if (nInt < 20) return false;
            // Register 9 selects the VCO slot; the loop locks only within a slot of the ideal.
            std::uint32_t word = s.latch[9] | 0x60000000u;
            std::uint32_t slot = (word >> 8) & 0x7F;
            // The slot must appear twice, at bit 8 and at bit 15, which is what slot * 0x8100
            // builds. Slot 64 gives 0x204000, so the word must be 0xFFE04048.
            if (word - slot * 0x8100u != 0xFFC00048u) return false;
            // At 6.0 GHz the quotient is 27.09, so slots 26 to 28 lock. The clamp serves the ends
            // of the range: 8.5 GHz would give 133 and becomes 127.
            long ideal = std::lround((hz - 5.36e9) / 23622047.2);
            ideal = ideal < 0 ? 0 : (ideal > 127 ? 127 : ideal);
            if (std::labs(static_cast<long>(slot) - ideal) > 1) return false;
        } else {
            std::uint32_t a = (s.latch[1] >> 2) & 0x1F;
            std::uint32_t b = (s.latch[1] >> 8) & 0x1FFF;
            if (b < 3 || b < a) return false;
        }
    }
    if (chip == 4 && ((s.latch[3] >> 8) & 0x1FFF) == 0) return false;
    return true;
}

std::uint8_t RfBoard::ComputedLockBits() const {
    std::uint8_t bits = 0;
    for (int chip = 1; chip <= ChipCount(); ++chip) {
        if (ChipLocked(chip)) bits |= static_cast<std::uint8_t>(1u << (chip - 1));
    }
    return bits;
}

std::uint8_t RfBoard::LockBits() const {
    int band = Band();
    std::uint8_t bits = 0;
    if (band < 4 && ParseLockOverride(m_config->lockOverride[band], &bits)) {
        // An override cannot report chips the board lacks: "1F" becomes 0x0F with four chips.
        return static_cast<std::uint8_t>(bits & ((1u << ChipCount()) - 1));
    }
    return ComputedLockBits();
}

}  // namespace sim_board
