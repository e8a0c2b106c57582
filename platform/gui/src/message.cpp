// Message queues: fetching, posting, sending, quitting and timers.
#include <algorithm>
#include <cmath>

#include "platform/time.h"
#include "platform/wingdi.h"
#include "thread_id.h"
#include "window_internal.h"

namespace platform::gui {
namespace {

// Ends the thread's windows and queue when the thread exits, as the device does for a
// thread that leaves its windows behind. No messages go out: the thread is gone.
struct QueueOwner {
    // Stays null until CurrentQueueLocked creates the queue, so a thread that never used messages
    // has nothing to clean up.
    std::shared_ptr<ThreadQueue> queue;
    ~QueueOwner() {
        if (!queue) return;
        GuiState& g = Gui();
        std::lock_guard<std::mutex> guard(g.lock);
        // Cleared first: posting checks this flag, and senders waiting in SendToThreadLocked leave
        // their loop when they see it.
        queue->alive = false;
        std::vector<DWORD> doomed;
        for (auto& entry : g.windows) {
            // Collects only the roots, windows whose parent is missing or belongs to another
            // thread. Everything below a root goes with it. Handles are kept instead of pointers
            // because removing one tree may also remove a root nested in it, and the later lookup
            // then simply finds nothing.
            if (entry.second->queue == queue &&
                (entry.second->parent == nullptr || entry.second->parent->queue != queue)) {
                doomed.push_back(entry.first);
            }
        }
        for (DWORD handle : doomed) {
            Window* w = FindWindowLocked(UlongToHwnd(handle));
            if (w == nullptr) continue;
            std::vector<Window*> stack{w};
            while (!stack.empty()) {
                Window* d = stack.back();
                stack.pop_back();
                // Whole trees are marked before the first window is removed.
                d->destroying = true;
                for (Window* c : d->children) stack.push_back(c);
            }
        }
        for (DWORD handle : doomed) {
            Window* w = FindWindowLocked(UlongToHwnd(handle));
            if (w == nullptr) continue;
            // Unlinking from the parent, or from the top-level list, keeps a surviving window from
            // holding a pointer to one that is gone.
            std::vector<Window*>& list = w->parent ? w->parent->children : g.topLevels;
            list.erase(std::remove(list.begin(), list.end(), w), list.end());
            std::vector<Window*> all{w};
            // The list grows while it is walked, hence the index instead of an iterator. Every
            // children list is read here, before the loop below starts erasing windows.
            for (std::size_t i = 0; i < all.size(); ++i) {
                for (Window* c : all[i]->children) all.push_back(c);
            }
            for (Window* d : all) {
                if (d->windowClass) --d->windowClass->windowCount;
                if (g.focus == d->handle) g.focus = 0;
                if (g.active == d->handle) g.active = 0;
                g.windows.erase(d->handle);
            }
        }
        // Senders still waiting for an answer are released with result 0; the notify_all below
        // wakes them.
        for (auto& item : queue->sent) item->abandoned = true;
        queue->sent.clear();
        g.queues.erase(queue->threadId);
        g.sentDone.notify_all();
    }
};

// Being thread_local, its destructor runs at thread exit, and that is what starts the cleanup.
thread_local QueueOwner t_queueOwner;

// Two zeros mean no filtering; otherwise both ends belong to the range, so 0x100 to 0x108 lets
// 0x108 through.
bool InFilter(UINT message, UINT low, UINT high) {
    if (low == 0 && high == 0) return true;
    return message >= low && message <= high;
}

// A null filter accepts everything and -1 only messages without a window. Any other filter accepts
// that window and its descendants, found by climbing from the message's window through its
// parents.
bool WindowMatches(DWORD handle, HWND filter) {
    if (filter == nullptr) return true;
    if (filter == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1))) return handle == 0;
    Window* w = FindWindowLocked(UlongToHwnd(handle));
    for (; w != nullptr; w = w->parent) {
        if (w->Hwnd() == filter) return true;
    }
    return false;
}

