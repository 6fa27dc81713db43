// Painter: one drawing operation on a DC. It resolves the DC's target surface, its
// clip and its origin, and offers the two ways the layer draws: Cairo paths without
// antialiasing, and exact pixel runs (cosmetic lines, raster operations). Lives on
// the stack for one call. Internal to platform/gui.
#pragma once
#include <cairo.h>

#include <optional>

#include "platform/gui/gdi_objects.h"

namespace gui {

class Painter {
public:
    explicit Painter(DcObject& dc);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    bool ok() const { return surf_ != nullptr; }
    DcObject& dc() { return dc_; }
    Surface& surface() { return *surf_; }
    // Logical to device coordinates.
    int dx() const { return off_.x; }
    int dy() const { return off_.y; }
    // A Cairo context in logical coordinates, clipped, antialiasing off.
    cairo_t* cr();
    // Sets the Cairo source to a brush (solid, hatched or pattern, aligned to the brush origin).
    void setBrushSource(const BrushObject& brush);
    void setColorSource(COLORREF c);

    // Direct pixel access in device coordinates, honouring the clip.
    void beginPixels();
    bool visible(int x, int y) const;
    void plot(int x, int y, uint32_t pixel);           // plain copy
    void plotRop2(int x, int y, COLORREF penColor);     // with the DC's binary raster operation
    uint32_t read(int x, int y) const { return surf_->row(y)[x]; }
    const std::optional<Region>& clip() const { return clip_; }
    // The device rectangles (clipped to the surface and the clip region) inside r.
    template <class Fn>
    void forEachVisibleRect(RECT r, Fn fn);

private:
    DcObject& dc_;
    SurfaceRef surf_;
    std::optional<Region> clip_;
    POINT off_;
    cairo_t* cr_ = nullptr;
    bool pixels_ = false;
};

template <class Fn>
void Painter::forEachVisibleRect(RECT r, Fn fn) {
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, surf_->width());
    r.bottom = std::min<LONG>(r.bottom, surf_->height());
    if (r.left >= r.right || r.top >= r.bottom) return;
    if (!clip_) {
        fn(r);
        return;
    }
    Region area(r);
    area.intersect(*clip_);
    for (const RECT& part : area.rects()) fn(part);
}

// Pen dash patterns in pixels (on, off, on, off...), for cosmetic pens.
struct DashPattern {
    int runs[6] = {};
    int count = 0;
    int period = 0;
};
DashPattern dashPatternOf(int penStyle);

// Draws a one-pixel line from (x0, y0) to (x1, y1) in device coordinates, leaving out
// the end point as Windows does; `phase` carries the dash position across segments.
void cosmeticLine(Painter& p, const PenObject& pen, int x0, int y0, int x1, int y1, int& phase,
                  bool includeLast = false);

}  // namespace gui
