// The window back-end: plugs the GUI into the OS layer's windows, chooses between
// the off-screen and the X11 display, carries display input to the windows'
// threads, and gives DefWindowProc its painting and input behaviour.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/sys_colors.h"
#include "platform/gui/window_internal.h"
#include "platform/gui/x11_display.h"

namespace gui {
namespace {

// Forwards each hook of the OS layer to this module's functions. translate always returns false,
// so no message is consumed here.
class Backend : public os::GuiBackend {
public:
    void windowCreated(HWND hwnd, const os::CREATESTRUCT& cs) override { windowCreatedHook(hwnd, cs); }
    void windowDestroyed(HWND hwnd) override { windowDestroyedHook(hwnd); }
    bool defaultProc(HWND hwnd, UINT m, WPARAM w, LPARAM l, LRESULT& r) override {
        return guiDefaultProc(hwnd, m, w, l, r);
    }
    bool translate(const os::MSG&) override { return false; }
};

// mu guards mode, started, x11 and byXWindow. byXWindow maps an X window id back to the HWND it
// shows, and onX11Event uses it to find where an event goes.
struct State {
    std::mutex mu;
    GuiMode mode = GuiMode::OffScreen;
    bool started = false;
    std::unique_ptr<X11Display> x11;
    std::map<unsigned long, HWND> byXWindow;
    Backend backend;
};

State& state() {
    // The state is allocated once and never deleted, so no static destructor tears it down while
    // other threads might still use it.
    static State* s = new State;
    return *s;
}

// Non-null only in X11 mode. The back-end calls below use it to become no-ops off-screen.
X11Display* display() {
    State& s = state();
    return s.mode == GuiMode::X11 ? s.x11.get() : nullptr;
}

// An X key symbol as a Windows virtual-key code.
WPARAM virtualKeyOf(unsigned long keysym) {
    // Letter virtual-key codes are the capitals, so 'a' (0x61) becomes 'A' (0x41).
    if (keysym >= 'a' && keysym <= 'z') return keysym - 'a' + 'A';
    if ((keysym >= 'A' && keysym <= 'Z') || (keysym >= '0' && keysym <= '9') || keysym == ' ') return keysym;
    // The twelve function keys map in order from 0x70: keysym 0xFFC2 gives 0x74.
    if (keysym >= 0xFFBE && keysym <= 0xFFC9) return 0x70 + (keysym - 0xFFBE);  // F1..F12
    switch (keysym) {
        case 0xFF08: return 0x08;  // BackSpace
        case 0xFF09: return 0x09;  // Tab
        case 0xFF0D: return 0x0D;  // Return
        case 0xFF1B: return 0x1B;  // Escape
        case 0xFF50: return 0x24;  // Home
        case 0xFF51: return 0x25;  // Left
        case 0xFF52: return 0x26;  // Up
        case 0xFF53: return 0x27;  // Right
        case 0xFF54: return 0x28;  // Down
        case 0xFF55: return 0x21;  // Prior
        case 0xFF56: return 0x22;  // Next
        case 0xFF57: return 0x23;  // End
        case 0xFF63: return 0x2D;  // Insert
        case 0xFFFF: return 0x2E;  // Delete
        case 0xFFE1:
        case 0xFFE2: return 0x10;  // Shift
        case 0xFFE3:
        case 0xFFE4: return 0x11;  // Control
        // Any other keysym keeps only its low byte, so 0x1234 gives 0x34.
        default: return keysym & 0xFF;
    }
}

// Events for an X window not in byXWindow are dropped. The lookup holds s.mu only long enough to
// copy the HWND. Nothing here calls a window procedure: each case posts or injects a message, so
// the work runs when the window's own thread dispatches it.
void onX11Event(const X11Event& e) {
    HWND hwnd;
    {
        State& s = state();
        std::lock_guard<std::mutex> lk(s.mu);
        auto it = s.byXWindow.find(e.window);
        if (it == s.byXWindow.end()) return;
        hwnd = it->second;
    }
    // X button and modifier masks to the keys of a mouse message.
    WPARAM keys = ((e.state & (1u << 8)) ? MK_LBUTTON : 0) | ((e.state & (1u << 10)) ? MK_RBUTTON : 0) |
                  ((e.state & (1u << 9)) ? MK_MBUTTON : 0) | ((e.state & 1u) ? MK_SHIFT : 0) |
                  ((e.state & 4u) ? MK_CONTROL : 0);
    switch (e.kind) {
        case X11Event::Paint: os::PostMessage(hwnd, kRawExpose, 0, 0); break;
        case X11Event::ButtonDown:
        case X11Event::ButtonUp: {
            static const UINT down[] = {os::WM_LBUTTONDOWN, WM_MBUTTONDOWN, os::WM_RBUTTONDOWN};
            static const UINT up[] = {os::WM_LBUTTONUP, WM_MBUTTONUP, os::WM_RBUTTONUP};
            // Only buttons 1-3 are mapped; any other button is ignored. The tables are ordered
            // left, middle, right, so button 2 selects the middle-button message.
            if (e.button < 1 || e.button > 3) break;
            UINT m = e.kind == X11Event::ButtonDown ? down[e.button - 1] : up[e.button - 1];
            InjectMouse(hwnd, m, e.x, e.y, keys);
            break;
        }
        case X11Event::Motion: InjectMouse(hwnd, os::WM_MOUSEMOVE, e.x, e.y, keys); break;
        // Each wheel step counts WHEEL_DELTA, so e.wheel = -1 sends -WHEEL_DELTA.
        case X11Event::Wheel: InjectMouse(hwnd, os::WM_MOUSEWHEEL, e.x, e.y, keys, e.wheel * WHEEL_DELTA); break;
        case X11Event::KeyDown:
        case X11Event::KeyUp:
            InjectKey(hwnd, e.kind == X11Event::KeyDown ? os::WM_KEYDOWN : os::WM_KEYUP, virtualKeyOf(e.keysym), e.text);
            break;
        // The width goes in wParam and the height in lParam. The kRawResize case of guiDefaultProc
        // reads them back in that order.
        case X11Event::Resize: os::PostMessage(hwnd, kRawResize, WPARAM(e.width), LPARAM(e.height)); break;
        case X11Event::Close: os::PostMessage(hwnd, os::WM_CLOSE, 0, 0); break;
        case X11Event::Activate: os::PostMessage(hwnd, os::WM_ACTIVATE, 1, 0); break;
        case X11Event::Deactivate: os::PostMessage(hwnd, os::WM_ACTIVATE, 0, 0); break;
    }
}

// The X window of a top-level window and its rectangle; 0 when it has none.
unsigned long xwindowOf(HWND hwnd, RECT* rect) {
    // Returns 0 for an unknown handle. The rectangle and the X window are read under one guiLock,
    // so they belong to the same moment.
    auto d = dataOf(hwnd);
    if (!d) return 0;
    std::lock_guard<std::mutex> lk(guiLock());
    if (rect) *rect = d->rect;
    return d->xwindow;
}

}  // namespace

// Only the first call takes effect; later calls ignore their arguments and return the mode already
// in force. With Auto, a display name or $DISPLAY selects X11 unless ZOR_GUI is exactly
// "offscreen". If X11 is asked for and the display cannot be opened, the mode falls back to
// OffScreen instead of failing.
GuiMode StartGui(GuiMode mode, const char* displayName) {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mu);
    if (s.started) return s.mode;
    if (mode == GuiMode::Auto) {
        const char* env = std::getenv("ZOR_GUI");
        bool offscreen = env && std::strcmp(env, "offscreen") == 0;
        mode = (!offscreen && (displayName || std::getenv("DISPLAY"))) ? GuiMode::X11 : GuiMode::OffScreen;
    }
    if (mode == GuiMode::X11) {
        s.x11 = X11Display::open(displayName);
        if (s.x11) {
            // The screen size is set before start() hands onX11Event to the display.
            SetScreenSize(s.x11->screenWidth(), s.x11->screenHeight());
            s.x11->start(onX11Event);
        } else {
            mode = GuiMode::OffScreen;
        }
    }
    s.mode = mode;
    s.started = true;
    os::SetGuiBackend(&s.backend);
    RegisterControlClasses();
    RegisterMdiClientClass();
    return mode;
}

