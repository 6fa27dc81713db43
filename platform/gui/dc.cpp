// Device contexts: creation, selection of objects, attributes, saved states and
// clipping.
#include <algorithm>
#include <cstdint>

#include "platform/gui/gdi.h"
#include "platform/gui/gdi_objects.h"
#include "platform/gui/sys_colors.h"

namespace gui {
namespace {

// Setter shared by the attribute functions: stores value in the DC's current state and answers the
// previous one as T, or failed for an unknown DC. Only the current state changes; states kept by
// SaveDC are untouched.
template <class T, class V>
T swapValue(HDC dc, V DcState::*field, V value, T failed) {
    auto d = findDc(dc);
    if (!d) return failed;
    V old = d->s.*field;
    d->s.*field = value;
    return T(old);
}

template <class V>
V readValue(HDC dc, V DcState::*field, V failed) {
    auto d = findDc(dc);
    return d ? d->s.*field : failed;
}

// No clip means the whole surface, a simple region.
int clipComplexity(const DcObject& d) {
    auto c = d.effectiveClip();
    if (!c) return SIMPLEREGION;
    return c->complexity();
}

// Offset from logical to device coordinates: viewport origin minus window origin. Viewport (10, 0)
// and window (0, 5) give (10, -5), so logical (3, 3) is device (13, -2).
POINT originOffset(const DcObject& d) {
    return {d.s.viewportOrg.x - d.s.windowOrg.x, d.s.viewportOrg.y - d.s.windowOrg.y};
}

// A rectangle in logical coordinates as a device-coordinate region.
Region deviceRect(const DcObject& d, int l, int t, int r, int b) {
    POINT o = originOffset(d);
    return Region(RECT{l + o.x, t + o.y, r + o.x, b + o.y});
}

// The whole target surface; an empty rectangle when the DC has no surface.
Region surfaceArea(const DcObject& d) {
    SurfaceRef s = d.target();
    return Region(RECT{0, 0, s ? s->width() : 0, s ? s->height() : 0});
}

}  // namespace

HDC CreateCompatibleDC(HDC dc) {
    // A null dc is accepted; any other handle must be a known DC.
    if (dc && !findDc(dc)) return nullptr;
    auto d = std::make_shared<DcObject>(true);
    // A new memory DC starts with the default pen, brush, font and bitmap.
    d->s.pen = defaultPen();
    d->s.brush = defaultBrush();
    d->s.font = defaultFont();
    d->s.bitmap = defaultBitmap();
    return static_cast<HDC>(addObject(d));
}

BOOL DeleteDC(HDC dc) {
    auto d = findDc(dc);
    // DCs bound to a window are refused.
    if (!d || d->window) return false;
    return removeObject(dc);
}

// Answers the previously selected object of the same kind, or null for an unknown DC, object or
// kind.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj) {
    auto d = findDc(dc);
    GdiRef o = findObject(obj);
    if (!d || !o) return nullptr;
    switch (o->type) {
        case OBJ_PEN: {
            HGDIOBJ old = handleOf(d->s.pen.get());
            d->s.pen = std::static_pointer_cast<PenObject>(o);
            return old;
        }
        case OBJ_BRUSH: {
            HGDIOBJ old = handleOf(d->s.brush.get());
            d->s.brush = std::static_pointer_cast<BrushObject>(o);
            return old;
        }
        case OBJ_FONT: {
            HGDIOBJ old = handleOf(d->s.font.get());
            d->s.font = std::static_pointer_cast<FontObject>(o);
            return old;
        }
        case OBJ_BITMAP: {
            // Bitmaps go only into memory DCs, and a non-stock bitmap already selected into
            // another DC is refused, so each is in at most one DC; selecting it again into the
            // same DC is allowed.
            if (d->type != OBJ_MEMDC) return nullptr;
            auto bm = std::static_pointer_cast<BitmapObject>(o);
            if (!bm->stock && bm->selectedIn && bm->selectedIn != d.get()) return nullptr;
            HGDIOBJ old = handleOf(d->s.bitmap.get());
            // The old bitmap is released before the new one is claimed.
            if (d->s.bitmap->selectedIn == d.get()) d->s.bitmap->selectedIn = nullptr;
            d->s.bitmap = bm;
            if (!bm->stock) bm->selectedIn = d.get();
            d->s.clip.reset();  // a new surface starts unclipped
            return old;
        }
        case OBJ_REGION: {
            // A region becomes the clip; the answer is the clip's complexity cast to a handle, not
            // a previous object.
            int r = SelectClipRgn(dc, static_cast<HRGN>(obj));
            return reinterpret_cast<HGDIOBJ>(intptr_t(r));
        }
        default: return nullptr;
    }
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
    auto d = findDc(dc);
    if (!d) return nullptr;
    switch (type) {
        case OBJ_PEN: return handleOf(d->s.pen.get());
        case OBJ_BRUSH: return handleOf(d->s.brush.get());
        case OBJ_FONT: return handleOf(d->s.font.get());
        case OBJ_BITMAP: return handleOf(d->s.bitmap.get());
        default: return nullptr;
    }
}

