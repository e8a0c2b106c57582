// Helpers for tests of the window manager: a recording window class and bounded pumps.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/wingdi.h"
#include "platform/winuser.h"

namespace gui_test {

// Every message a recording window sees, as "<name> <message>" with a few parameters.
struct Recorder {
    std::vector<std::string> lines;
    void Clear() { lines.clear(); }
};
Recorder& Log();

// Registers (once) the class "RecordingWindow": it logs WM_CREATE, WM_SIZE, WM_MOVE,
// WM_SHOWWINDOW, WM_ERASEBKGND, WM_PAINT, WM_DESTROY, WM_TIMER, key and button messages
// under the window's text, fills its client area with the colour in its user data while
// painting (when not 0), and leaves the rest to DefWindowProcW.
const wchar_t* RecordingClass();
HWND MakeWindow(const wchar_t* name, DWORD style, int x, int y, int w, int h, HWND parent = nullptr, COLORREF fill = 0);

// Dispatches messages until none is left (at most `limit`); returns how many it handled.
int Pump(int limit = 10000);
// Dispatches messages until `done` holds or `seconds` pass; returns `done()`.
template <class Pred>
bool PumpUntil(Pred done, double seconds = 10.0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (Pump(100) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The colour the display shows at a point (front buffer).
COLORREF ScreenPixel(int x, int y);

bool Contains(const std::vector<std::string>& lines, const std::string& line);
int IndexOf(const std::vector<std::string>& lines, const std::string& line);

}  // namespace gui_test
