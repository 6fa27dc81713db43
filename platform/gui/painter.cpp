/*
 * Painter turns one drawing call on a DC into writes on the DC's target surface. The constructor
 * captures the surface, the effective clip and the logical-to-device offset. After that the
 * painter runs in one of two modes: a Cairo context that cr() builds lazily, clipped and
 * translated, or direct pixel access that beginPixels() opens by dropping the context and flushing
 * the surface. Each switch between the modes, and the destructor, hands pending work to the
 * surface (flush or markDirty), so Cairo drawing and raw pixel writes land in the order they were
 * issued. cosmeticLine and plotRop2 use the pixel mode; setBrushSource builds Cairo sources from
 * solid, hatched and pattern brushes.
 */
#include "platform/gui/painter.h"

#include <algorithm>
#include <cstdlib>

namespace gui {
namespace {

// 8 x 8 hatch masks, one byte per row, bit 7 the leftmost pixel.
constexpr uint8_t kHatch[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},  // HS_HORIZONTAL
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // HS_VERTICAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // HS_FDIAGONAL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // HS_BDIAGONAL
    {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08},  // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // HS_DIAGCROSS
};

// Forces full alpha onto a colour's pixel value, so hatch foreground and opaque background pixels
// are never see-through.
uint32_t opaque(COLORREF c) { return 0xFF000000u | pixelOf(c); }

}  // namespace

// When the DC has no target, the clip and offset are left unset and ok() is false, so callers must
// check ok() before drawing. For example, viewport origin (10,0) with window origin (4,4) gives an
// offset of (6,-4).
Painter::Painter(DcObject& dc) : dc_(dc), surf_(dc.target()) {
    if (!surf_) return;
    clip_ = dc.effectiveClip();
    off_ = {dc.s.viewportOrg.x - dc.s.windowOrg.x, dc.s.viewportOrg.y - dc.s.windowOrg.y};
}

// In pixel mode the surface is told its memory changed; otherwise it is flushed so Cairo's drawing
// reaches the surface.
Painter::~Painter() {
    if (cr_) cairo_destroy(cr_);
    if (pixels_) surf_->markDirty();
    else if (surf_) surf_->flush();
}

// Leaving pixel mode marks the surface dirty first, so Cairo does not overwrite the raw writes
// with stale data. The clip is applied before the translation, which keeps clip rectangles in
// device space while drawing uses logical coordinates.
cairo_t* Painter::cr() {
    if (pixels_) {
        surf_->markDirty();
        pixels_ = false;
    }
    if (cr_) return cr_;
    cr_ = cairo_create(surf_->cairo());
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    if (clip_) {
        for (const RECT& r : clip_->rects()) cairo_rectangle(cr_, r.left, r.top, r.right - r.left, r.bottom - r.top);
        cairo_clip(cr_);
    }
    cairo_translate(cr_, off_.x, off_.y);
    return cr_;
}

