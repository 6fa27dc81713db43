/*
 * Tests the window layer in off-screen mode through guitest::WindowTest. Mouse input injected with
 * InjectMouse must reach the window under the point, the capturing window or the scroll bar.
 * Timers, keys and focus must arrive as messages, and invalidation, regions and children decide
 * which pixels get painted. Each test builds windows with make, injects or changes something,
 * pumps the queue, then reads loggingProc's message log through received or reads pixels back with
 * pixelOf. Clearing the log before a step keeps the counts limited to that step.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "canvas.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/os/timer.h"
#include "window_fixture.h"

using namespace gui;
using guitest::Logged;
using guitest::pump;
using guitest::received;

namespace {

// The captured bitmap is selected into a memory DC only long enough to read one pixel. The
// previous object is restored before the DC and bitmap are deleted, so each call frees what it
// creates.
COLORREF pixelOf(HWND hwnd, int x, int y) {
    HBITMAP bm = CaptureWindow(hwnd);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    COLORREF c = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
    return c;
}

}  // namespace

class Windows : public guitest::WindowTest {};

TEST_F(Windows, AClickReachesTheChildUnderThePointer) {
    HWND top = make(nullptr, 10, 10, 200, 150, guitest::kWhite);
    HWND a = make(top, 10, 10, 50, 30, guitest::kRed);
    HWND b = make(top, 100, 50, 50, 50, guitest::kBlue);
    HWND c = make(b, 5, 5, 20, 20, guitest::kBlack);
    struct Case {
        int x, y;
        HWND target;
        int lx, ly;
    };
    // Points are in top's client coordinates and the expected ones in the target's. For example,
    // (110,60): b starts at (100,50) and c at (5,5) inside b, so it is c's (5,5); (20,25) minus
    // a's origin (10,10) gives (10,15); (180,140) misses every child, so top gets it unchanged.
    const Case cases[] = {{20, 25, a, 10, 15}, {110, 60, c, 5, 5}, {140, 90, b, 40, 40}, {180, 140, top, 180, 140}};
    for (const Case& k : cases) {
        guitest::messageLog().clear();
        ASSERT_TRUE(InjectMouse(top, os::WM_LBUTTONDOWN, k.x, k.y, MK_LBUTTON));
        pump();
        auto got = received(k.target, os::WM_LBUTTONDOWN);
        ASSERT_EQ(got.size(), 1u) << k.x << "," << k.y;
        EXPECT_EQ(GET_X_LPARAM(got[0].lParam), k.lx);
        EXPECT_EQ(GET_Y_LPARAM(got[0].lParam), k.ly);
        EXPECT_EQ(got[0].wParam, MK_LBUTTON);
        int total = 0;
        // Counts WM_LBUTTONDOWN from every window in the log, which shows the click was not also
        // handed to a parent.
        for (const Logged& l : guitest::messageLog()) total += l.message == os::WM_LBUTTONDOWN;
        EXPECT_EQ(total, 1) << "one window only";
    }
    // A hidden or disabled child takes no clicks.
    ShowWindow(a, SW_HIDE);
    guitest::messageLog().clear();
    InjectMouse(top, os::WM_LBUTTONDOWN, 20, 25, MK_LBUTTON);
    pump();
    EXPECT_EQ(received(top, os::WM_LBUTTONDOWN).size(), 1u);
    ShowWindow(a, SW_SHOW);
    // Now visible but disabled, a must pass the click through to top rather than swallow it.
    EnableWindow(a, false);
    guitest::messageLog().clear();
    InjectMouse(top, os::WM_LBUTTONDOWN, 20, 25, MK_LBUTTON);
    pump();
    EXPECT_EQ(received(a, os::WM_LBUTTONDOWN).size(), 0u);
    EXPECT_EQ(received(top, os::WM_LBUTTONDOWN).size(), 1u);
}

TEST_F(Windows, TheWheelReachesTheChildAndClimbsWhenUnhandled) {
    HWND top = make(nullptr, 0, 0, 200, 150, guitest::kWhite);
    HWND b = make(top, 100, 50, 50, 50, guitest::kBlue);
    HWND c = make(b, 5, 5, 20, 20, guitest::kBlack);
    // At (140,90) the pointer is in b, which covers 100..150, but outside c, which covers b's
    // 5..25. So b alone gets the delta of -WHEEL_DELTA, which is -120.
    InjectMouse(top, os::WM_MOUSEWHEEL, 140, 90, 0, -WHEEL_DELTA);
    pump();
    auto got = received(b, os::WM_MOUSEWHEEL);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[0].wParam), -120);
    EXPECT_EQ(received(c, os::WM_MOUSEWHEEL).size(), 0u);
    guitest::messageLog().clear();
    // Over c this time. loggingProc hands WM_MOUSEWHEEL to DefWindowProc, which passes it to the
    // parent, so c, b and top each log one.
    InjectMouse(top, os::WM_MOUSEWHEEL, 110, 60, 0, 240);
    pump();
    ASSERT_EQ(received(c, os::WM_MOUSEWHEEL).size(), 1u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(received(c, os::WM_MOUSEWHEEL)[0].wParam), 240);
    EXPECT_EQ(received(b, os::WM_MOUSEWHEEL).size(), 1u) << "the default passes it to the parent";
    EXPECT_EQ(received(top, os::WM_MOUSEWHEEL).size(), 1u);
}

TEST_F(Windows, CaptureTakesTheMouseWhereverItIs) {
    HWND top = make(nullptr, 0, 0, 200, 150, guitest::kWhite);
    HWND a = make(top, 10, 10, 50, 30, guitest::kRed);
    SetCapture(a);
    EXPECT_EQ(GetCapture(), a);
    // Top's (180,140) minus a's origin (10,10) gives (170,130) in a's coordinates, although the
    // point lies outside a.
    InjectMouse(top, os::WM_MOUSEMOVE, 180, 140, MK_LBUTTON);
    // The y of 5 minus a's top of 10 gives -5.
    InjectMouse(top, os::WM_LBUTTONUP, 190, 5, 0);
    pump();
    auto moves = received(a, os::WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 170);
    EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), 130);
    auto ups = received(a, os::WM_LBUTTONUP);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(GET_Y_LPARAM(ups[0].lParam), -5) << "outside the window: negative coordinates";
    ReleaseCapture();
    // Checked without pumping, so the message has been delivered by the time ReleaseCapture
    // returns.
    EXPECT_EQ(received(a, WM_CAPTURECHANGED).size(), 1u);
    guitest::messageLog().clear();
    InjectMouse(top, os::WM_MOUSEMOVE, 180, 140, 0);
    pump();
    EXPECT_EQ(received(top, os::WM_MOUSEMOVE).size(), 1u);
    EXPECT_EQ(received(a, os::WM_MOUSEMOVE).size(), 0u);
    // A destroyed window loses the capture.
    SetCapture(a);
    os::DestroyWindow(a);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Windows, TimersArriveAsMessages) {
    HWND top = make(nullptr, 0, 0, 50, 50, guitest::kWhite);
    // SetTimer answers the id it was given, here 1000, with a period of 20 ms.
    ASSERT_EQ(os::SetTimer(top, 1000, 20, nullptr), 1000u);
    os::MSG msg;
    bool got = false;
    // GetMessage waits for a message, so the loop is bounded by a count of 1000 messages rather
    // than by time. It stops early on a result of zero or less.
    for (int i = 0; i < 1000 && !got; ++i) {
        if (os::GetMessage(&msg, nullptr, 0, 0) <= 0) break;
        os::DispatchMessage(&msg);
        got = msg.message == os::WM_TIMER && msg.hwnd == top;
    }
    EXPECT_TRUE(got);
    auto ticks = received(top, os::WM_TIMER);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks[0].wParam, 1000u);
    EXPECT_TRUE(os::KillTimer(top, 1000));
}

TEST_F(Windows, InvalidationLeadsToExactlyOnePaint) {
    HWND top = make(nullptr, 0, 0, 60, 40, guitest::kRed);
    pump();
    EXPECT_EQ(PaintCount(top), 1) << "a new visible window paints once";
    EXPECT_EQ(pixelOf(top, 30, 20), guitest::kRed);
    RECT r1{0, 0, 10, 10}, r2{20, 20, 30, 30};
    os::SetWindowLongPtr(top, os::GWLP_USERDATA, os::LONG_PTR(guitest::kBlue));
    // The colour changes without a repaint, so afterwards blue marks repainted areas and red marks
    // untouched ones. The two rectangles join one update region whose bounding box is
    // (0,0)-(30,30).
    InvalidateRect(top, &r1, false);
    InvalidateRect(top, &r2, true);
    RECT box;
    EXPECT_TRUE(GetUpdateRect(top, &box, false));
    EXPECT_EQ(box, (RECT{0, 0, 30, 30}));
    pump();
    // The count is the creation paint plus one paint covering both rectangles. The point (15,15)
    // lies in the bounding box but in neither rectangle, so it stays red.
    EXPECT_EQ(PaintCount(top), 2);
    EXPECT_EQ(received(top, os::WM_PAINT).size(), 2u);
    // Only the invalid areas were painted over.
    EXPECT_EQ(pixelOf(top, 5, 5), guitest::kBlue);
    EXPECT_EQ(pixelOf(top, 25, 25), guitest::kBlue);
    EXPECT_EQ(pixelOf(top, 15, 15), guitest::kRed);
    EXPECT_FALSE(GetUpdateRect(top, &box, false));
    EXPECT_FALSE(os::IsPaintPending(top));
    pump();
    EXPECT_EQ(PaintCount(top), 2) << "nothing more without a new invalidation";
    EXPECT_EQ(received(top, os::WM_ERASEBKGND).size(), 2u) << "the first paint and the erasing invalidation";
}

TEST_F(Windows, ChildrenAppearInTheWindowsPicture) {
    HWND top = make(nullptr, 0, 0, 80, 60, guitest::kWhite);
    HWND child = make(top, 10, 10, 20, 20, guitest::kRed);
    pump();
    EXPECT_EQ(pixelOf(top, 15, 15), guitest::kRed);
    EXPECT_EQ(pixelOf(top, 5, 5), guitest::kWhite);
    // The last argument asks for a repaint, so after pumping the child's old place shows top's
    // white again.
    MoveWindow(child, 40, 30, 20, 20, true);
    pump();
    EXPECT_EQ(pixelOf(top, 15, 15), guitest::kWhite);
    EXPECT_EQ(pixelOf(top, 45, 35), guitest::kRed);
    RECT wr;
    GetWindowRect(child, &wr);
    // Top sits at (0,0), so the child's screen rectangle equals its place within top: 40..60 by
    // 30..50.
    EXPECT_EQ(wr, (RECT{40, 30, 60, 50}));
    POINT p{0, 0};
    ClientToScreen(child, &p);
    EXPECT_EQ(p, (POINT{40, 30}));
    // mkstemp fills in the XXXXXX and creates the file. Its descriptor is closed at once, since
    // SaveWindowPng is given the path. The size check only shows that more than an empty file was
    // written.
    char path[] = "/tmp/gui_windowXXXXXX";
    int fd = mkstemp(path);
    close(fd);
    EXPECT_TRUE(SaveWindowPng(top, path));
    EXPECT_GT(std::filesystem::file_size(path), 50u);
    std::remove(path);
}

TEST_F(Windows, AWindowRegionShapesThePictureAndTheClicks) {
    HWND top = make(nullptr, 0, 0, 100, 80, guitest::kWhite);
    HWND child = make(top, 0, 0, 60, 60, guitest::kRed);
    pump();
    // A 61x61 region with 35x35 rounded corners leaves (1,1) outside it. So top's white shows
    // there, and a click there lands on top, not the child.
    SetWindowRgn(child, CreateRoundRectRgn(0, 0, 61, 61, 35, 35), true);
    EXPECT_EQ(pixelOf(top, 1, 1), guitest::kWhite) << "the corner is cut";
    EXPECT_EQ(pixelOf(top, 30, 30), guitest::kRed);
    guitest::messageLog().clear();
    InjectMouse(top, os::WM_LBUTTONDOWN, 1, 1, MK_LBUTTON);
    pump();
    EXPECT_EQ(received(top, os::WM_LBUTTONDOWN).size(), 1u);
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    // A rounded region is no single rectangle, so GetWindowRgn copies it into copy and reports
    // COMPLEXREGION.
    EXPECT_EQ(GetWindowRgn(child, copy), COMPLEXREGION);
    DeleteObject(copy);
}

TEST_F(Windows, ScrollBarClicksMoveItsPosition) {
    HWND top = make(nullptr, 0, 0, 200, 170, guitest::kWhite, WS_VSCROLL);
    RECT c;
    GetClientRect(top, &c);
    // WS_VSCROLL takes 17 pixels of the client width, and hiding the bar at the end gives them
    // back.
    EXPECT_EQ(c.right, 200 - 17);
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = 100;
    si.nPage = 10;
    si.nPos = 0;
    SetScrollInfo(top, SB_VERT, &si, true);
    EXPECT_EQ(GetScrollPos(top, SB_VERT), 0);
    // The owner moves the position as its WM_VSCROLL handling decides.
    struct Step {
        int x, y, code, pos;
    };
    // An x of 190 falls in the bar, since the client area ends at 183. With a height of 170, y 165
    // and y 5 hit the arrows, while 150 and 20 hit the track below and above the thumb.
    const Step steps[] = {
        {190, 165, SB_LINEDOWN, 1},   // down arrow
        {190, 150, SB_PAGEDOWN, 11},  // track below the thumb
        {190, 5, SB_LINEUP, 10},      // up arrow
        {190, 20, SB_PAGEUP, 0},      // track above the thumb
    };
    for (const Step& s : steps) {
        guitest::messageLog().clear();
        InjectMouse(top, os::WM_LBUTTONDOWN, s.x, s.y, MK_LBUTTON);
        InjectMouse(top, os::WM_LBUTTONUP, s.x, s.y, 0);
        pump();
        auto got = received(top, os::WM_VSCROLL);
        // Each click yields one WM_VSCROLL with the action code and one SB_ENDSCROLL, and no
        // WM_LBUTTONDOWN.
        ASSERT_EQ(got.size(), 2u) << s.y;
        EXPECT_EQ(os::LOWORD(got[0].wParam), s.code);
        EXPECT_EQ(os::LOWORD(got[1].wParam), SB_ENDSCROLL);
        int pos = GetScrollPos(top, SB_VERT);
        switch (s.code) {
            case SB_LINEDOWN: pos += 1; break;
            case SB_LINEUP: pos -= 1; break;
            case SB_PAGEDOWN: pos += 10; break;
            case SB_PAGEUP: pos -= 10; break;
        }
        // The positions trace as 0+1=1, 1+10=11, 11-1=10 and 10-10=0.
        SetScrollPos(top, SB_VERT, pos, true);
        EXPECT_EQ(GetScrollPos(top, SB_VERT), s.pos);
        EXPECT_EQ(received(top, os::WM_LBUTTONDOWN).size(), 0u) << "the bar is not the client area";
    }
    // The position stays within the range less the page.
    SetScrollPos(top, SB_VERT, 500, true);
    // A range of 0..100 with a page of 10 caps the position at 100-10+1 = 91.
    EXPECT_EQ(GetScrollPos(top, SB_VERT), 91);
    int mn, mx;
    GetScrollRange(top, SB_VERT, &mn, &mx);
    EXPECT_EQ(mx, 100);
    ShowScrollBar(top, SB_VERT, false);
    GetClientRect(top, &c);
    EXPECT_EQ(c.right, 200);
}

TEST_F(Windows, ThumbDraggingTracksThePointer) {
    HWND top = make(nullptr, 0, 0, 100, 134, guitest::kWhite, WS_VSCROLL);
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    // With nMax 99 and a one-unit page, dragging from near the top to y 120 of 134 moves the thumb
    // most of the way, so the tracked position exceeds 80.
    si.nMax = 99;
    si.nPage = 1;
    SetScrollInfo(top, SB_VERT, &si, true);
    InjectMouse(top, os::WM_LBUTTONDOWN, 90, 20, MK_LBUTTON);  // on the thumb at the top
    InjectMouse(top, os::WM_MOUSEMOVE, 90, 120, MK_LBUTTON);
    InjectMouse(top, os::WM_LBUTTONUP, 90, 120, 0);
    pump();
    auto got = received(top, os::WM_VSCROLL);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(os::LOWORD(got[1].wParam), SB_THUMBTRACK);
    EXPECT_GT(os::HIWORD(got[1].wParam), 80);
    EXPECT_EQ(os::LOWORD(got.back().wParam), SB_ENDSCROLL);
    // Releasing the button ends the drag and gives up the capture it held.
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Windows, AThousandPaintsOfAWindowLeakNoGdiObject) {
    HWND top = make(nullptr, 0, 0, 60, 40, guitest::kRed);
    pump();
    size_t base = GdiObjectCount();
    for (int i = 0; i < 1000; ++i) {
        // Erasing and non-erasing invalidations alternate. UpdateWindow paints at once, so each
        // round adds one paint to the creation paint: 1 + 1000 = 1001. Each GetDC/ReleaseDC pair
        // must return its objects too.
        InvalidateRect(top, nullptr, i % 2 == 0);
        os::UpdateWindow(top);
        HDC dc = GetDC(top);
        SetPixel(dc, 1, 1, RGB(i % 256, 0, 0));
        ReleaseDC(top, dc);
    }
    EXPECT_EQ(PaintCount(top), 1001);
    EXPECT_EQ(GdiObjectCount(), base);
}

TEST_F(Windows, WindowTextAndGeometryMessages) {
    HWND top = make(nullptr, 0, 0, 60, 40, guitest::kRed);
    os::SendMessage(top, os::WM_SETTEXT, 0, reinterpret_cast<LPARAM>("KARNEX LOADER"));
    char buf[32];
    // WM_GETTEXT answers the copied length without the terminator, 13 for the text set above.
    EXPECT_EQ(os::SendMessage(top, os::WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf)), 13);
    EXPECT_STREQ(buf, "KARNEX LOADER");
    guitest::messageLog().clear();
    MoveWindow(top, 5, 6, 70, 50, true);
    // Checked without pumping, so MoveWindow has delivered WM_SIZE and WM_MOVE before returning.
    // The low word of lParam carries the new width of 70.
    auto sizes = received(top, os::WM_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(sizes[0].lParam), 70);
    EXPECT_EQ(received(top, os::WM_MOVE).size(), 1u);
    EXPECT_TRUE(IsWindowVisible(top));
    ShowWindow(top, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(top));
}

TEST_F(Windows, KeysGoToTheFocusedWindowWithTheirCharacters) {
    HWND top = make(nullptr, 0, 0, 100, 80, guitest::kWhite);
    HWND a = make(top, 10, 10, 30, 30, guitest::kRed);
    // The client point (15,15) falls inside a, which covers 10..40.
    InjectMouse(top, os::WM_LBUTTONDOWN, 15, 15, MK_LBUTTON);  // a click gives the focus
    pump();
    EXPECT_EQ(GetFocus(), a);
    EXPECT_EQ(received(a, os::WM_SETFOCUS).size(), 1u);
    // The virtual key 'A' becomes WM_KEYDOWN and the text "a" becomes WM_CHAR, both sent to the
    // focused child.
    InjectKey(top, os::WM_KEYDOWN, 'A', "a");
    pump();
    ASSERT_EQ(received(a, os::WM_KEYDOWN).size(), 1u);
    EXPECT_EQ(received(a, os::WM_KEYDOWN)[0].wParam, WPARAM('A'));
    ASSERT_EQ(received(a, os::WM_CHAR).size(), 1u);
    EXPECT_EQ(received(a, os::WM_CHAR)[0].wParam, WPARAM('a'));
    // Clearing the focus sends WM_KILLFOCUS to a. No key-up was injected, so none is logged.
    SetFocus(nullptr);
    EXPECT_EQ(received(a, os::WM_KEYUP).size(), 0u);
    EXPECT_EQ(received(a, os::WM_KILLFOCUS).size(), 1u);
}
