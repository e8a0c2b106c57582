/*
 * Answers I2C messages for three small chips out of in-memory state. On the bridge and the compass
 * a write leaves a register number or a command behind, and that choice shapes what later reads
 * return, so a read makes sense only after the write before it. The one write refused is a bridge
 * reset, and only when its configuration withholds the acknowledge.
 */
#include "SmallChips.h"

#include <cmath>

namespace sim_board {
namespace {

constexpr unsigned kRhrThr = 0x00;
constexpr unsigned kIer = 0x01;
constexpr unsigned kIirFcr = 0x02;
constexpr unsigned kLsr = 0x05;
constexpr unsigned kSpr = 0x07;
constexpr unsigned kTxLvl = 0x08;
constexpr BYTE kDivisorLatchEnable = 0x80;
constexpr BYTE kEnhancedAccess = 0xBF;
constexpr BYTE kSoftwareReset = 0x08;

}  // namespace

// The divisor latch and m_pointer are left as they were. The constructor calls this too, so
// m_resets is already 1 before the first message.
void Sc16is750::Reset() {
    m_regs.fill(0);
    m_regs[kIirFcr] = 0x01;  // IIR: no interrupt pending
    m_regs[kLcr] = 0x1D;
    m_regs[kLsr] = 0x60;  // transmitter empty
    m_regs[kSpr] = 0xFF;
    m_regs[kTxLvl] = 0x40;  // 64 free places in the transmit FIFO
    m_fcr = 0;
    ++m_resets;
}

void Sc16is750::WriteRegister(unsigned reg, BYTE value) {
    const BYTE lcr = m_regs[kLcr];
    // 0xBF also has bit 7 set, so it must be excluded by hand; with it, registers 0 and 1 are the
    // plain ones.
    if ((lcr & kDivisorLatchEnable) && lcr != kEnhancedAccess && reg <= kIer) {
        (reg == 0 ? m_dll : m_dlh) = value;
        return;
    }
    switch (reg) {
        case kRhrThr: break;  // transmitted into nothing: no UART peer is modelled
        case kIirFcr: m_fcr = value; break;
        case kLsr:
        case kTxLvl:
        case 0x09: break;  // read-only
        default: m_regs[reg] = value; break;
    }
}

BYTE Sc16is750::ReadRegister(unsigned reg) const {
    const BYTE lcr = m_regs[kLcr];
    if ((lcr & kDivisorLatchEnable) && lcr != kEnhancedAccess && reg <= kIer) return reg == 0 ? m_dll : m_dlh;
    if (reg == kIirFcr) return static_cast<BYTE>(m_regs[kIirFcr] | ((m_fcr & 0x01) ? 0xC0 : 0x00));
    return m_regs[reg];
}

I2cAnswer Sc16is750::Write(const BYTE* data, std::size_t length) {
    if (length == 0) return I2cAnswer::Ack;
    // 0x18 gives 3, the line-control register.
    m_pointer = (data[0] >> 3) & 0x0F;
    for (std::size_t i = 1; i < length; ++i) {
        if (m_pointer == kIoControl && (data[i] & kSoftwareReset)) {
            // Bytes after the reset byte are dropped.
            Reset();
            return m_config->acknowledgeReset ? I2cAnswer::Ack : I2cAnswer::NoAck;
        }
        // The pointer does not advance: every data byte goes to the same register, later ones over
        // earlier ones.
        WriteRegister(m_pointer, data[i]);
    }
    return I2cAnswer::Ack;
}

I2cAnswer Sc16is750::Read(BYTE* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) data[i] = ReadRegister(m_pointer);
    return I2cAnswer::Ack;
}

I2cAnswer Hmc6352::Write(const BYTE* data, std::size_t length) {
    if (length == 0) return I2cAnswer::Ack;
    m_command = data[0];
    if (m_command == 'A') {
        double heading = std::fmod(m_config->headingDegrees, 360.0);
        if (heading < 0) heading += 360.0;
        // 359.96 degrees rounds to 3600 tenths, which the remainder turns back into 0.
        long tenths = std::lround(heading * 10.0) % 3600;
        m_heading = static_cast<std::uint16_t>(tenths);
    }
    return I2cAnswer::Ack;
}

I2cAnswer Hmc6352::Read(BYTE* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (m_command == 'r' || m_command == 'g') {
            data[i] = 0;  // EEPROM and RAM of the compass read as zero
        } else {
            data[i] = (i % 2 == 0) ? static_cast<BYTE>(m_heading >> 8) : static_cast<BYTE>(m_heading & 0xFF);
        }
    }
    return I2cAnswer::Ack;
}

I2cAnswer Lnbh23::Write(const BYTE* data, std::size_t length) {
    // Only the last byte of a longer message is kept.
    if (length > 0) m_control = data[length - 1];
    return I2cAnswer::Ack;
}

I2cAnswer Lnbh23::Read(BYTE* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) data[i] = 0;
    return I2cAnswer::Ack;
}

}  // namespace sim_board
