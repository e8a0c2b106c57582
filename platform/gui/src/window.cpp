// Window classes, windows, their tree, geometry, visibility and z-order.
#include <algorithm>
#include <cwchar>
#include <unordered_set>

#include "device_display.h"
#include "platform/display.h"
#include "platform/text.h"
#include "platform/wingdi.h"
#include "thread_id.h"
#include "window_internal.h"

namespace platform::gui {

namespace {
// Keys injected with keybd_event reach windows in every program that has windows.
[[maybe_unused]] const bool g_keySinkInstalled = (InstallKeyEventSink(), true);
}  // namespace

// The first call creates the state, and C++ makes that initialisation thread-safe. Everything
// inside is then guarded by its lock, which the functions with Locked in their names expect to be
// held already.
GuiState& Gui() {
    // Never destroyed: windows may be touched by exiting threads and static destructors.
    static GuiState* state = new GuiState;
    return *state;
}

namespace {

// Builds the key of the class table, so that names differing in case alone find the same class.
// The name must not be null.
std::wstring FoldName(const wchar_t* name) {
    std::wstring folded;
    for (const wchar_t* p = name; *p != L'\0'; ++p) {
        folded.push_back(PLAT_FoldCase(*p));
    }
    return folded;
}

// Climbs the parent links from w, so a window counts as its own ancestor; a null w gives false.
bool IsAncestorOrSelf(const Window* ancestor, const Window* w) {
    for (; w != nullptr; w = w->parent) {
        if (w == ancestor) return true;
    }
    return false;
}

// Lists a window before its children, and siblings from top to bottom. DestroyWindow relies on
// this order to notify parents first.
void CollectPreorder(Window* w, std::vector<Window*>* out) {
    out->push_back(w);
    for (Window* c : w->children) {
        CollectPreorder(c, out);
    }
}

// The list is the z-order itself: the front is the topmost window. It is returned by reference so
// that callers can edit it in place.
std::vector<Window*>& SiblingList(Window* w) { return w->parent ? w->parent->children : Gui().topLevels; }

void Unlink(Window* w) {
    std::vector<Window*>& list = SiblingList(w);
    list.erase(std::remove(list.begin(), list.end(), w), list.end());
}

// Places `w` in its sibling list: at the top, at the bottom, or right below `after`.
void Relink(Window* w, HWND after) {
    // Taken out first, so the window cannot appear twice and cannot be found as its own neighbour.
    // Moving C below A in [A, B, C] goes through [A, B] to [A, C, B].
    Unlink(w);
    std::vector<Window*>& list = SiblingList(w);
    if (after == HWND_BOTTOM) {
        list.push_back(w);
        return;
    }
    // The topmost and not-topmost values are handled like HWND_TOP; there is no separate topmost
    // layer in the list.
    if (after != HWND_TOP && after != HWND_TOPMOST && after != HWND_NOTOPMOST) {
        Window* a = FindWindowLocked(after);
        auto it = std::find(list.begin(), list.end(), a);
        if (it != list.end()) {
            list.insert(it + 1, w);
            return;
        }
    }
    // Also reached when the given neighbour is unknown or has another parent: the window then goes
    // to the top.
    list.insert(list.begin(), w);
}

// Removes a window and its subtree from every table (lock held, no messages).
void RemoveSubtreeLocked(Window* root) {
    std::vector<Window*> all;
    CollectPreorder(root, &all);
    GuiState& g = Gui();
    Unlink(root);
    // Runs backwards through the preorder, so children are freed before the parent they point to.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        Window* w = *it;
        if (w->queue) {
            auto& timers = w->queue->timers;
            // Timers live in the thread's queue and would outlast the window, so those with its
            // handle are removed here.
            timers.erase(
                std::remove_if(timers.begin(), timers.end(), [w](const Timer& t) { return t.window == w->handle; }),
                timers.end());
        }
        // Balances the increment in CreateWindowExW; UnregisterClassW refuses a class while the
        // count is above zero.
        if (w->windowClass) --w->windowClass->windowCount;
        if (g.focus == w->handle) g.focus = 0;
        if (g.active == w->handle) g.active = 0;
        // Erasing the entry frees the Window, so this must be the last use of w.
        g.windows.erase(w->handle);
    }
}

void ActivateLocked(Window* w) {
    GuiState& g = Gui();
    // Child windows and windows that decline activation leave both the active window and the focus
    // as they are.
    if (w->parent != nullptr || (w->exStyle & WS_EX_NOACTIVATE) != 0) return;
    g.active = w->handle;
    Window* focus = g.focus ? FindWindowLocked(UlongToHwnd(g.focus)) : nullptr;
    // Focus already inside the activated window is kept, so raising a dialog does not take it away
    // from one of its children.
    if (focus == nullptr || !IsAncestorOrSelf(w, focus)) {
        g.focus = w->handle;
    }
}

// Calls the window procedure directly on the current thread, without going through the queue. The
// procedure is read under the lock but run without it, because handlers call back into functions
// that take the lock. A window that no longer exists answers 0.
LRESULT CallProcNow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(Gui().lock);
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr) return 0;
        proc = w->proc;
    }
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

}  // namespace

