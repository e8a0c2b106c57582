// GDI drawing: fills, lines, pixels and blits, clipped to the DC's region.
#include <algorithm>
#include <cstdlib>

#include "gdi_internal.h"

namespace platform::gui {
namespace {

// Draws solid fills, lines, single pixels and block copies into the surface behind a DC. Each
// entry point looks up its handles first, and the shared pointers it gets keep those objects alive
// for the whole call. Coordinates are then shifted by the DC's origin into surface coordinates,
// which has to happen before clipping because the clip region is kept in surface coordinates. What
// survives the clip is written to the surface, and the box it touched goes to NoteDrawn, which
// passes it on only for display DCs.
std::vector<RECT> ClipRectsTouching(const DcObject& dc, const RECT& box) {
    std::vector<RECT> out;
    for (const RECT& c : dc.clip.Rects()) {
        RECT i = Intersection(c, box);
        if (!RectEmpty(i)) out.push_back(i);
    }
    return out;
}

// Takes `r` in DC coordinates and shifts it itself, so callers must not add the origin. Pieces {0,
// 0, 10, 5} and {20, 5, 30, 8} are reported as the single box {0, 0, 30, 8}; when nothing passes
// the clip the box stays empty and nothing is reported.
void FillSurfaceRect(DcObject& dc, RECT r, std::uint32_t pixel) {
    r = Offset(r, dc.origin.x, dc.origin.y);
    RECT drawn{0, 0, 0, 0};
    for (const RECT& piece : ClipRectsTouching(dc, r)) {
        for (int y = piece.top; y < piece.bottom; ++y) dc.surface->Span(y, piece.left, piece.right, pixel);
        // The first piece replaces the empty start value. Merging with {0, 0, 0, 0} instead would
        // stretch the box to the surface's top left corner.
        drawn = drawn.right > drawn.left
                    ? RECT{std::min(drawn.left, piece.left), std::min(drawn.top, piece.top),
                           std::max(drawn.right, piece.right), std::max(drawn.bottom, piece.bottom)}
                    : piece;
    }
    NoteDrawn(dc, drawn);
}

// Shared by DrawLine and Rectangle, which draw every style other than PS_NULL as a solid line one
// pixel wide.
bool PenDraws(const DcObject& dc) { return dc.pen && dc.pen->style != PS_NULL; }

// A line from (x0, y0) towards (x1, y1) in DC coordinates; the end point is left out, as
// GDI does, so that joined segments draw each pixel once.
void DrawLine(DcObject& dc, int x0, int y0, int x1, int y1) {
    // With the end point left out, a line of zero length has no pixels at all.
    if (!PenDraws(dc) || (x0 == x1 && y0 == y1)) return;
    std::uint32_t pixel = ToPixel(dc.pen->colour);
    x0 += dc.origin.x;
    x1 += dc.origin.x;
    y0 += dc.origin.y;
    y1 += dc.origin.y;
    // The + 1 makes the half-open box hold both end points; without it a horizontal or vertical
    // line would have an empty box and be clipped away.
    RECT box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1};
    std::vector<RECT> clips = ClipRectsTouching(dc, box);
    if (clips.empty()) return;
    Surface& s = *dc.surface;
    if (y0 == y1) {
        // Leftward lines become a half-open run that still drops the end point: x0 = 10, x1 = 4
        // gives [5, 11), so pixels 5 to 10 are drawn and 4 is not.
        int from = x1 > x0 ? x0 : x1 + 1;
        int to = x1 > x0 ? x1 : x0 + 1;
        for (const RECT& c : clips) {
            if (y0 < c.top || y0 >= c.bottom) continue;
            int a = std::max(from, static_cast<int>(c.left));
            int b = std::min(to, static_cast<int>(c.right));
            if (a < b) s.Span(y0, a, b, pixel);
        }
    } else if (x0 == x1) {
        // Same rule for columns: y0 = 3, y1 = 7 covers rows 3 to 6, and y0 = 7, y1 = 3 covers rows
        // 4 to 7.
        int from = y1 > y0 ? y0 : y1 + 1;
        int to = y1 > y0 ? y1 : y0 + 1;
        for (const RECT& c : clips) {
            if (x0 < c.left || x0 >= c.right) continue;
            int a = std::max(from, static_cast<int>(c.top));
            int b = std::min(to, static_cast<int>(c.bottom));
            for (int y = a; y < b; ++y) s.Put(x0, y, pixel);
        }
    } else {
        // Bresenham's algorithm for all octants, with dy kept negative so that one error term
        // serves both axes. From (0, 0) to (4, 2): dx = 4, dy = -2, err starts at 2, and the
        // pixels are (0, 0), (1, 1), (2, 1) and (3, 2).
        int dx = std::abs(x1 - x0);
        int dy = -std::abs(y1 - y0);
        int sx = x0 < x1 ? 1 : -1;
        int sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        int x = x0;
        int y = y0;
        if (s.bitsPerPixel == 32 && clips.size() == 1) {
            // The common case (a memory DC, an unobscured window): one clip rectangle and
            // direct stores, the rectangle test skipped when the whole line lies inside.
            const RECT c = clips.front();
            // `c` has already been cut down to `box`, so this holds only when the clip left the
            // box whole.
            bool inside = box.left >= c.left && box.right <= c.right && box.top >= c.top && box.bottom <= c.bottom;
            std::uint8_t* row0 = s.Row(0);
            // Rows of a bottom-up surface run backwards in memory, so going down one row means a
            // negative step from row 0.
            std::ptrdiff_t rowStep = s.bottomUp ? -static_cast<std::ptrdiff_t>(s.stride) : s.stride;
            // Walks the whole line, clipped parts included: the error term has to build up from
            // the true start, or the visible pixels would shift when part of the line is covered.
            // Testing before plotting is what leaves out the end point.
            while (x != x1 || y != y1) {
                if (inside || (x >= c.left && x < c.right && y >= c.top && y < c.bottom)) {
                    std::memcpy(row0 + y * rowStep + static_cast<std::ptrdiff_t>(x) * 4, &pixel, 4);
                }
                int e2 = 2 * err;
                if (e2 >= dy) {
                    err += dy;
                    x += sx;
                }
                if (e2 <= dx) {
                    err += dx;
                    y += sy;
                }
            }
        } else {
            while (x != x1 || y != y1) {
                // Stops at the first rectangle that holds the pixel, so it is written at most
                // once.
                for (const RECT& c : clips) {
                    if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) {
                        s.Put(x, y, pixel);
                        break;
                    }
                }
                int e2 = 2 * err;
                if (e2 >= dy) {
                    err += dy;
                    x += sx;
                }
                if (e2 <= dx) {
                    err += dx;
                    y += sy;
                }
            }
        }
    }
    // `clips` cannot be empty here because of the early return above. The reported box joins the
    // clipped pieces of the line's box, so it may be larger than the pixels drawn.
    RECT drawn = clips.front();
    for (const RECT& c : clips) {
        drawn = RECT{std::min(drawn.left, c.left), std::min(drawn.top, c.top), std::max(drawn.right, c.right),
                     std::max(drawn.bottom, c.bottom)};
    }
    NoteDrawn(dc, drawn);
}

