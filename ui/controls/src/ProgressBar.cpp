/*
 * Draws a caption, a frame and a proportional bar in one pass. The caption is measured apart from
 * drawing, and DrawContent places everything from the stored widths. SetPercent keeps the value
 * within 0 to 100, which the bar's arithmetic relies on.
 */
#include "ui/ProgressBar.h"

#include <algorithm>

CProgressBar::CProgressBar(int x, int y, int width, int height, const std::wstring& caption)
    : CLabel(std::wstring(), x, y, width, height, false),
      m_strCaption(L" " + caption),
      m_crBar(m_crText),
      m_crFrame(m_crText) {
    m_uFormat = DT_NOPREFIX | DT_RIGHT;
}

void CProgressBar::MeasureCaption() {
    // Changing m_bShowCaption does not measure again, so the reserved width follows only at the
    // next measurement.
    if (!m_bShowCaption) {
        m_nCaptionWidth = 0;
        m_nSpaceWidth = 0;
        return;
    }
    if (m_hWnd == nullptr) return;
    HDC dc = GetDC(m_hWnd);
    if (dc == nullptr) return;
    HGDIOBJ oldFont = m_hFont != nullptr ? SelectObject(dc, m_hFont) : nullptr;
    RECT caption{0, 0, 1, 1};
    DrawTextW(dc, m_strCaption.c_str(), -1, &caption, m_uFormat | DT_CALCRECT);
    RECT blank{0, 0, 1, 1};
    DrawTextW(dc, L" ", -1, &blank, m_uFormat | DT_CALCRECT);
    m_nCaptionWidth = std::max(0, static_cast<int>(caption.right - caption.left));
    m_nSpaceWidth = std::max(0, static_cast<int>(blank.right - blank.left));
    if (oldFont != nullptr) SelectObject(dc, oldFont);
    ReleaseDC(m_hWnd, dc);
}

void CProgressBar::OnCreate() { MeasureCaption(); }

void CProgressBar::OnFontChanged(HFONT) {
    MeasureCaption();
    Redraw();
}

void CProgressBar::DrawContent(const RECT& rect, HDC dc) {
    int left = rect.left + m_nPadLeft;
    int top = rect.top + m_nPadTop;
    int right = rect.right - m_nPadRight;
    int bottom = rect.bottom - m_nPadBottom;
    int a = std::min(m_nCaptionWidth, m_nWidth);
    if (a + 2 >= m_nWidth || m_nHeight <= 2) return;

    int x0 = left + a + 1;
    int y0 = top + 1;
    int x1 = right - 2;
    int y1 = bottom - 2;
    HPEN pen = CreatePen(PS_SOLID, 1, m_crFrame);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    const POINT frame[] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    Polyline(dc, frame, 5);
    // A pen still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(dc, oldPen);
    DeleteObject(pen);

    // With x0 = 4 and x1 = 78 the bar has 69 pixels of room, starting at 7. At 100 % it ends at
    // 76, at 0 % at 7, and at 40 % at 78 - 41 - 2 = 35.
    int barRight = x1 - (x1 - x0 - 5) * (100 - m_nPercent) / 100 - 2;
    // In a very narrow frame the formula falls left of the bar's start; this makes the bar empty
    // instead.
    if (barRight < x0 + 3) barRight = x0 + 3;
    HBRUSH brush = CreateSolidBrush(m_crBar);
    RECT bar{x0 + 3, y0 + 3, barRight, y1 - 2};
    FillRect(dc, &bar, brush);
    DeleteObject(brush);

    if (m_bShowCaption) {
        // The stored width includes the leading blank; taking one blank off the right end leaves
        // the gap before the frame.
        RECT caption{left, top, left + a - m_nSpaceWidth, bottom};
        DrawTextIn(caption, dc, false, m_strCaption);
    }
}

void CProgressBar::SetPercent(int value) {
    value = std::clamp(value, 0, 100);
    if (value == m_nPercent) return;
    m_nPercent = value;
    Redraw();
}

void CProgressBar::SetBarColour(COLORREF colour) {
    m_crBar = colour;
    Redraw();
}

void CProgressBar::SetFrameColour(COLORREF colour) {
    m_crFrame = colour;
    Redraw();
}
