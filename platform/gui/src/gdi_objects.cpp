// GDI objects: the handle table, stock objects, DCs, bitmaps, pens, brushes and fonts.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "gdi_internal.h"
#include "platform/display.h"
#include "window_internal.h"

namespace platform::gui {
namespace {

// Keeps GDI objects in one table keyed by handle value, and creates, selects, queries and deletes
// them through it. Table() builds the table with its stock objects on first use. Selecting an
// object stores both its handle and a shared pointer in the DC and raises its `selected` count,
// which makes DeleteObject refuse it until it is deselected or the DC is deleted. One mutex guards
// the map and those counts; it is not recursive and the lookup functions take it themselves, so
// look handles up before locking.
constexpr std::uintptr_t kFirstHandle = 0x10000;
constexpr std::uintptr_t kHandleStep = 4;
// Handle values stay below 2^31, so one survives being cut to 32 bits and sign-extended again.
constexpr std::uintptr_t kLastHandle = 0x7FFFFFF0;
// 67,108,864 pixels, or 256 MiB at 32 bits each. 8192 x 8192 is exactly the limit and still
// passes.
constexpr long long kMaxBitmapPixels = 64LL * 1024 * 1024;

// `lock` guards the map, `next`, `live` and the objects' `selected` counts. The stock handles are
// read without it, because they are written only while Table() builds the table, before any caller
// can see it.
struct GdiTable {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<GdiObject>> objects;
    std::uintptr_t next = kFirstHandle;
    std::size_t live = 0;  // objects that are not stock
    // Indexed by the stock object number; entries that Table() does not fill stay null, and
    // GetStockObject returns them as null.
    HGDIOBJ stock[DEFAULT_GUI_FONT + 1] = {};
    HGDIOBJ stockBitmap = nullptr;  // the 1 x 1 bitmap a new memory DC starts with
};

// The caller must hold `t.lock`, or be the only one to know the table, as Table() is. `next` keeps
// moving forward, so the value of a deleted handle is not given out again until the range wraps,
// and a stale handle usually finds nothing. Returns null, with nothing inserted, if no free value
// turns up.
HGDIOBJ InsertLocked(GdiTable& t, std::shared_ptr<GdiObject> object) {
    for (std::uintptr_t tries = 0; tries < (kLastHandle - kFirstHandle) / kHandleStep; ++tries) {
        std::uintptr_t value = t.next;
        // 0x7FFFFFF0 is the last value used; the next one wraps to 0x10000.
        t.next = (value + kHandleStep > kLastHandle) ? kFirstHandle : value + kHandleStep;
        if (t.objects.find(value) == t.objects.end()) {
            // Reads the flag before the pointer is moved away in the next statement.
            if (!object->stock) ++t.live;
            t.objects.emplace(value, std::move(object));
            return reinterpret_cast<HGDIOBJ>(value);
        }
    }
    return nullptr;
}

GdiTable& Table() {
    // Initialising a function-level static is thread-safe, so the first callers wait for one
    // finished table. The code inside must use InsertLocked: InsertGdiObject would call Table()
    // again while it is still being initialised.
    static GdiTable* table = [] {
        auto* t = new GdiTable;  // never destroyed: DCs may be released by exiting threads
        auto brush = [t](COLORREF c, bool hollow, int index) {
            auto b = std::make_shared<BrushObject>();
            b->colour = c;
            b->hollow = hollow;
            // Has to be set before the insertion, which counts every object without the flag as
            // live.
            b->stock = true;
            t->stock[index] = InsertLocked(*t, b);
        };
        brush(0x00FFFFFF, false, WHITE_BRUSH);
        brush(0x00C0C0C0, false, LTGRAY_BRUSH);
        brush(0x00808080, false, GRAY_BRUSH);
        brush(0x00404040, false, DKGRAY_BRUSH);
        brush(0x00000000, false, BLACK_BRUSH);
        brush(0x00000000, true, NULL_BRUSH);
        auto pen = [t](COLORREF c, int style, int index) {
            auto p = std::make_shared<PenObject>();
            p->colour = c;
            p->style = style;
            p->stock = true;
            t->stock[index] = InsertLocked(*t, p);
        };
        pen(0x00FFFFFF, PS_SOLID, WHITE_PEN);
        pen(0x00000000, PS_SOLID, BLACK_PEN);
        pen(0x00000000, PS_NULL, NULL_PEN);
        for (int index : {SYSTEM_FONT, DEFAULT_GUI_FONT}) {
            auto f = std::make_shared<FontObject>();
            // A negative lfHeight asks for the em size, here 13 pixels, rather than the cell
            // height.
            f->logfont.lfHeight = -13;
            f->logfont.lfWeight = FW_NORMAL;
            f->logfont.lfCharSet = DEFAULT_CHARSET;
            std::wcscpy(f->logfont.lfFaceName, L"Arial");
            f->stock = true;
            t->stock[index] = InsertLocked(*t, f);
        }
        auto bitmap = std::make_shared<BitmapObject>();
        bitmap->surface = std::make_shared<Surface>();
        bitmap->surface->Allocate(1, 1, 32, false);
        bitmap->stock = true;
        t->stockBitmap = InsertLocked(*t, bitmap);
        return t;
    }();
    return *table;
}

// Selects the default pen, brush and font without raising their counts. The lookups take the table
// lock, so it must not be held here. The caller still has to set the surface and clip before
// inserting the DC.
std::shared_ptr<DcObject> NewDc() {
    GdiTable& t = Table();
    auto dc = std::make_shared<DcObject>();
    dc->penHandle = t.stock[BLACK_PEN];
    dc->brushHandle = t.stock[WHITE_BRUSH];
    dc->fontHandle = t.stock[SYSTEM_FONT];
    dc->pen = LookupGdiAs<PenObject>(dc->penHandle, OBJ_PEN);
    dc->brush = LookupGdiAs<BrushObject>(dc->brushHandle, OBJ_BRUSH);
    dc->font = LookupGdiAs<FontObject>(dc->fontHandle, OBJ_FONT);
    return dc;
}

// Call with the table lock held. Only the counts drop; the DC keeps its shared pointers, so a
// thread still drawing with it is unaffected.
void ReleaseSelections(DcObject& dc) {
    for (GdiObject* o : {static_cast<GdiObject*>(dc.pen.get()), static_cast<GdiObject*>(dc.brush.get()),
                         static_cast<GdiObject*>(dc.font.get()), static_cast<GdiObject*>(dc.bitmap.get())}) {
        // NewDc does not count the stock objects it puts in, so the test keeps a count from going
        // below zero. Counts on stock objects decide nothing: DeleteObject and SelectObject exempt
        // them.
        if (o != nullptr && o->selected > 0) --o->selected;
    }
}

// The result has no handle until the caller inserts it. Sizes are expected to be positive and
// within kMaxBitmapPixels, which both creating functions check first.
std::shared_ptr<BitmapObject> NewBitmap(int width, int height, int bitsPerPixel, bool bottomUp) {
    auto bitmap = std::make_shared<BitmapObject>();
    bitmap->surface = std::make_shared<Surface>();
    bitmap->surface->Allocate(width, height, bitsPerPixel, bottomUp);
    return bitmap;
}

// Separate from the table lock, so handle lookups go on while a font is being realised. Like the
// table, it is never destroyed.
std::mutex& FontRealiseLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

}  // namespace

HGDIOBJ InsertGdiObject(std::shared_ptr<GdiObject> object) {
    GdiTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    return InsertLocked(t, std::move(object));
}

std::shared_ptr<GdiObject> LookupGdiObject(HGDIOBJ handle) {
    auto value = reinterpret_cast<std::uintptr_t>(handle);
    // Turns away null and other values outside the range without taking the lock.
    if (value < kFirstHandle || value > kLastHandle) return nullptr;
    GdiTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(value);
    // The shared pointer keeps the object usable even if another thread deletes the handle right
    // after the lookup.
    return it == t.objects.end() ? nullptr : it->second;
}

std::shared_ptr<DcObject> LookupDc(HDC dc) {
    std::shared_ptr<GdiObject> object = LookupGdiObject(reinterpret_cast<HGDIOBJ>(dc));
    // Memory and display DCs both carry OBJ_DC; the `memory` flag tells them apart.
    if (!object || (object->type != OBJ_DC)) return nullptr;
    return std::static_pointer_cast<DcObject>(object);
}

HDC CreateDisplayDc(HWND window, POINT origin, const Region& clip) {
    std::shared_ptr<DcObject> dc = NewDc();
    dc->onDisplay = true;
    dc->window = window;
    dc->surface = Framebuffer();
    dc->origin = origin;
    dc->clip = clip;
    // Keeps the clip inside the framebuffer, because the drawing code writes wherever the clip
    // allows.
    dc->clip.Intersect(dc->surface->Bounds());
    return reinterpret_cast<HDC>(InsertGdiObject(dc));
}

void DeleteDisplayDc(HDC hdc) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    // Memory DCs belong to DeleteDC, which in turn refuses display DCs.
    if (!dc || dc->memory) return;
    GdiTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    ReleaseSelections(*dc);
    if (t.objects.erase(reinterpret_cast<std::uintptr_t>(hdc)) > 0) --t.live;
}