// Weighted mean of one channel; adding 127 before the division rounds to nearest. Alpha 255 gives
// src exactly and 0 gives dst; src 200 over dst 100 at alpha 128 is (25600 + 12700 + 127) / 255 =
// 150.
std::uint8_t Blend(std::uint32_t src, std::uint32_t dst, unsigned alpha) {
    return static_cast<std::uint8_t>((src * alpha + dst * (255 - alpha) + 127) / 255);
}

// The pieces of the destination rectangle (surface coordinates) that lie inside the clip,
// inside the destination surface and over existing source pixels. `shift` maps
// destination to source coordinates.
template <class Fn>
void ForEachBlitPiece(const DcObject& dest, RECT d, const Surface* src, POINT shift, Fn&& fn) {
    d = Intersection(d, dest.surface->Bounds());
    if (src != nullptr) {
        // Moves the source bounds into destination coordinates, hence the minus signs: with
        // shift.x = 10, source columns 0 to 50 become -10 to 40. After this cut, `fn` can add
        // `shift` to any position in its piece and still hit a source pixel.
        RECT srcBounds = Offset(src->Bounds(), -shift.x, -shift.y);
        d = Intersection(d, srcBounds);
    }
    for (const RECT& piece : ClipRectsTouching(dest, d)) fn(piece);
}

}  // namespace
}  // namespace platform::gui

using namespace platform::gui;

