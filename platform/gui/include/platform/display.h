// The display: one framebuffer of W x H pixels per process, shown by a back-end.
//
// Windows draw into the framebuffer (winuser.h, wingdi.h). At the end of each painting step
// (EndPaint, ReleaseDC, and whenever a GUI thread runs out of messages) what changed is
// copied to the front buffer, which is what the display shows, what screenshots read and
// what back-ends present. A back-end is chosen by the program (or test) before the first
// window: an SDL window or a headless display (sim/display). Without one the display is
// headless: the same framebuffer, shown nowhere.
//
// The size is 800 x 480 unless the program sets another with SetDisplaySize before the
// display comes up (at the first window or the first GetDC); the shell calls it with the
// configured g_nDISPLAY_WIDTH / g_nDISPLAY_HEIGHT.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/winuser.h"

namespace platform {

constexpr int kDefaultDisplayWidth = 800;
constexpr int kDefaultDisplayHeight = 480;

// Pixels are 0x00RRGGBB words (blue in the low byte), rows top-down, `stride` pixels apart.
struct DisplayFrame {
    const std::uint32_t* pixels;
    int width;
    int height;
    int stride;
};

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    // Called once when the display comes up. Returning false leaves the display headless.
    virtual bool Open(int width, int height) = 0;
    // The front buffer changed within `dirty` (display coordinates). Called on the drawing
    // thread right after the copy; it must not block for long and must not call back into
    // the window manager. The pixels are read with ReadFrontBuffer.
    virtual void FrameChanged(const RECT& dirty) = 0;
    // Called once when the display goes down (ShutdownDisplay).
    virtual void Close() = 0;
};

// Installs the back-end (owned by the caller, who keeps it alive until ShutdownDisplay).
// Only before the display is up; returns false afterwards.
bool InstallDisplayBackend(DisplayBackend* backend);
// Only before the display is up; sizes from 16 x 16 to 4096 x 4096. Returns false otherwise.
bool SetDisplaySize(int width, int height);
int DisplayWidth();
int DisplayHeight();
bool DisplayIsUp();
// Closes the back-end. Windows must all be destroyed first; afterwards the display can be
// brought up again (tests use this between cases).
void ShutdownDisplay();

// Runs `reader` with the front buffer locked (any thread). Brings the display up if needed.
void ReadFrontBuffer(const std::function<void(const DisplayFrame& frame)>& reader);

// Device input, callable from any thread (back-ends, the remote control, tests). Keys go to
// the focus window (or, without one, the most recently shown top-level window) as
// WM_KEYDOWN / WM_KEYUP, or WM_SYSKEYDOWN / WM_SYSKEYUP for VK_MENU and VK_F10, with
// `lParam` as given (bits 16..23 carry the rotary knob's signed step count for VK_UP and
// VK_DOWN). Returns false when no window takes keyboard input.
bool InjectKey(BYTE virtualKey, bool down, LPARAM lParam);
// A touch at a display point: WM_LBUTTONDOWN and WM_LBUTTONUP (client coordinates, MK_LBUTTON
// on the press) to the deepest visible window under it. Returns false when there is none.
bool InjectTouch(int x, int y);

// The user closed the display's window: WM_CLOSE goes to the window that takes keyboard
// input. Returns false when there is none.
bool RequestClose();

// Builds the rotary knob's lParam for `steps` (signed, -128..127) knob steps.
constexpr LPARAM RotaryLParam(int steps) { return static_cast<LPARAM>((static_cast<DWORD>(steps & 0xFF) << 16) | 1u); }

}  // namespace platform
