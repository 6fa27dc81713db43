// Painting windows: update regions, WM_PAINT with BeginPaint / EndPaint, the
// background erase, window DCs, composing a window with its children, snapshots
// and window regions.
#include <cstring>

#include "platform/gui/gdi.h"
#include "platform/gui/gdi_objects.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/sys_colors.h"
#include "platform/gui/window_internal.h"

namespace gui {
namespace {

// A DC on a window's surface, limited to an area of it (window coordinates).
struct WindowLink : WindowDcLink {
    // The weak link lets the window be destroyed while a DC is still open. Once it is gone,
    // surface() gives null and visible() gives an empty region, so drawing goes nowhere.
    std::weak_ptr<WindowData> window;
    Region area;
    SurfaceRef surface() override {
        auto w = window.lock();
        if (!w) return nullptr;
        std::lock_guard<std::mutex> lk(guiLock());
        // The surface is created lazily, under the GUI lock.
        ensureSurface(*w);
        return w->surface;
    }
    std::optional<Region> visible() override {
        auto w = window.lock();
        if (!w) return Region();
        std::lock_guard<std::mutex> lk(guiLock());
        // The clip is the DC's area, further cut to the window's shape when it has one.
        Region r = area;
        if (w->shape) r.intersect(*w->shape);
        return r;
    }
};

// Every DC starts with the default pen, brush, font and bitmap. Its handle stays in the object
// table until ReleaseDC removes it.
HDC makeWindowDc(const std::shared_ptr<WindowData>& w, Region area) {
    auto link = std::make_shared<WindowLink>();
    link->window = w;
    link->area = std::move(area);
    auto d = std::make_shared<DcObject>(false);
    d->s.pen = defaultPen();
    d->s.brush = defaultBrush();
    d->s.font = defaultFont();
    d->s.bitmap = defaultBitmap();
    d->window = link;
    return static_cast<HDC>(addObject(d));
}

SurfaceRef screenSurface() {
    // Created once on first use, at the screen size reported at that moment.
    static SurfaceRef s = std::make_shared<Surface>(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    return s;
}

struct ScreenLink : WindowDcLink {
    SurfaceRef surface() override { return screenSurface(); }
    // nullopt means the screen DC is not clipped at all.
    std::optional<Region> visible() override { return std::nullopt; }
};

// Flushing first puts pending drawing into the source rows. Pixels are copied to at plus their
// source position. Pixels outside the target or outside the shape are skipped. For example, at
// {5,5} sends source (0,0) to (5,5).
void copyPixels(Surface& from, const RECT& src, Surface& to, POINT at, const std::optional<Region>& shape) {
    from.flush();
    for (int y = src.top; y < src.bottom; ++y) {
        int ty = at.y + y;
        if (ty < 0 || ty >= to.height()) continue;
        const uint32_t* s = from.row(y);
        uint32_t* d = to.row(ty);
        for (int x = src.left; x < src.right; ++x) {
            int tx = at.x + x;
            if (tx < 0 || tx >= to.width()) continue;
            if (shape && !shape->contains(x, y)) continue;
            d[tx] = s[x];
        }
    }
}

}  // namespace

BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
    auto d = dataOf(hwnd);
    if (!d) return false;
    {
        std::lock_guard<std::mutex> lk(guiLock());
        // The update region holds only client-area pixels, in window coordinates. A given region
        // is cut to this.
        Region add(d->clientInWindow());
        if (rgn) {
            auto r = findAs<RegionObject>(rgn, OBJ_REGION);
            // A handle that is not a region fails without marking anything.
            if (!r) return false;
            add.intersect(r->region);
        }
        // An empty result succeeds without waking the window for a paint.
        if (add.empty()) return true;
        d->update.unite(add);
        if (erase) d->erasePending = true;
    }
    // Called outside the lock.
    os::InvalidateWindow(hwnd);
    return true;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rc, BOOL erase) {
    // A null rectangle invalidates the whole client area. The temporary region is deleted
    // afterwards.
    if (!rc) return InvalidateRgn(hwnd, nullptr, erase);
    HRGN r = CreateRectRgnIndirect(rc);
    BOOL ok = InvalidateRgn(hwnd, r, erase);
    DeleteObject(r);
    return ok;
}

BOOL ValidateRect(HWND hwnd, const RECT* rc) {
    auto d = dataOf(hwnd);
    if (!d) return false;
    bool empty;
    {
        std::lock_guard<std::mutex> lk(guiLock());
        if (rc) d->update.subtract(Region(*rc));
        else d->update = Region();
        empty = d->update.empty();
        // The erase request is dropped only with the last of the update area.
        if (empty) d->erasePending = false;
    }
    // The pending paint is withdrawn only when no update area remains. A partial validation still
    // leaves a WM_PAINT to come.
    if (empty) os::ValidateWindow(hwnd);
    return true;
}

// Gives the bounding box of the update region. The third argument is ignored.
BOOL GetUpdateRect(HWND hwnd, RECT* rc, BOOL) {
    auto d = dataOf(hwnd);
    if (!d) return false;
    std::lock_guard<std::mutex> lk(guiLock());
    if (rc) *rc = d->update.box();
    return !d->update.empty();
}

BOOL RedrawWindow(HWND hwnd, const RECT* rc, HRGN rgn, UINT flags) {
    if (flags & RDW_INVALIDATE) {
        if (rgn) InvalidateRgn(hwnd, rgn, flags & RDW_ERASE);
        else InvalidateRect(hwnd, rc, flags & RDW_ERASE);
        if (flags & RDW_ALLCHILDREN)
            for (HWND c : os::ChildWindows(hwnd)) RedrawWindow(c, nullptr, nullptr, flags & ~RDW_UPDATENOW);
    }
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) os::UpdateWindow(hwnd);
    return true;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    auto d = dataOf(hwnd);
    if (!d || !ps) return nullptr;
    Region area;
    bool erase;
    {
        std::lock_guard<std::mutex> lk(guiLock());
        // The update region is taken and cleared under the lock. Invalidations made while painting
        // start a fresh region and a new paint.
        area = d->update;
        area.intersect(Region(d->clientInWindow()));
        erase = d->erasePending;
        d->update = Region();
        d->erasePending = false;
        ++d->paints;
    }
    os::ValidateWindow(hwnd);
    *ps = PAINTSTRUCT{};
    ps->hdc = makeWindowDc(d, area);
    ps->rcPaint = area.box();
    // fErase stays true unless an erase was pending and the WM_ERASEBKGND handler returned
    // nonzero.
    ps->fErase = true;
    if (erase) ps->fErase = os::SendMessage(hwnd, os::WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) == 0;
    return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps) return false;
    // EndPaint only releases the DC. ReleaseDC is what puts the result on the display.
    return ReleaseDC(hwnd, ps->hdc);
}

