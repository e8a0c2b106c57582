// The datagram that carries a posted message to a window of another process of the device.
#pragma once

#include <cstdint>

namespace platform::gui {

constexpr std::uint32_t kPacketMagic = 0x314D4756;  // "VGM1"

struct Packet {
    std::uint32_t magic;
    std::uint32_t handle;  // the target window
    std::uint32_t message;
    std::uint32_t reserved;
    std::uint64_t wParam;
    std::int64_t lParam;
};
static_assert(sizeof(Packet) == 32, "packet layout");

}  // namespace platform::gui
