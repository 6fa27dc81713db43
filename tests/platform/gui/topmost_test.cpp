// The topmost flag of top-level windows: kept by SetWindowPos, first in hit tests,
// and asked of the window manager on an X display.
#include <gtest/gtest.h>
#include <unistd.h>

#include "canvas.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "window_fixture.h"
#include "xvfb.h"

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace gui;

namespace {

// Adds nothing to guitest::WindowTest, which starts the off-screen GUI and destroys the windows
// made during each test.
class Topmost : public guitest::WindowTest {};

TEST_F(Topmost, TheFlagFollowsSetWindowPosAndWinsHitTests) {
    // The two windows overlap on 50..100 in both axes, so (75,75) lies in both. The hit test must
    // decide by z-order, where the later window starts above.
    HWND older = make(nullptr, 0, 0, 100, 100, guitest::kRed);
    HWND newer = make(nullptr, 50, 50, 100, 100, guitest::kBlue);
    EXPECT_EQ(WindowFromPoint(POINT{75, 75}), newer);
    // HWND_TOPMOST with SWP_NOMOVE | SWP_NOSIZE changes only the z-order and the flag. The zero
    // position and size are ignored, as the rectangle check below confirms.
    EXPECT_TRUE(SetWindowPos(older, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_TRUE(os::GetWindowLong(older, os::GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(WindowFromPoint(POINT{75, 75}), older);
    RECT r;
    GetWindowRect(older, &r);
    EXPECT_EQ(r, (RECT{0, 0, 100, 100})) << "no move, no size";
    // With SWP_NOZORDER the insert-after handle is ignored, so this HWND_NOTOPMOST must leave the
    // flag set.
    SetWindowPos(older, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_TRUE(os::GetWindowLong(older, os::GWL_EXSTYLE) & WS_EX_TOPMOST) << "SWP_NOZORDER keeps the flag";
    SetWindowPos(older, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_FALSE(os::GetWindowLong(older, os::GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(WindowFromPoint(POINT{75, 75}), newer);
    // A child of the blue window, used to show that the flag is refused for a window with a
    // parent.
    HWND child = make(newer, 0, 0, 10, 10, guitest::kBlack);
    SetWindowPos(child, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_FALSE(os::GetWindowLong(child, os::GWL_EXSTYLE) & WS_EX_TOPMOST) << "only top-level windows";
}

// Whether the X window's _NET_WM_STATE holds _NET_WM_STATE_ABOVE, read through a
// connection of the test's own.
bool keptAbove(const std::string& display, unsigned long xwindow) {
    // Each call opens and closes its own connection. A failed open reads as not above, so
    // settlesTo simply asks again.
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    Atom state = XInternAtom(dpy, "_NET_WM_STATE", False), above = XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False);
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    bool found = false;
    // Reads up to 32 atoms of the property without deleting it. A missing property leaves data
    // null and found false.
    if (XGetWindowProperty(dpy, xwindow, state, 0, 32, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success && data) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        // The property is a list, so the ABOVE atom may sit at any index.
        for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == above;
        XFree(data);
    }
    XCloseDisplay(dpy);
    return found;
}

// keptAbove once it answers `expected`, asking again for a while: the window layer's
// requests travel on a connection of their own.
bool settlesTo(const std::string& display, unsigned long xwindow, bool expected) {
    // At most 100 tries 20 ms apart, about two seconds, before answering false.
    for (int i = 0; i < 100; ++i) {
        if (keptAbove(display, xwindow) == expected) return true;
        usleep(20000);
    }
    return false;
}

TEST(TopmostOnX11, TheWindowManagerIsAskedToKeepTheWindowAbove) {
    guitest::Xvfb server;
    ASSERT_TRUE(server.ok());
    // Ends the GUI left running by the fixture or an earlier test, then starts it in X11 mode on
    // this server. StartGui answers the mode it started.
    StopGui();
    ASSERT_EQ(StartGui(GuiMode::X11, server.display().c_str()), GuiMode::X11);
    HWND plain = gui::CreateWindowEx(0, guitest::testClass(), "", os::WS_POPUP | os::WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                     nullptr, nullptr, nullptr);
    // Created with WS_EX_TOPMOST, so the state must be requested at creation as well as through
    // SetWindowPos.
    HWND born = gui::CreateWindowEx(WS_EX_TOPMOST, guitest::testClass(), "", os::WS_POPUP | os::WS_VISIBLE, 0, 0, 50,
                                    50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(XWindowOf(plain) && XWindowOf(born));
    EXPECT_TRUE(settlesTo(server.display(), XWindowOf(born), true)) << "made topmost";
    // A single read suffices, since not being above is the starting state.
    EXPECT_FALSE(keptAbove(server.display(), XWindowOf(plain)));
    SetWindowPos(plain, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(settlesTo(server.display(), XWindowOf(plain), true));
    SetWindowPos(plain, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(settlesTo(server.display(), XWindowOf(plain), false));
    os::DestroyWindow(plain);
    os::DestroyWindow(born);
    // Pumped so the destruction messages are handled before the GUI stops.
    guitest::pump();
    StopGui();
}

}  // namespace
