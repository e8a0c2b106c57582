// Fonts realised at one pixel size, with their glyphs rendered once and cached. FreeType
// and fontconfig stay inside font_engine.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/wingdi.h"

namespace platform::gui {

struct Glyph {
    int advance = 0;  // pixels to the next glyph's origin
    int left = 0;     // from the origin to the bitmap's left edge
    int top = 0;      // from the baseline up to the bitmap's top row
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> coverage;  // width x height, 0..255
};

class FaceFile;

class SizedFont {
public:
    SizedFont(std::shared_ptr<FaceFile> face, int pixelsPerEm, LONG weight, bool italic);

    int PixelsPerEm() const { return m_ppem; }
    int Ascent() const { return m_ascent; }
    int Descent() const { return m_descent; }
    int Height() const { return m_ascent + m_descent; }
    int AverageWidth() const { return m_averageWidth; }
    int MaxWidth() const { return m_maxWidth; }
    int UnderlinePosition() const { return m_underlinePosition; }  // pixels below the baseline
    LONG Weight() const { return m_weight; }
    bool Italic() const { return m_italic; }

    // The glyph of a character; the reference stays valid for the life of the font.
    const Glyph& GlyphFor(wchar_t ch);
    int Advance(wchar_t ch) { return GlyphFor(ch).advance; }

private:
    std::shared_ptr<FaceFile> m_face;
    int m_ppem;
    LONG m_weight;
    bool m_italic;
    int m_ascent = 0;
    int m_descent = 0;
    int m_averageWidth = 0;
    int m_maxWidth = 0;
    int m_underlinePosition = 1;
    std::mutex m_lock;
    std::unordered_map<std::uint32_t, Glyph> m_glyphs;
};

// Never null: without any usable font file the result draws nothing and measures every
// character as half the em size.
std::shared_ptr<SizedFont> RealiseFont(const LOGFONTW& logfont);

}  // namespace platform::gui
