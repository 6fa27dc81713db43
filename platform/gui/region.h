// Region: a set of whole pixels kept as non-overlapping rectangles (a Cairo region),
// with the Windows rule that a rectangle (l, t, r, b) holds the pixels l..r-1 and
// t..b-1. Shaped regions (ellipses, rounded rectangles, polygons) are rasterised to
// pixels once, when made. Values; not synchronised.
#pragma once
#include <cairo.h>

#include <vector>

#include "platform/gui/gdi_types.h"

namespace gui {

class Region {
public:
    Region();
    explicit Region(const RECT& r);
    Region(const Region& o);
    Region& operator=(const Region& o);
    ~Region();

    static Region ellipse(const RECT& r);
    static Region roundRect(const RECT& r, int ellipseWidth, int ellipseHeight);
    static Region polygon(const POINT* pts, int count, int fillMode);

    bool empty() const;
    bool contains(int x, int y) const;
    RECT box() const;
    // NULLREGION, SIMPLEREGION or COMPLEXREGION.
    int complexity() const;
    std::vector<RECT> rects() const;
    void offset(int dx, int dy);
    // RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY of a and b into this.
    void combine(const Region& a, const Region& b, int mode);
    void intersect(const Region& o);
    void unite(const Region& o);
    void subtract(const Region& o);
    bool operator==(const Region& o) const;
    const cairo_region_t* raw() const { return r_; }

private:
    explicit Region(cairo_region_t* adopt) : r_(adopt) {}
    // The pixels whose centres a filled Cairo path covers.
    template <class PathFn>
    static Region rasterise(const RECT& bounds, int fillMode, PathFn path);
    cairo_region_t* r_;
};

}  // namespace gui
