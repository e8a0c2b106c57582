// The display: framebuffer, front buffer, back-end and device input.
#include "platform/display.h"

#include <cstring>

#include "surface.h"
#include "window_internal.h"

namespace platform::gui {
namespace {

struct DisplayState {
    std::mutex lock;  // size, back-end, bring-up
    int width = platform::kDefaultDisplayWidth;
    int height = platform::kDefaultDisplayHeight;
    bool up = false;
    platform::DisplayBackend* backend = nullptr;
    std::shared_ptr<Surface> back;

    std::mutex dirtyLock;
    RECT dirty{0, 0, 0, 0};

    std::mutex frontLock;
    std::vector<std::uint32_t> front;
};

DisplayState& State() {
    static DisplayState* state = new DisplayState;  // outlives every window and thread
    return *state;
}

}  // namespace

std::shared_ptr<Surface> Framebuffer() {
    DisplayState& d = State();
    std::lock_guard<std::mutex> guard(d.lock);
    if (!d.up) {
        auto back = std::make_shared<Surface>();
        back->Allocate(d.width, d.height, 32, false);
        {
            std::lock_guard<std::mutex> frontGuard(d.frontLock);
            d.front.assign(static_cast<std::size_t>(d.width) * d.height, 0);
        }
        d.back = back;
        if (d.backend != nullptr && !d.backend->Open(d.width, d.height)) d.backend = nullptr;
        d.up = true;
    }
    return d.back;
}

RECT DisplayRect() {
    DisplayState& d = State();
    std::lock_guard<std::mutex> guard(d.lock);
    return RECT{0, 0, d.width, d.height};
}

void MarkDirty(const RECT& r) {
    DisplayState& d = State();
    std::lock_guard<std::mutex> guard(d.dirtyLock);
    UnionRect(&d.dirty, &d.dirty, &r);
}

void FlushDisplay() {
    DisplayState& d = State();
    RECT dirty;
    {
        std::lock_guard<std::mutex> guard(d.dirtyLock);
        dirty = d.dirty;
        d.dirty = RECT{0, 0, 0, 0};
    }
    std::shared_ptr<Surface> back;
    platform::DisplayBackend* backend = nullptr;
    {
        std::lock_guard<std::mutex> guard(d.lock);
        if (!d.up) return;
        back = d.back;
        backend = d.backend;
    }
    dirty = Intersection(dirty, back->Bounds());
    if (RectEmpty(dirty)) return;
    {
        std::lock_guard<std::mutex> guard(d.frontLock);
        std::size_t count = static_cast<std::size_t>(dirty.right - dirty.left);
        for (int y = dirty.top; y < dirty.bottom; ++y) {
            std::memcpy(d.front.data() + static_cast<std::size_t>(y) * back->width + dirty.left,
                        back->Row(y) + dirty.left * 4, count * 4);
        }
    }
    if (backend != nullptr) backend->FrameChanged(dirty);
}

}  // namespace platform::gui

namespace platform {

using namespace platform::gui;

bool InstallDisplayBackend(DisplayBackend* backend) {
    DisplayState& d = State();
    std::lock_guard<std::mutex> guard(d.lock);
    if (d.up) return false;
    d.backend = backend;
    return true;
}

bool SetDisplaySize(int width, int height) {
    if (width < 16 || height < 16 || width > 4096 || height > 4096) return false;
    DisplayState& d = State();
    std::lock_guard<std::mutex> guard(d.lock);
    if (d.up) return false;
    d.width = width;
    d.height = height;
    return true;
}

int DisplayWidth() {
    DisplayState& d = State();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.width;
}

int DisplayHeight() {
    DisplayState& d = State();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.height;
}

bool DisplayIsUp() {
    DisplayState& d = State();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.up;
}

void ShutdownDisplay() {
    FlushDisplay();
    DisplayState& d = State();
    DisplayBackend* backend = nullptr;
    {
        std::lock_guard<std::mutex> guard(d.lock);
        if (!d.up) return;
        backend = d.backend;
        d.backend = nullptr;
        d.up = false;
        d.back.reset();
    }
    {
        std::lock_guard<std::mutex> guard(d.dirtyLock);
        d.dirty = RECT{0, 0, 0, 0};
    }
    if (backend != nullptr) backend->Close();
}

void ReadFrontBuffer(const std::function<void(const DisplayFrame& frame)>& reader) {
    std::shared_ptr<Surface> back = Framebuffer();
    DisplayState& d = State();
    std::lock_guard<std::mutex> guard(d.frontLock);
    DisplayFrame frame{d.front.data(), back->width, back->height, back->width};
    reader(frame);
}

namespace {

// The window that takes keyboard input: the focus window, else the active one, else the
// topmost visible top-level window. Lock held.
Window* KeyboardTargetLocked() {
    GuiState& g = Gui();
    Window* target = nullptr;
    for (DWORD candidate : {g.focus, g.active}) {
        Window* w = candidate ? FindWindowLocked(UlongToHwnd(candidate)) : nullptr;
        if (w != nullptr && IsVisibleChain(w)) {
            target = w;
            break;
        }
    }
    if (target == nullptr) {
        for (Window* top : g.topLevels) {
            if (IsVisibleChain(top)) {
                target = top;
                break;
            }
        }
    }
    return target;
}

}  // namespace

bool InjectKey(BYTE virtualKey, bool down, LPARAM lParam) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    Window* target = KeyboardTargetLocked();
    if (target == nullptr) return false;
    bool system = virtualKey == VK_MENU || virtualKey == VK_F10;
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    if (!down) lParam |= static_cast<LPARAM>(0xC0000000u);
    return PostLocalLocked(target, message, virtualKey, lParam);
}

bool RequestClose() {
    std::lock_guard<std::mutex> guard(Gui().lock);
    Window* target = KeyboardTargetLocked();
    while (target != nullptr && target->parent != nullptr) target = target->parent;
    return target != nullptr && PostLocalLocked(target, WM_CLOSE, 0, 0);
}

bool InjectTouch(int x, int y) {
    GuiState& g = Gui();
    std::lock_guard<std::mutex> guard(g.lock);
    Window* w = WindowFromPointLocked(POINT{x, y});
    if (w == nullptr) return false;
    POINT o = ScreenOrigin(w);
    LPARAM where = MAKELPARAM(x - o.x, y - o.y);
    return PostLocalLocked(w, WM_LBUTTONDOWN, MK_LBUTTON, where) && PostLocalLocked(w, WM_LBUTTONUP, 0, where);
}

}  // namespace platform
