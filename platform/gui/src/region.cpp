/*
 * Implements set arithmetic on pixel regions held as lists of rectangles. Subtract, Intersect and
 * Unite build their results from Intersection, and drop empty pieces so that an empty list means
 * an empty region. Unite relies on Subtract to keep the rectangles from overlapping, which Area in
 * turn needs to count each pixel once.
 */
#include "region.h"

namespace platform::gui {

// Starts from the first rectangle rather than from zeros, so that a region away from the origin is
// not stretched to include it.
RECT Region::Bounds() const {
    if (m_rects.empty()) {
        return RECT{0, 0, 0, 0};
    }
    RECT b = m_rects.front();
    for (const RECT& r : m_rects) {
        if (r.left < b.left) b.left = r.left;
        if (r.top < b.top) b.top = r.top;
        if (r.right > b.right) b.right = r.right;
        if (r.bottom > b.bottom) b.bottom = r.bottom;
    }
    return b;
}

bool Region::Contains(int x, int y) const {
    for (const RECT& r : m_rects) {
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            return true;
        }
    }
    return false;
}

// Replaces each rectangle the cut touches by what is left of it. Cutting {2, 2, 4, 4} from {0, 0,
// 10, 10} leaves {0, 0, 10, 2}, {0, 4, 10, 10}, {0, 2, 2, 4} and {4, 2, 10, 4}, which do not
// overlap.
void Region::Subtract(const RECT& cut) {
    if (RectEmpty(cut) || m_rects.empty()) {
        return;
    }
    std::vector<RECT> out;
    out.reserve(m_rects.size() + 4);
    for (const RECT& r : m_rects) {
        RECT i = Intersection(r, cut);
        if (RectEmpty(i)) {
            out.push_back(r);
            continue;
        }
        // Up to four pieces remain: the bands above and below the cut, and the parts left
        // and right of it within the cut's band.
        if (r.top < i.top) out.push_back(RECT{r.left, r.top, r.right, i.top});
        if (i.bottom < r.bottom) out.push_back(RECT{r.left, i.bottom, r.right, r.bottom});
        if (r.left < i.left) out.push_back(RECT{r.left, i.top, i.left, i.bottom});
        if (i.right < r.right) out.push_back(RECT{i.right, i.top, r.right, i.bottom});
    }
    m_rects.swap(out);
}

void Region::Subtract(const Region& other) {
    for (const RECT& r : other.m_rects) {
        Subtract(r);
    }
}

void Region::Intersect(const RECT& clip) {
    std::vector<RECT> out;
    out.reserve(m_rects.size());
    for (const RECT& r : m_rects) {
        RECT i = Intersection(r, clip);
        if (!RectEmpty(i)) {
            out.push_back(i);
        }
    }
    m_rects.swap(out);
}

// Intersects every pair. As neither input overlaps itself, the pieces do not overlap either; an
// empty region on either side gives an empty result.
void Region::Intersect(const Region& other) {
    std::vector<RECT> out;
    for (const RECT& a : m_rects) {
        for (const RECT& b : other.m_rects) {
            RECT i = Intersection(a, b);
            if (!RectEmpty(i)) {
                out.push_back(i);
            }
        }
    }
    m_rects.swap(out);
}

void Region::Unite(const RECT& rect) {
    if (RectEmpty(rect)) {
        return;
    }
    Region added(rect);
    // Only the pixels not yet covered are added, which keeps the list disjoint.
    added.Subtract(*this);
    m_rects.insert(m_rects.end(), added.m_rects.begin(), added.m_rects.end());
}

void Region::Unite(const Region& other) {
    for (const RECT& r : other.m_rects) {
        Unite(r);
    }
}

void Region::Translate(int dx, int dy) {
    for (RECT& r : m_rects) {
        r = Offset(r, dx, dy);
    }
}

long long Region::Area() const {
    long long area = 0;
    for (const RECT& r : m_rects) {
        // Widened before the multiplication, so a large rectangle does not overflow int.
        area += static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
    }
    return area;
}

}  // namespace platform::gui
