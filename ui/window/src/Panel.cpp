/*
 * Paints panel windows in two stages: the erase message draws a flat or gradient background with
 * the chosen border edges over it, then the paint message calls OnPaint for the content.
 * BeginPaint sends the erase message itself when erasing is due, so the background is in place
 * before OnPaint runs. Messages not handled here go on to CWindow. The window class is registered
 * by the constructor, ahead of the Create call that needs it.
 */
#include "ui/Panel.h"

#include "platform/program.h"
#include "ui/Drawing.h"

namespace {

// Plain process-wide flag: panels are made on the main window's thread only.
bool g_bPanelClassRegistered = false;

void RegisterPanelClass() {
    WNDCLASSW wc{};
    wc.style = 0;
    wc.lpfnWndProc = &CWindow::StaticWndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = PLAT_GetProgramInstance();
    wc.hIcon = nullptr;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = nullptr;
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = L"MY_PANEL";
    // An existing class of that name also counts as success; after any other failure the next
    // panel tries again.
    if (RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) g_bPanelClassRegistered = true;
}

}  // namespace

CPanel::CPanel(const std::wstring& text, int x, int y, int width, int height, bool border)
    : CWindow(text, x, y, width, height),
      m_bBorderTop(border),
      m_bBorderBottom(border),
      m_bBorderLeft(border),
      m_bBorderRight(border) {
    if (!g_bPanelClassRegistered) RegisterPanelClass();
}

LRESULT CPanel::OnMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_PAINT: {
            RECT client{};
            GetClientRect(hWnd, &client);
            PAINTSTRUCT ps{};
            BeginPaint(hWnd, &ps);
            OnPaint(client, ps);
            EndPaint(hWnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            OnEraseBackground(reinterpret_cast<HDC>(wParam));
            // Nonzero reports the background as erased.
            return 1;
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORSTATIC: {
            // The brush comes from the control's own object, so its background follows its own
            // colour and not the panel's; a control without an object yields 0.
            CWindow* child = FromHandle(reinterpret_cast<HWND>(lParam));
            return child != nullptr ? reinterpret_cast<LRESULT>(child->GetBkBrush()) : 0;
        }
        default:
            return CWindow::OnMessage(hWnd, msg, wParam, lParam);
    }
}

const wchar_t* CPanel::GetClassName() { return L"MY_PANEL"; }
DWORD CPanel::GetStyle() { return WS_VISIBLE; }
void CPanel::OnFontChanged(HFONT) {}
HBRUSH CPanel::GetBkBrush() { return m_hBackBrush; }

void CPanel::OnEraseBackground(HDC hdc) {
    RECT rc{};
    GetClientRect(m_hWnd, &rc);
    if (m_bGradient) {
        DrawGradient(m_hWnd, hdc, rc, m_crBack, m_crGradientEnd, m_nGradientAngle, 0);
    } else {
        FillRect(hdc, &rc, m_hBackBrush);
    }
    if (!m_bBorderTop && !m_bBorderBottom && !m_bBorderLeft && !m_bBorderRight) return;
    HPEN pen = CreatePen(PS_SOLID, 1, m_crBorder);
    HGDIOBJ old = SelectObject(hdc, pen);
    if (m_bBorderTop) {
        MoveToEx(hdc, rc.left, rc.top, nullptr);
        LineTo(hdc, rc.right, rc.top);
    }
    if (m_bBorderBottom) {
        // The client rectangle's bottom is exclusive: in a panel 8 pixels high the last row is 7.
        MoveToEx(hdc, rc.left, rc.bottom - 1, nullptr);
        LineTo(hdc, rc.right, rc.bottom - 1);
    }
    if (m_bBorderLeft) {
        MoveToEx(hdc, rc.left, rc.top, nullptr);
        LineTo(hdc, rc.left, rc.bottom);
    }
    if (m_bBorderRight) {
        MoveToEx(hdc, rc.right - 1, rc.top, nullptr);
        LineTo(hdc, rc.right - 1, rc.bottom);
    }
    // A pen still selected into a DC cannot be deleted, so the old one goes back first.
    SelectObject(hdc, old);
    DeleteObject(pen);
}

void CPanel::OnPaint(const RECT&, const PAINTSTRUCT&) {}
