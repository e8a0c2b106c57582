// CMemoryDC: off-screen drawing for one window. Setup makes a memory DC compatible with the
// destination and a bitmap as large as the window's client area; release copies the
// rectangle to the same place in the destination (SRCCOPY) and frees both.
#pragma once

#include "platform/wingdi.h"

class CMemoryDC {
public:
    // `rect` null: the window's client rectangle.
    CMemoryDC(HDC destination, HWND window, const RECT* rect = nullptr);
    ~CMemoryDC();  // releases if Release was not called
    CMemoryDC(const CMemoryDC&) = delete;
    CMemoryDC& operator=(const CMemoryDC&) = delete;

    HDC GetDC() const { return m_hMemDC; }
    // Copies the rectangle to the destination and frees the memory DC and bitmap.
    void Release();

private:
    HDC m_hDestDC;
    HWND m_hWnd;
    RECT m_rect{};
    HDC m_hMemDC = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOldBitmap = nullptr;
};
