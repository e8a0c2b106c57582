// Feeds arbitrary bytes to the picture decoders (resources, capture streams, files).
#include <cstddef>
#include <cstdint>

#include "codecs.h"

// Runs each input through the BMP and PNG decoders and traps when a successful decode yields a
// pixel count other than width times height. Input that a decoder refuses is simply passed over.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::imaging::Picture picture;
    if (platform::imaging::DecodeBmp(data, size, &picture)) {
        if (picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height) __builtin_trap();
    }
    if (platform::imaging::DecodePng(data, size, &picture)) {
        if (picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height) __builtin_trap();
    }
    return 0;
}
