/*
 * Draws a panel's text, picture or both, directly or through an off-screen bitmap. OnPaint picks
 * the target and calls the virtual DrawContent, which leads to DrawImage and, by way of
 * DrawLabelText, to DrawTextIn. Derived controls replace DrawContent and reuse these helpers. The
 * format flags in m_uFormat place both picture and text.
 */
#include "ui/Label.h"

#include "ui/MemoryDC.h"

CLabel::CLabel(int x, int y, int width, int height, bool border)
    : CLabel(std::wstring(), x, y, width, height, border) {}

CLabel::CLabel(const std::wstring& text, int x, int y, int width, int height, bool border)
    : CPanel(text, x, y, width, height, border) {}

CLabel::~CLabel() {
    if (m_bOwnsImage) delete m_pImage;
    m_pImage = nullptr;
}

void CLabel::OnFontChanged(HFONT) { Redraw(); }

void CLabel::OnEraseBackground(HDC hdc) {
    // A double-buffered label fills its background in OnPaint; erasing the screen as well would
    // show as flicker.
    if (!m_bDoubleBuffer) CPanel::OnEraseBackground(hdc);
}

void CLabel::OnPaint(const RECT& clientRect, const PAINTSTRUCT& paint) {
    if (!m_bDoubleBuffer) {
        DrawContent(clientRect, paint.hdc);
        return;
    }
    CMemoryDC memory(paint.hdc, m_hWnd, &clientRect);
    HDC dc = memory.GetDC();
    if (dc == nullptr) {
        // Without an off-screen bitmap the label still paints, straight onto the screen.
        CPanel::OnEraseBackground(paint.hdc);
        DrawContent(clientRect, paint.hdc);
        return;
    }
    CPanel::OnEraseBackground(dc);
    DrawContent(clientRect, dc);
    memory.Release();
}

// Positions count from 0 and not from the rectangle's corner, so the rectangle must start at the
// origin, as a client rectangle does. A picture 32 wide centred in 86 lands at 43 - 16 = 27; one
// larger than the label starts at 0.
void CLabel::DrawImage(const RECT& rect, HDC dc) {
    if (m_pImage == nullptr) return;
    int pw = m_pImage->GetWidth();
    int ph = m_pImage->GetHeight();
    int halfWidth = (rect.right - rect.left) / 2;
    int halfHeight = (rect.bottom - rect.top) / 2;
    int x = 0;
    if (m_uFormat & DT_CENTER) {
        x = halfWidth - pw / 2;
    } else if (m_uFormat & DT_RIGHT) {
        x = rect.right - pw;
    }
    int y = 0;
    if (m_uFormat & DT_VCENTER) {
        y = halfHeight - ph / 2;
    } else if (m_uFormat & DT_BOTTOM) {
        y = rect.bottom - ph;
    }
    m_pImage->Draw(dc, x < 0 ? 0 : x, y < 0 ? 0 : y);
}

void CLabel::DrawContent(const RECT& rect, HDC dc) {
    switch (m_nMode) {
        case MODE_TEXT:
            DrawLabelText(rect, dc, true);
            break;
        case MODE_IMAGE:
            DrawImage(rect, dc);
            break;
        case MODE_IMAGE_AND_TEXT:
            // The picture goes first so that the text lies on top of it.
            DrawImage(rect, dc);
            DrawLabelText(rect, dc, false);
            break;
        default:
            break;
    }
}

void CLabel::DrawLabelText(const RECT& rect, HDC dc, bool padded) { DrawTextIn(rect, dc, padded, m_strText); }

void CLabel::DrawTextIn(const RECT& rect, HDC dc, bool padded, const std::wstring& text) {
    HGDIOBJ oldFont = m_hFont != nullptr ? SelectObject(dc, m_hFont) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, m_crText);
    RECT r = rect;
    if (padded) {
        r.left += m_nPadLeft;
        r.top += m_nPadTop;
        r.right -= m_nPadRight;
        r.bottom -= m_nPadBottom;
    }
    UINT format = m_uFormat;
    // The text call aligns vertically only single lines; for several lines the label
    // measures the block and moves the rectangle's top itself, never above the margin
    // (a block taller than the room starts at the top).
    bool vcenter = (format & DT_VCENTER) != 0 && (format & DT_SINGLELINE) == 0;
    bool bottom = !vcenter && (format & DT_BOTTOM) != 0 && (format & DT_SINGLELINE) == 0;
    if (vcenter || bottom) {
        // The flag is removed because the rectangle's top now does the aligning.
        format &= vcenter ? ~DT_VCENTER : ~DT_BOTTOM;
        // DT_CALCRECT changes the rectangle it is given, so the measuring works on a copy.
        RECT measured = r;
        DrawTextW(dc, text.c_str(), -1, &measured, format | DT_CALCRECT);
        int height = measured.bottom - measured.top;
        if (vcenter) {
            // With 44 pixels of room a block 26 high moves down 22 - 13 = 9; a block 50 high would
            // give -3 and stays at the top.
            int offset = (r.bottom - r.top) / 2 - height / 2;
            r.top += offset < 0 ? 0 : offset;
        } else {
            int top = r.bottom - height;
            if (top > r.top) r.top = top;
        }
    }
    // Margins wider than the label would turn the rectangle inside out: at width 20 with margins
    // 32 and 6, left is 32 and right 14, so left becomes 14.
    if (r.left > r.right) r.left = r.right;
    DrawTextW(dc, text.c_str(), -1, &r, format);
    // The font must not stay selected, since its owner may delete it later.
    if (oldFont != nullptr) SelectObject(dc, oldFont);
}

bool CLabel::HasImage() { return m_pImage != nullptr && (m_nMode == MODE_IMAGE || m_nMode == MODE_IMAGE_AND_TEXT); }

void CLabel::SetText(const std::wstring& text) {
    if (text == m_strText) return;
    m_strText = text;
    Redraw();
}

// Null counts as empty text. The explicit std::wstring selects the other overload; a plain pointer
// would call this one again.
void CLabel::SetText(const wchar_t* text) { SetText(std::wstring(text != nullptr ? text : L"")); }

void CLabel::SetImage(CImage* image, bool owned) {
    if (m_bOwnsImage && m_pImage != image) delete m_pImage;
    m_pImage = image;
    m_bOwnsImage = owned;
    if (HasImage()) Redraw();
}

void CLabel::SetMode(int mode) {
    if (mode == m_nMode) return;
    m_nMode = mode;
    Redraw();
}

void CLabel::SetFormat(UINT flags) {
    // DT_NOPREFIX keeps an ampersand in the text as a visible character.
    m_uFormat = flags | DT_NOPREFIX;
    Redraw();
}
