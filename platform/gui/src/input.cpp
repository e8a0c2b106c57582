// Device input: keys, touches and closing, for this process or the program in front.
#include <unistd.h>

#include <cstring>
#include <vector>

#include "device_display.h"
#include "platform/debug.h"
#include "platform/display.h"
#include "window_internal.h"

namespace platform::gui {
namespace {

// The window that takes keyboard input: the focus window, else the active one, else the
// topmost visible top-level window. Lock held.
Window* KeyboardTargetLocked() {
    GuiState& g = Gui();
    // A focus or active window that is gone or hidden does not end the search; the next candidate
    // is tried.
    for (DWORD candidate : {g.focus, g.active}) {
        Window* w = candidate ? FindWindowLocked(UlongToHwnd(candidate)) : nullptr;
        if (w != nullptr && IsVisibleChain(w)) return w;
    }
    for (Window* top : g.topLevels) {
        if (IsVisibleChain(top)) return top;
    }
    return nullptr;
}

// Only Alt and F10 themselves produce the WM_SYSKEY messages; whether Alt is held during another
// key is not considered.
bool PostKeyLocked(Window* target, BYTE virtualKey, bool down, LPARAM lParam) {
    bool system = virtualKey == VK_MENU || virtualKey == VK_F10;
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // A key-up carries bits 30 (key was down before) and 31 (key is being released), so an lParam
    // of 1 becomes 0xC0000001.
    if (!down) lParam |= static_cast<LPARAM>(0xC0000000u);
    return PostLocalLocked(target, message, virtualKey, lParam);
}

// Turns screen coordinates into the window's own: a touch at (120, 80) on a window with origin
// (100, 50) arrives as (20, 30). The release is posted only if the press was, so a window never
// gets a lone button-up from here.
bool PostTouchLocked(Window* w, int x, int y) {
    POINT o = ScreenOrigin(w);
    LPARAM where = MAKELPARAM(x - o.x, y - o.y);
    return PostLocalLocked(w, WM_LBUTTONDOWN, MK_LBUTTON, where) && PostLocalLocked(w, WM_LBUTTONUP, 0, where);
}

// Every event finds its window before any is posted, so input goes in whole or not at all,
// and nothing the events cause can run before `beforeEffect` (the lock is held throughout).
InputResult DeliverHere(const DeviceInput* events, std::size_t count,
                        const std::function<void(InputResult)>& beforeEffect) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    Window* keyTarget = nullptr;
    // Runs parallel to events; entries for keys and closing stay null.
    std::vector<Window*> touched(count, nullptr);
    InputResult result = InputResult::Delivered;
    for (std::size_t i = 0; i < count && result == InputResult::Delivered; ++i) {
        if (events[i].kind == DeviceInput::Kind::Touch) {
            touched[i] = WindowFromPointLocked(POINT{events[i].x, events[i].y});
            if (touched[i] == nullptr) result = InputResult::NoWindowAt;
        } else if (keyTarget == nullptr) {
            keyTarget = KeyboardTargetLocked();
            if (keyTarget == nullptr) result = InputResult::NoKeyboardTarget;
        }
    }
    // Called for failures too, before the early return. As the GUI lock is a plain mutex held
    // here, the callback must not call anything that takes it.
    if (beforeEffect) beforeEffect(result);
    if (result != InputResult::Delivered) return result;
    for (std::size_t i = 0; i < count; ++i) {
        const DeviceInput& e = events[i];
        switch (e.kind) {
            case DeviceInput::Kind::KeyDown:
            case DeviceInput::Kind::KeyUp:
                PostKeyLocked(keyTarget, e.virtualKey, e.kind == DeviceInput::Kind::KeyDown, e.lParam);
                break;
            case DeviceInput::Kind::Touch:
                PostTouchLocked(touched[i], e.x, e.y);
                break;
            case DeviceInput::Kind::Close: {
                // Closing is meant for the whole top-level window, so the climb starts at the
                // keyboard target and stops where there is no parent.
                Window* top = keyTarget;
                while (top->parent != nullptr) top = top->parent;
                PostLocalLocked(top, WM_CLOSE, 0, 0);
                break;
            }
        }
    }
    return result;
}

// Packs a header followed directly by the events, the layout HandleInputPacket expects. The pid
// travels along so that a different process now using the slot can tell that the packet is not its
// own.
bool SendToProgram(const DeviceProgram& program, const std::vector<DeviceInput>& input) {
    std::vector<unsigned char> packet(sizeof(InputPacketHeader) + input.size() * sizeof(InputPacketEvent));
    InputPacketHeader header{kInputMagic, static_cast<std::uint32_t>(input.size()), program.pid, 0};
    std::memcpy(packet.data(), &header, sizeof(header));
    for (std::size_t i = 0; i < input.size(); ++i) {
        const DeviceInput& e = input[i];
        InputPacketEvent wire{static_cast<std::uint32_t>(e.kind), e.virtualKey, e.x, e.y,
                              static_cast<std::int64_t>(e.lParam)};
        std::memcpy(packet.data() + sizeof(header) + i * sizeof(wire), &wire, sizeof(wire));
    }
    return SendToSlot(program.slot, packet.data(), packet.size());
}

// keybd_event of this process (the firmware's checker presses the antenna handle's buttons
// this way): the key goes to the program in front like a key of the device's keyboard.
void KeyEventToDevice(BYTE virtualKey, BYTE scanCode, DWORD flags) {
    // Builds the usual key lParam: repeat count 1, scan code from bit 16, extended flag in bit 24.
    // Scan code 0x1C gives 0x001C0001, or 0x011C0001 for an extended key.
    LPARAM lParam = 1 | (static_cast<LPARAM>(scanCode) << 16) | ((flags & KEYEVENTF_EXTENDEDKEY) ? (1 << 24) : 0);
    platform::SendDeviceInput({DeviceInput::Key(virtualKey, (flags & KEYEVENTF_KEYUP) == 0, lParam)});
}

}  // namespace

