// The RF board behind I2C bus 3 and the SPI bus: five 8-bit port expanders (A to E, E only
// from revision 2), the tuning DAC and the PLL synthesizer chips that the SPI words reach
// through the chip-select lines of expanders D and E.
//
// The lock inputs follow the programming of the synthesizers. A chip locks when every one
// of its latches (24-bit chips) or registers 1 to 15 (the 32-bit chip) has been written
// since power-up, it is powered, and it serves the band the band bits select (chip 2 does
// not serve band 3). Chip 1 must in addition be programmed to a frequency inside its VCO's
// range (5.0 to 8.5 GHz), on the second generation with the VCO slot (register 9) matching
// that frequency. The clock synthesizer (chip 4) needs a non-zero N counter. The lock bits
// reach the expanders as the board wires them: first generation D4..D7 = chips 1..4;
// second generation E2 = chip 1, D5..D7 = chips 2..4, E1 = chip 5.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "I2cChip.h"
#include "sim_board/BoardConfig.h"

namespace sim_board {

// 8-bit I2C port expander: register 0 inputs, 1 outputs, 2 polarity inversion, 3 direction
// (a set bit is an input). The first byte of a write selects the register; further bytes
// are written to it. The inputs read the pins: outputs read back what they drive, inputs
// what the board drives on them.
class PortExpander : public I2cChip {
public:
    using PinSource = std::function<BYTE()>;
    PortExpander(PinSource external, std::function<void()> changed)
        : m_external(std::move(external)), m_changed(std::move(changed)) {}

    I2cAnswer Write(const BYTE* data, std::size_t length) override;
    I2cAnswer Read(BYTE* data, std::size_t length) override;

    // Pin levels as the board sees them; pins that are inputs are pulled high unless the
    // board drives them.
    BYTE Pins() const { return static_cast<BYTE>((m_output & ~m_direction) | (m_external() & m_direction)); }
    // The levels of the pins the board itself does not drive: outputs, and inputs pulled
    // high. Chip selects, band bits, relay coils and power switches are read this way.
    BYTE DrivenLevels() const { return static_cast<BYTE>((m_output & ~m_direction) | m_direction); }
    BYTE Outputs() const { return m_output; }
    BYTE Direction() const { return m_direction; }

private:
    BYTE Register(unsigned reg) const;

    PinSource m_external;
    std::function<void()> m_changed;
    BYTE m_output = 0xFF;
    BYTE m_polarity = 0x00;
    BYTE m_direction = 0xFF;
    unsigned m_pointer = 0;
};

// 10-bit DAC of the tuning voltage: two bytes 0xC0 | code bits 9-6, (code bits 5-0) << 2
// set the code; one byte ((mode & 3) | 0x10) << 2 sets the mode.
class TuningDac : public I2cChip {
public:
    I2cAnswer Write(const BYTE* data, std::size_t length) override;
    I2cAnswer Read(BYTE* data, std::size_t length) override;
    std::uint16_t Code() const { return m_code; }
    int Mode() const { return m_mode; }

private:
    std::uint16_t m_code = 0;
    int m_mode = -1;  // not set since power-up
};

// One PLL synthesizer chip: the words it received since power-up, by latch (24-bit chips:
// the two lowest bits select it) or by register (the 32-bit chip: bits 3 to 7).
struct Synthesizer {
    std::array<std::uint32_t, 32> latch{};
    std::uint32_t written = 0;  // bit per latch or register written
    unsigned words = 0;
};

class RfBoard {
public:
    explicit RfBoard(const RfBoardConfig* config);

    PortExpander& Expander(int index) { return m_expanders[index]; }  // 0 = A ... 4 = E
    TuningDac& Dac() { return m_dac; }

    // An SPI word: it reaches every synthesizer whose chip select is low.
    void SpiWord(std::uint32_t word);

    // The back-end face.
    int Revision() const { return static_cast<int>(m_config->revision); }
    int Band() const;  // from the band bits A and B: 0 to 3, 4 unknown
    // Synthesizer frequency of chip 1 in Hz (0 when not programmed), and the frequency the
    // board receives at by the frequency plan.
    double SynthesizerHz() const;
    double ReceiveHz() const;
    // Lock bits as the PLL state reads them: bit k is chip k + 1.
    std::uint8_t LockBits() const;
    bool Chip1Locked() const { return (LockBits() & 0x01) != 0; }
    int SelectedChip() const;  // 0 none, -1 several
    bool Chip5Powered() const;
    std::uint8_t AttenuatorCode(int which) const;  // 1 or 2: the six bits of expander A / B
    bool PadInserted() const { return m_padInserted; }
    const Synthesizer& Chip(int chip) const { return m_chips[chip - 1]; }
    unsigned LostWords() const { return m_lostWords; }
    const std::string& LastSpiNote() const { return m_lastSpiNote; }

private:
    int ChipCount() const { return Revision() >= 2 ? 5 : 4; }
    int WordBits(int chip) const { return (Revision() >= 2 && chip == 1) ? 32 : 24; }
    bool Loaded(int chip) const;
    std::uint8_t ComputedLockBits() const;
    bool ChipLocked(int chip) const;
    BYTE ExternalPins(int expander) const;
    void UpdatePad();

    const RfBoardConfig* m_config;
    std::array<PortExpander, 5> m_expanders;
    TuningDac m_dac;
    std::array<Synthesizer, 5> m_chips;
    bool m_padInserted = false;
    BYTE m_lastRelay = 0;
    unsigned m_lostWords = 0;
    std::string m_lastSpiNote;
};

}  // namespace sim_board
