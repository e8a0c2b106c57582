// CTextTable: a striped area with column grid lines, the background of the shell's tables.
// Column width = client width / columns, the remainder added to the last column; even
// columns (0, 2, ...) in the window's background colour, odd ones in the second colour, and
// a 1-pixel grid line on the last pixel of every column but the last. The row count is kept
// for the owner; drawing does not use it.
#pragma once

#include "ui/Panel.h"

class CTextTable : public CPanel {
public:
    CTextTable(int x, int y, int width, int height, int columns, int rows);
    ~CTextTable() override;

    void OnEraseBackground(HDC hdc) override;
    void OnFontChanged(HFONT font) override;  // redraws
    void OnResized() override;                // redraws

    // The three setters do not redraw: owners set all colours, then show or redraw once.
    void SetEvenColumnColour(COLORREF colour);
    void SetOddColumnColour(COLORREF colour);
    void SetGridColour(COLORREF colour);

    int GetColumns() const { return m_nColumns; }
    int GetRows() const { return m_nRows; }

protected:
    COLORREF m_crAltBack = 0;
    HBRUSH m_hAltBrush = nullptr;  // owned, follows m_crAltBack
    COLORREF m_crGrid = 0;
    INT m_nColumns;
    INT m_nRows;
};