std::shared_ptr<SizedFont> DcFont(DcObject& dc) {
    std::shared_ptr<FontObject> font = dc.font;
    if (!font) font = LookupGdiAs<FontObject>(Table().stock[SYSTEM_FONT], OBJ_FONT);
    // The result is stored in the font object, so every DC using that font shares it. The lock
    // stops two threads from realising the same font at once.
    std::lock_guard<std::mutex> guard(FontRealiseLock());
    if (!font->sized) font->sized = RealiseFont(font->logfont);
    return font->sized;
}

}  // namespace platform::gui

using namespace platform::gui;

// Counts DCs as well as bitmaps, pens, brushes and fonts. A number that keeps growing points to
// handles that are not being deleted.
std::size_t platform::GdiObjectCount() {
    GdiTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.live;
}

HDC CreateCompatibleDC(HDC hdc) {
    // The DC passed in is only checked, and null is accepted; nothing of it carries over to the
    // new one.
    if (hdc != nullptr && !LookupDc(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::shared_ptr<DcObject> dc = NewDc();
    dc->memory = true;
    GdiTable& t = Table();
    dc->bitmapHandle = t.stockBitmap;
    dc->bitmap = LookupGdiAs<BitmapObject>(t.stockBitmap, OBJ_BITMAP);
    dc->surface = dc->bitmap->surface;
    // Until a real bitmap is selected, drawing is clipped to this single pixel.
    dc->clip = Region(dc->surface->Bounds());
    return reinterpret_cast<HDC>(InsertGdiObject(dc));
}

BOOL DeleteDC(HDC hdc) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    if (!dc || !dc->memory) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    GdiTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    ReleaseSelections(*dc);
    if (t.objects.erase(reinterpret_cast<std::uintptr_t>(hdc)) > 0) --t.live;
    return TRUE;
}

// The object's type picks the slot. Returns the handle that was there before, so the caller can
// select it back, which it must do before deleting its own object.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ handle) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    std::shared_ptr<GdiObject> object = LookupGdiObject(handle);
    if (!dc || !object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    GdiTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    HGDIOBJ previous = nullptr;
    auto swap = [&](HGDIOBJ& slotHandle, auto& slotObject, auto typed) {
        previous = slotHandle;
        // Lowers the old count before raising the new one, so selecting the same object again
        // leaves it unchanged: 1, 0, 1.
        if (slotObject && slotObject->selected > 0) --slotObject->selected;
        slotHandle = handle;
        slotObject = typed;
        ++slotObject->selected;
    };
    switch (object->type) {
        case OBJ_PEN:
            swap(dc->penHandle, dc->pen, std::static_pointer_cast<PenObject>(object));
            break;
        case OBJ_BRUSH:
            swap(dc->brushHandle, dc->brush, std::static_pointer_cast<BrushObject>(object));
            break;
        case OBJ_FONT:
            swap(dc->fontHandle, dc->font, std::static_pointer_cast<FontObject>(object));
            break;
        case OBJ_BITMAP: {
            auto bitmap = std::static_pointer_cast<BitmapObject>(object);
            // A bitmap lives in one memory DC at a time.
            if (!dc->memory || (bitmap->selected > 0 && bitmap != dc->bitmap && !bitmap->stock)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            swap(dc->bitmapHandle, dc->bitmap, bitmap);
            // Surface and clip must follow the bitmap together: going from 200 x 100 back to the 1
            // x 1 bitmap, the old clip would let drawing run outside the new surface.
            dc->surface = bitmap->surface;
            dc->clip = Region(dc->surface->Bounds());
            break;
        }
        // A DC handle ends up here, since a DC cannot be selected into another.
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
    return previous;
}

BOOL DeleteObject(HGDIOBJ handle) {
    std::shared_ptr<GdiObject> object = LookupGdiObject(handle);
    if (!object || object->type == OBJ_DC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Reports success but keeps the object, so callers may delete stock handles without harm.
    if (object->stock) return TRUE;
    GdiTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    // Tested under the same lock SelectObject holds when it raises the count, so the object cannot
    // become selected between this test and the erase.
    if (object->selected > 0) {
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    if (t.objects.erase(reinterpret_cast<std::uintptr_t>(handle)) > 0) --t.live;
    return TRUE;
}

// A display DC returns null for OBJ_BITMAP, because SelectObject never gives it a bitmap.
HGDIOBJ GetCurrentObject(HDC hdc, UINT objectType) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    if (!dc) return nullptr;
    switch (objectType) {
        case OBJ_PEN:
            return dc->penHandle;
        case OBJ_BRUSH:
            return dc->brushHandle;
        case OBJ_FONT:
            return dc->fontHandle;
        case OBJ_BITMAP:
            return dc->bitmapHandle;
        default:
            return nullptr;
    }
}

HGDIOBJ GetStockObject(int index) {
    if (index < 0 || index > DEFAULT_GUI_FONT) return nullptr;
    return Table().stock[index];
}

UINT GetObjectType(HGDIOBJ handle) {
    std::shared_ptr<GdiObject> object = LookupGdiObject(handle);
    if (!object) return 0;
    if (object->type == OBJ_DC) return std::static_pointer_cast<DcObject>(object)->memory ? OBJ_MEMDC : OBJ_DC;
    return object->type;
}

// The resolution is that of the display even for a memory DC, while the depth follows the DC's own
// surface: 24 with a 24-bit DIB selected. Unknown indexes return 0, just as a bad handle does.
int GetDeviceCaps(HDC hdc, int index) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    if (!dc) return 0;
    switch (index) {
        case HORZRES:
            return platform::DisplayWidth();
        case VERTRES:
            return platform::DisplayHeight();
        case BITSPIXEL:
            return dc->surface ? dc->surface->bitsPerPixel : 32;
        default:
            return 0;
    }
}

int GetClipBox(HDC hdc, RECT* rect) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    if (!dc || rect == nullptr) return 0;
    // The clip is in surface coordinates and the caller expects DC coordinates: a left edge of 120
    // with origin 100 is returned as 20.
    RECT b = dc->clip.Bounds();
    *rect = Offset(b, -dc->origin.x, -dc->origin.y);
    if (dc->clip.Empty()) return NULLREGION;
    return dc->clip.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

COLORREF SetTextColor(HDC hdc, COLORREF colour) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    if (!dc) return CLR_INVALID;
    COLORREF previous = dc->textColour;
    // Clearing the top byte also keeps a stored colour from ever equalling CLR_INVALID, which the
    // getter returns for a bad handle.
    dc->textColour = colour & 0x00FFFFFF;
    return previous;
}

COLORREF GetTextColor(HDC hdc) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    return dc ? dc->textColour : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF colour) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    if (!dc) return CLR_INVALID;
    COLORREF previous = dc->bkColour;
    dc->bkColour = colour & 0x00FFFFFF;
    return previous;
}

