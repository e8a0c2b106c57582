// Rectangle helpers with the semantics of their Windows namesakes.
#include "platform/winuser.h"
#include "region.h"

using platform::gui::RectEmpty;

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
    if (rect == nullptr) return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(RECT* rect) { return SetRect(rect, 0, 0, 0, 0); }

BOOL CopyRect(RECT* dest, const RECT* src) {
    if (dest == nullptr || src == nullptr) return FALSE;
    *dest = *src;
    return TRUE;
}

// A null pointer counts as empty, as does a rectangle with zero or negative width or height.
BOOL IsRectEmpty(const RECT* rect) { return rect == nullptr || RectEmpty(*rect); }

BOOL EqualRect(const RECT* a, const RECT* b) {
    if (a == nullptr || b == nullptr) return FALSE;
    // Compares coordinates, so two empty rectangles at different places are not equal.
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL PtInRect(const RECT* rect, POINT point) {
    if (rect == nullptr) return FALSE;
    // The right and bottom edges lie outside: {0, 0, 10, 10} holds (9, 9) but not (10, 10).
    return point.x >= rect->left && point.x < rect->right && point.y >= rect->top && point.y < rect->bottom;
}

BOOL OffsetRect(RECT* rect, int dx, int dy) {
    if (rect == nullptr) return FALSE;
    *rect = platform::gui::Offset(*rect, dx, dy);
    return TRUE;
}

// Negative amounts shrink the rectangle and may turn it inside out: {10, 10, 20, 20} by -6 gives
// {16, 16, 14, 14}, which RectEmpty treats as empty.
BOOL InflateRect(RECT* rect, int dx, int dy) {
    if (rect == nullptr) return FALSE;
    rect->left -= dx;
    rect->top -= dy;
    rect->right += dx;
    rect->bottom += dy;
    return TRUE;
}

// When the inputs do not overlap, dest becomes all zeros and the result is FALSE. The result is
// computed before it is stored, so dest may be one of the inputs.
BOOL IntersectRect(RECT* dest, const RECT* a, const RECT* b) {
    if (dest == nullptr || a == nullptr || b == nullptr) return FALSE;
    *dest = platform::gui::Intersection(*a, *b);
    return RectEmpty(*dest) ? FALSE : TRUE;
}

BOOL UnionRect(RECT* dest, const RECT* a, const RECT* b) {
    if (dest == nullptr || a == nullptr || b == nullptr) return FALSE;
    bool aEmpty = RectEmpty(*a);
    bool bEmpty = RectEmpty(*b);
    if (aEmpty && bEmpty) {
        *dest = RECT{0, 0, 0, 0};
        return FALSE;
    }
    // An empty input is ignored, since its coordinates would otherwise stretch the union towards a
    // place that holds no pixels.
    if (aEmpty) {
        *dest = *b;
    } else if (bEmpty) {
        *dest = *a;
    } else {
        *dest = RECT{a->left < b->left ? a->left : b->left, a->top < b->top ? a->top : b->top,
                     a->right > b->right ? a->right : b->right, a->bottom > b->bottom ? a->bottom : b->bottom};
    }
    return TRUE;
}
