// Lines and filled shapes. One-pixel pens draw exact pixel runs (Bresenham, end
// point left out); wider pens and all fills go through Cairo paths without
// antialiasing, laid so that a shape's box (l, t, r, b) holds the pixels l..r-1 and
// t..b-1, as on Windows.
#include <cmath>

#include "platform/gui/ellipse_spans.h"
#include "platform/gui/gdi.h"
#include "platform/gui/painter.h"
#include "platform/gui/shape_paths.h"

namespace gui {
namespace {

struct Box {
    double l, t, r, b;
};

// Accepts the corners in either order.
Box normalBox(int l, int t, int r, int b) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    return {double(l), double(t), double(r), double(b)};
}

void ellipsePath(cairo_t* cr, const Box& bx) { gui::ellipsePath(cr, bx.l, bx.t, bx.r, bx.b); }

void roundRectPath(cairo_t* cr, const Box& bx, double ew, double eh) {
    gui::roundRectPath(cr, bx.l, bx.t, bx.r, bx.b, ew, eh);
}

enum class ArcKind { Arc, Chord, Pie };

// The elliptic arc of a box from the radial through (x1, y1) to the one through
// (x2, y2), in the DC's arc direction (counter-clockwise on the screen by default).
void arcPath(cairo_t* cr, const Box& bx, double x1, double y1, double x2, double y2, bool clockwise, ArcKind kind) {
    double w = bx.r - bx.l, h = bx.b - bx.t;
    if (w <= 0 || h <= 0) return;
    double cx = bx.l + w / 2, cy = bx.t + h / 2;
    // Dividing the offsets by the box size gives the angle on the unit circle the box is scaled
    // to; the common factor of two cancels in atan2.
    double a1 = std::atan2((y1 - cy) / h, (x1 - cx) / w);
    double a2 = std::atan2((y2 - cy) / h, (x2 - cx) / w);
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, w / 2, h / 2);
    cairo_new_sub_path(cr);
    // A pie starts at the centre, so closing the path draws both radii.
    if (kind == ArcKind::Pie) cairo_move_to(cr, 0, 0);
    // Equal start and end angles draw the whole ellipse.
    bool full = std::abs(a1 - a2) < 1e-12;
    if (full) {
        cairo_arc(cr, 0, 0, 1, a1, a1 + 2 * M_PI);
    } else if (clockwise) {
        cairo_arc(cr, 0, 0, 1, a1, a2);
    } else {
        cairo_arc_negative(cr, 0, 0, 1, a1, a2);
    }
    // A chord closes with a straight line between the arc's ends; a pie closes back to the centre.
    if (kind != ArcKind::Arc) cairo_close_path(cr);
    cairo_restore(cr);
}

const PenObject& penOf(DcObject& d) { return *d.s.pen; }

void strokeWide(Painter& p, const PenObject& pen) {
    cairo_t* cr = p.cr();
    // The stock DC_PEN takes the DC's dcPenColor rather than its own colour.
    COLORREF c = &pen == stockObject(DC_PEN).get() ? p.dc().s.dcPenColor : pen.color;
    p.setColorSource(c);
    cairo_set_line_width(cr, std::max(1, pen.width));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

// Fills the current Cairo path with the selected brush.
void fillWithBrush(Painter& p, cairo_fill_rule_t rule = CAIRO_FILL_RULE_EVEN_ODD) {
    cairo_t* cr = p.cr();
    const BrushObject& brush = *p.dc().s.brush;
    if (brush.isNull()) {
        // The path is cleared even when nothing is filled, so it cannot leak into the next stroke.
        cairo_new_path(cr);
        return;
    }
    p.setBrushSource(brush);
    cairo_set_fill_rule(cr, rule);
    cairo_fill(cr);
}

// Outline of a closed shape: the shape path through pixel centres, stroked.
template <class PathFn>
void outline(Painter& p, PathFn path) {
    const PenObject& pen = penOf(p.dc());
    if (pen.isNull()) return;
    cairo_t* cr = p.cr();
    // Any state the path function changes is undone before stroking; the path itself survives
    // cairo_restore.
    cairo_save(cr);
    path(cr);
    cairo_restore(cr);
    // Cosmetic pens stroke one pixel wide.
    if (pen.cosmetic()) {
        COLORREF c = &pen == stockObject(DC_PEN).get() ? p.dc().s.dcPenColor : pen.color;
        p.setColorSource(c);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    } else {
        strokeWide(p, pen);
    }
}

// The pen's extent inside a shape's box: PS_INSIDEFRAME keeps a wide pen within it.
double inset(const PenObject& pen) {
    // PS_INSIDEFRAME of width 6 insets 3, so the stroke's outer edge meets the box. Other pens
    // inset 0.5, which centres the stroke on the box's outermost pixels.
    if (pen.isNull()) return 0;
    if (pen.style == PS_INSIDEFRAME && pen.width > 1) return pen.width / 2.0;
    return 0.5;
}

}  // namespace

