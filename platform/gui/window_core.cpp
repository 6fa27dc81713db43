// The window layer's core: window data, creation with a position, geometry,
// showing and hiding, coordinates and hit testing.
#include <algorithm>
#include <vector>

#include "platform/gui/gui_windows.h"
#include "platform/gui/sys_colors.h"
#include "platform/gui/window_data.h"
#include "platform/gui/window_internal.h"

namespace gui {
// Created on first use and never destroyed.
std::mutex& guiLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

RECT WindowData::clientInWindow() const {
    RECT r{0, 0, width(), height()};
    // Each shown bar takes scrollBarSize() from its edge, clamped at 0, so a bar wider than the
    // window leaves a client width of 0 rather than a negative one.
    if (vert.shown) r.right = std::max<LONG>(0, r.right - scrollBarSize());
    if (horz.shown) r.bottom = std::max<LONG>(0, r.bottom - scrollBarSize());
    return r;
}

std::shared_ptr<WindowData> dataOf(HWND hwnd) {
    // Null both for a window with no extension and for one whose extension is not a WindowData.
    return std::dynamic_pointer_cast<WindowData>(os::GetWindowExtension(hwnd));
}

void ensureSurface(WindowData& w) {
    // A surface is never smaller than 1 x 1, even for a window of zero size.
    int wd = std::max(1, w.width()), ht = std::max(1, w.height());
    if (!w.surface || w.surface->width() != wd || w.surface->height() != ht) {
        // A size change replaces the surface with a new one that starts white, so the scroll bars
        // are painted into it at once.
        w.surface = std::make_shared<Surface>(wd, ht);
        paintScrollBars(w);
    }
}

bool isChild(HWND hwnd) { return (os::GetWindowLong(hwnd, os::GWL_STYLE) & os::WS_CHILD) != 0; }

HWND topLevelOf(HWND hwnd) {
    // Climbs through parents while WS_CHILD is set; a child with no parent is returned itself.
    while (hwnd && isChild(hwnd)) {
        HWND p = os::GetParent(hwnd);
        if (!p) break;
        hwnd = p;
    }
    return hwnd;
}

POINT screenOrigin(HWND hwnd) {
    POINT p;
    // Adds each rect on the way up: a child's rect is relative to its parent's client area and a
    // top-level rect is in screen coordinates. The lock is taken for each step, not across the
    // whole walk.
    while (hwnd) {
        auto d = dataOf(hwnd);
        if (!d) break;
        {
            std::lock_guard<std::mutex> lk(guiLock());
            p.x += d->rect.left;
            p.y += d->rect.top;
        }
        if (!isChild(hwnd)) break;
        hwnd = os::GetParent(hwnd);
    }
    return p;
}

// ---- the back-end's window hooks

void windowCreatedHook(HWND hwnd, const os::CREATESTRUCT& cs) {
    auto d = std::make_shared<WindowData>();
    d->hwnd = hwnd;
    // CW_USEDEFAULT gives position 0, 0 and size 640 x 480; negative sizes become 0.
    int x = cs.x == os::CW_USEDEFAULT ? 0 : cs.x, y = cs.y == os::CW_USEDEFAULT ? 0 : cs.y;
    int w = cs.cx == os::CW_USEDEFAULT ? 640 : std::max(0, cs.cx), h = cs.cy == os::CW_USEDEFAULT ? 480 : std::max(0, cs.cy);
    d->rect = {x, y, x + w, y + h};
    LONG style = os::GetWindowLong(hwnd, os::GWL_STYLE);
    d->visible = (style & os::WS_VISIBLE) != 0;
    d->enabled = (style & os::WS_DISABLED) == 0;
    d->vert.shown = (style & WS_VSCROLL) != 0;
    d->horz.shown = (style & WS_HSCROLL) != 0;
    // The extension is attached before the invalidation and back-end calls below, so dataOf finds
    // the window from here on.
    os::SetWindowExtension(hwnd, d);
    if (d->visible) {
        std::lock_guard<std::mutex> lk(guiLock());
        // A window created visible starts with its whole client area to erase and paint.
        d->update = Region(d->clientInWindow());
        d->erasePending = true;
    }
    if (d->visible) {
        os::InvalidateWindow(hwnd);
        if (!isChild(hwnd)) backendShow(hwnd, true);
    }
}

HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, void* menu, os::HINSTANCE instance, void* param) {
    return os::CreateWindowEx(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance, param);
}

