/*
 * Models a thermometer chip on the I2C bus. The first byte of a write message is kept as the
 * current command, and a later read uses it to choose which register to send, so a read needs a
 * write before it to select something. The temperature register follows the configuration only
 * while a conversion is active; otherwise it holds its last value.
 */
#include "Ds1631.h"

#include <cmath>
#include <cstdlib>

namespace sim_board {
namespace {

constexpr std::uint8_t kOneShot = 0x01;
constexpr std::uint8_t kDone = 0x80;
// Only POL, 1SHOT and the resolution bits are writable; the rest are status flags.
constexpr std::uint8_t kWritableBits = 0x0F;

// Takes hexadecimal text up to FFFF, with or without a 0x prefix. On failure *raw stays untouched
// and the caller falls back to Convert.
bool ParseRaw(const std::string& text, std::uint16_t* raw) {
    if (text.empty()) return false;
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 16);
    if (end == text.c_str() || *end != '\0' || value > 0xFFFF) return false;
    *raw = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

std::uint16_t Ds1631::Convert(double celsius) const {
    // 9 to 12 bits of resolution: halves down to sixteenths of a degree, in a register that
    // counts 1/256 degree.
    const int stepsPerDegree = 1 << (1 + ((m_configReg >> 2) & 0x03));
    // The limit lies one step below 128, because 128 * 256 = 32768 does not fit the signed
    // register. With 16 steps per degree it is 127.9375, stored as 0x7FF0.
    const double highest = 128.0 - 1.0 / stepsPerDegree;
    double clamped = std::fmax(-128.0, std::fmin(highest, celsius));
    // Halves round upwards. With 16 steps per degree, 25.03 is 400.48 steps, becomes 400 and is
    // stored as 400 * 16 = 0x1900.
    long steps = std::lround(std::floor(clamped * stepsPerDegree + 0.5));
    long value = steps * (256 / stepsPerDegree);
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
}

std::uint16_t Ds1631::CurrentReading() {
    if (m_converting) {
        std::uint16_t raw = 0;
        m_temperature = ParseRaw(m_config->raw, &raw) ? raw : Convert(m_config->celsius);
    }
    return m_temperature;
}

I2cAnswer Ds1631::Write(const BYTE* data, std::size_t length) {
    if (length == 0) return I2cAnswer::Ack;
    m_command = data[0];
    switch (m_command) {
        case kStartConvert:
            m_converting = true;
            CurrentReading();
            m_configReg |= kDone;
            // CurrentReading samples only while m_converting is set, so one-shot mode clears the
            // flag after the sample.
            if (m_configReg & kOneShot) m_converting = false;
            break;
        case kStopConvert:
            // Samples once more before the flag drops; later reads return this value.
            CurrentReading();
            m_converting = false;
            break;
        case kSoftwarePor:
            m_converting = false;
            m_configReg = static_cast<std::uint8_t>((m_configReg & kWritableBits) | kDone);
            break;
        case kAccessConfig:
            if (length >= 2) {
                m_configReg = static_cast<std::uint8_t>((m_configReg & ~kWritableBits) | (data[1] & kWritableBits));
            }
            break;
        case kAccessTh:
        case kAccessTl:
            if (length >= 3) {
                std::uint16_t value = static_cast<std::uint16_t>((data[1] << 8) | data[2]);
                (m_command == kAccessTh ? m_th : m_tl) = value;
            }
            break;
        default:
            // The chip acknowledges every byte; an unknown command simply does nothing.
            break;
    }
    return I2cAnswer::Ack;
}

I2cAnswer Ds1631::Read(BYTE* data, std::size_t length) {
    std::uint16_t word = 0xFFFF;
    bool single = false;
    switch (m_command) {
        case kReadTemperature: word = CurrentReading(); break;
        case kAccessTh: word = m_th; break;
        case kAccessTl: word = m_tl; break;
        case kAccessConfig: single = true; break;
        default: break;  // without a read command the bus floats high
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (single) {
            data[i] = m_configReg;
        } else {
            // High byte first, repeating on longer reads. The word was fetched once before the
            // loop, so both halves belong to the same reading.
            data[i] = (i % 2 == 0) ? static_cast<BYTE>(word >> 8) : static_cast<BYTE>(word & 0xFF);
        }
    }
    return I2cAnswer::Ack;
}

}  // namespace sim_board
