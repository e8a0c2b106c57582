// CWindow: the base of every on-screen element of the shell. An object owns one child
// window; all these windows share one static window procedure, which hands each message to
// the object stored in the window's user data.
//
// An object exists before its window: construction only stores values, Create makes the
// window, and every setter works without a window (it stores the value and skips the window
// call). Setters compare before they act, so repeating a value causes no window calls and
// no repaint. Objects belong to the thread of the main window's message loop.
#pragma once

#include <string>

#include "platform/wingdi.h"
#include "platform/winuser.h"

class CWindow {
public:
    CWindow(const std::wstring& text, int x, int y, int width, int height);
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    // ---- Virtual operations, in their fixed order ------------------------------------------
    virtual LRESULT OnMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    virtual void OnCommand(WORD notifyCode);
    // Marks the whole client area for repainting with erasing and updates the window at once.
    virtual void Redraw();
    virtual const wchar_t* GetClassName() = 0;
    virtual DWORD GetStyle() = 0;
    virtual DWORD GetExStyle();
    virtual void OnCreate();
    virtual void OnFontChanged(HFONT font) = 0;
    virtual void OnMoved();
    virtual void OnResized();
    // True when the override has already redrawn.
    virtual bool OnBkColorChanged();
    virtual bool OnTextColorChanged();
    virtual ~CWindow();
    virtual HBRUSH GetBkBrush() = 0;
    // Shows without activating / hides; both do nothing without a window.
    virtual void Show();
    virtual void Hide();
    virtual void SetTextColor(COLORREF colour);

    // Creates the window as a child of `parent` (nothing without a parent). Returns whether a
    // window exists afterwards.
    bool Create(HWND parent);
    void SetPosition(int x, int y);
    void SetSize(int width, int height);
    // Argument order as the device's code calls it: size first, then position.
    void SetRect(int width, int height, int x, int y);
    void SetFont(HFONT font);
    void SetBkColor(COLORREF colour);
    void ShowOnTop();
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    HWND GetHandle() const { return m_hWnd; }
    HFONT GetFont() const { return m_hFont; }
    COLORREF GetBkColour() const { return m_crBack; }
    COLORREF GetTextColour() const { return m_crText; }
    bool IsVisible() const { return m_bVisible; }

    // The procedure every window of these objects runs.
    static LRESULT StaticWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // The object that owns a window, or null.
    static CWindow* FromHandle(HWND hWnd);

protected:
    bool m_bVisible = false;
    WNDPROC m_pfnOldWndProc = nullptr;
    HWND m_hWnd = nullptr;
    HWND m_hParent = nullptr;
    std::wstring m_strText;
    HFONT m_hFont = nullptr;  // not owned; null = the system font
    DWORD m_nId = 0;
    INT m_nX = 0;
    INT m_nY = 0;
    INT m_nWidth = 0;
    INT m_nHeight = 0;
    COLORREF m_crBack = 0x00FFFFFF;
    COLORREF m_crText = 0;
    HBRUSH m_hBackBrush = nullptr;  // owned; follows m_crBack
};
