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
#include <vector>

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

// Input for this process, callable from any thread (tests; the device's input goes through
// SendDeviceInput below). Keys go to the focus window (or, without one, the active or the
// topmost visible top-level window) as
// WM_KEYDOWN / WM_KEYUP, or WM_SYSKEYDOWN / WM_SYSKEYUP for VK_MENU and VK_F10, with
// `lParam` as given (bits 16..23 carry the rotary knob's signed step count for VK_UP and
// VK_DOWN). Returns false when no window takes keyboard input.
bool InjectKey(BYTE virtualKey, bool down, LPARAM lParam);
// A touch at a display point: WM_LBUTTONDOWN and WM_LBUTTONUP (client coordinates, MK_LBUTTON
// on the press) to the deepest visible window under it. Returns false when there is none.
bool InjectTouch(int x, int y);

// The user closed the display's window: WM_CLOSE goes to the top-level window of the one
// that takes keyboard input. Returns false when there is none.
bool RequestClose();

// ---- The device's display ------------------------------------------------------------------
// A device has one display, whichever of its programs drew on it. On an attached device
// every program publishes its front buffer (<device>/run/display/frame-<slot>.buf) and the
// device keeps the order in which programs came to the front (<device>/run/display/front):
// a program comes to the front when one of its top-level windows is shown or activated,
// and leaves it when it has no visible top-level window any more or ends; the one before
// it is in front again. What the display shows and where its input goes is the program in
// front; without a device, or with nobody in front, it is this process.

// Identifies a picture of the device's display: which program and how often it changed.
struct DeviceFrameStamp {
    DWORD slot = 0;  // the program's slot (0 without a device)
    DWORD pid = 0;
    std::uint64_t changes = 0;
    bool operator==(const DeviceFrameStamp&) const = default;
};
// The stamp of what the display shows now (cheap enough to ask every frame).
DeviceFrameStamp CurrentDeviceFrame();
// Runs `reader` with the front buffer of the program in front, locked against its writer.
DeviceFrameStamp ReadDeviceFrame(const std::function<void(const DisplayFrame& frame)>& reader);

// Input of the device: keys, touches and the request to close, for the program in front.
struct DeviceInput {
    enum class Kind : std::uint32_t { KeyDown = 1, KeyUp = 2, Touch = 3, Close = 4 };
    Kind kind = Kind::KeyDown;
    BYTE virtualKey = 0;
    LPARAM lParam = 0;  // keys, as for InjectKey
    int x = 0;          // touches: the display point
    int y = 0;
    static DeviceInput Key(BYTE vk, bool down, LPARAM lParam) {
        return DeviceInput{down ? Kind::KeyDown : Kind::KeyUp, vk, lParam, 0, 0};
    }
    static DeviceInput Touch(int x, int y) { return DeviceInput{Kind::Touch, 0, 0, x, y}; }
    static DeviceInput Close() { return DeviceInput{Kind::Close, 0, 0, 0, 0}; }
};
enum class InputResult {
    Delivered,         // every event is in the queue of the program in front
    NoKeyboardTarget,  // no window takes keyboard input; nothing was delivered
    NoWindowAt,        // a touch hits no window; nothing was delivered
    NotReached,        // the program in front could not be reached
};
constexpr std::size_t kMaxDeviceInput = 4096;  // events per call
// Hands the events, all or none, to the program in front (this process when it is in
// front), each key to the window that takes keyboard input there. `beforeEffect` is called
// once with the result, before a program of this process can see any of the events, so a
// caller can report the outcome even when the events make the program end at once.
InputResult SendDeviceInput(const std::vector<DeviceInput>& input,
                            const std::function<void(InputResult)>& beforeEffect = {});

// Builds the rotary knob's lParam for `steps` (signed, -128..127) knob steps.
constexpr LPARAM RotaryLParam(int steps) { return static_cast<LPARAM>((static_cast<DWORD>(steps & 0xFF) << 16) | 1u); }

}  // namespace platform
