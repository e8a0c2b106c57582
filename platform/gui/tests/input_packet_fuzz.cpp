// Feeds arbitrary datagrams to the receiver of input from the device's other programs. The
// receiver's own process id is put in place so the fuzzer gets past the address check.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "device_display.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> packet(data, data + size);
    if (packet.size() >= offsetof(platform::gui::InputPacketHeader, reserved)) {
        std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
        std::memcpy(packet.data() + offsetof(platform::gui::InputPacketHeader, pid), &pid, sizeof(pid));
    }
    platform::gui::HandleInputPacket(packet.data(), packet.size());
    return 0;
}
