// Stands for a second program of the device (the firmware beside the shell):
//   display_program <device> window RRGGBB   a full-screen window in that colour; every key
//                                            it receives is appended to <device>/keys-<pid>.txt
//                                            as "<vk>"; F2 hides the window, Escape closes
//                                            it and ends, the power key (F20) ends the
//                                            process at once
//   display_program <device> press VK        no window: presses VK with keybd_event
// It installs the headless display with the remote control, as the device's programs do.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/debug.h"
#include "platform/device.h"
#include "platform/display.h"
#include "platform/wingdi.h"
#include "sim_display/SimDisplay.h"

namespace {

COLORREF g_colour = 0;
std::string g_keyFile;

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT r;
            GetClientRect(hwnd, &r);
            HBRUSH b = CreateSolidBrush(g_colour);
            FillRect(dc, &r, b);
            DeleteObject(b);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_KEYDOWN: {
            if (FILE* f = std::fopen(g_keyFile.c_str(), "a")) {
                std::fprintf(f, "%u\n", static_cast<unsigned>(wParam));
                std::fclose(f);
            }
            if (wParam == VK_F20) std::_Exit(0);  // ends before anything else can happen
            if (wParam == VK_F2) ShowWindow(hwnd, SW_HIDE);
            if (wParam == VK_ESCAPE) DestroyWindow(hwnd);
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    std::string error;
    if (!platform::AttachDevice(argv[1], &error)) return 2;
    std::string mode = argv[2];
    if (mode == "press") {
        BYTE vk = static_cast<BYTE>(std::strtoul(argv[3], nullptr, 0));
        keybd_event(vk, 0, 0, 0);
        keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
        return 0;
    }
    if (mode != "window") return 2;
    unsigned long rgb = std::strtoul(argv[3], nullptr, 16);
    g_colour = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    g_keyFile = std::string(argv[1]) + "/keys-" + std::to_string(getpid()) + ".txt";
    sim_display::DisplayOptions options;
    options.mode = sim_display::Mode::Headless;
    sim_display::InstallDisplay(options);
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"SecondProgram";
    RegisterClassW(&wc);
    HWND main = CreateWindowExW(0, L"SecondProgram", L"second", WS_VISIBLE, 0, 0, 800, 480, nullptr, nullptr, nullptr,
                                nullptr);
    if (main == nullptr) return 3;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageW(&msg);
    }
    platform::ShutdownDisplay();
    return 0;
}