// Pushes a copy of the whole current state and answers the new depth: the first save answers 1.
int SaveDC(HDC dc) {
    auto d = findDc(dc);
    if (!d) return 0;
    d->saved.push_back(d->s);
    return int(d->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
    auto d = findDc(dc);
    if (!d) return false;
    int n = int(d->saved.size());
    // With 3 saved states, 2 restores the second (index 1) and -1 the latest (index 2); the chosen
    // state and all above it leave the stack.
    int index = saved < 0 ? n + saved : saved - 1;  // negative: relative to the latest
    if (index < 0 || index >= n) return false;
    DcState st = d->saved[size_t(index)];
    d->saved.resize(size_t(index));
    // A bitmap is handed back only if no other DC has selected it meanwhile; ownership moves from
    // the current bitmap to the restored one.
    if (st.bitmap != d->s.bitmap) {
        if (!st.bitmap->stock && st.bitmap->selectedIn && st.bitmap->selectedIn != d.get()) return false;
        if (d->s.bitmap->selectedIn == d.get()) d->s.bitmap->selectedIn = nullptr;
        if (!st.bitmap->stock) st.bitmap->selectedIn = d.get();
    }
    d->s = std::move(st);
    return true;
}

// Colours keep only their low 24 bits; an unknown DC answers CLR_INVALID.
COLORREF SetTextColor(HDC dc, COLORREF c) { return swapValue(dc, &DcState::textColor, c & 0xFFFFFF, CLR_INVALID); }
COLORREF GetTextColor(HDC dc) { return readValue(dc, &DcState::textColor, CLR_INVALID); }
COLORREF SetBkColor(HDC dc, COLORREF c) { return swapValue(dc, &DcState::bkColor, c & 0xFFFFFF, CLR_INVALID); }
COLORREF GetBkColor(HDC dc) { return readValue(dc, &DcState::bkColor, CLR_INVALID); }
int SetBkMode(HDC dc, int mode) {
    // Any other mode answers 0 and changes nothing.
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return swapValue(dc, &DcState::bkMode, mode, 0);
}
int GetBkMode(HDC dc) { return readValue(dc, &DcState::bkMode, 0); }
COLORREF SetDCBrushColor(HDC dc, COLORREF c) {
    return swapValue(dc, &DcState::dcBrushColor, c & 0xFFFFFF, CLR_INVALID);
}
COLORREF SetDCPenColor(HDC dc, COLORREF c) { return swapValue(dc, &DcState::dcPenColor, c & 0xFFFFFF, CLR_INVALID); }
int SetPolyFillMode(HDC dc, int mode) {
    if (mode != ALTERNATE && mode != WINDING) return 0;
    return swapValue(dc, &DcState::polyFillMode, mode, 0);
}
int SetROP2(HDC dc, int rop2) {
    // Raster operation codes run 1 to 16; others answer 0 and change nothing.
    if (rop2 < 1 || rop2 > 16) return 0;
    return swapValue(dc, &DcState::rop2, rop2, 0);
}
int SetArcDirection(HDC dc, int dir) {
    if (dir != AD_CLOCKWISE && dir != AD_COUNTERCLOCKWISE) return 0;
    return swapValue(dc, &DcState::arcDirection, dir, 0);
}
// The mode is stored without a check.
int SetStretchBltMode(HDC dc, int mode) { return swapValue(dc, &DcState::stretchMode, mode, 0); }
int SetMapMode(HDC dc, int mode) {
    // Only MM_TEXT: one logical unit is one pixel, y grows downwards.
    auto d = findDc(dc);
    // Answers MM_TEXT as the previous mode when asked for MM_TEXT; any other mode answers 0.
    return d && mode == MM_TEXT ? MM_TEXT : 0;
}
int GetMapMode(HDC dc) { return findDc(dc) ? MM_TEXT : 0; }

int MulDiv(int a, int b, int c) {
    // A zero divisor answers -1.
    if (c == 0) return -1;
    int64_t p = int64_t(a) * b, d = c;
    // Rounds half away from zero; a result past 32 bits answers -1.
    int64_t q = (p < 0) != (d < 0) ? (p - d / 2) / d : (p + d / 2) / d;
    // MulDiv(7, 1, 2) = (7 + 1) / 2 = 4 and MulDiv(-7, 1, 2) = (-7 - 1) / 2 = -4.
    return q > INT32_MAX || q < INT32_MIN ? -1 : int(q);
}

// The alignment is stored unchecked; an unknown DC answers 0xFFFFFFFF.
UINT SetTextAlign(HDC dc, UINT align) { return swapValue(dc, &DcState::textAlign, align, UINT(0xFFFFFFFF)); }

namespace {
// Writes the old point first when asked, then sets the point or, when relative, adds the offset:
// viewport (5, 5) offset by (2, -1) becomes (7, 4).
BOOL setPoint(HDC dc, POINT DcState::*field, int x, int y, POINT* old, bool relative) {
    auto d = findDc(dc);
    if (!d) return false;
    if (old) *old = d->s.*field;
    POINT& p = d->s.*field;
    p = relative ? POINT{p.x + x, p.y + y} : POINT{x, y};
    return true;
}
}  // namespace

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old) { return setPoint(dc, &DcState::viewportOrg, x, y, old, false); }
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* old) {
    return setPoint(dc, &DcState::viewportOrg, dx, dy, old, true);
}
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old) { return setPoint(dc, &DcState::windowOrg, x, y, old, false); }
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* old) { return setPoint(dc, &DcState::brushOrg, x, y, old, false); }

