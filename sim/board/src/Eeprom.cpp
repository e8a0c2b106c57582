#include "Eeprom.h"

#include <array>
#include <cmath>

namespace sim_board {

bool Eeprom::Busy() const {
    if (m_stuck) return true;
    return m_busyUntil && std::chrono::steady_clock::now() < *m_busyUntil;
}

I2cAnswer Eeprom::BusyAnswer() const { return m_config->pollBusError ? I2cAnswer::BusError : I2cAnswer::NoAck; }

I2cAnswer Eeprom::Write(const BYTE* data, std::size_t length) {
    if (Busy()) return BusyAnswer();
    if (length == 0) return I2cAnswer::Ack;
    if (length == 1) {
        // Only the high address byte arrived; the chip keeps it for the counter.
        m_counter = (static_cast<std::size_t>(data[0]) << 8) & (kEepromBytes - 1);
        return I2cAnswer::Ack;
    }
    // The 24C32 ignores the top four address bits.
    m_counter = ((static_cast<std::size_t>(data[0]) << 8) | data[1]) & (kEepromBytes - 1);
    std::size_t dataBytes = length - 2;
    if (dataBytes == 0) return I2cAnswer::Ack;

    // Bytes past the page end wrap to the page start and overwrite what came first there.
    const std::size_t page = m_counter & ~(kPageBytes - 1);
    std::array<BYTE, kPageBytes> image{};
    m_file.Read(page, image.data(), kPageBytes);
    const std::size_t start = m_counter - page;
    std::size_t offset = start;
    for (std::size_t i = 0; i < dataBytes; ++i) {
        image[offset] = data[2 + i];
        offset = (offset + 1) % kPageBytes;
    }
    m_counter = page + offset;
    ++m_pageWrites;
    // Only the bytes the message touched go to the file, so that a torn write (power-cut
    // test mode) loses the end of what was sent, not bytes that were there before.
    bool wraps = start + dataBytes > kPageBytes;
    std::size_t first = wraps ? 0 : start;
    std::size_t count = wraps ? kPageBytes : dataBytes;
    bool written = m_file.WritePage(page + first, image.data() + first, count);
    if (m_config->stuckAfterWrite) m_stuck = true;
    auto cycle = std::chrono::duration<double, std::milli>(std::fmax(0.0, m_config->writeCycleMs));
    m_busyUntil = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(cycle);
    return written ? I2cAnswer::Ack : I2cAnswer::NoPower;
}

I2cAnswer Eeprom::Read(BYTE* data, std::size_t length) {
    if (Busy()) return BusyAnswer();
    std::size_t done = 0;
    while (done < length) {
        std::size_t chunk = std::min(length - done, kEepromBytes - m_counter);
        m_file.Read(m_counter, data + done, chunk);
        done += chunk;
        m_counter = (m_counter + chunk) % kEepromBytes;
    }
    return I2cAnswer::Ack;
}

}  // namespace sim_board