Clock::duration ScaledInterval(UINT milliseconds) {
    double scale = platform::TimeScale();
    // Written as a negation so that NaN is caught along with negative values. A scale of 0 is
    // allowed and makes timers due at once; 500 ms at scale 0.1 becomes 50000 microseconds.
    if (!(scale >= 0.0)) scale = 1.0;
    double scaled = static_cast<double>(milliseconds) * scale;
    return std::chrono::microseconds(static_cast<long long>(std::llround(scaled * 1000.0)));
}

// The first window of the thread (parents before children, top of the z-order first)
// whose update region shows on the display.
Window* FindPaintWindowLocked(ThreadQueue* q, HWND filter) {
    // Filled in reverse, so that the topmost window is the first to be popped; the children are
    // pushed in reverse below for the same reason.
    std::vector<Window*> stack(Gui().topLevels.rbegin(), Gui().topLevels.rend());
    while (!stack.empty()) {
        Window* w = stack.back();
        stack.pop_back();
        // Skipping a hidden window skips its children too, as they are never pushed.
        if (!IsVisibleChain(w)) continue;
        if (w->queue.get() == q && !w->update.Empty() && WindowMatches(w->handle, filter)) {
            // The visible region is in screen coordinates and the update region in the window's
            // own, hence the shift by the origin. The intersection is stored, so covered parts
            // leave the update region here and do not come back by themselves when uncovered.
            Region visible = VisibleRegionLocked(w);
            POINT o = ScreenOrigin(w);
            visible.Translate(-o.x, -o.y);
            w->update.Intersect(visible);
            if (!w->update.Empty()) return w;
            // Nothing is left to paint, so the pending background erase goes as well.
            w->erase = false;
        }
        for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(*it);
    }
    return nullptr;
}

// Enters and returns with the lock held but releases it around each piece of work, because that
// runs window procedures which take the lock themselves. Windows, queues and iterators looked up
// before this call may therefore be out of date after it. The item leaves the queue before it
// runs, so a nested fetch cannot run it again.
void RunSentLocked(std::unique_lock<std::mutex>& lk, ThreadQueue* q) {
    while (!q->sent.empty()) {
        std::shared_ptr<SentItem> item = q->sent.front();
        q->sent.pop_front();
        lk.unlock();
        LRESULT result = item->work();
        lk.lock();
        item->result = result;
        item->done = true;
        Gui().sentDone.notify_all();
    }
}

// The heart of GetMessageW / PeekMessageW. Returns false only when nothing is there and
// `wait` is false.
bool FetchMessage(MSG* out, HWND filter, UINT low, UINT high, bool remove, bool wait) {
    GuiState& g = Gui();
    std::unique_lock<std::mutex> lk(g.lock);
    std::shared_ptr<ThreadQueue> q = CurrentQueueLocked();
    bool flushed = false;
    for (;;) {
        // Each pass has a fixed order: sent work, posted messages, quit, painting, timers. Sent
        // work runs even if the filter matches nothing, or another thread would stay blocked in
        // its send.
        RunSentLocked(lk, q.get());

        for (auto it = q->posted.begin(); it != q->posted.end();) {
            DWORD handle = HandleToUlong(it->hwnd);
            if (handle != 0 && FindWindowLocked(it->hwnd) == nullptr) {
                it = q->posted.erase(it);  // its window is gone
                continue;
            }
            // Messages that do not match stay where they are, so a filtered fetch leaves the order
            // of the rest intact.
            if (InFilter(it->message, low, high) && WindowMatches(handle, filter)) {
                *out = *it;
                if (remove) q->posted.erase(it);
                return true;
            }
            ++it;
        }

        // Quit is a flag and not a queue entry, so matching messages that were posted earlier or
        // later are still handed out before it.
        if (q->quit && InFilter(WM_QUIT, low, high)) {
            *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, NowMillis(), POINT{0, 0}};
            if (remove) q->quit = false;
            return true;
        }

        // WM_PAINT is made up from the update region and never queued. Fetching it does not clear
        // that region even with `remove`, so the message returns until the window has been painted
        // or validated.
        if (InFilter(WM_PAINT, low, high)) {
            if (Window* w = FindPaintWindowLocked(q.get(), filter)) {
                *out = MSG{w->Hwnd(), WM_PAINT, 0, 0, NowMillis(), POINT{0, 0}};
                return true;
            }
        }

        Clock::time_point now = Clock::now();
        Clock::time_point nextDue = Clock::time_point::max();
        if (InFilter(WM_TIMER, low, high)) {
            for (Timer& t : q->timers) {
                if (!WindowMatches(t.window, filter)) continue;
                if (t.due <= now) {
                    *out = MSG{UlongToHwnd(t.window), WM_TIMER,   t.id, reinterpret_cast<LPARAM>(t.proc),
                               NowMillis(),           POINT{0, 0}};
                    // The next due time counts from now and not from the missed one, so a thread
                    // that was busy for several intervals gets one message instead of a burst.
                    // Without `remove` the timer stays due.
                    if (remove) t.due = now + ScaledInterval(t.interval);
                    return true;
                }
                // The earliest timer that passes the filter limits the wait below.
                nextDue = std::min(nextDue, t.due);
            }
        }

        if (!wait) return false;
        if (!flushed) {
            // The thread has nothing more to do for now: what it drew goes to the display.
            lk.unlock();
            FlushDisplay();
            lk.lock();
            flushed = true;
            // Messages may have arrived while the lock was released, so everything is scanned
            // again before sleeping. From that second scan to the wait the lock is not given up
            // unless sent work runs, which would otherwise risk a missed wake-up.
            continue;
        }
        if (nextDue == Clock::time_point::max()) {
            q->wake.wait(lk);
        } else {
            q->wake.wait_until(lk, nextDue);
        }
        // After a wake-up new drawing may follow, so the display is flushed again before the next
        // sleep. A wake-up without cause only costs another pass.
        flushed = false;
    }
}

}  // namespace

