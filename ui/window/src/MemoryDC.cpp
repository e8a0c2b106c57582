/*
 * Gives callers an off-screen bitmap to draw on and copies the finished rectangle to the
 * destination in one step, on Release or at destruction.
 */
#include "ui/MemoryDC.h"

CMemoryDC::CMemoryDC(HDC destination, HWND window, const RECT* rect) : m_hDestDC(destination), m_hWnd(window) {
    RECT client{};
    GetClientRect(window, &client);
    m_rect = rect ? *rect : client;
    m_hMemDC = CreateCompatibleDC(destination);
    // Sized to the whole client area, so callers draw in client coordinates; the rectangle only
    // limits the copy.
    m_hBitmap = CreateCompatibleBitmap(destination, client.right - client.left, client.bottom - client.top);
    if (m_hMemDC != nullptr && m_hBitmap != nullptr) m_hOldBitmap = SelectObject(m_hMemDC, m_hBitmap);
}

CMemoryDC::~CMemoryDC() { Release(); }

void CMemoryDC::Release() {
    // After an explicit Release the destructor stops here and copies nothing twice.
    if (m_hMemDC == nullptr) return;
    if (m_hOldBitmap != nullptr) {
        BitBlt(m_hDestDC, m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, m_hMemDC,
               m_rect.left, m_rect.top, SRCCOPY);
        SelectObject(m_hMemDC, m_hOldBitmap);
    }
    if (m_hBitmap != nullptr) DeleteObject(m_hBitmap);
    DeleteDC(m_hMemDC);
    m_hMemDC = nullptr;
    m_hBitmap = nullptr;
    m_hOldBitmap = nullptr;
}
