/*
 * Couples a memory device context with a bitmap whose pixels the program can also reach directly,
 * and puts a font into it. Construction can stop half way; the members not reached stay null, and
 * the destructor skips them.
 */
#include "SheetCanvas.h"

#include "platform/text.h"

namespace velto_sim {

SheetCanvas::SheetCanvas(int width, int height, int fontHeight) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows top-down, as the picture writers take them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    m_dc = CreateCompatibleDC(nullptr);
    // m_bits is still null here, so Ok() reports the failure.
    if (m_dc == nullptr) return;
    m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0);
    if (m_bitmap == nullptr) {
        m_bits = nullptr;
        return;
    }
    m_oldBitmap = SelectObject(m_dc, m_bitmap);
    LOGFONTW lf{};
    // A negative height asks for the character height, without the internal leading.
    lf.lfHeight = -fontHeight;
    lf.lfWeight = FW_NORMAL;
    StringCchCopyW(lf.lfFaceName, LF_FACESIZE, L"Arial");
    m_font = CreateFontIndirectW(&lf);
    lf.lfWeight = FW_BOLD;
    m_bold = CreateFontIndirectW(&lf);
    m_oldFont = SelectObject(m_dc, m_font);
    SetBkMode(m_dc, TRANSPARENT);
}

SheetCanvas::~SheetCanvas() {
    if (m_dc == nullptr) return;
    // GDI does not delete an object properly while it is selected, so the former ones go back in
    // first.
    if (m_oldFont != nullptr) SelectObject(m_dc, m_oldFont);
    if (m_oldBitmap != nullptr) SelectObject(m_dc, m_oldBitmap);
    if (m_font != nullptr) DeleteObject(m_font);
    if (m_bold != nullptr) DeleteObject(m_bold);
    if (m_bitmap != nullptr) DeleteObject(m_bitmap);
    DeleteDC(m_dc);
}

void FillBox(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
    RECT r{left, top, right, bottom};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

}  // namespace velto_sim
