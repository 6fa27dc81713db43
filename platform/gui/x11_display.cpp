/*
 * Wraps one Xlib connection: it opens the display, creates and places top-level windows, copies
 * 32-bit pixel surfaces onto them, and turns X events into X11Event values for a handler. Most
 * calls flush their requests before returning. start launches a single event thread, which reads
 * pending events and then waits on the connection and on a wake pipe. The destructor stops and
 * joins that thread before closing the display. Xlib thread support is switched on once per
 * process, so the event thread and the calling threads can share the Display.
 */
#include "platform/gui/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/runtime/text.h"

namespace gui {

// visual and depth are chosen in open and used for every window and image. The atoms are interned
// once. wake is a pipe whose read end the event loop polls, so the destructor can interrupt it;
// both ends are -1 when the pipe could not be made.
struct X11Display::Impl {
    Display* dpy = nullptr;
    int screen = 0;
    Visual* visual = nullptr;
    int depth = 24;
    Atom wmDelete = 0, wmProtocols = 0, netWmName = 0, utf8 = 0;
    std::thread events;
    std::atomic<bool> stop{false};
    int wake[2] = {-1, -1};
    std::function<void(const X11Event&)> handler;

    void loop();
    void deliver(XEvent& ev);
};

namespace {
std::once_flag g_threads;
}

std::unique_ptr<X11Display> X11Display::open(const char* name) {
    // XInitThreads must come before other Xlib calls. call_once runs it only once, even when
    // several displays are opened.
    std::call_once(g_threads, [] { XInitThreads(); });
    Display* dpy = XOpenDisplay(name);
    if (!dpy) return nullptr;
    std::unique_ptr<X11Display> d(new X11Display);
    d->impl_ = std::make_unique<Impl>();
    Impl& i = *d->impl_;
    i.dpy = dpy;
    i.screen = DefaultScreen(dpy);
    XVisualInfo vi;
    // A 24-bit TrueColor visual is preferred, so present can hand the surface's words to X
    // unchanged. Otherwise the screen's default visual and depth are used.
    if (XMatchVisualInfo(dpy, i.screen, 24, TrueColor, &vi)) {
        i.visual = vi.visual;
        i.depth = 24;
    } else {
        i.visual = DefaultVisual(dpy, i.screen);
        i.depth = DefaultDepth(dpy, i.screen);
    }
    i.wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    i.wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    i.netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
    i.utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    // A failed pipe is not fatal. The loop then polls only the connection and notices stop through
    // its 100 ms timeout.
    if (pipe(i.wake) != 0) i.wake[0] = i.wake[1] = -1;
    return d;
}

X11Display::~X11Display() {
    if (!impl_) return;
    // The order matters. stop is set, a byte wakes poll, and the thread is joined so it no longer
    // touches dpy. Only then is the display closed, and after it the pipe.
    impl_->stop = true;
    if (impl_->wake[1] >= 0) {
        char b = 1;
        ssize_t n = write(impl_->wake[1], &b, 1);
        (void)n;
    }
    if (impl_->events.joinable()) impl_->events.join();
    XCloseDisplay(impl_->dpy);
    for (int fd : impl_->wake)
        if (fd >= 0) close(fd);
}

int X11Display::screenWidth() const { return DisplayWidth(impl_->dpy, impl_->screen); }
int X11Display::screenHeight() const { return DisplayHeight(impl_->dpy, impl_->screen); }

unsigned long X11Display::createWindow(int x, int y, int width, int height, const std::string& title) {
    Impl& i = *impl_;
    XSetWindowAttributes attr{};
    attr.background_pixel = WhitePixel(i.dpy, i.screen);
    attr.border_pixel = 0;
    // A colormap is made for the chosen visual, since that visual may differ from the root
    // window's.
    attr.colormap = XCreateColormap(i.dpy, RootWindow(i.dpy, i.screen), i.visual, AllocNone);
    // The mask decides which events reach deliver. Without StructureNotifyMask, for example, no
    // ConfigureNotify arrives and no Resize is reported.
    attr.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                      KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
    // X refuses zero sizes, so each side is at least 1.
    Window w = XCreateWindow(i.dpy, RootWindow(i.dpy, i.screen), x, y, unsigned(std::max(width, 1)),
                             unsigned(std::max(height, 1)), 0, i.depth, InputOutput, i.visual,
                             CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attr);
    if (!w) return 0;
    // With WM_DELETE_WINDOW listed, the window manager's close request arrives as a ClientMessage,
    // which deliver turns into Close.
    XSetWMProtocols(i.dpy, w, &i.wmDelete, 1);
    // Keep the window where and as large as asked: the window layer owns the geometry.
    XSizeHints hints{};
    hints.flags = PPosition | PSize | USPosition;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(i.dpy, w, &hints);
    setTitle(w, title);
    XFlush(i.dpy);
    return w;
}

void X11Display::destroyWindow(unsigned long window) {
    XDestroyWindow(impl_->dpy, window);
    XFlush(impl_->dpy);
}

void X11Display::show(unsigned long window, bool visible) {
    // XMapRaised maps the window and puts it on top of the stacking order.
    if (visible) XMapRaised(impl_->dpy, window);
    else XUnmapWindow(impl_->dpy, window);
    XFlush(impl_->dpy);
}

void X11Display::move(unsigned long window, int x, int y, int width, int height) {
    XMoveResizeWindow(impl_->dpy, window, x, y, unsigned(std::max(width, 1)), unsigned(std::max(height, 1)));
    XFlush(impl_->dpy);
}

void X11Display::setTitle(unsigned long window, const std::string& title) {
    Impl& i = *impl_;
    // _NET_WM_NAME carries the title converted from Windows-1252 to UTF-8. XStoreName sets WM_NAME
    // with the bytes unconverted. Nothing is flushed here.
    std::string utf = rt::cp1252ToUtf8(title);
    XChangeProperty(i.dpy, window, i.netWmName, i.utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf.data()), int(utf.size()));
    XStoreName(i.dpy, window, title.c_str());
}