// Null for a thread that has not used messages yet; unlike CurrentQueueLocked, this creates
// nothing.
std::shared_ptr<ThreadQueue> QueueForThreadLocked(DWORD threadId) {
    auto it = Gui().queues.find(threadId);
    return it == Gui().queues.end() ? nullptr : it->second;
}

// Creates the calling thread's queue on first use. The global map lets other threads find it,
// while the thread_local owner keeps it and removes it from the map at thread exit.
std::shared_ptr<ThreadQueue> CurrentQueueLocked() {
    if (!t_queueOwner.queue) {
        auto q = std::make_shared<ThreadQueue>();
        q->threadId = CurrentThreadId();
        Gui().queues[q->threadId] = q;
        t_queueOwner.queue = q;
    }
    return t_queueOwner.queue;
}

void WakeQueueLocked(ThreadQueue* q) { q->wake.notify_all(); }

// Counts from the first call, not from system start, and wraps to 0 after about 49.7 days, so
// compare times by unsigned subtraction.
DWORD NowMillis() {
    static const Clock::time_point start = Clock::now();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The one place where a message enters a window's queue. It refuses windows being destroyed and
// threads that have ended, and sets the last error for both.
bool PostLocalLocked(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (w == nullptr || w->destroying || !w->queue || !w->queue->alive) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    w->queue->posted.push_back(MSG{w->Hwnd(), message, wParam, lParam, NowMillis(), POINT{0, 0}});
    WakeQueueLocked(w->queue.get());
    return true;
}

LRESULT SendToThreadLocked(std::unique_lock<std::mutex>& lk, const std::shared_ptr<ThreadQueue>& target,
                           std::function<LRESULT()> work) {
    if (!target || !target->alive) return 0;
    // Sender and receiver share the item, so it stays valid for whichever side finishes last.
    auto item = std::make_shared<SentItem>();
    item->work = std::move(work);
    target->sent.push_back(item);
    WakeQueueLocked(target.get());
    std::shared_ptr<ThreadQueue> own = CurrentQueueLocked();
    while (!item->done && !item->abandoned && target->alive) {
        // Messages sent to this thread meanwhile are handled, so two threads sending to
        // each other do not wait for ever.
        RunSentLocked(lk, own.get());
        // Work sent to this thread signals its queue's `wake`, not `sentDone`, so the 10 ms limit
        // is what lets the loop notice such work and run it.
        Gui().sentDone.wait_for(lk, std::chrono::milliseconds(10));
    }
    // 0 also stands for a receiver that ended before answering, so callers cannot tell that from a
    // real result of 0.
    return item->done ? item->result : 0;
}

}  // namespace platform::gui

using namespace platform::gui;

