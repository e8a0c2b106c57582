// State of the window manager, shared by its source files.
//
// One lock guards every window, class, queue and timer of the process. It is never held
// while a window procedure, a timer procedure or a display back-end runs: public calls take
// it, do their bookkeeping, and let it go before they call out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/winuser.h"
#include "region.h"

namespace platform::gui {

using Clock = std::chrono::steady_clock;

struct WindowClass {
    std::wstring name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    ATOM atom = 0;
    int windowCount = 0;
};

struct ThreadQueue;

struct Window {
    DWORD handle = 0;
    std::shared_ptr<WindowClass> windowClass;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::wstring text;
    RECT rect{};  // in the parent's client coordinates; top-level: display coordinates
    Window* parent = nullptr;
    std::vector<Window*> children;  // z-order, top first
    UINT_PTR id = 0;
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    DWORD threadId = 0;
    std::shared_ptr<ThreadQueue> queue;
    Region update;  // client coordinates
    bool erase = false;
    bool destroying = false;

    HWND Hwnd() const { return UlongToHwnd(handle); }
};

struct Timer {
    DWORD window = 0;  // handle value, 0 for a thread timer
    UINT_PTR id = 0;
    UINT interval = 0;
    TIMERPROC proc = nullptr;
    Clock::time_point due;
};

// A message sent from another thread (or a call that must run on the owning thread). The
// sender waits until `done`.
struct SentItem {
    std::function<LRESULT()> work;
    LRESULT result = 0;
    bool done = false;
    bool abandoned = false;
};

struct ThreadQueue {
    DWORD threadId = 0;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentItem>> sent;
    std::vector<Timer> timers;
    bool quit = false;
    int quitCode = 0;
    bool alive = true;
    std::condition_variable wake;
};

struct GuiState {
    std::mutex lock;
    std::condition_variable sentDone;  // senders wait here for SentItem::done
    std::unordered_map<DWORD, std::unique_ptr<Window>> windows;
    std::vector<Window*> topLevels;                                          // z-order, top first
    std::unordered_map<std::wstring, std::shared_ptr<WindowClass>> classes;  // key: folded name
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
    DWORD nextSerial = 1;
    ATOM nextAtom = 0xC000;
    UINT_PTR nextThreadTimer = 0x7FFF0000;
    DWORD focus = 0;
    DWORD active = 0;
};

GuiState& Gui();

// ---- Helpers that expect Gui().lock to be held ----------------------------------------------
Window* FindWindowLocked(HWND hwnd);
std::shared_ptr<ThreadQueue> QueueForThreadLocked(DWORD threadId);
std::shared_ptr<ThreadQueue> CurrentQueueLocked();
POINT ScreenOrigin(const Window* w);
RECT ScreenRect(const Window* w);
bool IsVisibleChain(const Window* w);
// The pixels of the display the window may draw on (display coordinates).
Region VisibleRegionLocked(const Window* w);
void InvalidateLocked(Window* w, const Region& clientRegion, bool erase);
void WakeQueueLocked(ThreadQueue* q);
// Posts to a window of this process.
bool PostLocalLocked(Window* w, UINT message, WPARAM wParam, LPARAM lParam);
// Runs `work` on the thread of `target` (while it fetches messages) and waits for its
// result; 0 when that thread ends first. `lk` holds Gui().lock on entry and on return.
LRESULT SendToThreadLocked(std::unique_lock<std::mutex>& lk, const std::shared_ptr<ThreadQueue>& target,
                           std::function<LRESULT()> work);
Window* WindowFromPointLocked(POINT displayPoint);
DWORD NowMillis();

// Visible regions of all windows before a change; Apply invalidates what became visible.
class ExposeTracker {
public:
    ExposeTracker();  // lock held
    // Windows in `whole` are invalidated completely if visible (they moved or were resized).
    void Apply(const std::vector<Window*>& whole = {});  // lock held

private:
    std::unordered_map<const Window*, Region> m_before;
};

// ---- Handles and the device link (devicelink.cpp) -------------------------------------------
// The slot of this process (0 without a device). Takes a slot on first use.
DWORD ProcessSlotLocked();
constexpr DWORD kSlotShift = 24;
constexpr DWORD kSerialMask = 0x00FFFFFF;
inline DWORD SlotOfHandle(DWORD handle) { return (handle >> kSlotShift) & 0x7F; }
// Sends a message to a window of another process of the device; false (with the last
// error set) when the process is gone or the message may not cross.
bool PostToOtherProcess(DWORD handle, UINT message, WPARAM wParam, LPARAM lParam);
bool MessageMayCrossProcesses(UINT message);
// Drops the process's slot when it has no windows and another device is attached.
void RefreshSlotForDeviceLocked();

// ---- Display (display.cpp) ------------------------------------------------------------------
struct Surface;
// Brings the display up if needed and returns the framebuffer.
std::shared_ptr<Surface> Framebuffer();
RECT DisplayRect();
void MarkDirty(const RECT& displayRect);
// Copies what changed to the front buffer and tells the back-end. Any thread.
void FlushDisplay();
// Makes keybd_event's keys device input (input.cpp); installed with the window manager.
void InstallKeyEventSink();

}  // namespace platform::gui
