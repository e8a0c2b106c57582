/*
 * Simulates two accessory chips on the I2C bus. A write sets the state that the next read uses:
 * the EEPROM wrapper forwards to the backing memory and tracks its own address counter, and the
 * handle controller stores a command byte.
 */
#include "AccessoryChips.h"

#include <cmath>

namespace sim_board {

I2cAnswer AccessoryEeprom::Write(const BYTE* data, std::size_t length) {
    const I2cAnswer answer = m_memory->Write(data, length);
    // Two bytes are the address, so a two-byte write only moves the counter. For example 00 10
    // plus three data bytes leaves it at 0x13.
    if (answer == I2cAnswer::Ack && length >= 2) {
        // The chip advances its counter past the data bytes of a write.
        m_counter = ((static_cast<std::size_t>(data[0]) << 8 | data[1]) + (length - 2)) % kMemoryBytes;
    }
    return answer;
}

I2cAnswer AccessoryEeprom::Read(BYTE* data, std::size_t length) {
    const I2cAnswer answer = m_memory->Read(data, length);
    if (answer != I2cAnswer::Ack) return answer;
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t address = (m_counter + i) % kMemoryBytes;
        // The checksum is laid over what the memory returned, low byte first: address 2 takes the
        // checksum shifted right by 16.
        if (address < 4) data[i] = static_cast<BYTE>(*m_checksum >> (8 * address));
    }
    m_counter = (m_counter + length) % kMemoryBytes;
    return answer;
}

I2cAnswer AntennaHandleController::Write(const BYTE* data, std::size_t length) {
    if (length == 0) return I2cAnswer::Ack;
    if (data[0] == kCommandCompass && !m_config->handleAnswers) return I2cAnswer::NoAck;
    m_command = data[0];
    return I2cAnswer::Ack;
}

namespace {

void PutTenths(BYTE* out, double degrees) {
    // Minus 12.34 degrees rounds to -123 and goes out as FF 85.
    const long tenths = std::lround(degrees * 10.0);
    const auto word = static_cast<std::uint16_t>(static_cast<std::int16_t>(tenths));
    out[0] = static_cast<BYTE>(word >> 8);
    out[1] = static_cast<BYTE>(word);
}

}  // namespace

I2cAnswer AntennaHandleController::Read(BYTE* data, std::size_t length) {
    BYTE answer[6] = {};
    std::size_t size = 0;
    switch (m_command) {
        case kCommandIdButtons:
            answer[0] = static_cast<BYTE>(m_config->handleId >> 8);
            answer[1] = static_cast<BYTE>(m_config->handleId);
            answer[2] = static_cast<BYTE>(m_config->handleButtons & 0x07);
            size = 3;
            break;
        case kCommandCompass:
            if (!m_config->handleAnswers) return I2cAnswer::NoAck;
            PutTenths(answer, m_config->handleHeading);
            PutTenths(answer + 2, m_config->handlePitch);
            PutTenths(answer + 4, m_config->handleRoll);
            size = 6;
            break;
        default: return I2cAnswer::NoAck;
    }
    // A read past the answer is padded with 0xFF, and a shorter one gets its first bytes.
    for (std::size_t i = 0; i < length; ++i) data[i] = i < size ? answer[i] : 0xFF;
    return I2cAnswer::Ack;
}

}  // namespace sim_board
