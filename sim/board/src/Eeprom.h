// Serial EEPROM of 4096 bytes with 32-byte pages and a two-byte address (24C32 type).
//
// A write message carries the address (high byte first) and optionally data; data bytes are
// taken into the addressed page, wrapping at its end as the chip does, and start the
// internal write cycle, during which the chip acknowledges nothing. A read continues from
// the address counter and wraps at the end of the chip.
#pragma once

#include <chrono>
#include <optional>

#include "I2cChip.h"
#include "PersistentState.h"
#include "sim_board/BoardConfig.h"

namespace sim_board {

class Eeprom : public I2cChip {
public:
    static constexpr std::size_t kPageBytes = 32;

    Eeprom(EepromFile file, const EepromConfig* config) : m_file(std::move(file)), m_config(config) {}

    I2cAnswer Write(const BYTE* data, std::size_t length) override;
    I2cAnswer Read(BYTE* data, std::size_t length) override;

    // The back-end face.
    bool Busy() const;
    const EepromFile& File() const { return m_file; }
    unsigned PageWrites() const { return m_pageWrites; }

private:
    I2cAnswer BusyAnswer() const;

    EepromFile m_file;
    const EepromConfig* m_config;
    std::size_t m_counter = 0;  // the address counter
    std::optional<std::chrono::steady_clock::time_point> m_busyUntil;
    bool m_stuck = false;
    unsigned m_pageWrites = 0;
};

}  // namespace sim_board
