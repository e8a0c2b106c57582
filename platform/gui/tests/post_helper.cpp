// Stands for another program of the device: posts a registered message to a window of the
// test process, given as the number the shell passes on a command line.
//   gui_post_helper <device> <window number> <message name> <wParam> <lParam>
// Exit status: 0 posted; 2 bad arguments or device; 3 the post failed; 4 a message with
// pointer parameters was not refused.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/device.h"
#include "platform/text.h"
#include "platform/winuser.h"

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    std::string error;
    if (!platform::AttachDevice(argv[1], &error)) return 2;
    HWND target = UlongToHwnd(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    UINT message = RegisterWindowMessageW(PLAT_Utf8ToWide(argv[3]).c_str());
    if (message == 0) return 2;
    if (PostMessageW(target, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"x")) ||
        GetLastError() != ERROR_MESSAGE_SYNC_ONLY) {
        return 4;
    }
    if (!PostMessageW(target, message, std::strtoull(argv[4], nullptr, 10), std::strtoll(argv[5], nullptr, 10))) {
        return 3;
    }
    std::printf("%u\n", message);
    return 0;
}