void InstallKeyEventSink() { platform::SetKeyEventSink(&KeyEventToDevice); }

// The receiving end of SendToProgram. A packet that fails a check is dropped without an answer,
// since the sender does not wait for one.
void HandleInputPacket(const void* data, std::size_t size) {
    InputPacketHeader header{};
    if (size < sizeof(header)) return;
    std::memcpy(&header, data, sizeof(header));
    // The count is bounded before it enters the size calculation, and the size must match exactly,
    // so the loop below cannot read past the data.
    if (header.magic != kInputMagic || header.count == 0 || header.count > kMaxDeviceInput ||
        size != sizeof(header) + header.count * sizeof(InputPacketEvent) ||
        header.pid != static_cast<std::uint32_t>(::getpid())) {
        return;
    }
    std::vector<DeviceInput> events;
    events.reserve(header.count);
    for (std::uint32_t i = 0; i < header.count; ++i) {
        InputPacketEvent wire{};
        std::memcpy(&wire, static_cast<const unsigned char*>(data) + sizeof(header) + i * sizeof(wire), sizeof(wire));
        // Nothing has been posted yet at this point, so one bad event discards the whole packet
        // and keeps input all or nothing.
        if (wire.kind < 1 || wire.kind > 4 || wire.virtualKey > 0xFF) return;
        DeviceInput e;
        e.kind = static_cast<DeviceInput::Kind>(wire.kind);
        e.virtualKey = static_cast<BYTE>(wire.virtualKey);
        e.x = wire.x;
        e.y = wire.y;
        e.lParam = static_cast<LPARAM>(wire.lParam);
        events.push_back(e);
    }
    DeliverHere(events.data(), events.size(), {});
}

}  // namespace platform::gui

namespace platform {

using namespace platform::gui;

InputResult SendDeviceInput(const std::vector<DeviceInput>& input,
                            const std::function<void(InputResult)>& beforeEffect) {
    // For the paths that do not go through DeliverHere, which calls beforeEffect itself; using
    // both would report twice.
    auto report = [&](InputResult r) {
        if (beforeEffect) beforeEffect(r);
        return r;
    };
    if (input.size() > kMaxDeviceInput) return report(InputResult::NotReached);
    const DWORD self = ThisProgram(0).pid;
    // The program in front may end between looking it up and sending; the next one is
    // then in front.
    for (int attempt = 0; attempt < 3; ++attempt) {
        DeviceProgram front = FrontProgram();
        // With no program in front, or with this one in front, the events are posted directly and
        // no packet is needed.
        if (front.slot == 0 || front.pid == self) return DeliverHere(input.data(), input.size(), beforeEffect);
        // For another program, Delivered means that the packet was sent; whether a window took the
        // input does not come back. Empty input is not sent, because the receiver rejects a count
        // of 0.
        if (input.empty() || SendToProgram(front, input)) return report(InputResult::Delivered);
    }
    return report(InputResult::NotReached);
}

// Goes straight to this process's windows, whichever program is in front; SendDeviceInput is the
// call that looks at that.
bool InjectKey(BYTE virtualKey, bool down, LPARAM lParam) {
    DeviceInput key = DeviceInput::Key(virtualKey, down, lParam);
    return DeliverHere(&key, 1, {}) == InputResult::Delivered;
}

// True means that WM_CLOSE was handed to the window's queue step, not that the window has closed:
// its procedure decides that later.
bool RequestClose() {
    DeviceInput close = DeviceInput::Close();
    return DeliverHere(&close, 1, {}) == InputResult::Delivered;
}

// False when no window of this process lies at the point.
bool InjectTouch(int x, int y) {
    DeviceInput touch = DeviceInput::Touch(x, y);
    return DeliverHere(&touch, 1, {}) == InputResult::Delivered;
}

}  // namespace platform
