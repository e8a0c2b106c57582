// The display: framebuffer, front buffer, back-end and device input.
#include "platform/display.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "device_display.h"
#include "platform/device.h"
#include "surface.h"
#include "window_internal.h"

namespace platform::gui {
namespace {

// Drawing goes to `back`, MarkDirty collects the changed area, and FlushDisplay copies that area
// to `front` and tells the back-end. Where locks nest, the order is the window lock, then `lock`,
// then `frontLock`.
struct DisplayState {
    std::mutex lock;  // size, back-end, bring-up
    int width = platform::kDefaultDisplayWidth;
    int height = platform::kDefaultDisplayHeight;
    bool up = false;
    // Not owned: shutdown calls Close and forgets the pointer without deleting it.
    platform::DisplayBackend* backend = nullptr;
    std::shared_ptr<Surface> back;

    std::mutex dirtyLock;
    RECT dirty{0, 0, 0, 0};

    // The front buffer: published to the device's other programs when there is a device
    // (shared pixels after `shared`), else private (`privateFront`).
    std::mutex frontLock;
    std::vector<std::uint32_t> privateFront;
    FrameHeader* shared = nullptr;
    std::uint32_t* front = nullptr;
    DWORD slot = 0;  // the slot the frame is published under
    // Counts flushes that copied pixels. It is not reset at shutdown, so stamps from before and
    // after a restart of the display differ once something is drawn.
    std::atomic<std::uint64_t> changes{0};
};

DisplayState& State() {
    static DisplayState* state = new DisplayState;  // outlives every window and thread
    return *state;
}

}  // namespace

// Brings the display up on first use. While it is down the caller must not hold the window lock,
// which is taken below and is not recursive.
std::shared_ptr<Surface> Framebuffer() {
    DisplayState& d = State();
    {
        std::lock_guard<std::mutex> guard(d.lock);
        if (d.up) return d.back;
    }
    // The window lock comes before the display's: the slot is taken first.
    DWORD slot = 0;
    if (platform::IsDeviceAttached()) {
        std::lock_guard<std::mutex> guard(Gui().lock);
        slot = ProcessSlotLocked();
    }
    std::lock_guard<std::mutex> guard(d.lock);
    // Checked again because another thread may have brought the display up while no lock was held.
    if (!d.up) {
        auto back = std::make_shared<Surface>();
        back->Allocate(d.width, d.height, 32, false);
        {
            std::lock_guard<std::mutex> frontGuard(d.frontLock);
            d.shared = PublishFrame(slot, d.width, d.height);
            if (d.shared != nullptr) {
                // The pixels start right behind the 32-byte header.
                d.front = reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(d.shared) + sizeof(FrameHeader));
                d.slot = slot;
            } else {
                d.privateFront.assign(static_cast<std::size_t>(d.width) * d.height, 0);
                d.front = d.privateFront.data();
                d.slot = 0;
            }
        }
        d.back = back;
        // A back-end that fails to open is dropped and the display comes up without it. Open runs
        // with the display lock held, so it must use the size it is passed; calling DisplayWidth
        // from there would deadlock.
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

// Only records the area; no pixels move until FlushDisplay. One bounding rectangle is kept, so
// marking (0,0)-(10,10) and (90,90)-(100,100) makes the next flush copy the whole 100 by 100
// square.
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
        // Taken and emptied in one step, so an area marked during the copy below is kept for the
        // next flush.
        dirty = d.dirty;
        d.dirty = RECT{0, 0, 0, 0};
    }
    std::shared_ptr<Surface> back;
    platform::DisplayBackend* backend = nullptr;
    {
        std::lock_guard<std::mutex> guard(d.lock);
        if (!d.up) return;
        // This reference keeps the surface alive if ShutdownDisplay runs during the copy.
        back = d.back;
        backend = d.backend;
    }
    // Marked areas may reach past the screen; the row copies below rely on this clipping to stay
    // inside both buffers.
    dirty = Intersection(dirty, back->Bounds());
    if (RectEmpty(dirty)) return;
    {
        std::lock_guard<std::mutex> guard(d.frontLock);
        if (d.front == nullptr) return;
        // frontLock keeps out this process's own threads; this second lock is for other programs
        // reading the published pixels.
        LockPublishedFrame();
        std::size_t count = static_cast<std::size_t>(dirty.right - dirty.left);
        for (int y = dirty.top; y < dirty.bottom; ++y) {
            // The front buffer is indexed in pixels, the surface row in bytes. With a width of
            // 800, row 2 and left 10 give front index 1610 and byte offset 40.
            std::memcpy(d.front + static_cast<std::size_t>(y) * back->width + dirty.left,
                        back->Row(y) + dirty.left * 4, count * 4);
        }
        UnlockPublishedFrame();
        d.changes.fetch_add(1);
    }
    // Called with none of the display's locks held, so the back-end may call ReadFrontBuffer from
    // here.
    if (backend != nullptr) backend->FrameChanged(dirty);
}

}  // namespace platform::gui