BOOL ShowWindow(HWND hwnd, int cmd) {
    auto d = dataOf(hwnd);
    if (!d) return false;
    // Every command but SW_HIDE shows the window; the return value is the visibility before the
    // call.
    bool show = cmd != SW_HIDE;
    bool was;
    {
        std::lock_guard<std::mutex> lk(guiLock());
        was = d->visible;
        d->visible = show;
    }
    LONG style = os::GetWindowLong(hwnd, os::GWL_STYLE);
    os::SetWindowLong(hwnd, os::GWL_STYLE, show ? (style | LONG(os::WS_VISIBLE)) : (style & ~LONG(os::WS_VISIBLE)));
    // The style bit is set even when nothing changed, but an unchanged visibility sends no
    // WM_SHOWWINDOW and repaints nothing.
    if (was == show) return was;
    os::SendMessage(hwnd, os::WM_SHOWWINDOW, show, 0);
    if (show) InvalidateRect(hwnd, nullptr, true);
    if (isChild(hwnd)) {
        // The parent's picture changes where the child appears or goes.
        if (HWND top = topLevelOf(hwnd)) presentTopLevel(top);
    } else {
        backendShow(hwnd, show);
    }
    // A window that is hidden gives up the mouse capture.
    if (!show && GetCapture() == hwnd) ReleaseCapture();
    return was;
}

BOOL IsWindowVisible(HWND hwnd) {
    // True only when the window and every ancestor up to its top-level window are visible; an
    // unknown window anywhere on the way gives false.
    while (hwnd) {
        auto d = dataOf(hwnd);
        if (!d) return false;
        {
            std::lock_guard<std::mutex> lk(guiLock());
            if (!d->visible) return false;
        }
        if (!isChild(hwnd)) return true;
        hwnd = os::GetParent(hwnd);
    }
    return false;
}

// HWND_TOPMOST and HWND_NOTOPMOST set and clear the topmost flag (WS_EX_TOPMOST) of
// a top-level window; the display keeps such a window above the others.
void applyTopmost(HWND hwnd, HWND after) {
    // A child window, or any value of after other than these two, leaves the topmost flag alone.
    if (isChild(hwnd) || (after != HWND_TOPMOST && after != HWND_NOTOPMOST)) return;
    LONG ex = os::GetWindowLong(hwnd, os::GWL_EXSTYLE);
    bool on = after == HWND_TOPMOST;
    os::SetWindowLong(hwnd, os::GWL_EXSTYLE, on ? (ex | LONG(WS_EX_TOPMOST)) : (ex & ~LONG(WS_EX_TOPMOST)));
    backendSetTopmost(hwnd, on);
}

