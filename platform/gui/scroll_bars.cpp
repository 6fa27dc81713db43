// Scroll bars of windows: their state, their picture (arrows, track and thumb along
// the right and bottom edges of the window) and the messages a click on them sends.
#include <algorithm>
#include <cmath>

#include "platform/gui/gui_windows.h"
#include "platform/gui/sys_colors.h"
#include "platform/gui/window_internal.h"

namespace gui {
namespace {

// Only SB_VERT and SB_HORZ map to a bar of the window; any other code gives null, which the public
// calls below turn into a failed result.
ScrollBarState* barOf(WindowData& w, int bar) {
    if (bar == SB_VERT) return &w.vert;
    if (bar == SB_HORZ) return &w.horz;
    return nullptr;
}

// Rectangles of one bar in window coordinates, worked out afresh from the window size and the
// bar's state on every paint and every hit test.
struct BarGeometry {
    RECT whole, less, more, track, thumb;  // window coordinates
    bool vertical;
};

// Example: scrollBarSize 16, a 200×150 window with both bars shown, min 0, max 99, page 10, pos
// 45. The vertical bar is {184,0,200,134}, len 134, arrow 16, trackLen 102. span is 100, so
// thumbLen is max(8, 102*10/100) = 10, range is 90 and thumbAt is 92*45/90 = 46.
BarGeometry geometryOf(const WindowData& w, const ScrollBarState& s, bool vertical) {
    int n = scrollBarSize();
    BarGeometry g;
    g.vertical = vertical;
    int W = w.width(), H = w.height();
    // When both bars show, each stops short of the corner square, which is painted separately in
    // paintScrollBars.
    if (vertical) g.whole = {W - n, 0, W, H - (w.horz.shown ? n : 0)};
    else g.whole = {0, H - n, W - (w.vert.shown ? n : 0), H};
    int len = vertical ? g.whole.bottom - g.whole.top : g.whole.right - g.whole.left;
    // A bar shorter than two arrows splits its length between the arrows and leaves an empty
    // track.
    int arrow = std::min(n, len / 2);
    int trackLen = std::max(0, len - 2 * arrow);
    // span counts the positions with both ends included: min 0 and max 99 give 100.
    int span = s.max - s.min + 1;
    int thumbLen = trackLen;
    int thumbAt = 0;
    // A proportional thumb only when a page is set and smaller than the span. The 64-bit product
    // keeps large ranges from overflowing, and the thumb is never drawn under 8 pixels.
    if (span > 0 && s.page > 0 && s.page < span) {
        thumbLen = std::max(8, int(int64_t(trackLen) * s.page / span));
        int range = span - s.page;
        thumbAt = range > 0 ? int(int64_t(trackLen - thumbLen) * (s.pos - s.min) / range) : 0;
    } else if (span > 1 && s.page == 0) {
        thumbLen = std::min(trackLen, n);
        thumbAt = int(int64_t(trackLen - thumbLen) * (s.pos - s.min) / (span - 1));
    }
    // Keeps the thumb's offset between 0 and trackLen-thumbLen, and at 0 when the thumb is as long
    // as the track or longer.
    thumbAt = std::clamp(thumbAt, 0, std::max(0, trackLen - thumbLen));
    if (vertical) {
        int top = g.whole.top;
        g.less = {g.whole.left, top, g.whole.right, top + arrow};
        g.more = {g.whole.left, g.whole.bottom - arrow, g.whole.right, g.whole.bottom};
        g.track = {g.whole.left, top + arrow, g.whole.right, g.whole.bottom - arrow};
        g.thumb = {g.whole.left, g.track.top + thumbAt, g.whole.right, g.track.top + thumbAt + thumbLen};
    } else {
        int left = g.whole.left;
        g.less = {left, g.whole.top, left + arrow, g.whole.bottom};
        g.more = {g.whole.right - arrow, g.whole.top, g.whole.right, g.whole.bottom};
        g.track = {left + arrow, g.whole.top, g.whole.right - arrow, g.whole.bottom};
        g.thumb = {g.track.left + thumbAt, g.whole.top, g.track.left + thumbAt + thumbLen, g.whole.bottom};
    }
    return g;
}

// Half-open test, as with RECT: the right and bottom edges are outside.
bool inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// COLORREF channels are scaled from 0..255 to Cairo's 0..1.
void fill(cairo_t* cr, const RECT& r, COLORREF c) {
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(cr);
}

// A raised edge: shadow over the whole rect, highlight over all but its last row and column, face
// inside. One pixel of highlight remains on the top and left, one of shadow on the bottom and
// right.
void button(cairo_t* cr, const RECT& r) {
    fill(cr, r, GetSysColor(COLOR_BTNSHADOW));
    fill(cr, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, GetSysColor(COLOR_BTNHIGHLIGHT));
    fill(cr, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, GetSysColor(COLOR_BTNFACE));
}

// A small triangle pointing the way of the arrow.
void arrow(cairo_t* cr, const RECT& r, int dir) {
    // dir 0 points up, 1 down, 2 left, any other right. With s 3.5 the triangle is 7 pixels across
    // its base and 3.5 deep, centred in r.
    double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0, s = 3.5;
    COLORREF c = GetSysColor(COLOR_BTNTEXT);
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
    switch (dir) {
        case 0: cairo_move_to(cr, cx - s, cy + s / 2); cairo_line_to(cr, cx + s, cy + s / 2); cairo_line_to(cr, cx, cy - s / 2); break;
        case 1: cairo_move_to(cr, cx - s, cy - s / 2); cairo_line_to(cr, cx + s, cy - s / 2); cairo_line_to(cr, cx, cy + s / 2); break;
        case 2: cairo_move_to(cr, cx + s / 2, cy - s); cairo_line_to(cr, cx + s / 2, cy + s); cairo_line_to(cr, cx - s / 2, cy); break;
        default: cairo_move_to(cr, cx - s / 2, cy - s); cairo_line_to(cr, cx - s / 2, cy + s); cairo_line_to(cr, cx + s / 2, cy); break;
    }
    cairo_close_path(cr);
    cairo_fill(cr);
}

// Lock held.
int clampPos(const ScrollBarState& s, int pos) {
    // The highest position that still shows a whole page is max-page+1: min 0, max 99, page 10
    // give 90, so 120 becomes 90. std::max keeps the upper bound at or above min, so std::clamp
    // never gets hi below lo.
    int hi = s.page > 0 ? s.max - int(s.page) + 1 : s.max;
    return std::clamp(pos, s.min, std::max(s.min, hi));
}

}  // namespace

// The same thickness serves both bars, the horizontal one included.
int scrollBarSize() { return GetSystemMetrics(SM_CXVSCROLL); }

void paintScrollBars(WindowData& w) {
    if (!w.surface || (!w.vert.shown && !w.horz.shown)) return;
    cairo_t* cr = cairo_create(w.surface->cairo());
    // Without antialiasing every fill lands on whole pixels.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (bool vertical : {true, false}) {
        const ScrollBarState& s = vertical ? w.vert : w.horz;
        if (!s.shown) continue;
        BarGeometry g = geometryOf(w, s, vertical);
        fill(cr, g.whole, GetSysColor(COLOR_SCROLLBAR));
        button(cr, g.less);
        button(cr, g.more);
        arrow(cr, g.less, vertical ? 0 : 2);
        arrow(cr, g.more, vertical ? 1 : 3);
        // The thumb appears only on an enabled bar with more than one position; otherwise the
        // track stays bare.
        if (s.enabled && s.max > s.min) button(cr, g.thumb);
    }
    // The corner square between two bars belongs to neither bar's rect, so it is filled here.
    if (w.vert.shown && w.horz.shown) {
        int n = scrollBarSize();
        fill(cr, RECT{w.width() - n, w.height() - n, w.width(), w.height()}, GetSysColor(COLOR_BTNFACE));
    }
    cairo_destroy(cr);
}