GuiMode CurrentGuiMode() {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.mode;
}

// The display is moved into `closing` and destroyed only when the function returns, after s.mu is
// released. That mutex is the one onX11Event takes.
void StopGui() {
    State& s = state();
    std::unique_ptr<X11Display> closing;
    {
        std::lock_guard<std::mutex> lk(s.mu);
        if (!s.started) return;
        os::SetGuiBackend(nullptr);
        closing = std::move(s.x11);
        s.byXWindow.clear();
        s.mode = GuiMode::OffScreen;
        s.started = false;
    }
}

namespace {
// Atomic, so any thread may read or change the setting.
std::atomic<bool> g_themes{true};
}
void SetThemesEnabled(bool enabled) { g_themes = enabled; }
bool ThemesEnabled() { return g_themes; }
BOOL MessageBeep(UINT) { return true; }

unsigned long XWindowOf(HWND hwnd) { return xwindowOf(hwnd, nullptr); }

bool backendIsX11() { return display() != nullptr; }

// The X window is created on first show, from the window's rectangle and title. It is registered
// in byXWindow so display events can find the HWND. Hiding a window that was never shown does
// nothing. guiLock is taken before s.mu here. The X calls and the repaint run after both locks are
// released.
void backendShow(HWND hwnd, bool show) {
    X11Display* x = display();
    auto d = dataOf(hwnd);
    if (!x || !d) return;
    unsigned long xw;
    RECT r;
    {
        std::lock_guard<std::mutex> lk(guiLock());
        r = d->rect;
        if (!d->xwindow && show) {
            d->xwindow = x->createWindow(r.left, r.top, d->width(), d->height(), os::GetWindowTextString(hwnd));
            State& s = state();
            std::lock_guard<std::mutex> lk2(s.mu);
            s.byXWindow[d->xwindow] = hwnd;
            if (isTopmost(hwnd)) x->setAbove(d->xwindow, true);
        }
        xw = d->xwindow;
    }
    if (!xw) return;
    x->show(xw, show);
    if (show) presentTopLevel(hwnd);
}

