// The smaller I2C chips of the main board: the SC16IS750 UART bridge, the HMC6352 compass
// and the LNBH23 LNB supply controller.
#pragma once

#include <array>
#include <cstdint>

#include "I2cChip.h"
#include "sim_board/BoardConfig.h"

namespace sim_board {

// SC16IS750 I2C-to-UART bridge. The first byte of a message is the sub-address: register
// number in bits 6 to 3. With bit 7 of the line-control register set, registers 0 and 1
// are the divisor latch. Writing bit 3 of register 0x0E resets the chip during the write,
// which it then usually does not acknowledge.
class Sc16is750 : public I2cChip {
public:
    explicit Sc16is750(const BridgeConfig* config) : m_config(config) { Reset(); }

    I2cAnswer Write(const BYTE* data, std::size_t length) override;
    I2cAnswer Read(BYTE* data, std::size_t length) override;

    // The back-end face.
    std::uint16_t Divisor() const { return static_cast<std::uint16_t>(m_dll | (m_dlh << 8)); }
    std::uint8_t Register(unsigned reg) const { return m_regs[reg & 0x0F]; }
    unsigned Resets() const { return m_resets; }

    static constexpr unsigned kLcr = 0x03;
    static constexpr unsigned kIoControl = 0x0E;

private:
    void Reset();
    void WriteRegister(unsigned reg, BYTE value);
    BYTE ReadRegister(unsigned reg) const;

    const BridgeConfig* m_config;
    std::array<BYTE, 16> m_regs{};
    BYTE m_dll = 0;
    BYTE m_dlh = 0;
    BYTE m_fcr = 0;
    unsigned m_pointer = 0;
    unsigned m_resets = 0;
};

// HMC6352 compass: command 'A' takes a heading, which the next read returns as two bytes
// (tenths of a degree, high byte first).
class Hmc6352 : public I2cChip {
public:
    explicit Hmc6352(const CompassConfig* config) : m_config(config) {}
    I2cAnswer Write(const BYTE* data, std::size_t length) override;
    I2cAnswer Read(BYTE* data, std::size_t length) override;

private:
    const CompassConfig* m_config;
    BYTE m_command = 0;
    std::uint16_t m_heading = 0;
};

// LNBH23: one control byte written, one status byte read (no fault flags set).
class Lnbh23 : public I2cChip {
public:
    I2cAnswer Write(const BYTE* data, std::size_t length) override;
    I2cAnswer Read(BYTE* data, std::size_t length) override;
    BYTE Control() const { return m_control; }

private:
    BYTE m_control = 0;
};

}  // namespace sim_board
