// What an attached accessory shows on bus 1 besides plain memory: its identification EEPROM
// carries the accessory's checksum in its first four bytes, and an active antenna handle has
// a small controller that answers its identification, its buttons and its compass.
#pragma once

#include <cstdint>

#include "Eeprom.h"
#include "I2cChip.h"
#include "sim_board/BoardConfig.h"

namespace sim_board {

// An accessory's identification EEPROM: the chip's own contents, with bytes 0 to 3 reading
// the checksum configured in board.ini (little-endian), as the accessory's maker wrote it.
class AccessoryEeprom : public I2cChip {
public:
    AccessoryEeprom(Eeprom* memory, const std::uint32_t* checksum) : m_memory(memory), m_checksum(checksum) {}
    I2cAnswer Write(const BYTE* data, std::size_t length) override;
    I2cAnswer Read(BYTE* data, std::size_t length) override;

    static constexpr std::size_t kMemoryBytes = 4096;

private:
    Eeprom* m_memory;
    const std::uint32_t* m_checksum;
    std::size_t m_counter = 0;
};

// The active antenna handle's controller (bus 1, 0x38): a written command byte selects what
// the next read returns.
//   0x01 identification and buttons: 3 bytes, id high, id low, button bits
//   0x02 compass: 6 bytes, heading, pitch and roll in tenths of a degree (signed, high
//        byte first); not acknowledged while the handle does not answer its compass
class AntennaHandleController : public I2cChip {
public:
    explicit AntennaHandleController(const AccessoriesConfig* config) : m_config(config) {}
    I2cAnswer Write(const BYTE* data, std::size_t length) override;
    I2cAnswer Read(BYTE* data, std::size_t length) override;

    static constexpr std::uint8_t kAddress = 0x38;
    static constexpr BYTE kCommandIdButtons = 0x01;
    static constexpr BYTE kCommandCompass = 0x02;

private:
    const AccessoriesConfig* m_config;
    BYTE m_command = 0;
};

}  // namespace sim_board