namespace platform {

using namespace platform::gui;

// Refused once the display is up, because the back-end is opened only during bring-up.
bool InstallDisplayBackend(DisplayBackend* backend) {
    DisplayState& d = State();
    std::lock_guard<std::mutex> guard(d.lock);
    if (d.up) return false;
    d.backend = backend;
    return true;
}

// Both sides may be 16 to 4096 pixels. The size is fixed while the display is up, as the buffers
// were allocated for it.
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

// The flush comes first so that the last drawing still reaches the front buffer and the back-end.
// Once `up` is cleared, a second caller returns early.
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
    // Leaves the front order before the frame goes, so that other programs are not pointed to a
    // picture that has disappeared.
    LeaveFrontOrder();
    // Waits for a copy or a reader that is still using the pixels before they are taken away.
    std::lock_guard<std::mutex> guard(d.frontLock);
    UnpublishFrame();
    d.shared = nullptr;
    d.front = nullptr;
    d.slot = 0;
    d.privateFront.clear();
}

// Brings the display up if needed. The reader runs with frontLock held, so the pixel pointer is
// good only during the call, and the reader must not call FlushDisplay or ReadFrontBuffer.
void ReadFrontBuffer(const std::function<void(const DisplayFrame& frame)>& reader) {
    std::shared_ptr<Surface> back = Framebuffer();
    DisplayState& d = State();
    std::lock_guard<std::mutex> guard(d.frontLock);
    if (d.front == nullptr) return;  // the display went down meanwhile
    DisplayFrame frame{d.front, back->width, back->height, back->width};
    reader(frame);
}

namespace {

DeviceFrameStamp OwnStamp() {
    DisplayState& d = State();
    std::lock_guard<std::mutex> guard(d.frontLock);
    return DeviceFrameStamp{d.slot, ThisProgram(0).pid, d.changes.load()};
}

// The program in front when it is another process, else none.
DeviceProgram OtherFrontProgram() {
    DeviceProgram front = FrontProgram();
    // This process counts as "nobody else", so its own pixels are read directly instead of through
    // the published frame.
    return front.pid == ThisProgram(0).pid ? DeviceProgram{} : front;
}

}  // namespace

// Tells whether the picture changed without reading pixels. The stamp carries slot and pid besides
// the counter, as two programs can have the same count.
DeviceFrameStamp CurrentDeviceFrame() {
    DeviceProgram front = OtherFrontProgram();
    std::uint64_t changes = 0;
    if (front.slot != 0 && ProgramFrameChanges(front, &changes)) return DeviceFrameStamp{front.slot, front.pid, changes};
    return OwnStamp();
}

DeviceFrameStamp ReadDeviceFrame(const std::function<void(const DisplayFrame& frame)>& reader) {
    DeviceProgram front = OtherFrontProgram();
    std::uint64_t changes = 0;
    if (front.slot != 0 && ReadProgramFrame(front, reader, &changes)) return DeviceFrameStamp{front.slot, front.pid, changes};
    // Nobody else in front (or its frame is gone): this process's own picture.
    DeviceFrameStamp stamp = OwnStamp();
    // The stamp was taken before the pixels. A flush in between pairs newer pixels with an older
    // stamp, which costs one extra read later; the other order could hide a change.
    ReadFrontBuffer(reader);
    return stamp;
}

}  // namespace platform