void X11Display::setAbove(unsigned long window, bool above) {
    Impl& i = *impl_;
    // These atoms are interned on every call.
    Atom state = XInternAtom(i.dpy, "_NET_WM_STATE", False);
    Atom aboveAtom = XInternAtom(i.dpy, "_NET_WM_STATE_ABOVE", False);
    // A window manager reads the property when it maps the window, and takes a
    // request on the root window for a window it already manages.
    if (above)
        XChangeProperty(i.dpy, window, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&aboveAtom), 1);
    else
        XDeleteProperty(i.dpy, window, state);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = state;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = above ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
    ev.xclient.data.l[1] = long(aboveAtom);
    ev.xclient.data.l[3] = 1;  // a normal application asks
    // Sent to the root window with the substructure masks, where a window manager listens for such
    // requests.
    XSendEvent(i.dpy, RootWindow(i.dpy, i.screen), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    if (above) XRaiseWindow(i.dpy, window);
    XFlush(i.dpy);
}

void X11Display::present(unsigned long window, Surface& surface, const RECT& areaIn) {
    Impl& i = *impl_;
    // The area is clamped to the surface. For example, {-10,0,50,20} on a 40-wide surface becomes
    // {0,0,40,20}, which copies 160 bytes per row.
    RECT area{std::max<LONG>(areaIn.left, 0), std::max<LONG>(areaIn.top, 0),
              std::min<LONG>(areaIn.right, surface.width()), std::min<LONG>(areaIn.bottom, surface.height())};
    if (area.left >= area.right || area.top >= area.bottom) return;
    surface.flush();
    // The surface is 0x00RRGGBB words, the layout of a 24-bit TrueColor ZPixmap on
    // a little-endian client; rows may run bottom-up (negative stride), so copy.
    int w = area.right - area.left, h = area.bottom - area.top;
    // The rows go into one contiguous buffer, so each line is exactly w*4 bytes, matching
    // bytes_per_line below.
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(&px[size_t(y) * size_t(w)], surface.row(area.top + y) + area.left, size_t(w) * 4);
    XImage* img = XCreateImage(i.dpy, i.visual, unsigned(i.depth), ZPixmap, 0, reinterpret_cast<char*>(px.data()),
                               unsigned(w), unsigned(h), 32, w * 4);
    if (!img) return;
    // LSBFirst tells X the words are stored in little-endian byte order.
    img->byte_order = LSBFirst;
    // A GC is created for each call and freed right after the copy.
    GC gc = XCreateGC(i.dpy, window, 0, nullptr);
    XPutImage(i.dpy, window, gc, img, 0, 0, area.left, area.top, unsigned(w), unsigned(h));
    XFreeGC(i.dpy, gc);
    img->data = nullptr;  // the pixels belong to px
    XDestroyImage(img);
    XFlush(i.dpy);
}

void X11Display::flush() { XFlush(impl_->dpy); }
// sync waits until the server has processed every request. flush only sends them.
void X11Display::sync() { XSync(impl_->dpy, False); }