HDC GetDC(HWND hwnd) {
    // A null window gives an unclipped DC on the screen surface.
    if (!hwnd) {
        auto d = std::make_shared<DcObject>(false);
        d->s.pen = defaultPen();
        d->s.brush = defaultBrush();
        d->s.font = defaultFont();
        d->s.bitmap = defaultBitmap();
        d->window = std::make_shared<ScreenLink>();
        return static_cast<HDC>(addObject(d));
    }
    auto w = dataOf(hwnd);
    if (!w) return nullptr;
    Region area;
    {
        std::lock_guard<std::mutex> lk(guiLock());
        area = Region(w->clientInWindow());
    }
    return makeWindowDc(w, area);
}

HDC GetWindowDC(HWND hwnd) {
    auto w = dataOf(hwnd);
    if (!w) return nullptr;
    Region area;
    {
        std::lock_guard<std::mutex> lk(guiLock());
        // Covers the whole window, frame included. GetDC covers only the client area.
        area = Region(RECT{0, 0, w->width(), w->height()});
    }
    return makeWindowDc(w, area);
}

int ReleaseDC(HWND hwnd, HDC dc) {
    auto d = findDc(dc);
    // Only DCs linked to a window or to the screen are accepted here. Others return 0 and stay in
    // the table.
    if (!d || !d->window) return 0;
    removeObject(dc);
    if (hwnd)
        if (HWND top = topLevelOf(hwnd)) presentTopLevel(top);
    return 1;
}

int PaintCount(HWND hwnd) {
    auto d = dataOf(hwnd);
    if (!d) return 0;
    std::lock_guard<std::mutex> lk(guiLock());
    // Counts the calls to BeginPaint.
    return d->paints;
}

void eraseBackground(HWND hwnd, HDC dc) {
    os::WNDCLASS wc;
    std::string cls = os::GetClassNameString(hwnd);
    if (!os::GetClassInfo(nullptr, cls.c_str(), &wc) || !wc.hbrBackground) return;
    HBRUSH brush;
    // Windows takes a system colour index plus one, or a brush.
    if (wc.hbrBackground <= 31) brush = GetSysColorBrush(int(wc.hbrBackground) - 1);
    else brush = reinterpret_cast<HBRUSH>(wc.hbrBackground);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, brush);
}

