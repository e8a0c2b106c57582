/*
 * Draws a raised button as three overlapping fills with the label's content on top, and turns a
 * mouse press into a call of the click handler. Painting arrives through CLabel::OnPaint, which
 * prepares the background and calls DrawContent. The three brushes belong to the button and are
 * replaced together.
 */
#include "ui/Button.h"

CButton::CButton() : CLabel(std::wstring(), 0, 0, 30, 30, false) {
    m_hLightBrush = CreateSolidBrush(0x00FFFFFF);
    m_hDarkBrush = CreateSolidBrush(0x00000000);
    m_hFaceBrush = CreateSolidBrush(m_crFace);
    m_uFormat = DT_NOPREFIX | DT_VCENTER | DT_CENTER;
    m_bDoubleBuffer = true;
    // DrawContent leaves the outermost pixel unfilled, so this colour shows there as the margin.
    SetBkColor(0x00B4B4B4);
}

CButton::~CButton() {
    if (m_bOwnsClickHandler) delete m_pClickHandler;
    m_pClickHandler = nullptr;
    for (HBRUSH brush : {m_hLightBrush, m_hDarkBrush, m_hFaceBrush}) {
        if (brush != nullptr) DeleteObject(brush);
    }
}

LRESULT CButton::OnMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_LBUTTONDOWN) {
        if (m_pClickHandler != nullptr) m_pClickHandler->Invoke(this, WM_LBUTTONDOWN);
        return 0;
    }
    return CLabel::OnMessage(hWnd, msg, wParam, lParam);
}

// Each fill covers part of the one before, so the order matters. At 30 x 30 light covers pixels 1
// to 28, dark 2 to 28 and the face 2 to 27, leaving light at 1 and dark at 28.
void CButton::DrawContent(const RECT& rect, HDC dc) {
    RECT r{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
    if (m_hLightBrush != nullptr) FillRect(dc, &r, m_hLightBrush);
    RECT dark{r.left + 1, r.top + 1, r.right, r.bottom};
    if (m_hDarkBrush != nullptr) FillRect(dc, &dark, m_hDarkBrush);
    RECT face{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    if (m_hFaceBrush != nullptr) FillRect(dc, &face, m_hFaceBrush);
    CLabel::DrawContent(rect, dc);
}

void CButton::SetClickHandler(CDelegate* handler, bool owned) {
    // Passing the current handler again must not delete it; then only the ownership changes.
    if (m_bOwnsClickHandler && m_pClickHandler != handler) delete m_pClickHandler;
    m_pClickHandler = handler;
    m_bOwnsClickHandler = owned;
}

void CButton::SetColours(COLORREF background, COLORREF light, COLORREF dark, COLORREF face) {
    for (HBRUSH brush : {m_hLightBrush, m_hDarkBrush, m_hFaceBrush}) {
        if (brush != nullptr) DeleteObject(brush);
    }
    m_hLightBrush = CreateSolidBrush(light);
    m_hDarkBrush = CreateSolidBrush(dark);
    m_hFaceBrush = CreateSolidBrush(face);
    m_crFace = face;
    // New edges or face must show even when the background stays as it was.
    if (background == m_crBack) {
        Redraw();
    } else {
        SetBkColor(background);
    }
}