int GetDeviceCaps(HDC dc, int index) {
    auto d = findDc(dc);
    if (!d) return 0;
    // Sizes are those of the surface the DC draws on now; BITSPIXEL is fixed at 32, both DPI
    // indexes answer ScreenDpi, and other indexes 0.
    SurfaceRef s = d->target();
    switch (index) {
        case HORZRES: return s ? s->width() : 0;
        case VERTRES: return s ? s->height() : 0;
        case BITSPIXEL: return 32;
        case LOGPIXELSX:
        case LOGPIXELSY: return ScreenDpi();
        default: return 0;
    }
}

// ---- clipping

int SelectClipRgn(HDC dc, HRGN rgn) { return ExtSelectClipRgn(dc, rgn, RGN_COPY); }

int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode) {
    auto d = findDc(dc);
    if (!d) return ERROR_REGION;
    // A null region is accepted only with RGN_COPY and removes the clip.
    if (!rgn) {
        if (mode != RGN_COPY) return ERROR_REGION;
        d->s.clip.reset();
        return clipComplexity(*d);
    }
    auto r = findAs<RegionObject>(rgn, OBJ_REGION);
    if (!r) return ERROR_REGION;
    if (mode == RGN_COPY) {
        // RGN_COPY takes the region as it is, in device coordinates, without the origin offset
        // IntersectClipRect applies.
        d->s.clip = r->region;
    } else {
        // Other modes combine with the current clip, or with the whole surface when none is set:
        // RGN_DIFF then cuts the region out of the full surface.
        Region current = d->s.clip ? *d->s.clip : surfaceArea(*d);
        Region out;
        out.combine(current, r->region, mode);
        d->s.clip = out;
    }
    // Answers the complexity of the effective clip after the change.
    return clipComplexity(*d);
}

int IntersectClipRect(HDC dc, int l, int t, int r, int b) {
    auto d = findDc(dc);
    if (!d) return ERROR_REGION;
    // Logical coordinates go through the origin offset: with offset (10, 0), (0, 0, 5, 5) clips to
    // device (10, 0, 15, 5). With no clip yet, the intersection starts from the whole surface.
    Region rect = deviceRect(*d, l, t, r, b);
    if (d->s.clip) d->s.clip->intersect(rect);
    else {
        Region area = surfaceArea(*d);
        area.intersect(rect);
        d->s.clip = area;
    }
    return clipComplexity(*d);
}

int ExcludeClipRect(HDC dc, int l, int t, int r, int b) {
    auto d = findDc(dc);
    if (!d) return ERROR_REGION;
    // Excluding from no clip starts from the whole surface.
    if (!d->s.clip) d->s.clip = surfaceArea(*d);
    d->s.clip->subtract(deviceRect(*d, l, t, r, b));
    return clipComplexity(*d);
}

