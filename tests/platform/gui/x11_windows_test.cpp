/*
 * Runs the whole window layer on X11 against a private Xvfb. A window of the logging test class
 * and its child must reach the server, and the server's picture of them, read with xwd, must equal
 * the window's off-screen capture pixel for pixel. Clicks and wheel turns sent from a second
 * X11Display connection must come back as messages to the child or parent under the point.
 * pumpUntil waits in bounded rounds of pumping and sleeping, since the server answers
 * asynchronously. The test ends by restarting the off-screen mode for later tests.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gui/gdi.h"
#include "platform/gui/gdi_objects.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/x11_display.h"
#include "platform/os/message_queue.h"
#include "window_fixture.h"
#include "xvfb.h"

using namespace gui;

namespace {

// The window as the X server shows it; empty when unreadable or of another size.
std::vector<uint32_t> screenshot(const std::string& display, unsigned long xwindow, int w, int h) {
    guitest::XwdImage img = guitest::screenshot(display, xwindow);
    // An empty answer never equals offScreen's pixels, so pumpUntil keeps waiting.
    if (img.width != w || img.height != h) return {};
    return img.px;
}

std::vector<uint32_t> offScreen(HWND hwnd) {
    HBITMAP bm = CaptureWindow(hwnd);
    auto b = findAs<BitmapObject>(bm, OBJ_BITMAP);
    std::vector<uint32_t> px;
    b->surface->flush();
    for (int y = 0; y < b->surface->height(); ++y)
        for (int x = 0; x < b->surface->width(); ++x) px.push_back(b->surface->row(y)[x] & 0xFFFFFF);
    DeleteObject(bm);
    return px;
}

// Pumps the thread's messages until the condition holds (bounded, so a broken
// server fails the test instead of hanging it).
template <class Cond>
bool pumpUntil(Cond cond) {
    // 400 rounds of up to 50 ms each, about 20 seconds in all.
    for (int i = 0; i < 400; ++i) {
        guitest::pump();
        if (cond()) return true;
        os::MsgWaitForMultipleObjects(0, nullptr, false, 50, os::QS_ALLINPUT);
    }
    return false;
}

}  // namespace

TEST(X11Windows, AWindowIsMappedPaintedAndClickedThroughTheServer) {
    guitest::Xvfb server;
    ASSERT_TRUE(server.ok());
    StopGui();
    ASSERT_EQ(StartGui(GuiMode::X11, server.display().c_str()), GuiMode::X11);
    guitest::messageLog().clear();
    HWND top = gui::CreateWindowEx(0, guitest::testClass(), "Prova", os::WS_POPUP | os::WS_VISIBLE, 20, 30, 160, 100,
                              nullptr, nullptr, nullptr, nullptr);
    os::SetWindowLongPtr(top, os::GWLP_USERDATA, os::LONG_PTR(RGB(94, 146, 253)));
    HWND child = gui::CreateWindowEx(0, guitest::testClass(), "", os::WS_CHILD | os::WS_VISIBLE, 10, 10, 50, 40, top,
                                nullptr, nullptr, nullptr);
    os::SetWindowLongPtr(child, os::GWLP_USERDATA, os::LONG_PTR(RGB(255, 0, 0)));
    unsigned long xw = XWindowOf(top);
    ASSERT_NE(xw, 0u);
    EXPECT_TRUE(pumpUntil([&] {
        return PaintCount(top) > 0 && PaintCount(child) > 0 && screenshot(server.display(), xw, 160, 100) == offScreen(top);
    })) << "the display never showed the window's picture";

    auto other = X11Display::open(server.display().c_str());
    ASSERT_NE(other, nullptr);
    // The point (20,25) minus the child's origin (10,10) gives the expected (10,15). Waiting for
    // the button-up also ensures the button-down has been logged.
    other->click(xw, 20, 25);
    EXPECT_TRUE(pumpUntil([&] { return !guitest::received(child, os::WM_LBUTTONUP).empty(); }));
    auto downs = guitest::received(child, os::WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), 10);
    EXPECT_EQ(GET_Y_LPARAM(downs[0].lParam), 15);
    // The point (120,80) lies outside the child, which covers 10..60 by 10..50, so top gets the
    // wheel.
    other->click(xw, 120, 80, 4);  // the wheel away from the user, over the parent
    EXPECT_TRUE(pumpUntil([&] { return !guitest::received(top, os::WM_MOUSEWHEEL).empty(); }));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(guitest::received(top, os::WM_MOUSEWHEEL)[0].wParam), 120);

    os::DestroyWindow(top);
    guitest::pump();
    StopGui();
    StartGui(GuiMode::OffScreen);
}
