// CButtonBar: a row (orientation 2 or 3) or column (0 or 1) of buttons, the shell's soft-key
// bars. The buttons are made with the bar and become its child windows in OnCreate.
//
// Layout: step = length / count; horizontal buttons are step + 1 wide and as high as the
// bar, at x = i * step; vertical buttons are as wide as the bar and step + 1 high (the last
// one step high), at y = i * step. Neighbours overlap by one pixel, so their edges meet.
//
// A press on a button calls the bar's click handler once with a sBUTTONBAR_CLICK record
// (this bar, the button's index) and WM_LBUTTONDOWN. The bar's font and text colour are
// passed on to every button. Per-button operations ignore an index outside 0 ... count - 1.
#pragma once

#include <string>

#include "ui/Button.h"

class CButtonBar;

// What the bar's click handler receives as its argument (valid during the call).
struct sBUTTONBAR_CLICK {
    CButtonBar* pBar;
    int nIndex;
};

class CButtonBar : public CPanel {
public:
    CButtonBar(int x, int y, int width, int height, int count, int orientation);
    ~CButtonBar() override;

    void OnCreate() override;
    void OnFontChanged(HFONT font) override;
    void OnResized() override;
    bool OnTextColorChanged() override;
    // Both clear the keep-visible flag.
    void Show() override;
    void Hide() override;

    // The button's text, in mode text.
    void SetButtonText(int index, const std::wstring& text);
    // The button's picture (not owned), in mode picture.
    void SetButtonImage(int index, CImage* image);
    // `font`, or the bar's own font when null (nothing when both are null).
    void SetButtonFont(int index, HFONT font);
    void SetButtonColours(COLORREF background, COLORREF light, COLORREF dark, COLORREF face);
    // Deletes the current handler if owned, then keeps the new one.
    void SetClickHandler(CDelegate* handler, bool owned);
    // The owner keeps the bar on screen while the next screen does not show soft keys;
    // the next Show or Hide clears it.
    void SetKeepVisible(bool keep) { m_bKeepVisible = keep; }
    bool IsKeptVisible() const { return m_bKeepVisible; }

    int GetButtonCount() const { return m_nCount; }
    int GetOrientation() const { return m_nOrientation; }
    // Null for an index out of range.
    CButton* GetButton(int index);

protected:
    bool IsHorizontal() const { return m_nOrientation == 2 || m_nOrientation == 3; }
    void Layout();
    LRESULT OnButtonPressed(void* button, UINT msg);

    INT m_nOrientation;
    INT m_nCount;
    bool m_bKeepVisible = false;
    CButton* m_pButtons = nullptr;  // m_nCount buttons, owned
    bool m_bOwnsClickHandler = false;
    CDelegate* m_pClickHandler = nullptr;
};
