// The window manager: window classes, windows, messages, timers, painting.
//
// Semantics follow the CE window manager the device code was written for:
// - A window belongs to the thread that created it; its messages are fetched and dispatched
//   on that thread. PostMessageW works from any thread and, for windows of another process
//   of the same device, across processes (see "Handles" below). SendMessageW calls the
//   window procedure directly on the owning thread; from another thread of the same process
//   it waits until the owning thread fetches messages and has handled it.
// - Every window clips its children (CE windows always have WS_CLIPCHILDREN). A window with
//   WS_CLIPSIBLINGS (and every top-level window) also leaves out siblings above it in the
//   z-order; without it, it may draw over them. A new window goes to the top of its
//   siblings.
// - Windows have no non-client area here: the client rectangle is the window rectangle.
// - GetMessageW returns, in this order of priority: sent messages from other threads,
//   posted and input messages (first in, first out), WM_QUIT once PostQuitMessage was
//   called and nothing is posted, WM_PAINT for a window whose update region is not empty
//   (parents before children), and WM_TIMER for a timer that is due.
// - Showing, hiding, destroying, moving, sizing and raising a window invalidate (with erase)
//   exactly the pixels that become visible, in whichever window owns them afterwards.
//   SWP_NOREDRAW / MoveWindow(..., FALSE) invalidate nothing, as on the device.
//
// Handles: a window handle is a number below 2^31 (it fits the "%lu" of a command line).
// Bits 24..30 hold the device-wide slot of the owning process (1..127, taken from
// <device>/run/gui/ while the process has windows), bits 0..23 a serial number. Without an
// attached device the slot is 0 and handles work inside the process only. Posting to a
// window of another process sends a datagram to that process's socket in <device>/run/gui/;
// messages below WM_USER whose parameters could be pointers are refused there
// (ERROR_MESSAGE_SYNC_ONLY) as Windows refuses them for asynchronous calls; registered
// messages, WM_USER and above, WM_CLOSE, WM_COMMAND, key and button messages pass.
// SendMessageW to another process's window delivers the message like PostMessageW and
// returns 0 without waiting for the result.
//
// Timers run on real time, scaled by the platform's time scale (VELTO_TIME_SCALE,
// platform::SetTimeScale), so that tests of screens driven by timers run quickly: with scale
// 0 a timer is due whenever its thread is idle.
#pragma once

#include "platform/windef.h"

struct HWND__;
using HWND = HWND__*;
struct HDC__;
using HDC = HDC__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HCURSOR__;
using HCURSOR = HCURSOR__*;
using HICON = HCURSOR;
struct HMENU__;
using HMENU = HMENU__*;

using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;
using COLORREF = DWORD;

using WNDPROC = LRESULT (*)(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void (*)(HWND hWnd, UINT message, UINT_PTR idEvent, DWORD time);

// A window handle as the 32-bit number the device passes around, and back.
inline DWORD HandleToUlong(const void* handle) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(handle)); }
inline HWND UlongToHwnd(DWORD value) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value)); }

constexpr WORD LOWORD(DWORD_PTR value) { return static_cast<WORD>(value & 0xFFFF); }
constexpr WORD HIWORD(DWORD_PTR value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
constexpr LONG MAKELONG(WORD low, WORD high) {
    return static_cast<LONG>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
constexpr LPARAM MAKELPARAM(int low, int high) {
    return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(low), static_cast<WORD>(high)));
}
constexpr WPARAM MAKEWPARAM(int low, int high) {
    return static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(static_cast<WORD>(low), static_cast<WORD>(high))));
}
constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lp))); }
constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lp))); }

struct POINT {
    LONG x;
    LONG y;
};
struct SIZE {
    LONG cx;
    LONG cy;
};
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

// ---- Rectangles ---------------------------------------------------------------------------
BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(RECT* rect);
BOOL CopyRect(RECT* dest, const RECT* src);
BOOL IsRectEmpty(const RECT* rect);
BOOL EqualRect(const RECT* a, const RECT* b);
BOOL PtInRect(const RECT* rect, POINT point);
BOOL OffsetRect(RECT* rect, int dx, int dy);
BOOL InflateRect(RECT* rect, int dx, int dy);
// Both return FALSE and an empty result when the intersection / both inputs are empty.
BOOL IntersectRect(RECT* dest, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* dest, const RECT* a, const RECT* b);

// ---- Styles -------------------------------------------------------------------------------
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// ---- Window classes -----------------------------------------------------------------------
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const wchar_t* lpszMenuName;
    const wchar_t* lpszClassName;
};