int GetClipBox(HDC dc, RECT* box) {
    auto d = findDc(dc);
    if (!d || !box) return ERROR_REGION;
    Region area = surfaceArea(*d);
    // The effective clip is used, limited to the surface.
    if (auto c = d->effectiveClip()) area.intersect(*c);
    *box = area.box();
    POINT o = originOffset(*d);
    // The bounding box goes back to logical coordinates; an empty area keeps its box unshifted.
    if (!area.empty()) OffsetRect(box, -o.x, -o.y);
    return area.complexity();
}

int GetClipRgn(HDC dc, HRGN rgn) {
    auto d = findDc(dc);
    auto r = findAs<RegionObject>(rgn, OBJ_REGION);
    if (!d || !r) return -1;
    // 0 when no clip is set, leaving rgn unchanged; 1 after copying the clip, in device
    // coordinates, into rgn; -1 for unknown handles.
    if (!d->s.clip) return 0;
    r->region = *d->s.clip;
    return 1;
}

BOOL PtVisible(HDC dc, int x, int y) {
    auto d = findDc(dc);
    if (!d) return false;
    POINT o = originOffset(*d);
    SurfaceRef s = d->target();
    // The logical point is moved to device coordinates and must lie on the surface and inside any
    // clip.
    if (!s || !s->contains(x + o.x, y + o.y)) return false;
    auto c = d->effectiveClip();
    return !c || c->contains(x + o.x, y + o.y);
}

// ---- regions

namespace {
// Wraps a region into a new handle.
HRGN addRegion(Region r) {
    auto o = std::make_shared<RegionObject>();
    o->region = std::move(r);
    return static_cast<HRGN>(addObject(o));
}
}  // namespace

HRGN CreateRectRgn(int l, int t, int r, int b) { return addRegion(Region(RECT{l, t, r, b})); }
HRGN CreateRectRgnIndirect(const RECT* rc) { return rc ? CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom) : nullptr; }
HRGN CreateRoundRectRgn(int l, int t, int r, int b, int ew, int eh) {
    return addRegion(Region::roundRect(RECT{l, t, r, b}, ew, eh));
}
HRGN CreateEllipticRgn(int l, int t, int r, int b) { return addRegion(Region::ellipse(RECT{l, t, r, b})); }
HRGN CreatePolygonRgn(const POINT* pts, int count, int fillMode) {
    // Null points or a negative count make no region; a count of 0 goes on to Region::polygon.
    if (!pts || count < 0) return nullptr;
    return addRegion(Region::polygon(pts, count, fillMode));
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
    auto d = findAs<RegionObject>(dst, OBJ_REGION);
    auto ra = findAs<RegionObject>(a, OBJ_REGION);
    // mode must lie from RGN_AND to RGN_COPY; RGN_COPY ignores b, which may then be any handle,
    // null included.
    if (!d || !ra || mode < RGN_AND || mode > RGN_COPY) return ERROR_REGION;
    if (mode == RGN_COPY) {
        d->region = ra->region;
    } else {
        auto rb = findAs<RegionObject>(b, OBJ_REGION);
        if (!rb) return ERROR_REGION;
        d->region.combine(ra->region, rb->region, mode);
    }
    return d->region.complexity();
}

BOOL SetRectRgn(HRGN rgn, int l, int t, int r, int b) {
    auto o = findAs<RegionObject>(rgn, OBJ_REGION);
    if (!o) return false;
    o->region = Region(RECT{l, t, r, b});
    return true;
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
    auto o = findAs<RegionObject>(rgn, OBJ_REGION);
    if (!o) return ERROR_REGION;
    o->region.offset(dx, dy);
    return o->region.complexity();
}

int GetRgnBox(HRGN rgn, RECT* box) {
    auto o = findAs<RegionObject>(rgn, OBJ_REGION);
    if (!o || !box) return ERROR_REGION;
    *box = o->region.box();
    return o->region.complexity();
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
    auto o = findAs<RegionObject>(rgn, OBJ_REGION);
    return o && o->region.contains(x, y);
}

BOOL EqualRgn(HRGN a, HRGN b) {
    auto ra = findAs<RegionObject>(a, OBJ_REGION);
    auto rb = findAs<RegionObject>(b, OBJ_REGION);
    // Unknown handles compare unequal.
    return ra && rb && ra->region == rb->region;
}

}  // namespace gui