// The function recurses. at is this window's origin in out, and clipIn is a rectangle in out's
// coordinates. A hidden window is skipped together with all of its children.
void composeInto(HWND hwnd, Surface& out, POINT at, const RECT& clipIn) {
    auto d = dataOf(hwnd);
    if (!d) return;
    SurfaceRef surf;
    std::optional<Region> shape;
    RECT client;
    {
        std::lock_guard<std::mutex> lk(guiLock());
        if (!d->visible) return;
        ensureSurface(*d);
        surf = d->surface;
        shape = d->shape;
        client = d->clientInWindow();
    }
    // The clip is moved into the window's own coordinates and kept inside its surface. For
    // example, at {10,10}, clip {0,0,100,100} and a 50x40 surface give {0,0,50,40}.
    RECT own{std::max<LONG>(0, clipIn.left - at.x), std::max<LONG>(0, clipIn.top - at.y),
             std::min<LONG>(surf->width(), clipIn.right - at.x), std::min<LONG>(surf->height(), clipIn.bottom - at.y)};
    if (own.left >= own.right || own.top >= own.bottom) return;
    copyPixels(*surf, own, out, at, shape);
    // Children show inside the client area.
    RECT inner{std::max<LONG>(clipIn.left, at.x + client.left), std::max<LONG>(clipIn.top, at.y + client.top),
               std::min<LONG>(clipIn.right, at.x + client.right), std::min<LONG>(clipIn.bottom, at.y + client.bottom)};
    // Children are copied in the order ChildWindows gives, so later ones overwrite earlier ones
    // where they overlap. Each child is offset by its rect from this window's origin.
    for (HWND c : os::ChildWindows(hwnd)) {
        auto cd = dataOf(c);
        if (!cd) continue;
        RECT r;
        {
            std::lock_guard<std::mutex> lk(guiLock());
            r = cd->rect;
        }
        composeInto(c, out, POINT{at.x + r.left, at.y + r.top}, inner);
    }
}

HBITMAP CaptureWindow(HWND hwnd) {
    auto d = dataOf(hwnd);
    if (!d) return nullptr;
    int w, h;
    {
        std::lock_guard<std::mutex> lk(guiLock());
        // The size is at least 1, so the bitmap is never created with a zero size.
        w = std::max(1, d->width());
        h = std::max(1, d->height());
    }
    // The memory DC only serves to make a compatible bitmap and is deleted at once.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(dc, w, h);
    DeleteDC(dc);
    auto b = findAs<BitmapObject>(bm, OBJ_BITMAP);
    if (!b) return nullptr;
    // The window itself is composed even when hidden, so that a snapshot always has a picture.
    bool wasVisible;
    {
        std::lock_guard<std::mutex> lk(guiLock());
        wasVisible = d->visible;
        d->visible = true;
    }
    composeInto(hwnd, *b->surface, POINT{0, 0}, RECT{0, 0, w, h});
    {
        std::lock_guard<std::mutex> lk(guiLock());
        d->visible = wasVisible;
    }
    // The pixels were written directly, so the surface is marked as changed.
    b->surface->markDirty();
    return bm;
}

BOOL SaveWindowPng(HWND hwnd, const std::string& path) {
    HBITMAP bm = CaptureWindow(hwnd);
    if (!bm) return false;
    BOOL ok = SaveBitmapPng(bm, path);
    // The bitmap is deleted whether or not the save succeeded.
    DeleteObject(bm);
    return ok;
}

int SetWindowRgn(HWND hwnd, HRGN rgn, BOOL redraw) {
    auto d = dataOf(hwnd);
    if (!d) return 0;
    {
        std::lock_guard<std::mutex> lk(guiLock());
        if (!rgn) {
            // A null region removes the shape, so the window is full again.
            d->shape.reset();
        } else {
            auto r = findAs<RegionObject>(rgn, OBJ_REGION);
            // An invalid handle returns 0 and is not deleted.
            if (!r) return 0;
            d->shape = r->region;
        }
    }
    if (rgn) DeleteObject(rgn);  // the window owns the region now
    // Redrawing invalidates with erase and presents the top-level at once.
    if (redraw) {
        InvalidateRect(hwnd, nullptr, true);
        if (HWND top = topLevelOf(hwnd)) presentTopLevel(top);
    }
    return 1;
}

int GetWindowRgn(HWND hwnd, HRGN rgn) {
    auto d = dataOf(hwnd);
    auto r = findAs<RegionObject>(rgn, OBJ_REGION);
    if (!d || !r) return ERROR_REGION;
    std::lock_guard<std::mutex> lk(guiLock());
    // Without a shape, the caller's region is left unchanged.
    if (!d->shape) return ERROR_REGION;
    r->region = *d->shape;
    return r->region.complexity();
}

}  // namespace gui