COLORREF GetBkColor(HDC hdc) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    return dc ? dc->bkColour : CLR_INVALID;
}

int SetBkMode(HDC hdc, int mode) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    // Neither valid mode is 0, so 0 can stand for failure.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    int previous = dc->bkMode;
    dc->bkMode = mode;
    return previous;
}

int GetBkMode(HDC hdc) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    return dc ? dc->bkMode : 0;
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    // The DC is only checked: the bitmap is 32-bit and top-down whatever the DC's own depth.
    if (!LookupDc(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // If either size is zero or negative, both become 1, so 0 x 50 yields a 1 x 1 bitmap rather
    // than an error.
    if (width <= 0 || height <= 0) {
        width = 1;
        height = 1;
    }
    // Widened before multiplying, since 65536 x 65536 would overflow an int.
    if (static_cast<long long>(width) * height > kMaxBitmapPixels) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return static_cast<HBITMAP>(InsertGdiObject(NewBitmap(width, height, 32, false)));
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    // Cleared first, so every failure below leaves the caller with a null pointer.
    if (bits != nullptr) *bits = nullptr;
    if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    LONG height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || height <= 0 || h.biHeight == INT32_MIN ||
        h.biPlanes != 1 || (h.biBitCount != 24 && h.biBitCount != 32) || h.biCompression != BI_RGB ||
        static_cast<long long>(h.biWidth) * height > kMaxBitmapPixels) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The sign of biHeight gives the row order: 480 means 480 rows stored bottom-up, -480 the same
    // number top-down.
    std::shared_ptr<BitmapObject> bitmap = NewBitmap(h.biWidth, height, h.biBitCount, h.biHeight > 0);
    // Points at the surface's own pixels, so what the program writes there and what GDI draws are
    // the same image. It is valid only while the bitmap exists.
    if (bits != nullptr) *bits = bitmap->surface->Bits();
    return static_cast<HBITMAP>(InsertGdiObject(bitmap));
}

