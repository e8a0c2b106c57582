/*
 * Records what windows are told and reads back what the display shows, so that tests can compare
 * both with exact expectations. MakeWindow creates windows of a class whose procedure appends a
 * line for each message it handles to the one list behind Log. Some lines appear while a window is
 * being created or changed, while painting, input and timers need Pump to dispatch them. Tests
 * therefore act, pump, and then compare the list or call ScreenPixel, clearing the list between
 * steps.
 */
#include "gui_test_support.h"

#include <algorithm>

#include "platform/text.h"

namespace gui_test {
namespace {

std::string NameOf(HWND hwnd) {
    // The name is cut to 63 characters plus the terminator, and the zeroed buffer gives an empty
    // name if no text is copied.
    wchar_t text[64] = {};
    GetWindowTextW(hwnd, text, 64);
    return PLAT_WideToUtf8(text);
}

LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::string name = NameOf(hwnd);
    auto log = [&](const std::string& what) { Log().lines.push_back(name + " " + what); };
    switch (msg) {
        case WM_CREATE:
            log("create");
            return 0;
        case WM_SIZE:
            log("size " + std::to_string(LOWORD(lParam)) + "x" + std::to_string(HIWORD(lParam)));
            return 0;
        case WM_MOVE:
            // The signed macros keep positions left of or above the origin negative; LOWORD would
            // turn -5 into 65531.
            log("move " + std::to_string(GET_X_LPARAM(lParam)) + "," + std::to_string(GET_Y_LPARAM(lParam)));
            return 0;
        case WM_SHOWWINDOW:
            log(wParam ? "show" : "hide");
            return 0;
        case WM_ERASEBKGND:
            log("erase");
            // Goes on to DefWindowProcW, which does the erasing. The class has no background
            // brush, so nothing is filled there.
            break;
        case WM_PAINT: {
            log("paint");
            PAINTSTRUCT ps;
            // BeginPaint sends WM_ERASEBKGND back into this procedure, so "erase" follows "paint"
            // in the log. It also validates the window; without it WM_PAINT would keep coming,
            // even for windows that draw nothing.
            HDC dc = BeginPaint(hwnd, &ps);
            auto colour = static_cast<COLORREF>(GetWindowLongPtrW(hwnd, GWL_USERDATA));
            if (colour != 0) {
                RECT client;
                GetClientRect(hwnd, &client);
                HBRUSH brush = CreateSolidBrush(colour);
                FillRect(dc, &client, brush);
                DeleteObject(brush);
            }
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_DESTROY:
            log("destroy");
            return 0;
        case WM_TIMER:
            log("timer " + std::to_string(wParam));
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // The second number is bits 16 to 23 of lParam, the scan code, as an unsigned byte: -3
            // shows up as 253.
            log(std::string(msg == WM_KEYDOWN ? "keydown " : "syskeydown ") + std::to_string(wParam) + " " +
                std::to_string((static_cast<DWORD>(lParam) >> 16) & 0xFF));
            return 0;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            log("keyup " + std::to_string(wParam));
            return 0;
        case WM_LBUTTONDOWN:
            log("lbuttondown " + std::to_string(GET_X_LPARAM(lParam)) + "," + std::to_string(GET_Y_LPARAM(lParam)));
            return 0;
        case WM_LBUTTONUP:
            log("lbuttonup");
            return 0;
        default:
            // Registered messages, from 0xC000 up, also land here, as they lie above WM_USER.
            if (msg >= WM_USER) {
                log("user " + std::to_string(msg) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
                return 0;
            }
            break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

Recorder& Log() {
    static Recorder recorder;
    return recorder;
}

const wchar_t* RecordingClass() {
    // The static initialiser runs once per process, since registering the same name again would
    // fail.
    static bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = L"RecordingWindow";
        return RegisterClassW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return L"RecordingWindow";
}

HWND MakeWindow(const wchar_t* name, DWORD style, int x, int y, int w, int h, HWND parent, COLORREF fill) {
    HWND hwnd =
        CreateWindowExW(0, RecordingClass(), name, style & ~WS_VISIBLE, x, y, w, h, parent, nullptr, nullptr, nullptr);
    EXPECT_NE(hwnd, nullptr);
    // The colour is stored while the window is still hidden, so it is in place before the first
    // paint. SW_SHOWNA then shows the window without activating it.
    SetWindowLongPtrW(hwnd, GWL_USERDATA, static_cast<LONG_PTR>(fill));
    if ((style & WS_VISIBLE) != 0) ShowWindow(hwnd, SW_SHOWNA);
    return hwnd;
}

int Pump(int limit) {
    int handled = 0;
    MSG msg;
    // The limit is tested before a message is removed, so none is taken and then dropped. It also
    // ends the loop when messages never run out, as with timers that are always due.
    while (handled < limit && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // WM_QUIT is taken off the queue here but neither dispatched nor counted.
        if (msg.message == WM_QUIT) break;
        DispatchMessageW(&msg);
        ++handled;
    }
    return handled;
}

COLORREF ScreenPixel(int x, int y) {
    COLORREF result = CLR_INVALID;
    platform::ReadFrontBuffer([&](const platform::DisplayFrame& f) {
        if (x < 0 || y < 0 || x >= f.width || y >= f.height) return;
        // The stride counts pixels, not bytes, and the cast makes the multiplication run in
        // size_t.
        std::uint32_t p = f.pixels[static_cast<std::size_t>(y) * f.stride + x];
        // The frame keeps red in bits 16 to 23 while a COLORREF keeps it in the lowest byte, so
        // the channels are taken apart and packed again.
        result = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    });
    return result;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) { return IndexOf(lines, line) >= 0; }

int IndexOf(const std::vector<std::string>& lines, const std::string& line) {
    auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

}  // namespace gui_test
