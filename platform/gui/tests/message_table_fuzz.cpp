// Feeds arbitrary bytes to the reader of the device-wide registered-message table, which
// every GUI process of a device reads and appends to.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "message_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::gui::MessageTable table =
        platform::gui::ParseMessageTable(std::string_view(reinterpret_cast<const char*>(data), size));
    if (table.next < platform::gui::kFirstRegisteredMessage || table.next > platform::gui::kLastRegisteredMessage + 1) {
        __builtin_trap();
    }
    for (const auto& entry : table.ids) {
        if (entry.second < platform::gui::kFirstRegisteredMessage || entry.second >= table.next) __builtin_trap();
    }
    return 0;
}
