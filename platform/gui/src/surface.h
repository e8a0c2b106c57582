// Pixel storage that DCs draw on: the display's framebuffer, compatible bitmaps and DIB
// sections. 32-bit pixels are 0x00RRGGBB words; 24-bit pixels are B, G, R bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/wingdi.h"

namespace platform::gui {

// COLORREF keeps red in the low byte, the pixel word keeps blue there, so the outer bytes swap and
// green stays: 0x000000FF becomes 0x00FF0000.
inline std::uint32_t ToPixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF ToColorRef(std::uint32_t p) { return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16); }

// Allocate sets the geometry and the storage together; Row, Get, Put and Span depend on them
// agreeing. They do not check coordinates, so callers clip to Bounds first.
struct Surface {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 32;  // 24 or 32
    int stride = 0;         // bytes per row
    // When true, the last row of the picture comes first in storage.
    bool bottomUp = false;
    std::vector<std::uint8_t> storage;

    // Rounds each row up to a multiple of four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) /
    // 32 = 3 words, so 12 bytes.
    static int StrideFor(int width, int bitsPerPixel) { return ((width * bitsPerPixel + 31) / 32) * 4; }

    void Allocate(int w, int h, int bpp, bool rowsBottomUp) {
        width = w;
        height = h;
        bitsPerPixel = bpp;
        bottomUp = rowsBottomUp;
        stride = StrideFor(w, bpp);
        // Discards the old pixels and zeroes all bytes, which is black. It may also move the
        // storage, so earlier pointers from Bits or Row no longer hold.
        storage.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h), 0);
    }
    std::uint8_t* Bits() { return storage.data(); }
    std::uint8_t* Row(int y) {
        // With height 10 and bottomUp set, row 0 is the tenth row in storage.
        return storage.data() + static_cast<std::size_t>(bottomUp ? height - 1 - y : y) * stride;
    }
    const std::uint8_t* Row(int y) const {
        return storage.data() + static_cast<std::size_t>(bottomUp ? height - 1 - y : y) * stride;
    }
    RECT Bounds() const { return RECT{0, 0, width, height}; }

    std::uint32_t Get(int x, int y) const {
        const std::uint8_t* row = Row(y);
        if (bitsPerPixel == 32) {
            std::uint32_t p;
            std::memcpy(&p, row + x * 4, 4);
            // The top byte is not part of the colour and is masked off, so both depths give
            // comparable values.
            return p & 0x00FFFFFF;
        }
        const std::uint8_t* q = row + x * 3;
        return static_cast<std::uint32_t>(q[0]) | (static_cast<std::uint32_t>(q[1]) << 8) |
               (static_cast<std::uint32_t>(q[2]) << 16);
    }
    void Put(int x, int y, std::uint32_t p) {
        std::uint8_t* row = Row(y);
        if (bitsPerPixel == 32) {
            std::memcpy(row + x * 4, &p, 4);
            return;
        }
        std::uint8_t* q = row + x * 3;
        // The low byte of the pixel word is blue, which gives the B, G, R order in memory.
        q[0] = static_cast<std::uint8_t>(p);
        q[1] = static_cast<std::uint8_t>(p >> 8);
        q[2] = static_cast<std::uint8_t>(p >> 16);
    }
    // Fills [x0, x1) of row y.
    void Span(int y, int x0, int x1, std::uint32_t p) {
        std::uint8_t* row = Row(y);
        if (bitsPerPixel == 32) {
            auto* words = reinterpret_cast<std::uint32_t*>(row);
            // x1 itself is not written, and an empty or inverted span writes nothing.
            for (int x = x0; x < x1; ++x) words[x] = p;
            return;
        }
        for (int x = x0; x < x1; ++x) {
            std::uint8_t* q = row + x * 3;
            q[0] = static_cast<std::uint8_t>(p);
            q[1] = static_cast<std::uint8_t>(p >> 8);
            q[2] = static_cast<std::uint8_t>(p >> 16);
        }
    }
};

}  // namespace platform::gui
