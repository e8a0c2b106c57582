// A set of pixels as disjoint rectangles: update regions, visible regions and clipping.
#pragma once

#include <vector>

#include "platform/winuser.h"

namespace platform::gui {

// Edges are half-open, so equal edges already mean no pixels; inverted rectangles count as empty
// too.
inline bool RectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
inline RECT Intersection(const RECT& a, const RECT& b) {
    RECT r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
           a.bottom < b.bottom ? a.bottom : b.bottom};
    // Any empty overlap is reduced to all zeros, so callers never see inverted edges.
    if (RectEmpty(r)) {
        return RECT{0, 0, 0, 0};
    }
    return r;
}
inline RECT Offset(RECT r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// Rectangles enter through the constructor or Unite, both of which drop empty ones. Coordinates
// carry no origin of their own, so both operands of an operation must use the same one; Translate
// converts between client and screen.
class Region {
public:
    Region() = default;
    explicit Region(const RECT& rect) {
        if (!RectEmpty(rect)) {
            m_rects.push_back(rect);
        }
    }

    bool Empty() const { return m_rects.empty(); }
    const std::vector<RECT>& Rects() const { return m_rects; }
    RECT Bounds() const;
    bool Contains(int x, int y) const;
    void Clear() { m_rects.clear(); }

    void Subtract(const RECT& rect);
    void Subtract(const Region& other);
    void Intersect(const RECT& rect);
    void Intersect(const Region& other);
    void Unite(const RECT& rect);
    void Unite(const Region& other);
    void Translate(int dx, int dy);

    // The pixel count (for tests and heuristics).
    long long Area() const;

private:
    // Holds non-empty rectangles that do not overlap, in no meaningful order.
    std::vector<RECT> m_rects;
};

}  // namespace platform::gui