void backendSetTopmost(HWND hwnd, bool topmost) {
    X11Display* x = display();
    if (unsigned long xw = x ? xwindowOf(hwnd, nullptr) : 0) x->setAbove(xw, topmost);
}

void backendMove(HWND hwnd) {
    X11Display* x = display();
    RECT r;
    if (unsigned long xw = x ? xwindowOf(hwnd, &r) : 0) x->move(xw, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The top-level window and its children are composed into a fresh surface at least 1x1 and sent
// whole to its X window. Hidden windows and windows with no X window are skipped. Geometry is read
// under guiLock, and composing happens outside it.
void presentTopLevel(HWND top) {
    X11Display* x = display();
    auto d = dataOf(top);
    if (!x || !d) return;
    unsigned long xw;
    int w, h;
    {
        std::lock_guard<std::mutex> lk(guiLock());
        xw = d->xwindow;
        w = std::max(1, d->width());
        h = std::max(1, d->height());
        if (!d->visible) return;
    }
    if (!xw) return;
    Surface picture(w, h);
    composeInto(top, picture, POINT{0, 0}, RECT{0, 0, w, h});
    picture.markDirty();
    x->present(xw, picture, RECT{0, 0, w, h});
}

// xwindow and visible are cleared first, so other paths stop using the X window. The map entry is
// erased before the X window is destroyed, so late events for it are dropped. A destroyed child
// makes its top-level window repaint without it.
void windowDestroyedHook(HWND hwnd) {
    forgetInputOf(hwnd);
    auto d = dataOf(hwnd);
    if (!d) return;
    unsigned long xw;
    {
        std::lock_guard<std::mutex> lk(guiLock());
        xw = d->xwindow;
        d->xwindow = 0;
        d->visible = false;
    }
    if (xw) {
        State& s = state();
        {
            std::lock_guard<std::mutex> lk(s.mu);
            s.byXWindow.erase(xw);
        }
        if (X11Display* x = display()) x->destroyWindow(xw);
    }
    if (isChild(hwnd))
        if (HWND top = topLevelOf(os::GetParent(hwnd))) presentTopLevel(top);
}

// Returns true when it handled the message and set result. Returns false to leave the message to
// the OS layer's own default.
bool guiDefaultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
        // An unhandled WM_PAINT still runs BeginPaint and EndPaint, so the window's paint
        // bookkeeping happens even though nothing is drawn.
        case os::WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            result = 0;
            return true;
        }
        case os::WM_ERASEBKGND:
            eraseBackground(hwnd, reinterpret_cast<HDC>(wParam));
            // A result of 1 reports the background as erased.
            result = 1;
            return true;
        case WM_PRINTCLIENT:
        case WM_PRINT: result = 0; return true;
        case os::WM_MOUSEWHEEL:
            // Unhandled wheel input goes up to the parent.
            result = isChild(hwnd) && os::GetParent(hwnd) ? os::SendMessage(os::GetParent(hwnd), message, wParam, lParam) : 0;
            return true;
        case os::WM_SETTEXT:
            os::SetWindowText(hwnd, reinterpret_cast<const char*>(lParam));
            if (!isChild(hwnd))
                if (X11Display* x = display())
                    if (auto d = dataOf(hwnd); d && d->xwindow) x->setTitle(d->xwindow, os::GetWindowTextString(hwnd));
            InvalidateRect(hwnd, nullptr, true);
            result = 1;
            return true;
        case os::WM_GETTEXTLENGTH: result = LRESULT(os::GetWindowTextString(hwnd).size()); return true;
        case os::WM_GETTEXT: {
            std::string t = os::GetWindowTextString(hwnd);
            auto* out = reinterpret_cast<char*>(lParam);
            // wParam is the buffer size including the terminator. With wParam 5 and the text
            // "Hello world", four characters are copied, out[4] is set to 0, and the result is 4.
            // With wParam 0, nothing is written and the result is 0.
            size_t n = wParam ? std::min<size_t>(t.size(), size_t(wParam) - 1) : 0;
            if (out && wParam) {
                std::memcpy(out, t.data(), n);
                out[n] = 0;
            }
            result = LRESULT(n);
            return true;
        }
        case WM_SETFONT:
            if (auto d = dataOf(hwnd)) {
                {
                    std::lock_guard<std::mutex> lk(guiLock());
                    d->font = reinterpret_cast<HFONT>(wParam);
                }
                // A non-zero lParam asks for a repaint with the new font.
                if (lParam) InvalidateRect(hwnd, nullptr, true);
            }
            result = 0;
            return true;
        case WM_GETFONT: {
            auto d = dataOf(hwnd);
            std::lock_guard<std::mutex> lk(guiLock());
            result = d ? reinterpret_cast<LRESULT>(d->font) : 0;
            return true;
        }
        case kRawMouse:
            // wParam packs three values: the message in bits 0-15, the key state in bits 16-31,
            // and the wheel delta plus 0x8000 in bits 32-47. A delta of -120 travels as 0x7F88,
            // and 0x7F88 - 0x8000 gives -120 back.
            routeMouse(hwnd, UINT(wParam & 0xFFFF), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), (wParam >> 16) & 0xFFFF,
                       int((wParam >> 32) & 0xFFFF) - 0x8000);
            result = 0;
            return true;
        case kRawKey:
            routeKey(hwnd, UINT(wParam & 0xFFFF), wParam >> 16, lParam);
            result = 0;
            return true;
        case kRawExpose:
            presentTopLevel(hwnd);
            result = 0;
            return true;
        // Acts only when the size really changed, keeping left and top. The whole client area is
        // marked for update and erase, then WM_SIZE reports the new client size. A resize to the
        // same size does nothing.
        case kRawResize: {
            auto d = dataOf(hwnd);
            if (d && (d->width() != int(wParam) || d->height() != int(lParam))) {
                {
                    std::lock_guard<std::mutex> lk(guiLock());
                    d->rect.right = d->rect.left + int(wParam);
                    d->rect.bottom = d->rect.top + int(lParam);
                    ensureSurface(*d);
                    d->update = Region(d->clientInWindow());
                    d->erasePending = true;
                }
                os::InvalidateWindow(hwnd);
                RECT c;
                GetClientRect(hwnd, &c);
                os::SendMessage(hwnd, os::WM_SIZE, 0, MAKELPARAM(c.right, c.bottom));
            }
            result = 0;
            return true;
        }
        default: return false;
    }
}

}  // namespace gui
