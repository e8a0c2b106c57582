// PNG through libpng, JPEG through libjpeg-turbo, BMP by hand.
#include "codecs.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace platform::imaging {
namespace {

// The sides are tested before the product, so the multiplication runs only on bounded values and
// cannot overflow long long. The pixel limit is a separate condition: 16384 x 16384 passes both
// side tests but is about 268 million pixels, so it is refused. Zero and negative sizes fail here
// too, and the decoders and encoders below rely on that.
bool SizeAcceptable(long long width, long long height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

// Each byte is widened to unsigned before its shift; a promoted int would run into the sign bit
// when p[3] is 0x80 or more. The caller must ensure four readable bytes.
std::uint32_t ReadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t ReadLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Appends the low byte first on any host, so 54 becomes 36 00 00 00 in hex.
void PutLe32(std::vector<std::uint8_t>* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutLe16(std::vector<std::uint8_t>* out, std::uint16_t v) {
    out->push_back(static_cast<std::uint8_t>(v));
    out->push_back(static_cast<std::uint8_t>(v >> 8));
}

// The manager must stay the first member: libjpeg hands back only a pointer to it, and
// JpegErrorExit casts that pointer to the whole struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default handler ends the process.
// Jumping back into CompressJpeg turns the error into a false result.
void JpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void JpegSilence(j_common_ptr, int) {}

// Kept free of C++ objects with destructors: libjpeg leaves it with longjmp on errors.
bool CompressJpeg(const std::uint32_t* pixels, int width, int height, int quality, unsigned char** data,
                  unsigned long* size) {
    jpeg_compress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    error.manager.emit_message = JpegSilence;
    *data = nullptr;
    *size = 0;
    // The jump target is set before the first libjpeg call that can fail, so errors from creation
    // onwards land here.
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // With a null pointer and size 0, libjpeg allocates the output with malloc and grows it as
    // needed. The caller owns the buffer and releases it with free.
    jpeg_mem_dest(&cinfo, data, size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;  // the pixels' own byte order: no conversion pass
    // The defaults depend on in_color_space, so they come after it. They also set a quality of
    // their own, so jpeg_set_quality has to follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline itself, which both selects the next row and ends
    // the loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<std::uint32_t*>(pixels) +
                                                  static_cast<std::size_t>(cinfo.next_scanline) * width);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

// Looks only at the leading bytes, testing the length before each comparison, so short or empty
// input gives Unknown. A match does not mean that the rest of the data can be decoded.
Format Sniff(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(data, png, 8) == 0) return Format::Png;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return Format::Bmp;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return Format::Jpeg;
    return Format::Unknown;
}

bool DecodePng(const std::uint8_t* data, std::size_t size, Picture* out) {
    *out = Picture{};
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return false;
    if (!SizeAcceptable(image.width, image.height)) {
        png_image_free(&image);
        return false;
    }
    // Must be read before the next line replaces the source's format with the requested one.
    // Afterwards every picture has an alpha byte, filled with 255 where the source had no
    // transparency.
    bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB words
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image.width) * image.height);
    // A row stride of 0 means tightly packed rows, matching the vector's size of width times
    // height.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->hasAlpha = alpha;
    out->pixels.swap(pixels);
    return true;
}

bool DecodeBmp(const std::uint8_t* data, std::size_t size, Picture* out) {
    *out = Picture{};
    // 54 bytes are the 14-byte file header plus the 40-byte info header, which covers all the
    // fixed offsets read below.
    if (size < 54 || data[0] != 'B' || data[1] != 'M') return false;
    std::uint32_t offset = ReadLe32(data + 10);
    std::uint32_t headerSize = ReadLe32(data + 14);
    auto width = static_cast<std::int32_t>(ReadLe32(data + 18));
    auto height = static_cast<std::int32_t>(ReadLe32(data + 22));
    std::uint16_t planes = ReadLe16(data + 26);
    std::uint16_t bits = ReadLe16(data + 28);
    std::uint32_t compression = ReadLe32(data + 30);
    if (headerSize < 40 || planes != 1 || (bits != 24 && bits != 32) || compression != 0) return false;
    if (height == INT32_MIN) return false;
    // A positive height means the bottom row is stored first, a negative one the top row. Height 0
    // gives zero rows and is refused by SizeAcceptable.
    bool bottomUp = height > 0;
    long long rows = bottomUp ? height : -static_cast<long long>(height);
    if (!SizeAcceptable(width, rows)) return false;
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 =
    // 3 words, so 12 bytes.
    long long stride = ((static_cast<long long>(width) * bits + 31) / 32) * 4;
    // The offset is compared with size before the subtraction, because the unsigned difference
    // would wrap if it were larger.
    if (offset < 14 + headerSize || offset > size || static_cast<unsigned long long>(stride * rows) > size - offset) {
        return false;
    }
    Picture p;
    p.width = width;
    p.height = static_cast<int>(rows);
    p.hasAlpha = false;
    p.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows));
    int bytesPerPixel = bits / 8;
    for (long long y = 0; y < rows; ++y) {
        // Output rows run top to bottom. For a bottom-up file of 2 rows, y = 0 reads stored row 1
        // and y = 1 reads stored row 0.
        const std::uint8_t* row = data + offset + (bottomUp ? rows - 1 - y : y) * stride;
        std::uint32_t* to = p.pixels.data() + y * width;
        for (int x = 0; x < width; ++x, row += bytesPerPixel) {
            // The fourth byte of a 32-bit pixel is skipped and alpha is forced to 255, in line
            // with hasAlpha being false. Alpha written by EncodeBmp is therefore not recovered
            // here.
            to[x] = 0xFF000000u | (static_cast<std::uint32_t>(row[2]) << 16) |
                    (static_cast<std::uint32_t>(row[1]) << 8) | row[0];
        }
    }
    *out = std::move(p);
    return true;
}

