// Update regions and painting: invalidation, BeginPaint / EndPaint, window DCs.
#include "gdi_internal.h"
#include "window_internal.h"

namespace platform::gui {
namespace {

// Gives the visible part of the window in its own client coordinates. With the origin at (100,
// 50), a visible {100, 50, 300, 150} becomes {0, 0, 200, 100}. The caller holds the lock.
Region ClientVisibleLocked(const Window* w) {
    Region visible = VisibleRegionLocked(w);
    POINT o = ScreenOrigin(w);
    visible.Translate(-o.x, -o.y);
    return visible;
}

// A null rect stands for the whole client area. Clipping to the visible part keeps covered pixels
// out of the update region; ExposeTracker adds them once they are uncovered.
void InvalidateWindowLocked(Window* w, const RECT* rect, bool erase) {
    RECT client{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    Region region(rect ? Intersection(*rect, client) : client);
    region.Intersect(ClientVisibleLocked(w));
    InvalidateLocked(w, region, erase);
}

}  // namespace
}  // namespace platform::gui

using namespace platform::gui;

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    if (hwnd == nullptr) {
        // Marks the top-level windows alone; areas covered by their children are cut out, and the
        // children's own update regions stay as they are.
        for (Window* top : Gui().topLevels) InvalidateWindowLocked(top, nullptr, erase != FALSE);
        return TRUE;
    }
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    InvalidateWindowLocked(w, rect, erase != FALSE);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (rect == nullptr) {
        w->update.Clear();
    } else {
        w->update.Subtract(*rect);
    }
    // The erase request belongs to the pending region and must not outlive it.
    if (w->update.Empty()) w->erase = false;
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
    std::lock_guard<std::mutex> guard(Gui().lock);
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Works on a copy, so asking leaves the pending region unclipped.
    Region update = w->update;
    update.Intersect(ClientVisibleLocked(w));
    if (rect != nullptr) *rect = update.Bounds();
    return update.Empty() ? FALSE : TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
    {
        std::lock_guard<std::mutex> guard(Gui().lock);
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->update.Empty()) return TRUE;
        // Pixels that were covered after being invalidated are dropped here, so a fully hidden
        // window gets no WM_PAINT.
        w->update.Intersect(ClientVisibleLocked(w));
        if (w->update.Empty()) {
            w->erase = false;
            return TRUE;
        }
    }
    // Sent after the lock is released, because the handler will normally call BeginPaint, which
    // takes the same non-recursive mutex.
    SendMessageW(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    if (paint == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *paint = PAINTSTRUCT{};
    Region region;
    bool erase = false;
    POINT origin{};
    {
        std::lock_guard<std::mutex> guard(Gui().lock);
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        region = w->update;
        region.Intersect(ClientVisibleLocked(w));
        erase = w->erase;
        // The region is taken over and emptied before any message goes out, so whatever is
        // invalidated during painting stays pending for the next WM_PAINT.
        w->update.Clear();
        w->erase = false;
        origin = ScreenOrigin(w);
    }
    paint->rcPaint = region.Bounds();
    // rcPaint is in client coordinates, but the DC takes its clip region in screen coordinates, as
    // in GetDC.
    region.Translate(origin.x, origin.y);
    HDC dc = CreateDisplayDc(hwnd, origin, region);
    paint->hdc = dc;
    paint->fErase = FALSE;
    if (erase && !region.Empty()) {
        // A zero answer means the handler did not erase the background, so fErase tells the
        // painter to do it.
        paint->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0 ? TRUE : FALSE;
    }
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
    if (paint == nullptr) return FALSE;
    DeleteDisplayDc(paint->hdc);
    // Pushes the finished drawing out once the DC is gone.
    FlushDisplay();
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    if (hwnd == nullptr) {
        return CreateDisplayDc(nullptr, POINT{0, 0}, Region(DisplayRect()));
    }
    Region region;
    POINT origin{};
    {
        std::lock_guard<std::mutex> guard(Gui().lock);
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // Clips to all that is visible rather than to the update region, and leaves pending paints
        // untouched.
        region = VisibleRegionLocked(w);
        origin = ScreenOrigin(w);
    }
    return CreateDisplayDc(hwnd, origin, region);
}

int ReleaseDC(HWND, HDC dc) {
    std::shared_ptr<DcObject> object = LookupDc(dc);
    // Memory DCs are refused here, as are handles that LookupDc does not know.
    if (!object || object->memory) return 0;
    DeleteDisplayDc(dc);
    FlushDisplay();
    return 1;
}