// Null and unknown handles both give nullptr. The pointer is good only while the lock is held;
// after releasing it, callers must look the handle up again.
Window* FindWindowLocked(HWND hwnd) {
    DWORD value = HandleToUlong(hwnd);
    if (value == 0) return nullptr;
    auto it = Gui().windows.find(value);
    return it == Gui().windows.end() ? nullptr : it->second.get();
}

// Each rect is relative to the parent, so the offsets add up along the chain: a child at (10, 20)
// in a top-level window at (100, 50) starts at (110, 70). Windows have no frame, so this is the
// client origin too.
POINT ScreenOrigin(const Window* w) {
    POINT p{0, 0};
    for (; w != nullptr; w = w->parent) {
        p.x += w->rect.left;
        p.y += w->rect.top;
    }
    return p;
}

RECT ScreenRect(const Window* w) {
    POINT o = ScreenOrigin(w);
    return RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
}

// One hidden or dying ancestor hides the whole branch, whatever the window's own style says.
bool IsVisibleChain(const Window* w) {
    for (; w != nullptr; w = w->parent) {
        if ((w->style & WS_VISIBLE) == 0 || w->destroying) return false;
    }
    return true;
}

// Computes, in screen coordinates, the pixels that belong to this window itself. It starts with
// the rectangle clipped to the display and to every ancestor, then cuts away what lies above it:
// covering siblings at each level, and finally its children.
Region VisibleRegionLocked(const Window* w) {
    if (!IsVisibleChain(w)) return Region();
    RECT r = Intersection(ScreenRect(w), DisplayRect());
    for (const Window* p = w->parent; p != nullptr && !RectEmpty(r); p = p->parent) {
        r = Intersection(r, ScreenRect(p));
    }
    Region region(r);
    if (region.Empty()) return region;
    // Siblings above the window, and above each ancestor, cover it where the window (or
    // that ancestor) clips its siblings; top-level windows always do.
    for (const Window* a = w; a != nullptr && !region.Empty(); a = a->parent) {
        if (a->parent != nullptr && (a->style & WS_CLIPSIBLINGS) == 0) continue;
        const std::vector<Window*>& siblings = a->parent ? a->parent->children : Gui().topLevels;
        for (const Window* s : siblings) {
            // Siblings are listed from the top, so those after this point lie below and cover
            // nothing.
            if (s == a) break;
            if ((s->style & WS_VISIBLE) != 0 && !s->destroying) region.Subtract(ScreenRect(s));
        }
    }
    // Visible children are cut out whatever the parent's style, so a parent's painting does not
    // run over them.
    for (const Window* c : w->children) {
        if ((c->style & WS_VISIBLE) != 0 && !c->destroying) region.Subtract(ScreenRect(c));
    }
    return region;
}