void Painter::setColorSource(COLORREF c) {
    cairo_set_source_rgb(cr(), GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

void Painter::setBrushSource(const BrushObject& brush) {
    COLORREF color = brush.color;
    // The stock DC_BRUSH takes its colour from the DC rather than from the brush object.
    if (&brush == stockObject(DC_BRUSH).get()) color = dc_.s.dcBrushColor;
    // A hatch index outside 0..5 falls back to a solid fill, which keeps the kHatch lookup in
    // bounds.
    if (brush.style == BS_SOLID || (brush.style == BS_HATCHED && (brush.hatch < 0 || brush.hatch > 5))) {
        setColorSource(color);
        return;
    }
    cairo_surface_t* tile;
    if (brush.style == BS_HATCHED) {
        tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
        cairo_surface_flush(tile);
        unsigned char* data = cairo_image_surface_get_data(tile);
        int stride = cairo_image_surface_get_stride(tile);
        uint32_t fg = opaque(color);
        // In TRANSPARENT mode the gaps between hatch lines are fully transparent (0) instead of
        // the background colour.
        uint32_t bg = dc_.s.bkMode == OPAQUE ? opaque(dc_.s.bkColor) : 0;
        for (int y = 0; y < 8; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
            // Bit 7 is the leftmost pixel. For x=4 the test mask is 0x80>>4=0x08, so HS_VERTICAL's
            // 0x08 lights column 4 in every row.
            for (int x = 0; x < 8; ++x) row[x] = (kHatch[brush.hatch][y] & (0x80 >> x)) ? fg : bg;
        }
        cairo_surface_mark_dirty(tile);
    } else if (brush.pattern) {
        tile = cairo_surface_reference(brush.pattern->cairo());
    } else {
        setColorSource(color);
        return;
    }
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(tile);
    // The pattern holds its own reference to the tile, so the local one is released here.
    cairo_surface_destroy(tile);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
    cairo_matrix_t m;  // user (logical) space to pattern space: device minus brush origin
    // For example, with offset (0,0) and brush origin (3,0), pattern pixel 0 lands on device x=3.
    cairo_matrix_init_translate(&m, off_.x - dc_.s.brushOrg.x, off_.y - dc_.s.brushOrg.y);
    cairo_pattern_set_matrix(pat, &m);
    cairo_set_source(cr(), pat);
    cairo_pattern_destroy(pat);
}

// Calling it twice does nothing. Destroying the context means the next cr() rebuilds it, and the
// flush completes Cairo's drawing before the pixels are read or written.
void Painter::beginPixels() {
    if (pixels_) return;
    if (cr_) {
        cairo_destroy(cr_);
        cr_ = nullptr;
    }
    surf_->flush();
    pixels_ = true;
}

bool Painter::visible(int x, int y) const {
    // The surface bounds are checked before the clip, so row(y) is never indexed for a point off
    // the surface.
    if (!surf_->contains(x, y)) return false;
    return !clip_ || clip_->contains(x, y);
}

void Painter::plot(int x, int y, uint32_t pixel) {
    if (visible(x, y)) surf_->row(y)[x] = pixel;
}

// Only the low 24 colour bits are combined; every case except R2_NOP clears the top byte. Raster
// operations not listed here copy the pen colour.
void Painter::plotRop2(int x, int y, COLORREF penColor) {
    if (!visible(x, y)) return;
    uint32_t& d = surf_->row(y)[x];
    uint32_t p = pixelOf(penColor);
    switch (dc_.s.rop2) {
        case R2_BLACK: d = 0; break;
        case R2_WHITE: d = 0xFFFFFF; break;
        case R2_NOT: d = ~d & 0xFFFFFF; break;
        case R2_XORPEN: d = (d ^ p) & 0xFFFFFF; break;
        case R2_NOP: break;
        default: d = p; break;
    }
}

// Runs alternate on and off, starting with on. PS_SOLID and any other style return count 0 and
// period 0, which cosmeticLine reads as an undashed line. PS_DASHDOT, for example, has a period of
// 24.
DashPattern dashPatternOf(int style) {
    DashPattern d;
    auto set = [&](std::initializer_list<int> runs) {
        for (int r : runs) {
            d.runs[d.count++] = r;
            d.period += r;
        }
    };
    switch (style) {
        case PS_DASH: set({18, 6}); break;
        case PS_DOT: set({3, 3}); break;
        case PS_DASHDOT: set({9, 6, 3, 6}); break;
        case PS_DASHDOTDOT: set({9, 3, 3, 3, 3, 3}); break;
        default: break;
    }
    return d;
}

// Uses Bresenham stepping, where err tracks both axes and either or both coordinates advance each
// step. Phase advances once per visited pixel, gaps included, and the caller's variable keeps it
// across segments. For example, with PS_DASH at phase 20: pos 20 is at least 18, so pos becomes 2
// with i=1, and the pixel is a gap. A zero-length line with includeLast false draws nothing.
void cosmeticLine(Painter& p, const PenObject& pen, int x0, int y0, int x1, int y1, int& phase, bool includeLast) {
    p.beginPixels();
    DashPattern dash = dashPatternOf(pen.style);
    COLORREF color = &pen == stockObject(DC_PEN).get() ? p.dc().s.dcPenColor : pen.color;
    bool opaqueGaps = p.dc().s.bkMode == OPAQUE;
    uint32_t gap = pixelOf(p.dc().s.bkColor);
    int ddx = std::abs(x1 - x0), ddy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = ddx + ddy;
    int x = x0, y = y0;
    for (;;) {
        bool last = x == x1 && y == y1;
        if (last && !includeLast) break;
        bool on = true;
        if (dash.count) {
            int pos = phase % dash.period, i = 0;
            while (pos >= dash.runs[i]) pos -= dash.runs[i++];
            on = (i % 2) == 0;
            ++phase;
        }
        if (on) p.plotRop2(x, y, color);
        else if (opaqueGaps) p.plot(x, y, gap);
        if (last) break;
        int e2 = 2 * err;
        if (e2 >= ddy) {
            err += ddy;
            x += sx;
        }
        if (e2 <= ddx) {
            err += ddx;
            y += sy;
        }
    }
}

}  // namespace gui