namespace {
// Repaints the bars under the lock and releases it before sending WM_SIZE and presenting. A window
// procedure that calls back into these functions would otherwise block on the same std::mutex.
void refresh(HWND hwnd, WindowData& w, bool redraw, bool layoutChanged) {
    {
        std::lock_guard<std::mutex> lk(guiLock());
        // The surface is made first: paintScrollBars draws nothing without one.
        ensureSurface(w);
        paintScrollBars(w);
    }
    if (layoutChanged) {
        RECT c;
        GetClientRect(hwnd, &c);
        InvalidateRect(hwnd, nullptr, true);
        // WM_SIZE carries the new client width and height, which change when a bar shows or hides.
        os::SendMessage(hwnd, os::WM_SIZE, 0, MAKELPARAM(c.right, c.bottom));
    }
    if (redraw)
        if (HWND top = topLevelOf(hwnd)) presentTopLevel(top);
}
}  // namespace

// Returns the resulting clamped position, or 0 for an unknown window, a null info or a bar code
// other than SB_VERT and SB_HORZ.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* si, BOOL redraw) {
    auto w = dataOf(hwnd);
    if (!w || !si) return 0;
    int pos;
    {
        std::lock_guard<std::mutex> lk(guiLock());
        ScrollBarState* s = barOf(*w, bar);
        if (!s) return 0;
        if (si->fMask & SIF_RANGE) {
            s->min = si->nMin;
            // A max below min is raised to min, so the span is at least 1.
            s->max = std::max(si->nMin, si->nMax);
        }
        // The page is capped at the span: min 0, max 49 and nPage 80 store page 50.
        if (si->fMask & SIF_PAGE) s->page = int(std::min<UINT>(si->nPage, UINT(s->max - s->min + 1)));
        if (si->fMask & SIF_POS) s->pos = si->nPos;
        // The position is clamped again even when only the range or page changed, so a shrinking
        // range pulls it back inside.
        s->pos = clampPos(*s, s->pos);
        pos = s->pos;
    }
    refresh(hwnd, *w, redraw, false);
    return pos;
}

