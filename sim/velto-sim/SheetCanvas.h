// A picture the tool draws its sheets on (the matrix's contact sheet, the scheme's swatches):
// a 32-bit top-down bitmap in a memory device context with an Arial text font and its bold
// face, the normal one selected. Everything is given back when the canvas goes.
#pragma once

#include <cstdint>

#include "platform/wingdi.h"

namespace velto_sim {

// A filled rectangle in one colour.
void FillBox(HDC dc, int left, int top, int right, int bottom, COLORREF colour);

class SheetCanvas {
public:
    SheetCanvas(int width, int height, int fontHeight);
    ~SheetCanvas();
    SheetCanvas(const SheetCanvas&) = delete;
    SheetCanvas& operator=(const SheetCanvas&) = delete;

    bool Ok() const { return m_bits != nullptr; }
    HDC Dc() const { return m_dc; }
    std::uint32_t* Pixels() const { return static_cast<std::uint32_t*>(m_bits); }
    HFONT Font() const { return m_font; }
    HFONT Bold() const { return m_bold; }
    void Fill(int left, int top, int right, int bottom, COLORREF colour) const {
        FillBox(m_dc, left, top, right, bottom, colour);
    }

private:
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    void* m_bits = nullptr;
    HFONT m_font = nullptr;
    HFONT m_bold = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    HGDIOBJ m_oldFont = nullptr;
};

}  // namespace velto_sim