bool isTopmost(HWND hwnd) { return (os::GetWindowLong(hwnd, os::GWL_EXSTYLE) & LONG(WS_EX_TOPMOST)) != 0; }

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    auto d = dataOf(hwnd);
    if (!d) return false;
    if (!(flags & SWP_NOZORDER)) applyTopmost(hwnd, after);
    bool moved, sized;
    RECT now;
    {
        std::lock_guard<std::mutex> lk(guiLock());
        RECT r = d->rect;
        // SWP_NOMOVE keeps the position and SWP_NOSIZE the size: rect {10, 10, 110, 60} moved to
        // (20, 30) with SWP_NOSIZE becomes {20, 30, 120, 80}. Negative sizes clamp to 0.
        if (!(flags & SWP_NOMOVE)) {
            int w = r.right - r.left, h = r.bottom - r.top;
            r = {x, y, x + w, y + h};
        }
        if (!(flags & SWP_NOSIZE)) {
            r.right = r.left + std::max(0, cx);
            r.bottom = r.top + std::max(0, cy);
        }
        moved = r.left != d->rect.left || r.top != d->rect.top;
        sized = (r.right - r.left) != d->width() || (r.bottom - r.top) != d->height();
        d->rect = r;
        // A new size rebuilds the surface while the lock is still held, as ensureSurface needs,
        // and marks the whole client area for erase and paint.
        if (sized) {
            ensureSurface(*d);
            d->update = Region(d->clientInWindow());
            d->erasePending = true;
        }
        now = r;
    }
    // The messages go out only after the lock is released: GetClientRect below takes guiLock
    // itself, and a std::mutex cannot be locked twice by one thread.
    if (sized) os::InvalidateWindow(hwnd);
    if (moved) os::SendMessage(hwnd, os::WM_MOVE, 0, MAKELPARAM(now.left, now.top));
    if (sized) {
        RECT c;
        GetClientRect(hwnd, &c);
        os::SendMessage(hwnd, os::WM_SIZE, 0, MAKELPARAM(c.right, c.bottom));
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    // A top-level window is moved by the back-end. A moved or resized child has its top-level
    // picture composed again unless SWP_NOREDRAW is given.
    if ((moved || sized) && !isChild(hwnd)) backendMove(hwnd);
    if ((moved || sized) && isChild(hwnd) && !(flags & SWP_NOREDRAW))
        if (HWND top = topLevelOf(hwnd)) presentTopLevel(top);
    return true;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    // SWP_NOZORDER means the null after is never applied; a repaint of false becomes SWP_NOREDRAW.
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL GetWindowRect(HWND hwnd, RECT* rc) {
    auto d = dataOf(hwnd);
    if (!d || !rc) return false;
    // The origin is found before the lock is taken, since screenOrigin locks guiLock at each step.
    POINT o = screenOrigin(hwnd);
    std::lock_guard<std::mutex> lk(guiLock());
    *rc = {o.x, o.y, o.x + d->width(), o.y + d->height()};
    return true;
}

BOOL GetClientRect(HWND hwnd, RECT* rc) {
    auto d = dataOf(hwnd);
    if (!d || !rc) return false;
    std::lock_guard<std::mutex> lk(guiLock());
    *rc = d->clientInWindow();
    return true;
}

BOOL ClientToScreen(HWND hwnd, POINT* p) {
    if (!dataOf(hwnd) || !p) return false;
    POINT o = screenOrigin(hwnd);
    p->x += o.x;
    p->y += o.y;
    return true;
}

BOOL ScreenToClient(HWND hwnd, POINT* p) {
    if (!dataOf(hwnd) || !p) return false;
    POINT o = screenOrigin(hwnd);
    p->x -= o.x;
    p->y -= o.y;
    return true;
}

int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count) {
    // A null window stands for the screen, whose origin is taken as 0, 0.
    POINT a = from ? screenOrigin(from) : POINT{}, b = to ? screenOrigin(to) : POINT{};
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; pts && i < count; ++i) {
        pts[i].x += dx;
        pts[i].y += dy;
    }
    // The offsets come back packed, with dx in the low word and dy in the high word: dx -5 and dy
    // 3 give 0x0003FFFB.
    return int(uint32_t(uint16_t(dx)) | (uint32_t(uint16_t(dy)) << 16));
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    auto d = dataOf(hwnd);
    if (!d) return false;
    bool was;
    {
        std::lock_guard<std::mutex> lk(guiLock());
        was = d->enabled;
        d->enabled = enable != 0;
    }
    LONG style = os::GetWindowLong(hwnd, os::GWL_STYLE);
    os::SetWindowLong(hwnd, os::GWL_STYLE, enable ? (style & ~LONG(os::WS_DISABLED)) : (style | LONG(os::WS_DISABLED)));
    // WM_ENABLE goes out and the window repaints only when the state changes.
    if (was != (enable != 0)) {
        os::SendMessage(hwnd, os::WM_ENABLE, enable, 0);
        InvalidateRect(hwnd, nullptr, true);
    }
    return !was;  // non-zero when it was disabled
}

BOOL IsWindowEnabled(HWND hwnd) {
    auto d = dataOf(hwnd);
    if (!d) return false;
    std::lock_guard<std::mutex> lk(guiLock());
    return d->enabled;
}

HWND ChildWindowFromPoint(HWND parent, POINT p) {
    std::vector<HWND> kids = os::ChildWindows(parent);
    // Later children lie on top.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        auto d = dataOf(*it);
        if (!d) continue;
        RECT r;
        bool enabled, hit;
        {
            std::lock_guard<std::mutex> lk(guiLock());
            r = d->rect;
            enabled = d->enabled;
            // A hit needs a visible child whose rect holds p. If the child has a window region,
            // the region must also hold p in the child's window coordinates.
            hit = d->visible && p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom &&
                  (!d->shape || d->shape->contains(p.x - r.left, p.y - r.top));
        }
        if (!hit) continue;
        if (!enabled) return parent;  // a disabled child takes no input
        POINT inner{p.x - r.left, p.y - r.top};
        // Recurses with p made relative to the child, so the deepest enabled child under the point
        // wins.
        return ChildWindowFromPoint(*it, inner);
    }
    return parent;
}

HWND WindowFromPoint(POINT screen) {
    std::vector<HWND> tops = os::TopLevelWindows();
    // Topmost windows lie above the others.
    std::stable_partition(tops.begin(), tops.end(), [](HWND h) { return !isTopmost(h); });
    // After the partition the topmost windows sit at the end, each group keeping its order.
    // Walking backwards therefore tests topmost windows first, and later windows before earlier
    // ones.
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        auto d = dataOf(*it);
        if (!d || !IsWindowVisible(*it)) continue;
        RECT r;
        {
            std::lock_guard<std::mutex> lk(guiLock());
            r = d->rect;
        }
        if (screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom)
            return ChildWindowFromPoint(*it, POINT{screen.x - r.left, screen.y - r.top});
    }
    // Null when no visible top-level window holds the point.
    return nullptr;
}

}  // namespace gui
