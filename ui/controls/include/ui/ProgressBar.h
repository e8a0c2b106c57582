// CProgressBar: a caption, a 1-pixel frame and a bar filled to the percentage.
//
// The caption (a blank and the text given at construction) is right-aligned and ends one
// blank before the frame; its width is measured on creation and on font changes only. The
// bar keeps a 2-pixel gap inside the frame on every side at 100 % and is empty at 0 %. A
// control too small for caption and frame draws only its background.
#pragma once

#include <string>

#include "ui/Label.h"

class CProgressBar : public CLabel {
public:
    CProgressBar(int x, int y, int width, int height, const std::wstring& caption);

    void OnCreate() override;                 // measures the caption
    void OnFontChanged(HFONT font) override;  // measures the caption and redraws
    void DrawContent(const RECT& rect, HDC dc) override;

    // Clamped to 0 ... 100; redraws only when the stored value changes.
    void SetPercent(int value);
    void SetBarColour(COLORREF colour);
    void SetFrameColour(COLORREF colour);
    int GetPercent() const { return m_nPercent; }
    int GetCaptionWidth() const { return m_nCaptionWidth; }
    int GetSpaceWidth() const { return m_nSpaceWidth; }

    bool m_bShowCaption = true;

protected:
    void MeasureCaption();

    std::wstring m_strCaption;
    INT m_nCaptionWidth = 30;  // until measured
    INT m_nSpaceWidth = 0;
    INT m_nPercent = 0;
    COLORREF m_crBar;
    COLORREF m_crFrame;
};