// Only the fields chosen by fMask are written; the rest of *si keeps its values.
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* si) {
    auto w = dataOf(hwnd);
    if (!w || !si) return false;
    std::lock_guard<std::mutex> lk(guiLock());
    ScrollBarState* s = barOf(*w, bar);
    if (!s) return false;
    if (si->fMask & SIF_RANGE) {
        si->nMin = s->min;
        si->nMax = s->max;
    }
    if (si->fMask & SIF_PAGE) si->nPage = UINT(s->page);
    if (si->fMask & SIF_POS) si->nPos = s->pos;
    // trackPos is the position of the last thumb drag in scrollBarClick, set to pos when a drag
    // starts.
    if (si->fMask & SIF_TRACKPOS) si->nTrackPos = s->trackPos;
    return true;
}

// Returns the stored position before the call; the new one is clamped to the current range and
// page.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    auto w = dataOf(hwnd);
    if (!w) return 0;
    int old;
    {
        std::lock_guard<std::mutex> lk(guiLock());
        ScrollBarState* s = barOf(*w, bar);
        if (!s) return 0;
        old = s->pos;
        s->pos = clampPos(*s, pos);
    }
    refresh(hwnd, *w, redraw, false);
    return old;
}

int GetScrollPos(HWND hwnd, int bar) {
    auto w = dataOf(hwnd);
    if (!w) return 0;
    std::lock_guard<std::mutex> lk(guiLock());
    ScrollBarState* s = barOf(*w, bar);
    return s ? s->pos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE;
    si.nMin = min;
    si.nMax = max;
    // SetScrollInfo returns a position, not a status, so the handle is resolved again to report
    // success.
    return SetScrollInfo(hwnd, bar, &si, redraw) >= 0 && dataOf(hwnd);
}

BOOL GetScrollRange(HWND hwnd, int bar, int* min, int* max) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE;
    if (!GetScrollInfo(hwnd, bar, &si)) return false;
    // Null out pointers are skipped.
    if (min) *min = si.nMin;
    if (max) *max = si.nMax;
    return true;
}

// A bar code other than SB_VERT, SB_HORZ or SB_BOTH matches no pass of the loop, changes nothing
// and still returns true.
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    auto w = dataOf(hwnd);
    if (!w) return false;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lk(guiLock());
        for (int b : {SB_VERT, SB_HORZ}) {
            if (bar != b && bar != SB_BOTH) continue;
            ScrollBarState* s = barOf(*w, b);
            // Only a real change counts, so showing a bar that is already shown sends no WM_SIZE.
            if (s->shown != bool(show)) {
                s->shown = show;
                changed = true;
            }
        }
    }
    if (changed) {
        LONG style = os::GetWindowLong(hwnd, os::GWL_STYLE);
        // The style bits follow the bar choice, so GWL_STYLE reports which bars show.
        LONG bits = (bar == SB_VERT ? LONG(WS_VSCROLL) : bar == SB_HORZ ? LONG(WS_HSCROLL) : LONG(WS_VSCROLL | WS_HSCROLL));
        os::SetWindowLong(hwnd, os::GWL_STYLE, show ? (style | bits) : (style & ~bits));
        refresh(hwnd, *w, true, true);
    }
    return true;
}

// Any arrows value but ESB_DISABLE_BOTH enables the whole bar; single arrows are not tracked. The
// bar is repainted and presented in every case.
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
    auto w = dataOf(hwnd);
    if (!w) return false;
    {
        std::lock_guard<std::mutex> lk(guiLock());
        for (int b : {SB_VERT, SB_HORZ})
            if (int(bar) == b || int(bar) == SB_BOTH) barOf(*w, b)->enabled = arrows != ESB_DISABLE_BOTH;
    }
    refresh(hwnd, *w, true, false);
    return true;
}

