/*
 * Paints column stripes and grid lines entirely as the window's background. Even columns use the
 * base panel's brush and odd ones a brush owned here; each setter changes a colour that the next
 * erase picks up.
 */
#include "ui/TextTable.h"

CTextTable::CTextTable(int x, int y, int width, int height, int columns, int rows)
    : CPanel(std::wstring(), x, y, width, height, false), m_nColumns(columns), m_nRows(rows) {
    m_hAltBrush = CreateSolidBrush(m_crAltBack);
}

CTextTable::~CTextTable() {
    if (m_hAltBrush != nullptr) DeleteObject(m_hAltBrush);
}

// A client width of 714 with 4 columns gives 178 each: grid lines at 177, 355 and 533, and a last
// column of 180.
void CTextTable::OnEraseBackground(HDC hdc) {
    RECT client{};
    GetClientRect(m_hWnd, &client);
    // A table without columns is one column wide rather than a division by zero.
    int columns = m_nColumns > 0 ? m_nColumns : 1;
    int width = (client.right - client.left) / columns;
    HPEN pen = CreatePen(PS_SOLID, 1, m_crGrid);
    HGDIOBJ oldPen = SelectObject(hdc, pen);
    for (int i = 0; i < columns; ++i) {
        bool last = i == columns - 1;
        RECT cell{client.left + i * width, client.top, last ? client.right : client.left + (i + 1) * width,
                  client.bottom};
        HBRUSH brush = i % 2 == 0 ? m_hBackBrush : m_hAltBrush;
        if (brush != nullptr) FillRect(hdc, &cell, brush);
        if (!last) {
            // Drawn after the fill, which would cover it; the next cell starts one pixel further
            // right.
            MoveToEx(hdc, cell.right - 1, client.top, nullptr);
            LineTo(hdc, cell.right - 1, client.bottom);
        }
    }
    SelectObject(hdc, oldPen);
    DeleteObject(pen);
}

void CTextTable::OnFontChanged(HFONT) { Redraw(); }
void CTextTable::OnResized() { Redraw(); }

void CTextTable::SetEvenColumnColour(COLORREF colour) {
    // Replaces the base's brush directly, keeping it in step with m_crBack without a redraw.
    if (m_hBackBrush != nullptr) DeleteObject(m_hBackBrush);
    m_crBack = colour;
    m_hBackBrush = CreateSolidBrush(colour);
}

void CTextTable::SetOddColumnColour(COLORREF colour) {
    if (m_hAltBrush != nullptr) DeleteObject(m_hAltBrush);
    m_crAltBack = colour;
    m_hAltBrush = CreateSolidBrush(colour);
}

void CTextTable::SetGridColour(COLORREF colour) { m_crGrid = colour; }
