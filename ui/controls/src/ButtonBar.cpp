/*
 * Lays out an owned array of buttons and reports a press on one of them with its index. A press
 * travels from CButton::OnMessage through the delegate set in Layout to OnButtonPressed, which
 * finds the index and calls the bar's handler. The button windows need the bar's own window, so
 * they are created in OnCreate and then placed.
 */
#include "ui/ButtonBar.h"

#include <new>

CButtonBar::CButtonBar(int x, int y, int width, int height, int count, int orientation)
    : CPanel(std::wstring(), x, y, width, height, false), m_nOrientation(orientation), m_nCount(count > 0 ? count : 0) {
    if (m_nCount > 0) m_pButtons = new (std::nothrow) CButton[static_cast<std::size_t>(m_nCount)];
    // A failed allocation ends like a count of zero: the loops do nothing and GetButton returns
    // null.
    if (m_pButtons == nullptr) m_nCount = 0;
}

CButtonBar::~CButtonBar() {
    // Each button destroys its own window before the bar's goes.
    delete[] m_pButtons;
    m_pButtons = nullptr;
    m_nCount = 0;
    if (m_bOwnsClickHandler) delete m_pClickHandler;
    m_pClickHandler = nullptr;
}

CButton* CButtonBar::GetButton(int index) {
    if (index < 0 || index >= m_nCount) return nullptr;
    return &m_pButtons[index];
}

void CButtonBar::OnCreate() {
    for (int i = 0; i < m_nCount; ++i) m_pButtons[i].Create(m_hWnd);
    Layout();
    // The buttons were made 30 x 30 and sized without redraw: their whole new area must be
    // painted, not only what was invalid at creation.
    for (int i = 0; i < m_nCount; ++i) {
        if (m_pButtons[i].GetHandle() != nullptr) InvalidateRect(m_pButtons[i].GetHandle(), nullptr, TRUE);
    }
}

void CButtonBar::OnResized() {
    Layout();
    // Moving child windows without redraw leaves their old pixels; repaint the new layout.
    Redraw();
    for (int i = 0; i < m_nCount; ++i) m_pButtons[i].Redraw();
}

// A bar 714 wide with 6 buttons has step 119: buttons 120 wide at 0, 119 ... 595, the last
// reaching one pixel past the bar, where it is clipped. A column 480 high has step 80, and its
// last button covers 400 to 480. A division remainder stays uncovered at the end.
void CButtonBar::Layout() {
    if (m_nCount <= 0) return;
    if (IsHorizontal()) {
        int step = m_nWidth / m_nCount;
        for (int i = 0; i < m_nCount; ++i) m_pButtons[i].SetRect(step + 1, m_nHeight, i * step, 0);
    } else {
        int step = m_nHeight / m_nCount;
        for (int i = 0; i < m_nCount; ++i) {
            m_pButtons[i].SetRect(m_nWidth, i == m_nCount - 1 ? step : step + 1, 0, i * step);
        }
    }
    for (int i = 0; i < m_nCount; ++i) {
        // Runs on every layout. The button owns its delegate and deletes the previous one here, so
        // resizes do not pile them up; a handler set directly on a button is lost at the next
        // layout.
        m_pButtons[i].SetClickHandler(CDelegate::ForMember<&CButtonBar::OnButtonPressed>(this), true);
    }
}

LRESULT CButtonBar::OnButtonPressed(void* button, UINT msg) {
    HWND pressed = button != nullptr ? static_cast<CButton*>(button)->GetHandle() : nullptr;
    if (pressed == nullptr) return 0;
    for (int i = 0; i < m_nCount; ++i) {
        if (m_pButtons[i].GetHandle() != pressed) continue;
        if (m_pClickHandler == nullptr) return 0;
        // The record lives on the stack, so a handler must copy what it wants to keep.
        sBUTTONBAR_CLICK click{this, i};
        return m_pClickHandler->Invoke(&click, WM_LBUTTONDOWN);
    }
    return 0;
}

void CButtonBar::OnFontChanged(HFONT font) {
    // Passes on the member, not the argument, so m_hFont must already hold the new font. Fonts set
    // by SetButtonFont are overwritten.
    for (int i = 0; i < m_nCount; ++i) m_pButtons[i].SetFont(m_hFont);
}

bool CButtonBar::OnTextColorChanged() {
    for (int i = 0; i < m_nCount; ++i) m_pButtons[i].SetTextColor(m_crText);
    return true;
}

void CButtonBar::Show() {
    m_bKeepVisible = false;
    CPanel::Show();
}

void CButtonBar::Hide() {
    m_bKeepVisible = false;
    CPanel::Hide();
}

void CButtonBar::SetButtonText(int index, const std::wstring& text) {
    CButton* button = GetButton(index);
    if (button == nullptr) return;
    button->SetText(text);
    button->SetMode(CLabel::MODE_TEXT);
}

void CButtonBar::SetButtonImage(int index, CImage* image) {
    CButton* button = GetButton(index);
    if (button == nullptr) return;
    // In picture mode this call redraws and SetMode does nothing; coming from text mode it is the
    // other way round.
    button->SetImage(image, false);
    button->SetMode(CLabel::MODE_IMAGE);
}

void CButtonBar::SetButtonFont(int index, HFONT font) {
    CButton* button = GetButton(index);
    if (button == nullptr) return;
    HFONT chosen = font != nullptr ? font : m_hFont;
    if (chosen != nullptr) button->SetFont(chosen);
}

void CButtonBar::SetButtonColours(COLORREF background, COLORREF light, COLORREF dark, COLORREF face) {
    for (int i = 0; i < m_nCount; ++i) m_pButtons[i].SetColours(background, light, dark, face);
}

void CButtonBar::SetClickHandler(CDelegate* handler, bool owned) {
    if (m_bOwnsClickHandler && m_pClickHandler != handler) delete m_pClickHandler;
    m_pClickHandler = handler;
    m_bOwnsClickHandler = owned;
}
