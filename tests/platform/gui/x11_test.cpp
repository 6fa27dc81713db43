/*
 * Drives X11Display directly against a private Xvfb server, with no window layer between. Events
 * from the display's own thread go into a mutex-guarded queue that the test thread waits on. One
 * test draws shapes and text into an off-screen Canvas and presents its surface in an X window. It
 * then compares an xwd screenshot with the surface pixel by pixel and sends clicks to check the
 * button and wheel events. The other test expects open to fail on a display that does not exist.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "canvas.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gdi_objects.h"
#include "platform/gui/x11_display.h"
#include "xvfb.h"

using namespace gui;
using guitest::Canvas;

namespace {

// Events from the display thread, for the test thread to wait on.
struct EventLog {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<X11Event> events;
    // Runs on the display thread. notify_all wakes waitFor, which searches the whole queue again.
    void add(const X11Event& e) {
        std::lock_guard<std::mutex> lk(mu);
        events.push_back(e);
        cv.notify_all();
    }
    // The first event of the kind, waiting for it (bounded, so a broken server fails the test).
    bool waitFor(X11Event::Kind kind, X11Event* out) {
        std::unique_lock<std::mutex> lk(mu);
        // The predicate removes only the first event of the kind, so events of other kinds stay
        // queued for later waits. It answers false after 20 seconds.
        return cv.wait_for(lk, std::chrono::seconds(20), [&] {
            for (auto it = events.begin(); it != events.end(); ++it)
                if (it->kind == kind) {
                    if (out) *out = *it;
                    events.erase(it);
                    return true;
                }
            return false;
        });
    }
};

}  // namespace

TEST(X11, AWindowShowsTheOffScreenRenderingAndTakesClicks) {
    guitest::Xvfb server;
    ASSERT_TRUE(server.ok()) << "Xvfb did not start";
    auto display = X11Display::open(server.display().c_str());
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->screenWidth(), 640);
    EventLog log;
    display->start([&](const X11Event& e) { log.add(e); });

    // The off-screen rendering: shapes, a gradient and text in a memory bitmap.
    const int w = 160, h = 100;
    Canvas c(w, h);
    HBRUSH b = CreateSolidBrush(RGB(94, 146, 253));
    SelectObject(c.dc, b);
    RoundRect(c.dc, 5, 5, 120, 60, 12, 12);
    Ellipse(c.dc, 100, 40, 150, 90);
    SetBkMode(c.dc, TRANSPARENT);
    RECT tr{10, 65, 150, 95};
    DrawText(c.dc, "KARNEX LOADER", -1, &tr, DT_SINGLELINE);
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(b);
    auto bitmap = findAs<BitmapObject>(GetCurrentObject(c.dc, OBJ_BITMAP), OBJ_BITMAP);
    ASSERT_NE(bitmap, nullptr);
    Surface& surface = *bitmap->surface;

    unsigned long win = display->createWindow(20, 30, w, h, "Prova");
    ASSERT_NE(win, 0u);
    display->show(win, true);
    // The surface is presented only after the first Paint event, once the server has exposed the
    // window.
    ASSERT_TRUE(log.waitFor(X11Event::Paint, nullptr)) << "the window was never exposed";
    display->present(win, surface, RECT{0, 0, w, h});
    display->sync();

    guitest::XwdImage shot = guitest::screenshot(server.display(), win);
    ASSERT_EQ(shot.width, w);
    ASSERT_EQ(shot.height, h);
    surface.flush();
    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) differing += shot.px[size_t(y) * w + x] != (surface.row(y)[x] & 0xFFFFFF);
    EXPECT_EQ(differing, 0);

    display->click(win, 37, 21);
    X11Event down, up;
    ASSERT_TRUE(log.waitFor(X11Event::ButtonDown, &down));
    ASSERT_TRUE(log.waitFor(X11Event::ButtonUp, &up));
    EXPECT_EQ(down.window, win);
    EXPECT_EQ(down.x, 37);
    EXPECT_EQ(down.y, 21);
    EXPECT_EQ(down.button, 1);
    // The third argument is the button number.
    display->click(win, 5, 5, 5);  // button 5: the wheel towards the user
    X11Event wheel;
    ASSERT_TRUE(log.waitFor(X11Event::Wheel, &wheel));
    EXPECT_EQ(wheel.wheel, -1);
    display->destroyWindow(win);
}

TEST(X11, NoDisplayMeansNoConnection) {
    EXPECT_EQ(X11Display::open(":98765"), nullptr);
}