// Takes the region in client coordinates. The erase flag is only ever raised here, so a later call
// without erase does not cancel an earlier request.
void InvalidateLocked(Window* w, const Region& clientRegion, bool erase) {
    if (clientRegion.Empty()) return;
    w->update.Unite(clientRegion);
    if (erase) w->erase = true;
    // Wakes the window's queue, so that its thread can notice the pending paint.
    if (w->queue) WakeQueueLocked(w->queue.get());
}

// Records what every window shows before a change. Build it before touching geometry, order or
// visibility, and call Apply afterwards under the same lock; the snapshot is keyed by raw
// pointers, so no window may be removed in between.
ExposeTracker::ExposeTracker() {
    for (auto& entry : Gui().windows) {
        m_before.emplace(entry.second.get(), VisibleRegionLocked(entry.second.get()));
    }
}

// Invalidates what each window shows now but did not show before. If a window showed {0, 0, 50,
// 100} and now shows {0, 0, 100, 100}, just {50, 0, 100, 100} is repainted. Windows listed in
// whole are repainted in full, because their old pixels are at the wrong place or size.
void ExposeTracker::Apply(const std::vector<Window*>& whole) {
    std::unordered_set<const Window*> wholeSet(whole.begin(), whole.end());
    for (auto& entry : Gui().windows) {
        Window* w = entry.second.get();
        Region gained = VisibleRegionLocked(w);
        if (gained.Empty()) continue;
        if (wholeSet.count(w) == 0) {
            auto it = m_before.find(w);
            // A window missing from the snapshot keeps its full region and is repainted entirely.
            if (it != m_before.end()) gained.Subtract(it->second);
        }
        if (gained.Empty()) continue;
        POINT o = ScreenOrigin(w);
        // Visible regions are in screen coordinates, update regions in client coordinates.
        gained.Translate(-o.x, -o.y);
        InvalidateLocked(w, gained, true);
    }
}

}  // namespace platform::gui

using namespace platform::gui;

// ---- Classes --------------------------------------------------------------------------------

ATOM RegisterClassW(const WNDCLASSW* wc) {
    // Extra class and window bytes are not supported, so a class that asks for them is refused
    // instead of being registered without them.
    if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpszClassName[0] == L'\0' || wc->lpfnWndProc == nullptr ||
        wc->cbClsExtra != 0 || wc->cbWndExtra != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    GuiState& g = Gui();
    std::lock_guard<std::mutex> guard(g.lock);
    std::wstring key = FoldName(wc->lpszClassName);
    if (g.classes.count(key) != 0) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // Shared ownership: each window of the class holds a reference as well as the table.
    auto cls = std::make_shared<WindowClass>();
    cls->name = wc->lpszClassName;
    cls->style = wc->style;
    cls->proc = wc->lpfnWndProc;
    cls->instance = wc->hInstance;
    cls->cursor = wc->hCursor;
    cls->background = wc->hbrBackground;
    cls->atom = g.nextAtom++;
    g.classes.emplace(key, cls);
    return cls->atom;
}