// A null buffer asks for the size needed. A buffer that is too small gets nothing and returns 0,
// as do pens, brushes and DCs.
int GetObjectW(HGDIOBJ handle, int size, void* buffer) {
    std::shared_ptr<GdiObject> object = LookupGdiObject(handle);
    if (!object) return 0;
    if (object->type == OBJ_BITMAP) {
        if (buffer == nullptr) return sizeof(BITMAP);
        if (size < static_cast<int>(sizeof(BITMAP))) return 0;
        const Surface& s = *std::static_pointer_cast<BitmapObject>(object)->surface;
        BITMAP bm{0,
                  s.width,
                  s.height,
                  s.stride,
                  1,
                  static_cast<WORD>(s.bitsPerPixel),
                  const_cast<std::uint8_t*>(s.storage.data())};
        std::memcpy(buffer, &bm, sizeof(bm));
        return sizeof(BITMAP);
    }
    if (object->type == OBJ_FONT) {
        if (buffer == nullptr) return sizeof(LOGFONTW);
        if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
        std::memcpy(buffer, &std::static_pointer_cast<FontObject>(object)->logfont, sizeof(LOGFONTW));
        return sizeof(LOGFONTW);
    }
    return 0;
}

HPEN CreatePen(int style, int width, COLORREF colour) {
    auto pen = std::make_shared<PenObject>();
    pen->style = style;
    pen->width = width;
    pen->colour = colour & 0x00FFFFFF;
    return static_cast<HPEN>(InsertGdiObject(pen));
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    auto brush = std::make_shared<BrushObject>();
    brush->colour = colour & 0x00FFFFFF;
    return static_cast<HBRUSH>(InsertGdiObject(brush));
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (font == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<FontObject>();
    object->logfont = *font;
    // The caller's name may fill the whole array without a terminator. No font is opened here;
    // DcFont does that on first use.
    object->logfont.lfFaceName[LF_FACESIZE - 1] = L'\0';
    return static_cast<HFONT>(InsertGdiObject(object));
}