// Only records the current position, handing the previous one back through old when given.
BOOL MoveToEx(HDC dc, int x, int y, POINT* old) {
    auto d = findDc(dc);
    if (!d) return false;
    if (old) *old = d->s.current;
    d->s.current = {x, y};
    return true;
}

namespace {
void drawSegments(Painter& p, const POINT* pts, int count, bool closed) {
    const PenObject& pen = penOf(p.dc());
    // Fewer than two points draw nothing.
    if (pen.isNull() || count < 2) return;
    if (pen.cosmetic()) {
        // phase is carried from segment to segment, so the pen's pattern continues around corners.
        int phase = 0;
        for (int i = 0; i + 1 < count; ++i)
            cosmeticLine(p, pen, pts[i].x + p.dx(), pts[i].y + p.dy(), pts[i + 1].x + p.dx(), pts[i + 1].y + p.dy(),
                         phase);
        if (closed)
            cosmeticLine(p, pen, pts[count - 1].x + p.dx(), pts[count - 1].y + p.dy(), pts[0].x + p.dx(),
                         pts[0].y + p.dy(), phase);
        return;
    }
    cairo_t* cr = p.cr();
    // Wide strokes run through pixel centres, hence the added 0.5.
    cairo_move_to(cr, pts[0].x + 0.5, pts[0].y + 0.5);
    for (int i = 1; i < count; ++i) cairo_line_to(cr, pts[i].x + 0.5, pts[i].y + 0.5);
    if (closed) cairo_close_path(cr);
    strokeWide(p, pen);
}
}  // namespace

BOOL LineTo(HDC dc, int x, int y) {
    auto d = findDc(dc);
    if (!d) return false;
    Painter p(*d);
    if (p.ok()) {
        POINT seg[2] = {d->s.current, {x, y}};
        drawSegments(p, seg, 2, false);
    }
    // The current position moves even when nothing could be painted.
    d->s.current = {x, y};
    return p.ok();
}

BOOL Polyline(HDC dc, const POINT* pts, int count) {
    auto d = findDc(dc);
    if (!d || !pts || count < 2) return false;
    Painter p(*d);
    if (!p.ok()) return false;
    drawSegments(p, pts, count, false);
    return true;
}

BOOL PolylineTo(HDC dc, const POINT* pts, int count) {
    auto d = findDc(dc);
    if (!d || !pts || count < 1) return false;
    // The current position is put in front of the points, and afterwards the last point becomes
    // current, whatever Polyline returned.
    std::vector<POINT> all;
    all.reserve(size_t(count) + 1);
    all.push_back(d->s.current);
    all.insert(all.end(), pts, pts + count);
    BOOL ok = Polyline(dc, all.data(), int(all.size()));
    d->s.current = pts[count - 1];
    return ok;
}

