/*
 * Ties an object to one child window: Create makes the window, stores the object's address in its
 * user data and replaces its procedure, after which StaticWndProc passes each message to the
 * object's OnMessage. Messages not handled there go on to the replaced procedure or to
 * DefWindowProcW. Position, size, colours and font live in the object, so they can be set before
 * Create and outlast the window. WM_DESTROY clears the handle, and that null handle turns later
 * window calls into no-ops.
 */
#include "ui/Window.h"

#include "platform/program.h"

CWindow::CWindow(const std::wstring& text, int x, int y, int width, int height)
    : m_strText(text), m_nX(x), m_nY(y), m_nWidth(width), m_nHeight(height) {
    m_hBackBrush = CreateSolidBrush(m_crBack);
}

CWindow::~CWindow() {
    if (m_hWnd != nullptr && IsWindow(m_hWnd)) {
        // Messages that still arrive while the window goes (WM_DESTROY) must not reach this
        // half-destroyed object.
        SetWindowLongPtrW(m_hWnd, GWL_USERDATA, 0);
        if (m_pfnOldWndProc != nullptr) {
            SetWindowLongPtrW(m_hWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnOldWndProc));
        }
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
    // Deleted last, once no window is left that could paint with it.
    if (m_hBackBrush != nullptr) DeleteObject(m_hBackBrush);
}

CWindow* CWindow::FromHandle(HWND hWnd) {
    if (hWnd == nullptr) return nullptr;
    return reinterpret_cast<CWindow*>(GetWindowLongPtrW(hWnd, GWL_USERDATA));
}

LRESULT CWindow::StaticWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages sent while CreateWindowExW is still running find no object yet and get default
    // handling.
    CWindow* object = FromHandle(hWnd);
    if (object != nullptr) return object->OnMessage(hWnd, msg, wParam, lParam);
    return DefWindowProcW(hWnd, msg, wParam, lParam);
}

LRESULT CWindow::OnMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_COMMAND: {
            // Child controls receive their own notifications.
            CWindow* child = FromHandle(reinterpret_cast<HWND>(lParam));
            if (child != nullptr) child->OnCommand(HIWORD(wParam));
            return 0;
        }
        case WM_DESTROY:
            // Also reached when a parent's destruction takes this window along; the destructor
            // then finds no handle and skips its window part.
            m_hWnd = nullptr;
            m_bVisible = false;
            return 0;
        default:
            // For a class registered with StaticWndProc, as the panels are, the replaced procedure
            // is StaticWndProc itself, and calling it would recurse without end.
            if (m_pfnOldWndProc != nullptr && m_pfnOldWndProc != &CWindow::StaticWndProc) {
                return CallWindowProcW(m_pfnOldWndProc, hWnd, msg, wParam, lParam);
            }
            return DefWindowProcW(hWnd, msg, wParam, lParam);
    }
}

void CWindow::OnCommand(WORD) {}

void CWindow::Redraw() {
    if (m_hWnd == nullptr) return;
    InvalidateRect(m_hWnd, nullptr, TRUE);
    UpdateWindow(m_hWnd);
}

DWORD CWindow::GetExStyle() { return 0; }
void CWindow::OnCreate() {}
void CWindow::OnMoved() {}
void CWindow::OnResized() {}
bool CWindow::OnBkColorChanged() { return false; }
bool CWindow::OnTextColorChanged() { return false; }

void CWindow::Show() {
    if (m_hWnd == nullptr) return;
    ShowWindow(m_hWnd, SW_SHOWNA);
    m_bVisible = true;
}

void CWindow::Hide() {
    if (m_hWnd == nullptr) return;
    ShowWindow(m_hWnd, SW_HIDE);
    m_bVisible = false;
}

void CWindow::SetTextColor(COLORREF colour) {
    if (colour == m_crText) return;
    m_crText = colour;
    if (!OnTextColorChanged()) Redraw();
}

bool CWindow::Create(HWND parent) {
    m_hParent = parent;
    if (parent == nullptr) return false;
    m_bVisible = (GetStyle() & WS_VISIBLE) != 0;
    HINSTANCE instance = PLAT_GetProgramInstance();
    // The stored text, position and size take effect here, including changes made by setters
    // before this call.
    m_hWnd = CreateWindowExW(GetExStyle(), GetClassName(), m_strText.c_str(), GetStyle() | WS_CHILD | WS_CLIPSIBLINGS,
                             m_nX, m_nY, m_nWidth, m_nHeight, parent,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(m_nId)), instance, nullptr);
    if (m_hWnd == nullptr) return false;
    // The address goes in before the procedure is replaced, so the new procedure finds the object
    // from its first message.
    SetWindowLongPtrW(m_hWnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_pfnOldWndProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(m_hWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CWindow::StaticWndProc)));
    OnCreate();
    // Tested again because OnCreate is virtual and may have destroyed the window, which clears the
    // handle.
    return m_hWnd != nullptr;
}

void CWindow::SetPosition(int x, int y) {
    if (x == m_nX && y == m_nY) return;
    m_nX = x;
    m_nY = y;
    if (m_hWnd == nullptr) return;
    // SWP_NOREDRAW leaves the display as it was; the caller repaints when the new place should
    // show.
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    OnMoved();
}

void CWindow::SetSize(int width, int height) {
    if (width == m_nWidth && height == m_nHeight) return;
    m_nWidth = width;
    m_nHeight = height;
    if (m_hWnd == nullptr) return;
    SetWindowPos(m_hWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    OnResized();
}

void CWindow::SetRect(int width, int height, int x, int y) {
    // Both comparisons must come before the stores below, which overwrite the old values.
    bool sized = width != m_nWidth || height != m_nHeight;
    bool moved = x != m_nX || y != m_nY;
    if (!sized && !moved) return;
    m_nWidth = width;
    m_nHeight = height;
    m_nX = x;
    m_nY = y;
    if (m_hWnd == nullptr) return;
    SetWindowPos(m_hWnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    if (sized) OnResized();
    if (moved) OnMoved();
}

void CWindow::SetFont(HFONT font) {
    if (font == m_hFont) return;
    m_hFont = font;
    // Runs even without a window, unlike OnMoved and OnResized.
    OnFontChanged(font);
}

void CWindow::SetBkColor(COLORREF colour) {
    if (colour == m_crBack) return;
    // A handle obtained earlier from GetBkBrush is invalid from here on, so callers should fetch
    // it anew after a colour change.
    if (m_hBackBrush != nullptr) DeleteObject(m_hBackBrush);
    m_crBack = colour;
    m_hBackBrush = CreateSolidBrush(colour);
    if (!OnBkColorChanged()) Redraw();
}

void CWindow::ShowOnTop() {
    if (m_hWnd == nullptr) return;
    ShowWindow(m_hWnd, SW_SHOWNA);
    SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    m_bVisible = true;
}