void X11Display::start(std::function<void(const X11Event&)> handler) {
    Impl& i = *impl_;
    // A second call is ignored and keeps the first handler.
    if (i.events.joinable()) return;
    i.handler = std::move(handler);
    // The thread holds a reference to Impl. Impl outlives the thread because the destructor joins
    // it first.
    i.events = std::thread([&i] { i.loop(); });
}

void X11Display::Impl::loop() {
    int fd = ConnectionNumber(dpy);
    while (!stop) {
        // Every queued event is handled before waiting. XPending also reads whatever the socket
        // already holds.
        while (!stop && XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            deliver(ev);
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        // The 100 ms timeout bounds how long a stop request can go unnoticed.
        poll(fds, wake[0] >= 0 ? 2 : 1, 100);
    }
}

void X11Display::Impl::deliver(XEvent& ev) {
    X11Event e;
    // Each event carries the X window it came from, so the handler can tell which window it
    // concerns.
    e.window = ev.xany.window;
    switch (ev.type) {
        case Expose:
            e.kind = X11Event::Paint;
            e.x = ev.xexpose.x;
            e.y = ev.xexpose.y;
            e.width = ev.xexpose.width;
            e.height = ev.xexpose.height;
            break;
        case ButtonPress:
        case ButtonRelease:
            e.x = ev.xbutton.x;
            e.y = ev.xbutton.y;
            e.state = ev.xbutton.state;
            // Buttons 4 and 5 are the wheel, so Button4 gives +1 and Button5 gives -1. Their
            // releases are dropped so each notch is reported once.
            if (ev.xbutton.button == Button4 || ev.xbutton.button == Button5) {
                if (ev.type == ButtonRelease) return;  // a wheel notch is one press
                e.kind = X11Event::Wheel;
                e.wheel = ev.xbutton.button == Button4 ? 1 : -1;
            } else {
                e.kind = ev.type == ButtonPress ? X11Event::ButtonDown : X11Event::ButtonUp;
                e.button = int(ev.xbutton.button);
            }
            break;
        case MotionNotify:
            e.kind = X11Event::Motion;
            e.x = ev.xmotion.x;
            e.y = ev.xmotion.y;
            e.state = ev.xmotion.state;
            break;
        case KeyPress:
        case KeyRelease: {
            e.kind = ev.type == KeyPress ? X11Event::KeyDown : X11Event::KeyUp;
            e.state = ev.xkey.state;
            char buf[16];
            KeySym sym = 0;
            int n = XLookupString(&ev.xkey, buf, sizeof buf, &sym, nullptr);
            e.keysym = sym;
            // Latin-1 characters are the same bytes in Windows-1252.
            if (n > 0) e.text.assign(buf, size_t(n));
            break;
        }
        case ConfigureNotify:
            e.kind = X11Event::Resize;
            e.x = ev.xconfigure.x;
            e.y = ev.xconfigure.y;
            e.width = ev.xconfigure.width;
            e.height = ev.xconfigure.height;
            break;
        case ClientMessage:
            // Only the WM_DELETE_WINDOW protocol message becomes Close. Every other client message
            // is dropped.
            if (ev.xclient.message_type != wmProtocols || Atom(ev.xclient.data.l[0]) != wmDelete) return;
            e.kind = X11Event::Close;
            break;
        // Keyboard focus entering or leaving the window is reported as activation.
        case FocusIn: e.kind = X11Event::Activate; break;
        case FocusOut: e.kind = X11Event::Deactivate; break;
        // Other event types are dropped without calling the handler.
        default: return;
    }
    // The handler runs on the event thread.
    if (handler) handler(e);
}

// Sends a synthetic press followed by a release.
void X11Display::click(unsigned long window, int x, int y, int button) {
    Impl& i = *impl_;
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent ev{};
        ev.xbutton.type = type;
        ev.xbutton.display = i.dpy;
        ev.xbutton.window = window;
        ev.xbutton.root = RootWindow(i.dpy, i.screen);
        ev.xbutton.x = x;
        ev.xbutton.y = y;
        ev.xbutton.button = unsigned(button);
        ev.xbutton.same_screen = True;
        // X reports the state from before the event, so only the release carries the button's
        // mask. For example, button 3 gives Button1Mask shifted by 2, which is Button3Mask.
        ev.xbutton.state = type == ButtonRelease ? (Button1Mask << (button - 1)) : 0;
        XSendEvent(i.dpy, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
    }
    XFlush(i.dpy);
}

}  // namespace gui