// Class names compare case-insensitively. Registering a name twice fails with
// ERROR_CLASS_ALREADY_EXISTS; extra class and window bytes are not supported (must be 0).
ATOM RegisterClassW(const WNDCLASSW* windowClass);
BOOL UnregisterClassW(const wchar_t* className, HINSTANCE instance);
BOOL GetClassInfoW(HINSTANCE instance, const wchar_t* className, WNDCLASSW* windowClass);

// The standard arrow cursor (the display shows no cursor; the handle exists for classes).
inline const wchar_t* const IDC_ARROW = reinterpret_cast<const wchar_t*>(static_cast<std::uintptr_t>(32512));
HCURSOR LoadCursorW(HINSTANCE instance, const wchar_t* cursorName);

// ---- Windows ------------------------------------------------------------------------------
struct CREATESTRUCTW {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;  // the child identifier for child windows
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    const wchar_t* lpszName;
    const wchar_t* lpszClass;
    DWORD dwExStyle;
};

// Sends WM_CREATE (lParam: CREATESTRUCTW*; a result of -1 destroys the window and the call
// returns null), then WM_SIZE and WM_MOVE. A child window needs a parent; its position is
// in the parent's client coordinates. `menu` is the child identifier of a child window.
HWND CreateWindowExW(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
inline HWND CreateWindowW(const wchar_t* className, const wchar_t* windowName, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    return CreateWindowExW(0, className, windowName, style, x, y, width, height, parent, menu, instance, param);
}
// Hides the window, sends WM_DESTROY to it and then to its children (parent first), kills
// its timers and frees the handles. Only the owning thread may destroy a window
// (ERROR_ACCESS_DENIED otherwise).
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
// WS_VISIBLE set on the window and all its ancestors.
BOOL IsWindowVisible(HWND window);
HWND GetParent(HWND window);

constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;
// Z-order walks: GW_CHILD gives the top child, GW_HWNDNEXT the sibling below.
HWND GetWindow(HWND window, UINT command);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr int SW_SHOWNA = 8;
// Returns whether the window was visible before. Sends WM_SHOWWINDOW when the visibility
// changes. Windows are not activated here; SW_SHOW and SW_SHOWNA behave alike.
BOOL ShowWindow(HWND window, int command);

inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(1));
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-2));

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
// Sends WM_SIZE / WM_MOVE when the size / position changes.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL BringWindowToTop(HWND window);

BOOL GetClientRect(HWND window, RECT* rect);  // (0, 0, width, height)
BOOL GetWindowRect(HWND window, RECT* rect);  // screen (display) coordinates
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
// The deepest visible window of this process at a display point (null when none).
HWND WindowFromPoint(POINT point);

BOOL SetWindowTextW(HWND window, const wchar_t* text);
// Bounded copy; returns the length copied.
int GetWindowTextW(HWND window, wchar_t* text, int maxCount);
int GetWindowTextLengthW(HWND window);