// Classes are found by name alone; the instance plays no part.
BOOL UnregisterClassW(const wchar_t* className, HINSTANCE) {
    if (className == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    GuiState& g = Gui();
    std::lock_guard<std::mutex> guard(g.lock);
    auto it = g.classes.find(FoldName(className));
    if (it == g.classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // Live windows still take their background brush from the class, so it must stay registered
    // until the last one is gone.
    if (it->second->windowCount > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    g.classes.erase(it);
    return TRUE;
}

BOOL GetClassInfoW(HINSTANCE, const wchar_t* className, WNDCLASSW* wc) {
    if (className == nullptr || wc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    GuiState& g = Gui();
    std::lock_guard<std::mutex> guard(g.lock);
    auto it = g.classes.find(FoldName(className));
    if (it == g.classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // Extra bytes are reported as 0, matching what RegisterClassW accepts, and the name returned
    // is the caller's own pointer, not a copy.
    const WindowClass& c = *it->second;
    *wc = WNDCLASSW{c.style, c.proc, 0, 0, c.instance, nullptr, c.cursor, c.background, nullptr, className};
    return TRUE;
}

HCURSOR LoadCursorW(HINSTANCE, const wchar_t* cursorName) {
    // The name is compared as a pointer, without reading any text, so the predefined arrow is the
    // one cursor accepted.
    if (cursorName != IDC_ARROW) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(0x7F00));
}

// ---- Creation and destruction ---------------------------------------------------------------

HWND CreateWindowExW(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    if (className == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The display comes up before the first window, outside the window lock: a back-end
    // may take a while to open.
    (void)Framebuffer();
    GuiState& g = Gui();
    HWND hwnd = nullptr;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        RefreshSlotForDeviceLocked();
        auto cls = g.classes.find(FoldName(className));
        if (cls == g.classes.end()) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        Window* parentWindow = nullptr;
        // A parent that is already being destroyed is refused, since its subtree has been
        // collected and a new child would miss WM_DESTROY.
        if (parent != nullptr) {
            parentWindow = FindWindowLocked(parent);
            if (parentWindow == nullptr || parentWindow->destroying) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
        } else if ((style & WS_CHILD) != 0) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        DWORD slot = ProcessSlotLocked();
        DWORD handle = 0;
        // A handle joins the process slot in the high bits with a serial in the low bits. Serials
        // wrap from kSerialMask to 1, skipping 0, and those still in use are passed over; the loop
        // has enough tries to visit each serial once before giving up.
        for (DWORD tries = 0; tries <= kSerialMask; ++tries) {
            DWORD serial = g.nextSerial;
            g.nextSerial = (serial >= kSerialMask) ? 1 : serial + 1;
            DWORD candidate = (slot << kSlotShift) | serial;
            if (g.windows.count(candidate) == 0) {
                handle = candidate;
                break;
            }
        }
        if (handle == 0) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        auto w = std::make_unique<Window>();
        w->handle = handle;
        w->windowClass = cls->second;
        // Copied from the class, so replacing the procedure later through SetWindowLongPtrW
        // affects this window alone.
        w->proc = cls->second->proc;
        // WS_VISIBLE takes effect after WM_CREATE, as on the device.
        w->style = style & ~WS_VISIBLE;
        w->exStyle = exStyle;
        w->text = windowName ? windowName : L"";
        // The default markers must be replaced before the rectangle is computed. A default size is
        // the full display, a default position its corner.
        if (x == CW_USEDEFAULT) x = 0;
        if (y == CW_USEDEFAULT) y = 0;
        if (width == CW_USEDEFAULT) width = platform::DisplayWidth();
        if (height == CW_USEDEFAULT) height = platform::DisplayHeight();
        // Negative sizes become zero, so the stored rectangle never has inverted edges.
        if (width < 0) width = 0;
        if (height < 0) height = 0;
        w->rect = RECT{x, y, x + width, y + height};
        w->parent = parentWindow;
        // The menu argument carries the identifier that GWL_ID later reads and writes.
        w->id = reinterpret_cast<UINT_PTR>(menu);
        w->instance = instance;
        // The creating thread owns the window: DestroyWindow sends the work back to it when called
        // from elsewhere.
        w->threadId = CurrentThreadId();
        w->queue = CurrentQueueLocked();
        ++cls->second->windowCount;
        // The table owns the window; the tree and the sibling lists keep plain pointers, so this
        // one is taken before ownership moves.
        Window* raw = w.get();
        g.windows.emplace(handle, std::move(w));
        // New windows start at the top of their siblings. Nothing needs repainting yet, since the
        // window is still hidden.
        SiblingList(raw).insert(SiblingList(raw).begin(), raw);
        hwnd = raw->Hwnd();
    }

    // Carries the style as requested, including WS_VISIBLE, but the position and size after
    // defaults and clamping.
    CREATESTRUCTW cs{param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
                     windowName, className, exStyle};
    if (CallProcNow(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        // Set after DestroyWindow, so that nothing in the destruction handlers can replace this
        // error.
        SetLastError(ERROR_GEN_FAILURE);
        return nullptr;
    }
    // The WM_CREATE handler may have destroyed its own window, so the handle is checked again
    // before further messages.
    if (!IsWindow(hwnd)) {
        return nullptr;
    }
    // Size and position are announced while the window is still hidden, so a handler can lay out
    // its children before the first paint.
    CallProcNow(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    CallProcNow(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
    if ((style & WS_VISIBLE) != 0) {
        // Goes through ShowWindow to get WM_SHOWWINDOW, the exposure and the activation, rather
        // than just setting the style bit.
        ShowWindow(hwnd, SW_SHOW);
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
}

// Destroys in three steps: mark the subtree as dying and hide it under the lock, send WM_DESTROY
// to each window without the lock, then take the lock again and remove the subtree. The windows
// can still be looked up during the middle step.
BOOL DestroyWindow(HWND hwnd) {
    GuiState& g = Gui();
    std::vector<DWORD> order;
    {
        std::unique_lock<std::mutex> lk(g.lock);
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->threadId != CurrentThreadId()) {
            // Code of the device destroys its main window from a worker thread; the window
            // is destroyed on its own thread, which the caller waits for.
            std::shared_ptr<ThreadQueue> owner = w->queue;
            // The lambda runs DestroyWindow again on the owning thread, where the thread check
            // passes. The movable lock is handed over because this thread has to wait.
            return static_cast<BOOL>(SendToThreadLocked(lk, owner, [hwnd] { return LRESULT(DestroyWindow(hwnd)); }));
        }
        // Reached when a WM_DESTROY handler destroys its window or a child again; the outer call
        // finishes the work.
        if (w->destroying) return TRUE;
        std::vector<Window*> subtree;
        CollectPreorder(w, &subtree);
        if (IsVisibleChain(w)) {
            // The snapshot has to see the window still visible; once the flags change, the windows
            // below gain its area and are repainted.
            ExposeTracker expose;
            w->style &= ~WS_VISIBLE;
            for (Window* d : subtree) d->destroying = true;
            expose.Apply();
        } else {
            w->style &= ~WS_VISIBLE;
            for (Window* d : subtree) d->destroying = true;
        }
        // Handles are kept instead of pointers, because the lock is released while the handlers
        // run.
        for (Window* d : subtree) order.push_back(d->handle);
    }
    for (DWORD handle : order) {
        CallProcNow(UlongToHwnd(handle), WM_DESTROY, 0, 0);
    }
    {
        std::lock_guard<std::mutex> guard(g.lock);
        // Looked up again, as the earlier pointer may be stale after the handlers have run.
        Window* w = FindWindowLocked(hwnd);
        if (w != nullptr) {
            // Read before the removal, which frees the window.
            bool topLevel = w->parent == nullptr;
            RemoveSubtreeLocked(w);
            if (topLevel) UpdateFrontOrderLocked(false);
        }
    }
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    // A window being destroyed still exists until its WM_DESTROY has been handled, so that
    // the handlers can still let go of it.
    std::lock_guard<std::mutex> guard(Gui().lock);
    return FindWindowLocked(hwnd) != nullptr ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    Window* w = FindWindowLocked(hwnd);
    return w != nullptr && IsVisibleChain(w);
}

HWND GetParent(HWND hwnd) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return w->parent ? w->parent->Hwnd() : nullptr;
}

HWND GetWindow(HWND hwnd, UINT command) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The first child is the topmost one.
    if (command == GW_CHILD) {
        return w->children.empty() ? nullptr : w->children.front()->Hwnd();
    }
    // Owners are not recorded, so there is none to report.
    if (command == GW_OWNER) return nullptr;
    const std::vector<Window*>& list = SiblingList(w);
    // Always found, since each window sits in its sibling list from creation to removal.
    auto it = std::find(list.begin(), list.end(), w);
    switch (command) {
        case GW_HWNDFIRST:
            return list.front()->Hwnd();
        case GW_HWNDLAST:
            return list.back()->Hwnd();
        // Next means one step further down in the z-order, previous one step up; at either end the
        // answer is nullptr.
        case GW_HWNDNEXT:
            return (it + 1 != list.end()) ? (*(it + 1))->Hwnd() : nullptr;
        case GW_HWNDPREV:
            return (it != list.begin()) ? (*(it - 1))->Hwnd() : nullptr;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

// ---- Visibility and geometry ----------------------------------------------------------------

BOOL ShowWindow(HWND hwnd, int command) {
    GuiState& g = Gui();
    // Every command other than SW_HIDE shows the window; SW_SHOWNA differs by not activating it.
    bool show = command != SW_HIDE;
    bool wasVisible = false;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr || w->destroying) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Looks at the window's own bit, not at its ancestors: a child of a hidden parent may
        // already count as shown.
        wasVisible = (w->style & WS_VISIBLE) != 0;
        // Without a change there is no WM_SHOWWINDOW and no repaint, though showing again can
        // still activate.
        if (wasVisible == show) {
            if (show && command != SW_SHOWNA) {
                ActivateLocked(w);
                // Activating a shown top-level window brings its program to the front.
                if (w->parent == nullptr && IsVisibleChain(w)) UpdateFrontOrderLocked(true);
            }
            return wasVisible ? TRUE : FALSE;
        }
    }
    // Sent before the style changes, and without the lock. The handler may destroy the window,
    // hence the second lookup.
    CallProcNow(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    {
        std::lock_guard<std::mutex> guard(g.lock);
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr || w->destroying) return wasVisible ? TRUE : FALSE;
        ExposeTracker expose;
        if (show) {
            w->style |= WS_VISIBLE;
        } else {
            w->style &= ~WS_VISIBLE;
            std::vector<Window*> subtree;
            CollectPreorder(w, &subtree);
            Window* focus = g.focus ? FindWindowLocked(UlongToHwnd(g.focus)) : nullptr;
            for (Window* d : subtree) {
                // A hidden window has nothing left to paint. Showing it again makes its visible
                // area count as gained, so it is repainted from scratch.
                d->update.Clear();
                d->erase = false;
                // Focus must not stay on a window that can no longer be seen, so it is dropped for
                // the whole subtree.
                if (d == focus) g.focus = 0;
            }
        }
        expose.Apply();
        if (show && command != SW_SHOWNA) ActivateLocked(w);
        if (w->parent == nullptr) UpdateFrontOrderLocked(show);
    }
    return wasVisible ? TRUE : FALSE;
}

// Changes position, size, z-order and visibility in one step under the lock, then reports size and
// move to the window. With {10, 10, 110, 60} and a request for (20, 10), 100 by 80, the move gives
// {20, 10, 120, 60} and the new height {20, 10, 120, 90}, so both messages are sent.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    GuiState& g = Gui();
    bool moved = false;
    bool sized = false;
    RECT now{};
    {
        std::lock_guard<std::mutex> guard(g.lock);
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr || w->destroying) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        RECT r = w->rect;
        if ((flags & SWP_NOMOVE) == 0) {
            moved = x != r.left || y != r.top;
            // Shifts all four edges, so a move without a resize keeps the size.
            r = Offset(r, x - r.left, y - r.top);
        }
        if ((flags & SWP_NOSIZE) == 0) {
            if (width < 0) width = 0;
            if (height < 0) height = 0;
            sized = width != r.right - r.left || height != r.bottom - r.top;
            r.right = r.left + width;
            r.bottom = r.top + height;
        }
        bool redraw = (flags & SWP_NOREDRAW) == 0;
        std::unique_ptr<ExposeTracker> expose;
        // Must be built before the rectangle, order or style changes. With SWP_NOREDRAW there is
        // no tracker, and so no invalidation.
        if (redraw) expose = std::make_unique<ExposeTracker>();
        w->rect = r;
        bool wasVisible = (w->style & WS_VISIBLE) != 0;
        if ((flags & SWP_NOZORDER) == 0) Relink(w, insertAfter);
        if ((flags & SWP_SHOWWINDOW) != 0) w->style |= WS_VISIBLE;
        if ((flags & SWP_HIDEWINDOW) != 0) w->style &= ~WS_VISIBLE;
        if (w->parent == nullptr) {
            bool shown = !wasVisible && (w->style & WS_VISIBLE) != 0;
            // Counts as raised only when the caller asks for the top and allows both reordering
            // and activation.
            bool raised = (flags & (SWP_NOZORDER | SWP_NOACTIVATE)) == 0 && insertAfter == HWND_TOP;
            // The front order is updated when visibility changed either way, or when a visible
            // window was raised; a plain move leaves it alone.
            if (shown || wasVisible != ((w->style & WS_VISIBLE) != 0) || (raised && IsVisibleChain(w))) {
                UpdateFrontOrderLocked(shown || raised);
            }
        }
        if (expose) {
            std::vector<Window*> whole;
            // The contents move along with the window, so it and its descendants are repainted in
            // full. A pure change of order repaints just the newly uncovered parts.
            if (moved || sized) CollectPreorder(w, &whole);
            expose->Apply(whole);
        }
        // Copied out because w must not be used once the lock is released.
        now = r;
    }
    // Sent without the lock, size before move as at creation, and only for what really changed.
    if (sized) CallProcNow(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(now.right - now.left, now.bottom - now.top));
    if (moved) CallProcNow(hwnd, WM_MOVE, 0, MAKELPARAM(now.left, now.top));
    return TRUE;
}

// Order and activation stay untouched; without repaint, the caller is responsible for invalidating
// what changed.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// The zero position and size are ignored because of the flags.
BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// The client area is the whole window moved to the origin, as there is no frame.
BOOL GetClientRect(HWND hwnd, RECT* rect) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr || rect == nullptr) {
        SetLastError(w == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr || rect == nullptr) {
        SetLastError(w == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *rect = ScreenRect(w);
    return TRUE;
}

// Converts in place, and leaves the point unchanged on failure.
BOOL ClientToScreen(HWND hwnd, POINT* point) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr || point == nullptr) return FALSE;
    POINT o = ScreenOrigin(w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr || point == nullptr) return FALSE;
    POINT o = ScreenOrigin(w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

namespace platform::gui {

// Finds the deepest visible window under a screen point. Each round takes the topmost hit in one
// sibling list and goes on with its children; when no child is hit, the last hit is the answer. A
// point outside all windows gives nullptr.
Window* WindowFromPointLocked(POINT p) {
    Window* found = nullptr;
    const std::vector<Window*>* level = &Gui().topLevels;
    bool descended = true;
    while (descended) {
        descended = false;
        for (Window* w : *level) {
            if ((w->style & WS_VISIBLE) == 0 || w->destroying) continue;
            // Disabled children are passed over, so their parent or a sibling below is found
            // instead; a disabled top-level window can still be found.
            if (found != nullptr && (w->style & WS_DISABLED) != 0) continue;
            POINT pt{p.x, p.y};
            RECT r = ScreenRect(w);
            if (PtInRect(&r, pt)) {
                found = w;
                level = &w->children;
                descended = true;
                // Stops at the first hit because the list runs from the top down.
                break;
            }
        }
    }
    return found;
}

}  // namespace platform::gui

HWND WindowFromPoint(POINT point) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    Window* w = WindowFromPointLocked(point);
    return w ? w->Hwnd() : nullptr;
}

// ---- Text and window data -------------------------------------------------------------------

BOOL SetWindowTextW(HWND hwnd, const wchar_t* text) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The text is just stored: no message is sent and nothing is invalidated. Null clears it.
    w->text = text ? text : L"";
    return TRUE;
}

int GetWindowTextW(HWND hwnd, wchar_t* text, int maxCount) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr || text == nullptr || maxCount <= 0) {
        if (w == nullptr) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // One place is kept for the terminator: "Settings" with maxCount 5 gives "Sett" and returns 4.
    std::size_t n = std::min<std::size_t>(w->text.size(), static_cast<std::size_t>(maxCount - 1));
    std::wmemcpy(text, w->text.data(), n);
    text[n] = L'\0';
    return static_cast<int>(n);
}

int GetWindowTextLengthW(HWND hwnd) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    Window* w = FindWindowLocked(hwnd);
    return w ? static_cast<int>(w->text.size()) : 0;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR previous = 0;
    switch (index) {
        case GWL_WNDPROC:
            // A null procedure is refused and the present one stays in place.
            if (value == 0) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            previous = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWL_USERDATA:
            previous = w->userData;
            w->userData = value;
            break;
        // Replaces the whole style word without repainting or reordering; ShowWindow and
        // SetWindowPos are the ways to change visibility with those effects.
        case GWL_STYLE:
            previous = static_cast<LONG_PTR>(w->style);
            w->style = static_cast<DWORD>(value);
            break;
        case GWL_EXSTYLE:
            previous = static_cast<LONG_PTR>(w->exStyle);
            w->exStyle = static_cast<DWORD>(value);
            break;
        case GWL_ID:
            previous = static_cast<LONG_PTR>(w->id);
            w->id = static_cast<UINT_PTR>(value);
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
    }
    // A previous value of 0 is a valid answer; the last error tells it apart from failure.
    SetLastError(ERROR_SUCCESS);
    return previous;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
        case GWL_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->proc);
        case GWL_USERDATA:
            return w->userData;
        case GWL_STYLE:
            return static_cast<LONG_PTR>(w->style);
        case GWL_EXSTYLE:
            return static_cast<LONG_PTR>(w->exStyle);
        case GWL_ID:
            return static_cast<LONG_PTR>(w->id);
        // Can be read but not replaced: SetWindowLongPtrW has no case for it.
        case GWL_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(w->instance);
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
    }
}