BOOL GetMessageW(MSG* msg, HWND filter, UINT filterMin, UINT filterMax) {
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // A bad filter window is reported at once, as no message could match it and the wait might not
    // end. The lock is released before FetchMessage takes it again.
    if (filter != nullptr && filter != reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1))) {
        std::lock_guard<std::mutex> guard(Gui().lock);
        if (FindWindowLocked(filter) == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
    }
    FetchMessage(msg, filter, filterMin, filterMax, true, true);
    // On errors above the result is -1, which counts as true in a plain `while (GetMessageW(...))`
    // loop.
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(MSG* msg, HWND filter, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (FetchMessage(msg, filter, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, false)) return TRUE;
    // An idle peek loop must still show what it drew.
    FlushDisplay();
    return FALSE;
}

// Returns TRUE for every key-down message, even for keys that give no character.
BOOL TranslateMessage(const MSG* msg) {
    if (msg == nullptr || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    WPARAM vk = msg->wParam;
    wchar_t ch = 0;
    if ((vk >= '0' && vk <= '9')) {
        ch = static_cast<wchar_t>(vk);
    } else if (vk >= 'A' && vk <= 'Z') {
        // Key codes for letters are the capitals, and Shift is not consulted: key 'B' gives 'b'.
        ch = static_cast<wchar_t>(vk - 'A' + 'a');
    } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        ch = static_cast<wchar_t>('0' + (vk - VK_NUMPAD0));
    } else if (vk == VK_DECIMAL) {
        ch = L'.';
    } else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB || vk == VK_ESCAPE) {
        // The codes of these keys are equal to their control characters, so VK_RETURN (13) is
        // already a carriage return.
        ch = static_cast<wchar_t>(vk);
    }
    if (ch == 0) return TRUE;
    // Posted to the end of the queue, so the character arrives after messages that are already
    // waiting there.
    PostMessageW(msg->hwnd, WM_CHAR, static_cast<WPARAM>(ch), msg->lParam);
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (msg == nullptr) return 0;
    WNDPROC proc = nullptr;
    TIMERPROC timerProc = nullptr;
    {
        // The lock covers only the lookup. The procedures are called after this block, because
        // they call back into functions that take the same lock.
        std::lock_guard<std::mutex> guard(Gui().lock);
        if (msg->message == WM_TIMER && msg->lParam != 0) {
            // Only a procedure of a live timer of this thread is called: a posted WM_TIMER
            // cannot make the thread jump to an arbitrary address.
            std::shared_ptr<ThreadQueue> q = CurrentQueueLocked();
            for (const Timer& t : q->timers) {
                if (t.window == HandleToUlong(msg->hwnd) && t.id == msg->wParam &&
                    reinterpret_cast<LPARAM>(t.proc) == msg->lParam) {
                    timerProc = t.proc;
                }
            }
            if (timerProc == nullptr) return 0;
        } else {
            Window* w = FindWindowLocked(msg->hwnd);
            // A window gone since the message was fetched, or one owned by another thread, gets no
            // call.
            if (w == nullptr || w->threadId != CurrentThreadId()) return 0;
            proc = w->proc;
        }
    }
    if (timerProc != nullptr) {
        timerProc(msg->hwnd, WM_TIMER, msg->wParam, NowMillis());
        return 0;
    }
    return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd == nullptr) {
        // Without a window this becomes a message to the calling thread's own queue.
        return PostThreadMessageW(CurrentThreadId(), message, wParam, lParam);
    }
    DWORD handle = HandleToUlong(hwnd);
    {
        std::lock_guard<std::mutex> guard(Gui().lock);
        Window* w = FindWindowLocked(hwnd);
        if (w != nullptr) return PostLocalLocked(w, message, wParam, lParam) ? TRUE : FALSE;
        DWORD slot = SlotOfHandle(handle);
        // The handle itself names the slot of its process. If that is this process and the lookup
        // above failed, the window no longer exists or never did.
        if (slot == 0 || slot == ProcessSlotLocked()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
    }
    return PostToOtherProcess(handle, message, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    // The caller's own queue is created if needed, but another thread must already have one,
    // otherwise the post fails.
    std::shared_ptr<ThreadQueue> q =
        threadId == CurrentThreadId() ? CurrentQueueLocked() : QueueForThreadLocked(threadId);
    if (!q || !q->alive) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    q->posted.push_back(MSG{nullptr, message, wParam, lParam, NowMillis(), POINT{0, 0}});
    WakeQueueLocked(q.get());
    return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    GuiState& g = Gui();
    std::unique_lock<std::mutex> lk(g.lock);
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr) {
        DWORD handle = HandleToUlong(hwnd);
        DWORD slot = SlotOfHandle(handle);
        // A send to another process is only posted: the call returns 0 at once, without waiting,
        // and the receiver's result is lost.
        if (handle != 0 && slot != 0 && slot != ProcessSlotLocked()) {
            lk.unlock();
            PostToOtherProcess(handle, message, wParam, lParam);
            return 0;
        }
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // On the same thread the procedure is called directly, ahead of anything queued, and with the
    // lock released.
    if (w->threadId == CurrentThreadId()) {
        WNDPROC proc = w->proc;
        lk.unlock();
        return proc ? proc(hwnd, message, wParam, lParam) : 0;
    }
    std::shared_ptr<ThreadQueue> owner = w->queue;
    // Runs later on the owner's thread, so it captures the handle and looks the window up again; a
    // Window pointer could be stale by then. RunSentLocked has released the lock, so the work can
    // take it itself.
    return SendToThreadLocked(lk, owner, [hwnd, message, wParam, lParam]() -> LRESULT {
        WNDPROC proc = nullptr;
        {
            std::lock_guard<std::mutex> guard(Gui().lock);
            Window* target = FindWindowLocked(hwnd);
            if (target == nullptr) return 0;
            proc = target->proc;
        }
        return proc ? proc(hwnd, message, wParam, lParam) : 0;
    });
}

void PostQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    std::shared_ptr<ThreadQueue> q = CurrentQueueLocked();
    // Only sets the flag, so several calls before the fetch give one WM_QUIT with the last exit
    // code.
    q->quit = true;
    q->quitCode = exitCode;
    WakeQueueLocked(q.get());
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapse, TIMERPROC timerProc) {
    GuiState& g = Gui();
    std::lock_guard<std::mutex> guard(g.lock);
    std::shared_ptr<ThreadQueue> q;
    DWORD handle = 0;
    if (hwnd != nullptr) {
        Window* w = FindWindowLocked(hwnd);
        // Timers live in the queue of the window's thread, and only that thread may set them.
        if (w == nullptr || w->destroying || w->threadId != CurrentThreadId()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        q = w->queue;
        handle = w->handle;
    } else {
        q = CurrentQueueLocked();
        // The caller's id is ignored for a timer without a window; the returned number is the one
        // to pass to KillTimer.
        idEvent = g.nextThreadTimer++;
    }
    if (elapse == 0) elapse = 1;
    Clock::time_point due = Clock::now() + ScaledInterval(elapse);
    // Setting a timer with the same window and id again replaces it and restarts its interval, so
    // no duplicates build up.
    for (Timer& t : q->timers) {
        if (t.window == handle && t.id == idEvent) {
            t.interval = elapse;
            t.proc = timerProc;
            t.due = due;
            WakeQueueLocked(q.get());
            // An id of 0 is reported as 1, since 0 would read as failure.
            return idEvent == 0 ? 1 : idEvent;
        }
    }
    q->timers.push_back(Timer{handle, idEvent, elapse, timerProc, due});
    WakeQueueLocked(q.get());
    return idEvent == 0 ? 1 : idEvent;
}

BOOL KillTimer(HWND hwnd, UINT_PTR idEvent) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    std::shared_ptr<ThreadQueue> q;
    DWORD handle = HandleToUlong(hwnd);
    if (hwnd != nullptr) {
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        q = w->queue;
    } else {
        q = CurrentQueueLocked();
    }
    auto& timers = q->timers;
    // Window and id must both match, so equal ids on different windows are separate timers.
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const Timer& t) { return t.window == handle && t.id == idEvent; });
    if (it == timers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // If a WM_TIMER with a procedure was already fetched, DispatchMessageW no longer finds the
    // timer and does not call it.
    timers.erase(it);
    return TRUE;
}
