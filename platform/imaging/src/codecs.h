// Picture codecs behind the imaging factory: decoding PNG and BMP, encoding JPEG, BMP and
// PNG. libpng and libjpeg stay inside codecs.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::imaging {

constexpr int kMaxSide = 16384;
constexpr long long kMaxPixels = 64LL * 1024 * 1024;

// 0xAARRGGBB words, not premultiplied, rows top-down.
struct Picture {
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    std::vector<std::uint32_t> pixels;
};

enum class Format { Unknown, Png, Bmp, Jpeg };
Format Sniff(const std::uint8_t* data, std::size_t size);

// Return false (and leave *out empty) for anything they cannot read completely.
bool DecodePng(const std::uint8_t* data, std::size_t size, Picture* out);
bool DecodeBmp(const std::uint8_t* data, std::size_t size, Picture* out);

bool EncodeJpeg(const Picture& picture, int quality, std::vector<std::uint8_t>* out);
bool EncodeBmp(const Picture& picture, std::vector<std::uint8_t>* out);
bool EncodePng(const Picture& picture, std::vector<std::uint8_t>* out);

}  // namespace platform::imaging