// Lets a replacement procedure pass a message on to the one it replaced, on the same thread and
// without the lock.
LRESULT CallWindowProcW(WNDPROC previous, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return previous ? previous(hwnd, message, wParam, lParam) : 0;
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_ERASEBKGND: {
            HBRUSH brush = nullptr;
            {
                // The lock covers the brush lookup alone, since GetClientRect takes it again.
                std::lock_guard<std::mutex> guard(Gui().lock);
                Window* w = FindWindowLocked(hwnd);
                if (w != nullptr && w->windowClass) brush = w->windowClass->background;
            }
            // Answering 0 makes BeginPaint set fErase, which leaves the background to the painter.
            if (brush == nullptr) return 0;
            RECT client{};
            GetClientRect(hwnd, &client);
            return FillRect(reinterpret_cast<HDC>(wParam), &client, brush) ? 1 : 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            // Even with nothing to draw, this pair matters: BeginPaint empties the update region,
            // so the window stops asking to be painted, and it has the background erased.
            if (BeginPaint(hwnd, &ps) != nullptr) EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            // Stock objects belong to the system, so the receiver does not delete this brush.
            return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
        default:
            return 0;
    }
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The window table is local to the process, so a window found in it belongs to the current
    // one.
    if (processId != nullptr) *processId = CurrentProcessId();
    return w->threadId;
}

// Records the new focus and returns the old one, without sending messages. Null clears the focus;
// an unknown or dying window leaves it unchanged.
HWND SetFocus(HWND hwnd) {
    GuiState& g = Gui();
    std::lock_guard<std::mutex> guard(g.lock);
    HWND previous = UlongToHwnd(g.focus);
    if (hwnd == nullptr) {
        g.focus = 0;
        return previous;
    }
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr || w->destroying) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    g.focus = w->handle;
    return previous;
}

HWND GetFocus() {
    std::lock_guard<std::mutex> guard(Gui().lock);
    return UlongToHwnd(Gui().focus);
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
            return platform::DisplayWidth();
        case SM_CYSCREEN:
            return platform::DisplayHeight();
        // Unsupported metrics answer 0 and leave the last error alone.
        default:
            return 0;
    }
}
