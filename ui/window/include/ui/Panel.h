// CPanel: a window of the class "MY_PANEL" that erases itself with its background colour
// (or a gradient) and optional 1-pixel borders, and paints through OnPaint.
#pragma once

#include "ui/Window.h"

class CPanel : public CWindow {
public:
    CPanel(const std::wstring& text, int x, int y, int width, int height, bool border);

    LRESULT OnMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    const wchar_t* GetClassName() override;
    DWORD GetStyle() override;
    void OnFontChanged(HFONT font) override;
    HBRUSH GetBkBrush() override;

    // Fills the client area and draws the borders that are switched on.
    virtual void OnEraseBackground(HDC hdc);
    virtual void OnPaint(const RECT& clientRect, const PAINTSTRUCT& paint);

    bool m_bGradient = false;
    COLORREF m_crGradientEnd = 0;
    INT m_nGradientAngle = 0;
    bool m_bBorderTop = false;
    bool m_bBorderBottom = false;
    bool m_bBorderLeft = false;
    bool m_bBorderRight = false;
    COLORREF m_crBorder = 0;
};