// Uses the brush passed in, not the one selected in the DC. A hollow brush draws nothing but still
// counts as success.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brushHandle) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    std::shared_ptr<BrushObject> brush = LookupGdiAs<BrushObject>(brushHandle, OBJ_BRUSH);
    if (!dc || !brush || rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!brush->hollow) FillSurfaceRect(*dc, *rect, ToPixel(brush->colour));
    return 1;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    if (!dc) return FALSE;
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    bool outline = PenDraws(*dc);
    if (dc->brush && !dc->brush->hollow) {
        // The outline covers the outer ring, so the interior shrinks by one pixel on each side.
        // Without a pen the fill still stops one pixel short at the right and bottom: 0, 0, 10, 10
        // fills columns and rows 0 to 8.
        RECT inner = outline ? RECT{left + 1, top + 1, right - 1, bottom - 1} : RECT{left, top, right - 1, bottom - 1};
        FillSurfaceRect(*dc, inner, ToPixel(dc->brush->colour));
    }
    // After the swaps the sizes cannot be negative, so this only drops a zero width or height. The
    // four bars overlap at the corners, which is harmless with a solid colour.
    if (outline && right - left > 0 && bottom - top > 0) {
        std::uint32_t pixel = ToPixel(dc->pen->colour);
        FillSurfaceRect(*dc, RECT{left, top, right, top + 1}, pixel);
        FillSurfaceRect(*dc, RECT{left, bottom - 1, right, bottom}, pixel);
        FillSurfaceRect(*dc, RECT{left, top, left + 1, bottom}, pixel);
        FillSurfaceRect(*dc, RECT{right - 1, top, right, bottom}, pixel);
    }
    return TRUE;
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    if (!dc) return FALSE;
    if (previous != nullptr) *previous = dc->position;
    // Kept in DC coordinates; DrawLine adds the origin when the position is used.
    dc->position = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    if (!dc) return FALSE;
    // The old position is drawn and the new one left out, so a chain of LineTo calls paints each
    // joint once. The position moves on even when the pen draws nothing.
    DrawLine(*dc, dc->position.x, dc->position.y, x, y);
    dc->position = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    if (!dc || points == nullptr || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Neither reads nor moves the DC's current position. Each segment leaves its end to the next
    // one, so the last point gets no pixel from the final segment.
    for (int i = 1; i < count; ++i) DrawLine(*dc, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
    return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    if (!dc) return CLR_INVALID;
    int sx = x + dc->origin.x;
    int sy = y + dc->origin.y;
    // Doubles as the bounds check for Put, since CreateDisplayDc and SelectObject set clips that
    // lie within the surface.
    if (!dc->clip.Contains(sx, sy)) return CLR_INVALID;
    dc->surface->Put(sx, sy, ToPixel(colour));
    NoteDrawn(*dc, RECT{sx, sy, sx + 1, sy + 1});
    // Returns the colour asked for without its top byte, not a value read back from the surface.
    return colour & 0x00FFFFFF;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    if (!dc) return CLR_INVALID;
    int sx = x + dc->origin.x;
    int sy = y + dc->origin.y;
    if (!dc->clip.Contains(sx, sy)) return CLR_INVALID;
    return ToColorRef(dc->surface->Get(sx, sy));
}

// PATCOPY, BLACKNESS and WHITENESS are plain fills and never look at the source handle, which may
// then be null. SRCCOPY copies pixels, and other raster operations fail. A zero or negative size
// succeeds without drawing.
BOOL BitBlt(HDC destHandle, int x, int y, int width, int height, HDC srcHandle, int srcX, int srcY, DWORD rop) {
    std::shared_ptr<DcObject> dest = LookupDc(destHandle);
    if (!dest) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (rop == PATCOPY || rop == BLACKNESS || rop == WHITENESS) {
        if (width <= 0 || height <= 0) return TRUE;
        // Black and white have equal channels, so neither needs ToPixel.
        std::uint32_t pixel = rop == BLACKNESS ? 0 : 0x00FFFFFF;
        if (rop == PATCOPY) {
            if (!dest->brush || dest->brush->hollow) return TRUE;
            pixel = ToPixel(dest->brush->colour);
        }
        FillSurfaceRect(*dest, RECT{x, y, x + width, y + height}, pixel);
        return TRUE;
    }
    if (rop != SRCCOPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<DcObject> src = LookupDc(srcHandle);
    if (!src) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (width <= 0 || height <= 0) return TRUE;
    RECT d = Offset(RECT{x, y, x + width, y + height}, dest->origin.x, dest->origin.y);
    // Taken from the unclipped corner, so source and destination stay aligned however much is
    // trimmed later. With x = 5, a destination origin of 100, srcX = 20 and a source origin of 0,
    // d.left is 105 and shift.x is -85; column 110 then reads source column 25.
    POINT shift{srcX + src->origin.x - d.left, srcY + src->origin.y - d.top};

    // Copying within one surface (scrolling) reads from a snapshot of the source.
    std::shared_ptr<Surface> source = src->surface;
    // Compares surfaces rather than DCs, because two display DCs share the framebuffer. Without
    // the copy, an overlapping move could read rows it had already overwritten.
    if (source == dest->surface) {
        auto copy = std::make_shared<Surface>(*source);
        source = copy;
    }
    Surface& to = *dest->surface;
    const Surface& from = *source;
    RECT drawn{0, 0, 0, 0};
    ForEachBlitPiece(*dest, d, &from, shift, [&](const RECT& piece) {
        for (int row = piece.top; row < piece.bottom; ++row) {
            int sy = row + shift.y;
            if (to.bitsPerPixel == 32 && from.bitsPerPixel == 32) {
                // Row() is asked on each side separately, so a bottom-up and a top-down surface
                // can be mixed. The top byte is copied too, which AlphaBlend can later read as
                // alpha.
                std::memcpy(to.Row(row) + piece.left * 4, from.Row(sy) + (piece.left + shift.x) * 4,
                            static_cast<std::size_t>(piece.right - piece.left) * 4);
            } else if (to.bitsPerPixel == 24 && from.bitsPerPixel == 32) {
                // Both formats keep the three colour bytes in the same order, so only the fourth
                // is dropped.
                const std::uint8_t* s = from.Row(sy) + (piece.left + shift.x) * 4;
                std::uint8_t* t = to.Row(row) + piece.left * 3;
                for (int col = piece.left; col < piece.right; ++col, s += 4, t += 3) {
                    t[0] = s[0];
                    t[1] = s[1];
                    t[2] = s[2];
                }
            } else {
                for (int col = piece.left; col < piece.right; ++col) to.Put(col, row, from.Get(col + shift.x, sy));
            }
        }
        UnionRect(&drawn, &drawn, &piece);
    });
    NoteDrawn(*dest, drawn);
    return TRUE;
}

BOOL AlphaBlend(HDC destHandle, int x, int y, int width, int height, HDC srcHandle, int srcX, int srcY, int srcWidth,
                int srcHeight, BLENDFUNCTION blend) {
    std::shared_ptr<DcObject> dest = LookupDc(destHandle);
    std::shared_ptr<DcObject> src = LookupDc(srcHandle);
    // There is no stretching, so both sizes must match. Per-pixel alpha needs a 32-bit source
    // because 24-bit pixels have no byte to hold it.
    if (!dest || !src || width != srcWidth || height != srcHeight || blend.BlendOp != AC_SRC_OVER ||
        ((blend.AlphaFormat & AC_SRC_ALPHA) != 0 && src->surface->bitsPerPixel != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (width <= 0 || height <= 0) return TRUE;
    RECT d = Offset(RECT{x, y, x + width, y + height}, dest->origin.x, dest->origin.y);
    POINT shift{srcX + src->origin.x - d.left, srcY + src->origin.y - d.top};
    const Surface& from = *src->surface;
    Surface& to = *dest->surface;
    unsigned constant = blend.SourceConstantAlpha;
    bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
    RECT drawn{0, 0, 0, 0};
    ForEachBlitPiece(*dest, d, &from, shift, [&](const RECT& piece) {
        for (int row = piece.top; row < piece.bottom; ++row) {
            int sy = row + shift.y;
            for (int col = piece.left; col < piece.right; ++col) {
                std::uint32_t s;
                if (perPixel) {
                    // Reads the raw pixel because its top byte is needed as alpha below.
                    std::memcpy(&s, from.Row(sy) + (col + shift.x) * 4, 4);
                } else {
                    s = from.Get(col + shift.x, sy);
                }
                std::uint32_t t = to.Get(col, row);
                unsigned sr = (s >> 16) & 0xFF, sg = (s >> 8) & 0xFF, sb = s & 0xFF;
                std::uint32_t out;
                if (perPixel) {
                    // Premultiplied source: out = src * k + dst * (1 - alpha * k).
                    unsigned a = (s >> 24) & 0xFF;
                    // The colour already contains its own alpha, so the constant scales colour and
                    // alpha alike. Red 100 with alpha 128 and constant 128 over red 200: sr = 50,
                    // a = 64, keep = 191, and the result is 50 + 150 = 200.
                    sr = (sr * constant + 127) / 255;
                    sg = (sg * constant + 127) / 255;
                    sb = (sb * constant + 127) / 255;
                    a = (a * constant + 127) / 255;
                    unsigned keep = 255 - a;
                    unsigned r = sr + (((t >> 16) & 0xFF) * keep + 127) / 255;
                    unsigned g = sg + (((t >> 8) & 0xFF) * keep + 127) / 255;
                    unsigned b = sb + ((t & 0xFF) * keep + 127) / 255;
                    // A source channel larger than its alpha can push the sum past 255; the limit
                    // stops it from spilling into the next channel.
                    out = (std::min(r, 255u) << 16) | (std::min(g, 255u) << 8) | std::min(b, 255u);
                } else {
                    // Without per-pixel alpha the constant alone sets the mix for the whole
                    // rectangle.
                    out = (static_cast<std::uint32_t>(Blend(sr, (t >> 16) & 0xFF, constant)) << 16) |
                          (static_cast<std::uint32_t>(Blend(sg, (t >> 8) & 0xFF, constant)) << 8) |
                          Blend(sb, t & 0xFF, constant);
                }
                to.Put(col, row, out);
            }
        }
        UnionRect(&drawn, &drawn, &piece);
    });
    NoteDrawn(*dest, drawn);
    return TRUE;
}
