// GDI objects and device contexts, shared by the GDI source files.
#pragma once

#include <memory>

#include "font_engine.h"
#include "platform/wingdi.h"
#include "region.h"
#include "surface.h"

namespace platform::gui {

void MarkDirty(const RECT& displayRect);  // display.cpp

struct GdiObject {
    explicit GdiObject(UINT objectType) : type(objectType) {}
    virtual ~GdiObject() = default;
    UINT type;
    bool stock = false;
    int selected = 0;  // DCs that have it selected
};

struct PenObject : GdiObject {
    PenObject() : GdiObject(OBJ_PEN) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF colour = 0;
};

struct BrushObject : GdiObject {
    BrushObject() : GdiObject(OBJ_BRUSH) {}
    COLORREF colour = 0;
    bool hollow = false;
};

struct FontObject : GdiObject {
    FontObject() : GdiObject(OBJ_FONT) {}
    LOGFONTW logfont{};
    std::shared_ptr<SizedFont> sized;  // realised on first use
};

struct BitmapObject : GdiObject {
    BitmapObject() : GdiObject(OBJ_BITMAP) {}
    std::shared_ptr<Surface> surface;
};

struct DcObject : GdiObject {
    DcObject() : GdiObject(OBJ_DC) {}
    bool memory = false;
    bool onDisplay = false;  // draws into the display's framebuffer
    HWND window = nullptr;
    std::shared_ptr<Surface> surface;
    POINT origin{0, 0};  // surface position of the DC's (0, 0)
    Region clip;         // surface coordinates
    HGDIOBJ penHandle = nullptr;
    HGDIOBJ brushHandle = nullptr;
    HGDIOBJ fontHandle = nullptr;
    HGDIOBJ bitmapHandle = nullptr;
    std::shared_ptr<PenObject> pen;
    std::shared_ptr<BrushObject> brush;
    std::shared_ptr<FontObject> font;
    std::shared_ptr<BitmapObject> bitmap;
    COLORREF textColour = 0;
    COLORREF bkColour = 0x00FFFFFF;
    int bkMode = OPAQUE;
    POINT position{0, 0};
};

HGDIOBJ InsertGdiObject(std::shared_ptr<GdiObject> object);
std::shared_ptr<GdiObject> LookupGdiObject(HGDIOBJ handle);
template <class T>
std::shared_ptr<T> LookupGdiAs(HGDIOBJ handle, UINT type) {
    std::shared_ptr<GdiObject> object = LookupGdiObject(handle);
    if (!object || object->type != type) return nullptr;
    return std::static_pointer_cast<T>(object);
}
std::shared_ptr<DcObject> LookupDc(HDC dc);

// A DC on the display for a window (or the whole display), clipped to `clip` (display
// coordinates), with (0, 0) at `origin`.
HDC CreateDisplayDc(HWND window, POINT origin, const Region& clip);
void DeleteDisplayDc(HDC dc);

// The realised font of a DC (the system font when none is selected).
std::shared_ptr<SizedFont> DcFont(DcObject& dc);

// Reports drawing into the display (surface coordinates = display coordinates).
inline void NoteDrawn(const DcObject& dc, const RECT& surfaceRect) {
    if (dc.onDisplay && !RectEmpty(surfaceRect)) MarkDirty(surfaceRect);
}

}  // namespace platform::gui
