// CButton: a raised push button. A 1-pixel margin of the background colour, a light line
// along the top and left, a dark line along the bottom and right, the face, and the caption
// or picture centred on it. It reacts to the press (WM_LBUTTONDOWN), not to the release:
// the click handler is invoked with this button and WM_LBUTTONDOWN.
#pragma once

#include "ui/Delegate.h"
#include "ui/Label.h"

class CButton : public CLabel {
public:
    CButton();  // 30 x 30 at (0, 0), empty text, no borders
    ~CButton() override;

    LRESULT OnMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void DrawContent(const RECT& rect, HDC dc) override;

    // Deletes the current handler if owned, then keeps the new one.
    void SetClickHandler(CDelegate* handler, bool owned);
    // New edge and face brushes and the background colour; redraws.
    void SetColours(COLORREF background, COLORREF light, COLORREF dark, COLORREF face);
    COLORREF GetFaceColour() const { return m_crFace; }

protected:
    HBRUSH m_hLightBrush = nullptr;  // owned
    HBRUSH m_hDarkBrush = nullptr;   // owned
    HBRUSH m_hFaceBrush = nullptr;   // owned
    COLORREF m_crFace = 0x00B4B4B4;
    bool m_bOwnsClickHandler = false;
    CDelegate* m_pClickHandler = nullptr;
};