// Returns true when the pointer message belongs to a scroll bar and must not reach the client
// area. During a thumb drag every move and the release go to the dragged bar; otherwise a press or
// release is hit-tested against each shown bar. The WM_VSCROLL or WM_HSCROLL message is sent after
// the lock is released.
bool scrollBarClick(HWND hwnd, UINT message, int x, int y) {
    auto w = dataOf(hwnd);
    if (!w) return false;
    int code = -1, bar = -1, thumb = 0;
    bool endDrag = false;
    {
        std::lock_guard<std::mutex> lk(guiLock());
        // thumbDrag holds the bar code of the thumb being dragged, or -1 when none is.
        if (w->thumbDrag >= 0) {
            // A thumb being dragged follows the pointer wherever it goes.
            if (message != os::WM_MOUSEMOVE && message != os::WM_LBUTTONUP) return false;
            bar = w->thumbDrag;
            ScrollBarState& s = *barOf(*w, bar);
            BarGeometry g = geometryOf(*w, s, bar == SB_VERT);
            int along = bar == SB_VERT ? y - g.track.top : x - g.track.left;
            int trackLen = bar == SB_VERT ? g.track.bottom - g.track.top : g.track.right - g.track.left;
            int thumbLen = bar == SB_VERT ? g.thumb.bottom - g.thumb.top : g.thumb.right - g.thumb.left;
            int span = std::max(1, trackLen - thumbLen);
            // With no page, max(1, page) makes the range span-1, the same steps the square thumb
            // moves over.
            int range = (s.max - s.min + 1) - std::max(1, s.page);
            // The pointer is taken as the thumb's centre. Example: trackLen 102, thumbLen 10, min
            // 0, max 99, page 10: span 92, range 90, and along 51 gives (51-5)*90/92 = 45.
            s.trackPos = clampPos(s, s.min + int(std::lround(double(along - thumbLen / 2) * range / span)));
            thumb = s.trackPos;
            code = message == os::WM_MOUSEMOVE ? SB_THUMBTRACK : SB_THUMBPOSITION;
            // A release ends the drag: SB_THUMBPOSITION is sent, then capture is released and
            // SB_ENDSCROLL follows.
            if (message == os::WM_LBUTTONUP) {
                w->thumbDrag = -1;
                endDrag = true;
            }
        } else {
            if (message != os::WM_LBUTTONDOWN && message != os::WM_LBUTTONUP) {
                // Other input over a bar does not reach the client area.
                for (int b : {SB_VERT, SB_HORZ}) {
                    ScrollBarState& s = *barOf(*w, b);
                    // The wheel over a bar still reaches the window; other input there is
                    // swallowed.
                    if (s.shown && inside(geometryOf(*w, s, b == SB_VERT).whole, x, y)) return message != os::WM_MOUSEWHEEL;
                }
                return false;
            }
            for (int b : {SB_VERT, SB_HORZ}) {
                ScrollBarState& s = *barOf(*w, b);
                if (!s.shown) continue;
                BarGeometry g = geometryOf(*w, s, b == SB_VERT);
                if (!inside(g.whole, x, y)) continue;
                bar = b;
                // A release over a bar without a drag ends the scroll, even on a disabled bar.
                if (message == os::WM_LBUTTONUP) {
                    code = SB_ENDSCROLL;
                    break;
                }
                // A press on a disabled bar is consumed without any message.
                if (!s.enabled) return true;
                if (inside(g.less, x, y)) code = SB_LINEUP;
                else if (inside(g.more, x, y)) code = SB_LINEDOWN;
                else if (inside(g.thumb, x, y)) {
                    // A press on the thumb starts a drag from the current position.
                    w->thumbDrag = b;
                    s.trackPos = s.pos;
                    code = SB_THUMBTRACK;
                    thumb = s.pos;
                } else if (b == SB_VERT ? y < g.thumb.top : x < g.thumb.left) code = SB_PAGEUP;
                else code = SB_PAGEDOWN;
                break;
            }
            // A press outside both bars goes on to the client area.
            if (bar < 0) return false;
        }
    }
    UINT msg = bar == SB_VERT ? os::WM_VSCROLL : os::WM_HSCROLL;
    // Capture keeps moves outside the window flowing to the drag.
    if (code == SB_THUMBTRACK && message == os::WM_LBUTTONDOWN) SetCapture(hwnd);
    // The high word carries the thumb position only for thumb codes and is 0 otherwise; it holds
    // 16 bits.
    os::SendMessage(hwnd, msg, os::MAKELONG(WORD(code), WORD(thumb)), 0);
    if (endDrag) {
        ReleaseCapture();
        os::SendMessage(hwnd, msg, SB_ENDSCROLL, 0);
    }
    return true;
}

}  // namespace gui