bool EncodeJpeg(const Picture& picture, int quality, std::vector<std::uint8_t>* out) {
    out->clear();
    if (!SizeAcceptable(picture.width, picture.height)) return false;
    if (quality < 0) quality = 0;
    if (quality > 100) quality = 100;
    unsigned char* data = nullptr;
    unsigned long size = 0;
    // Alpha plays no part in the result: the fourth byte of each pixel is treated as filler.
    bool ok = CompressJpeg(picture.pixels.data(), picture.width, picture.height, quality, &data, &size);
    if (ok && data != nullptr) out->assign(data, data + size);
    std::free(data);
    return ok && !out->empty();
}

bool EncodeBmp(const Picture& picture, std::vector<std::uint8_t>* out) {
    out->clear();
    if (!SizeAcceptable(picture.width, picture.height)) return false;
    int bits = picture.hasAlpha ? 32 : 24;
    std::uint32_t stride = ((static_cast<std::uint32_t>(picture.width) * bits + 31) / 32) * 4;
    std::uint32_t imageSize = stride * static_cast<std::uint32_t>(picture.height);
    out->reserve(54 + imageSize);
    out->push_back('B');
    out->push_back('M');
    PutLe32(out, 54 + imageSize);
    PutLe16(out, 0);
    PutLe16(out, 0);
    PutLe32(out, 54);
    PutLe32(out, 40);
    PutLe32(out, static_cast<std::uint32_t>(picture.width));
    PutLe32(out, static_cast<std::uint32_t>(picture.height));
    PutLe16(out, 1);
    PutLe16(out, static_cast<std::uint16_t>(bits));
    PutLe32(out, 0);
    PutLe32(out, imageSize);
    for (int i = 0; i < 4; ++i) PutLe32(out, 0);
    std::size_t rowStart = out->size();
    // The zero fill supplies the padding bytes, which the loop below never writes. At 24 bits a
    // 5-pixel row has 15 bytes of colour and 1 of padding.
    out->resize(rowStart + imageSize, 0);
    for (int y = 0; y < picture.height; ++y) {
        // The header's height is positive, so the picture's top row goes last in the file.
        std::uint8_t* row = out->data() + rowStart + static_cast<std::size_t>(picture.height - 1 - y) * stride;
        const std::uint32_t* from = picture.pixels.data() + static_cast<std::size_t>(y) * picture.width;
        for (int x = 0; x < picture.width; ++x) {
            std::uint32_t p = from[x];
            *row++ = static_cast<std::uint8_t>(p);
            *row++ = static_cast<std::uint8_t>(p >> 8);
            *row++ = static_cast<std::uint8_t>(p >> 16);
            if (bits == 32) *row++ = static_cast<std::uint8_t>(p >> 24);
        }
    }
    return true;
}

bool EncodePng(const Picture& picture, std::vector<std::uint8_t>* out) {
    out->clear();
    if (!SizeAcceptable(picture.width, picture.height)) return false;
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    std::vector<std::uint8_t> rgb;
    const void* buffer = picture.pixels.data();
    if (picture.hasAlpha) {
        image.format = PNG_FORMAT_BGRA;
    } else {
        image.format = PNG_FORMAT_BGR;
        rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
        std::uint8_t* to = rgb.data();
        // Walks the whole vector rather than width times height, so pixels must hold exactly that
        // many entries to match the size of rgb.
        for (std::uint32_t p : picture.pixels) {
            *to++ = static_cast<std::uint8_t>(p);
            *to++ = static_cast<std::uint8_t>(p >> 8);
            *to++ = static_cast<std::uint8_t>(p >> 16);
        }
        buffer = rgb.data();
    }
    png_alloc_size_t size = 0;
    // With no memory given, this call only reports the size needed; the second call writes the
    // data.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, buffer, 0, nullptr) || size == 0) return false;
    out->resize(size);
    if (!png_image_write_to_memory(&image, out->data(), &size, 0, buffer, 0, nullptr)) {
        out->clear();
        return false;
    }
    // The second call stores the number of bytes actually written in size, so the vector is set to
    // that length.
    out->resize(size);
    return true;
}

}  // namespace platform::imaging
