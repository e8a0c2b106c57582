// The bus face of an I2C chip model: one call per message of a transfer.
#pragma once

#include <cstddef>

#include "platform/windef.h"

namespace sim_board {

// What a chip answers to one message.
enum class I2cAnswer {
    Ack,       // the message went through
    NoAck,     // the chip did not acknowledge (message result -7)
    BusError,  // the transfer broke off (result I2C_RESULT_BUS_ERROR)
    NoPower,   // the device's power is cut (power-cut test mode): the call fails
};

class I2cChip {
public:
    virtual ~I2cChip() = default;
    virtual I2cAnswer Write(const BYTE* data, std::size_t length) = 0;
    virtual I2cAnswer Read(BYTE* data, std::size_t length) = 0;
};

}  // namespace sim_board