constexpr int GWL_WNDPROC = -4;
constexpr int GWL_HINSTANCE = -6;
constexpr int GWL_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_USERDATA = -21;
constexpr int GWLP_WNDPROC = GWL_WNDPROC;
constexpr int GWLP_USERDATA = GWL_USERDATA;
constexpr int GWLP_ID = GWL_ID;
// Pointer-sized on the host, where the window's user data holds an object pointer. Setting
// GWL_STYLE changes the stored bits only (use ShowWindow to change visibility).
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
LRESULT CallWindowProcW(WNDPROC previous, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// WM_CLOSE destroys the window; WM_ERASEBKGND fills the update region with the class
// brush (returns 1, or 0 without a brush); WM_PAINT validates; WM_CTLCOLOR* give the white
// stock brush; anything else returns 0.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);
HWND SetFocus(HWND window);  // keyboard input goes to the focus window (else the active one)
HWND GetFocus();

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
int GetSystemMetrics(int index);

// ---- Messages -----------------------------------------------------------------------------
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
constexpr UINT WM_CTLCOLOREDIT = 0x0133;
constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
constexpr UINT WM_CTLCOLORBTN = 0x0135;
constexpr UINT WM_CTLCOLORDLG = 0x0136;
constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM SIZE_RESTORED = 0;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// Blocks until a message arrives. Returns 0 for WM_QUIT, -1 for an invalid filter window,
// nonzero otherwise. `filter` null takes messages of every window of the thread and the
// thread's own messages; message range 0, 0 takes all.
BOOL GetMessageW(MSG* msg, HWND filter, UINT filterMin, UINT filterMax);
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
BOOL PeekMessageW(MSG* msg, HWND filter, UINT filterMin, UINT filterMax, UINT removeFlags);
// Posts WM_CHAR for keys that produce a character (digits, letters, space, return, escape,
// backspace, tab).
BOOL TranslateMessage(const MSG* msg);
// Calls the window procedure (or the timer procedure of a WM_TIMER with one); messages of
// destroyed windows are dropped.
LRESULT DispatchMessageW(const MSG* msg);
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// The same name (compared case-insensitively) gives the same identifier (0xC000..0xFFFF) in
// every process of the device (a table in <device>/run/gui/); 0 on failure.
UINT RegisterWindowMessageW(const wchar_t* name);

// A second SetTimer with the same window and identifier replaces the timer. Returns the
// identifier (for a window) or a new identifier (without one); 0 on failure.
UINT_PTR SetTimer(HWND window, UINT_PTR idEvent, UINT elapse, TIMERPROC timerProc);
BOOL KillTimer(HWND window, UINT_PTR idEvent);

// ---- Painting -----------------------------------------------------------------------------
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;  // TRUE when the background still needs erasing (WM_ERASEBKGND returned 0)
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

// `rect` null: the whole client area. Only the visible part is added to the update region.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase);
// Sends WM_PAINT at once when the window's update region is not empty (children are not
// included).
BOOL UpdateWindow(HWND window);
// The paint DC is clipped to the update region; WM_ERASEBKGND goes out first when the
// region was invalidated with erase. The region is validated.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// A DC for the window's visible client area; null window: the whole display.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

// ---- Virtual keys -------------------------------------------------------------------------
constexpr BYTE VK_LBUTTON = 0x01;
constexpr BYTE VK_BACK = 0x08;
constexpr BYTE VK_TAB = 0x09;
constexpr BYTE VK_RETURN = 0x0D;
constexpr BYTE VK_SHIFT = 0x10;
constexpr BYTE VK_CONTROL = 0x11;
constexpr BYTE VK_MENU = 0x12;
constexpr BYTE VK_ESCAPE = 0x1B;
constexpr BYTE VK_SPACE = 0x20;
constexpr BYTE VK_LEFT = 0x25;
constexpr BYTE VK_UP = 0x26;
constexpr BYTE VK_RIGHT = 0x27;
constexpr BYTE VK_DOWN = 0x28;
constexpr BYTE VK_NUMPAD0 = 0x60;
constexpr BYTE VK_NUMPAD1 = 0x61;
constexpr BYTE VK_NUMPAD2 = 0x62;
constexpr BYTE VK_NUMPAD3 = 0x63;
constexpr BYTE VK_NUMPAD4 = 0x64;
constexpr BYTE VK_NUMPAD5 = 0x65;
constexpr BYTE VK_NUMPAD6 = 0x66;
constexpr BYTE VK_NUMPAD7 = 0x67;
constexpr BYTE VK_NUMPAD8 = 0x68;
constexpr BYTE VK_NUMPAD9 = 0x69;
constexpr BYTE VK_DECIMAL = 0x6E;
constexpr BYTE VK_F1 = 0x70;
constexpr BYTE VK_F2 = 0x71;
constexpr BYTE VK_F3 = 0x72;
constexpr BYTE VK_F4 = 0x73;
constexpr BYTE VK_F5 = 0x74;
constexpr BYTE VK_F6 = 0x75;
constexpr BYTE VK_F7 = 0x76;
constexpr BYTE VK_F8 = 0x77;
constexpr BYTE VK_F9 = 0x78;
constexpr BYTE VK_F10 = 0x79;
constexpr BYTE VK_F11 = 0x7A;
constexpr BYTE VK_F12 = 0x7B;
constexpr BYTE VK_F13 = 0x7C;
constexpr BYTE VK_F14 = 0x7D;
constexpr BYTE VK_F15 = 0x7E;
constexpr BYTE VK_F16 = 0x7F;
constexpr BYTE VK_F17 = 0x80;
constexpr BYTE VK_F18 = 0x81;
constexpr BYTE VK_F19 = 0x82;
constexpr BYTE VK_F20 = 0x83;

// Error numbers of the window manager.
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;
constexpr DWORD ERROR_MESSAGE_SYNC_ONLY = 1159;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