BOOL Polygon(HDC dc, const POINT* pts, int count) {
    auto d = findDc(dc);
    if (!d || !pts || count < 2) return false;
    Painter p(*d);
    if (!p.ok()) return false;
    cairo_t* cr = p.cr();
    // The fill runs along pixel edges, without the 0.5 the outline uses; the outline is then drawn
    // over it.
    cairo_move_to(cr, pts[0].x, pts[0].y);
    for (int i = 1; i < count; ++i) cairo_line_to(cr, pts[i].x, pts[i].y);
    cairo_close_path(cr);
    fillWithBrush(p, d->s.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    drawSegments(p, pts, count, true);
    return true;
}

BOOL Rectangle(HDC dc, int l, int t, int r, int b) {
    auto d = findDc(dc);
    if (!d) return false;
    Painter p(*d);
    if (!p.ok()) return false;
    Box bx = normalBox(l, t, r, b);
    const PenObject& pen = penOf(*d);
    // Without a pen the figure is one pixel smaller, as on Windows.
    double shrink = pen.isNull() ? 1 : 0;
    // A box with nothing to draw still counts as success.
    if (bx.r - bx.l - shrink <= 0 || bx.b - bx.t - shrink <= 0) return true;
    cairo_rectangle(p.cr(), bx.l, bx.t, bx.r - bx.l - shrink, bx.b - bx.t - shrink);
    fillWithBrush(p);
    if (pen.isNull()) return true;
    if (pen.cosmetic()) {
        // The frame's corners are the last pixels inside the box. The last argument marks a box
        // one pixel wide or tall, where opposite sides fall on the same pixels.
        POINT pts[4] = {{int(bx.l), int(bx.t)}, {int(bx.r) - 1, int(bx.t)}, {int(bx.r) - 1, int(bx.b) - 1},
                        {int(bx.l), int(bx.b) - 1}};
        int phase = 0;
        for (int i = 0; i < 4; ++i) {
            POINT a = pts[i], c = pts[(i + 1) % 4];
            cosmeticLine(p, pen, a.x + p.dx(), a.y + p.dy(), c.x + p.dx(), c.y + p.dy(), phase, bx.r - bx.l == 1 ||
                                                                                                 bx.b - bx.t == 1);
        }
        return true;
    }
    double in = inset(pen);
    cairo_t* cr = p.cr();
    // Example: box 0,0,20,10 with a PS_INSIDEFRAME pen of width 4 strokes 2,2,16,6, covering
    // exactly 0..20 by 0..10; miter joins keep the corners square.
    cairo_rectangle(cr, bx.l + in, bx.t + in, bx.r - bx.l - 2 * in, bx.b - bx.t - 2 * in);
    p.setColorSource(pen.color);
    cairo_set_line_width(cr, pen.width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);
    return true;
}

BOOL RoundRect(HDC dc, int l, int t, int r, int b, int ew, int eh) {
    auto d = findDc(dc);
    if (!d) return false;
    Painter p(*d);
    if (!p.ok()) return false;
    Box bx = normalBox(l, t, r, b);
    const PenObject& pen = penOf(*d);
    // The fill uses the full box; the outline box and corner sizes shrink by twice the inset, so
    // the curves stay concentric.
    roundRectPath(p.cr(), bx, ew, eh);
    fillWithBrush(p);
    double in = inset(pen);
    outline(p, [&](cairo_t* cr) {
        roundRectPath(cr, {bx.l + in, bx.t + in, bx.r - in, bx.b - in}, ew - 2 * in, eh - 2 * in);
    });
    return true;
}

BOOL Ellipse(HDC dc, int l, int t, int r, int b) {
    auto d = findDc(dc);
    if (!d) return false;
    Painter p(*d);
    if (!p.ok()) return false;
    const PenObject& pen = penOf(*d);
    auto addSpans = [&](const std::vector<Span>& spans) {
        // Each span is one pixel row from x0 up to x1-1 at y.
        for (const Span& s : spans) cairo_rectangle(p.cr(), s.x0, s.y, s.x1 - s.x0, 1);
    };
    if (pen.isNull()) {
        // Without a pen the figure is one pixel smaller, as on Windows.
        if (r < l) std::swap(l, r);
        if (b < t) std::swap(t, b);
        addSpans(ellipseSpans(l, t, r - 1, b - 1));
        fillWithBrush(p);
        return true;
    }
    std::vector<Span> all = ellipseSpans(l, t, r, b);
    // Wide pens: every span is filled, then an inset ellipse path is stroked over it.
    if (!pen.cosmetic()) {
        addSpans(all);
        fillWithBrush(p);
        Box bx = normalBox(l, t, r, b);
        double in = inset(pen);
        outline(p, [&](cairo_t* cr) { ellipsePath(cr, {bx.l + in, bx.t + in, bx.r - in, bx.b - in}); });
        return true;
    }
    // Cosmetic pens: the brush fills the interior spans and the pen colour fills the outline
    // spans, both from the same set, so no pixel is left between border and fill.
    addSpans(spanInterior(all));
    fillWithBrush(p);
    addSpans(spanOutline(all));
    p.setColorSource(&pen == stockObject(DC_PEN).get() ? d->s.dcPenColor : pen.color);
    cairo_fill(p.cr());
    return true;
}

namespace {
// Shared body of Pie, Chord and Arc: only Pie and Chord are filled, then the outline follows the
// inset ellipse.
BOOL arcShape(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2, ArcKind kind) {
    auto d = findDc(dc);
    if (!d) return false;
    Painter p(*d);
    if (!p.ok()) return false;
    Box bx = normalBox(l, t, r, b);
    bool cw = d->s.arcDirection == AD_CLOCKWISE;
    const PenObject& pen = penOf(*d);
    if (kind != ArcKind::Arc) {
        arcPath(p.cr(), bx, x1, y1, x2, y2, cw, kind);
        fillWithBrush(p);
    }
    double in = inset(pen);
    Box ob{bx.l + in, bx.t + in, bx.r - in, bx.b - in};
    // The radials go through the same points; the outline box only shrinks the ellipse.
    double sx = (ob.r - ob.l) / std::max(1.0, bx.r - bx.l), sy = (ob.b - ob.t) / std::max(1.0, bx.b - bx.t);
    double cx = (bx.l + bx.r) / 2, cy = (bx.t + bx.b) / 2;
    outline(p, [&](cairo_t* cr) {
        arcPath(cr, ob, cx + (x1 - cx) * sx, cy + (y1 - cy) * sy, cx + (x2 - cx) * sx, cy + (y2 - cy) * sy, cw, kind);
    });
    return true;
}
}  // namespace

BOOL Pie(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
    return arcShape(dc, l, t, r, b, x1, y1, x2, y2, ArcKind::Pie);
}
BOOL Chord(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
    return arcShape(dc, l, t, r, b, x1, y1, x2, y2, ArcKind::Chord);
}
BOOL Arc(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
    return arcShape(dc, l, t, r, b, x1, y1, x2, y2, ArcKind::Arc);
}

// Fills with the given brush, not the selected one. Bad handles return 0; an empty rect or a null
// brush still returns 1.
int FillRect(HDC dc, const RECT* rc, HBRUSH brush) {
    auto d = findDc(dc);
    auto br = findAs<BrushObject>(brush, OBJ_BRUSH);
    if (!d || !rc || !br) return 0;
    Painter p(*d);
    if (!p.ok()) return 0;
    if (rc->right <= rc->left || rc->bottom <= rc->top || br->isNull()) return 1;
    cairo_t* cr = p.cr();
    cairo_rectangle(cr, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top);
    p.setBrushSource(*br);
    cairo_fill(cr);
    return 1;
}

int FrameRect(HDC dc, const RECT* rc, HBRUSH brush) {
    if (!rc) return 0;
    if (rc->right <= rc->left || rc->bottom <= rc->top) return findDc(dc) ? 1 : 0;
    // Four one-pixel strips: top, bottom, left, right; each corner is covered by two of them.
    RECT sides[4] = {{rc->left, rc->top, rc->right, rc->top + 1},
                     {rc->left, rc->bottom - 1, rc->right, rc->bottom},
                     {rc->left, rc->top, rc->left + 1, rc->bottom},
                     {rc->right - 1, rc->top, rc->right, rc->bottom}};
    int ok = 1;
    // ok stays 1 only if every strip succeeds.
    for (const RECT& s : sides) ok &= FillRect(dc, &s, brush);
    return ok;
}

BOOL InvertRect(HDC dc, const RECT* rc) {
    if (!rc) return false;
    return PatBlt(dc, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, DSTINVERT);
}

BOOL DrawFocusRect(HDC dc, const RECT* rc) {
    auto d = findDc(dc);
    if (!d || !rc) return false;
    Painter p(*d);
    if (!p.ok()) return false;
    p.beginPixels();
    // A dotted frame that XORs the pixels, so that drawing it twice removes it.
    auto flip = [&](int x, int y) {
        x += p.dx();
        y += p.dy();
        // XOR with 0xFFFFFF flips the colour bytes and leaves the top byte; pixels outside what
        // the painter reports as visible are skipped.
        if (p.visible(x, y)) p.surface().row(y)[x] ^= 0xFFFFFF;
    };
    for (int x = rc->left; x < rc->right; x += 2) {
        flip(x, rc->top);
        if (rc->bottom - 1 > rc->top) flip(x, rc->bottom - 1);
    }
    // The sides continue the two-pixel spacing below the top row and stop before the bottom one.
    // Example: rc 0,0,10,10 flips x 0,2,4,6,8 on rows 0 and 9, and y 2,4,6,8 on columns 0 and 9.
    for (int y = rc->top + 2; y < rc->bottom - 1; y += 2) {
        flip(rc->left, y);
        if (rc->right - 1 > rc->left) flip(rc->right - 1, y);
    }
    return true;
}

BOOL FillRgn(HDC dc, HRGN rgn, HBRUSH brush) {
    auto d = findDc(dc);
    auto r = findAs<RegionObject>(rgn, OBJ_REGION);
    auto br = findAs<BrushObject>(brush, OBJ_BRUSH);
    if (!d || !r || !br) return false;
    Painter p(*d);
    if (!p.ok()) return false;
    if (br->isNull()) return true;
    cairo_t* cr = p.cr();
    // Region coordinates are device pixels.
    cairo_save(cr);
    // The identity matrix lays the rectangles in device pixels; the matrix is restored before the
    // fill while the path keeps its device positions.
    cairo_identity_matrix(cr);
    for (const RECT& rc : r->region.rects()) cairo_rectangle(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    cairo_restore(cr);
    p.setBrushSource(*br);
    cairo_fill(cr);
    return true;
}

BOOL PaintRgn(HDC dc, HRGN rgn) {
    auto d = findDc(dc);
    if (!d) return false;
    // Fills with the DC's selected brush through its handle.
    return FillRgn(dc, rgn, static_cast<HBRUSH>(handleOf(d->s.brush.get())));
}

BOOL FrameRgn(HDC dc, HRGN rgn, HBRUSH brush, int w, int h) {
    auto r = findAs<RegionObject>(rgn, OBJ_REGION);
    if (!r || w < 1 || h < 1) return false;
    // The frame is the region less the region shrunk by w and h.
    Region inner = r->region;
    Region moved;
    for (int dx : {-w, w}) {
        moved = r->region;
        moved.offset(dx, 0);
        inner.intersect(moved);
    }
    for (int dy : {-h, h}) {
        moved = r->region;
        moved.offset(0, dy);
        inner.intersect(moved);
    }
    Region frame = r->region;
    frame.subtract(inner);
    // A temporary region object gives FillRgn a handle, deleted again once the fill is done.
    auto tmp = std::make_shared<RegionObject>();
    tmp->region = frame;
    HRGN h2 = static_cast<HRGN>(addObject(tmp));
    BOOL ok = FillRgn(dc, h2, brush);
    DeleteObject(h2);
    return ok;
}

BOOL InvertRgn(HDC dc, HRGN rgn) {
    auto d = findDc(dc);
    auto r = findAs<RegionObject>(rgn, OBJ_REGION);
    if (!d || !r) return false;
    Painter p(*d);
    if (!p.ok()) return false;
    p.beginPixels();
    for (const RECT& rc : r->region.rects())
        p.forEachVisibleRect(rc, [&](const RECT& part) {
            for (int y = part.top; y < part.bottom; ++y) {
                uint32_t* row = p.surface().row(y);
                for (int x = part.left; x < part.right; ++x) row[x] ^= 0xFFFFFF;
            }
        });
    return true;
}

}  // namespace gui
