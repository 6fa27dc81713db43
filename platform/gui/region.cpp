/*
 * Region wraps a cairo_region_t that each instance owns. Every constructor creates one, copies
 * duplicate it, and the destructor frees it, so no two Regions share one. Rectangles map directly.
 * Ellipses come from span lists. Round rectangles and polygons are filled as Cairo paths into an
 * A8 mask whose covered pixel runs become one-pixel-high rectangles. Queries and set operations
 * forward to Cairo's region functions, and rects() lists the bands that painting code iterates
 * over.
 */
#include "platform/gui/region.h"

#include "platform/gui/ellipse_spans.h"
#include "platform/gui/shape_paths.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace gui {
namespace {

cairo_rectangle_int_t toCairo(const RECT& r) {
    // Width and height are clamped to 0, so inverted input yields an empty rectangle rather than a
    // negative size.
    return {r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top)};
}

// Swaps inverted corners, so (10,5,2,1) becomes (2,1,10,5).
RECT normalised(const RECT& r) {
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
            std::max(r.top, r.bottom)};
}

}  // namespace

Region::Region() : r_(cairo_region_create()) {}

Region::Region(const RECT& r) {
    cairo_rectangle_int_t cr = toCairo(normalised(r));
    r_ = cairo_region_create_rectangle(&cr);
}

Region::Region(const Region& o) : r_(cairo_region_copy(o.r_)) {}

// The copy is made before the old region is freed, so a failed copy leaves nothing dangling, and
// self-assignment is skipped.
Region& Region::operator=(const Region& o) {
    if (this != &o) {
        cairo_region_t* c = cairo_region_copy(o.r_);
        cairo_region_destroy(r_);
        r_ = c;
    }
    return *this;
}

Region::~Region() { cairo_region_destroy(r_); }

// The mask covers exactly the bounds, and the translation lets the path use region coordinates. A
// pixel with coverage of 128 or more counts as inside. For example, with bounds starting at
// (10,20), mask row 3 with pixels 2..5 set becomes the rectangle (12,23,4,1). Empty bounds return
// an empty region.
template <class PathFn>
Region Region::rasterise(const RECT& bounds, int fillMode, PathFn path) {
    int w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
    if (w <= 0 || h <= 0) return Region();
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* cr = cairo_create(mask);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_translate(cr, -bounds.left, -bounds.top);
    path(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(mask);
    const unsigned char* data = cairo_image_surface_get_data(mask);
    int stride = cairo_image_surface_get_stride(mask);
    Region out;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = data + std::ptrdiff_t(y) * stride;
        int x = 0;
        while (x < w) {
            while (x < w && row[x] < 128) ++x;
            int start = x;
            while (x < w && row[x] >= 128) ++x;
            if (x > start) {
                cairo_rectangle_int_t run{bounds.left + start, bounds.top + y, x - start, 1};
                cairo_region_union_rectangle(out.r_, &run);
            }
        }
    }
    cairo_surface_destroy(mask);
    return out;
}

// The ellipse is built from precomputed spans, one rectangle per span, without the mask path.
Region Region::ellipse(const RECT& rIn) {
    Region out;
    for (const Span& sp : ellipseSpans(rIn.left, rIn.top, rIn.right, rIn.bottom)) {
        cairo_rectangle_int_t run{sp.x0, sp.y, sp.x1 - sp.x0, 1};
        cairo_region_union_rectangle(out.r_, &run);
    }
    return out;
}

Region Region::roundRect(const RECT& rIn, int ew, int eh) {
    RECT r = normalised(rIn);
    return rasterise(r, ALTERNATE,
                     [&](cairo_t* cr) { roundRectPath(cr, r.left, r.top, r.right, r.bottom, ew, eh); });
}

Region Region::polygon(const POINT* pts, int count, int fillMode) {
    if (!pts || count < 3) return Region();
    // The bounds end at the largest x and y, so the mask ends there and pixels in that last column
    // and row lie outside, following the exclusive right and bottom edges.
    RECT b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (int i = 1; i < count; ++i) {
        b.left = std::min(b.left, pts[i].x);
        b.top = std::min(b.top, pts[i].y);
        b.right = std::max(b.right, pts[i].x);
        b.bottom = std::max(b.bottom, pts[i].y);
    }
    return rasterise(b, fillMode, [&](cairo_t* cr) {
        cairo_move_to(cr, pts[0].x, pts[0].y);
        for (int i = 1; i < count; ++i) cairo_line_to(cr, pts[i].x, pts[i].y);
        cairo_close_path(cr);
    });
}

bool Region::empty() const { return cairo_region_is_empty(r_); }

bool Region::contains(int x, int y) const { return cairo_region_contains_point(r_, x, y); }

RECT Region::box() const {
    if (empty()) return {};
    cairo_rectangle_int_t e;
    cairo_region_get_extents(r_, &e);
    return {e.x, e.y, e.x + e.width, e.y + e.height};
}

int Region::complexity() const {
    int n = cairo_region_num_rectangles(r_);
    // Maps Cairo's rectangle count to the GDI result codes: 0, 1, or more.
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

std::vector<RECT> Region::rects() const {
    int n = cairo_region_num_rectangles(r_);
    std::vector<RECT> out;
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t e;
        cairo_region_get_rectangle(r_, i, &e);
        out.push_back({e.x, e.y, e.x + e.width, e.y + e.height});
    }
    return out;
}

void Region::offset(int dx, int dy) { cairo_region_translate(r_, dx, dy); }

void Region::intersect(const Region& o) { cairo_region_intersect(r_, o.r_); }
void Region::unite(const Region& o) { cairo_region_union(r_, o.r_); }
void Region::subtract(const Region& o) { cairo_region_subtract(r_, o.r_); }

void Region::combine(const Region& a, const Region& b, int mode) {
    // Works on a copy of a, so either argument may be this region itself. An unknown mode leaves a
    // copy of a.
    Region out(a);
    switch (mode) {
        case RGN_AND: cairo_region_intersect(out.r_, b.r_); break;
        case RGN_OR: cairo_region_union(out.r_, b.r_); break;
        case RGN_XOR: cairo_region_xor(out.r_, b.r_); break;
        case RGN_DIFF: cairo_region_subtract(out.r_, b.r_); break;
        default: break;
    }
    *this = out;
}

// Compares the covered area, not how the area was built.
bool Region::operator==(const Region& o) const { return cairo_region_equal(r_, o.r_); }

}  // namespace gui
