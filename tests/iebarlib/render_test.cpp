// The bar's pictures: each look in both layout modes written to a PNG file and
// read back, checked at chosen pixels (captions only for ink in their box), the
// flat and three-dimensional arrows, hover and press looks, and a thousand
// paints that leave no drawing object behind.
#include <gtest/gtest.h>

#include "platform/gui/class_library.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/sys_colors.h"
#include "platform/os/message_queue.h"
#include "platform/res/resource_library.h"
#include "tests/iebarlib/bar_fixture.h"

using namespace iebartest;
using gui::COLORREF;
using gui::RGB;

namespace {

// The image list has only this colour, so a pixel inside an image box can be checked against it
// exactly.
const COLORREF kRed = RGB(200, 40, 40);
const COLORREF kWhite = RGB(255, 255, 255);

COLORREF theme() { return iebar::IEThemeColor(); }
// Expected colours are the IE theme colour scaled by ColorLumen; factors above 1 give the lighter
// shades the tests name and factors below 1 the darker ones.
COLORREF lumen(double f) { return res::ColorLumen(theme(), f); }

class Render : public BarTest {
protected:
    // 200 x 300: three headers of 30 pixels without images, ten items each with a
    // red 32-pixel image; item rows are 37 pixels high from y 30 when a header is open.
    void build(const char* style) {
        makeBar(200, 300);
        put(bar_, "IMAGELIST", imageList(32, {kRed}));
        addHeaders({"Vendite", "Acquisti", "Magazzino"}, 10);
        put(bar_, "STYLE", sym(style));
        paint();
    }
    void openFirst() {
        open("H1");
        send(bar_, "SETACTIVEITEM", {item("H1_I2")});
        send(item("H1_I4"), "DISABLE");
        paint();
    }
    // 37 is the 32-pixel image plus the label spacing of 5, so item 2 starts at 67, item 4 at 141
    // and item 8 at 289.
    static int rowTop(int item) { return 30 + 37 * (item - 1); }
};

}  // namespace

TEST_F(Render, VemHeaderList) {
    build("VEMSTYLE");
    Picture p = snapshot("vem-list");
    ASSERT_EQ(p.w, 200);
    for (int h = 0; h < 3; ++h) {
        int top = 30 * h;
        // Column 190 lies right of the captions, so it shows only the strip's own colour.
        EXPECT_EQ(p.at(190, top), lumen(1.1)) << "the strip's gradient starts lighter, header " << h;
        EXPECT_EQ(p.at(190, top + 28), theme()) << "and ends in the theme colour";
        // Caption pixels depend on the font, so captions are checked only by the amount of ink
        // inside their box.
        EXPECT_GT(p.inkIn({2, top + 2, 120, top + 28}, 190), 10) << "caption of header " << h;
    }
    EXPECT_EQ(p.at(190, 299), lumen(0.5)) << "the background runs down to the darker shade";
    // The middle of the background gradient is matched within a tolerance rather than exactly.
    EXPECT_TRUE(near(p.at(190, 150), RGB(132, 156, 179), 3)) << "half way";
}

TEST_F(Render, VemOpenHeader) {
    build("VEMSTYLE");
    openFirst();
    Picture p = snapshot("vem-open");
    EXPECT_EQ(p.at(190, 0), lumen(0.9)) << "the open header's strip is darker";
    // The back icon's arrow is checked a few pixels into a box that starts at 6 from the top.
    EXPECT_EQ(p.at(8, 6 + 7), kWhite) << "the back icon's arrow at the left";
    EXPECT_TRUE(near(p.at(8, 6 + 1), RGB(99, 184, 103), 4)) << "on the green face";
    EXPECT_GT(p.inkIn({22, 2, 175, 28}, 190), 30) << "\"Indietro : Vendite\"";

    int r1 = rowTop(1), r2 = rowTop(2), r4 = rowTop(4);
    // Row 1 starts at 30, so y 50 is inside it, away from the image and the caption.
    EXPECT_EQ(p.at(150, r1 + 20), theme()) << "a row in the theme colour";
    EXPECT_EQ(p.at(3, r1 + 20), kWhite) << "with a white line at its left";
    EXPECT_EQ(p.at(20, r1 + 15), kRed) << "the item's image";
    EXPECT_GT(p.inkIn({38, r1 + 5, 120, r1 + 20}, 150), 10) << "its caption";
    // H1_I2 was made active by openFirst.
    EXPECT_EQ(p.at(150, r2 + 20), lumen(1.2)) << "the active item's row is lighter";
    COLORREF grey = p.at(20, r4 + 15);
    EXPECT_NE(grey, kRed) << "a disabled item's image is greyed";
    // A colour rebuilt from its own red channel three times stays near the original only when all
    // three channels are close, so this checks that the image is grey.
    EXPECT_TRUE(near(RGB(gui::GetRValue(grey), gui::GetRValue(grey), gui::GetRValue(grey)), grey, 12));
    EXPECT_GT(p.inkIn({38, r4 + 5, 120, r4 + 20}, 150), 10);
    // Rows 30, 67, ..., 289: the eighth passes the bottom, more follow: a flat down arrow.
    EXPECT_EQ(p.at(178, 278), gui::GetSysColor(gui::COLOR_BTNSHADOW));
    EXPECT_EQ(p.at(179, 279), gui::GetSysColor(gui::COLOR_BTNFACE));
}

TEST_F(Render, SkypeLooks) {
    build("SKYPESTYLE");
    Picture list = snapshot("skype-list");
    for (int h = 0; h < 3; ++h) {
        int top = 30 * h;
        // Every header whole, not clipped to the rounded shape the one before left.
        EXPECT_EQ(list.at(100, top), RGB(192, 192, 192)) << "rim of header " << h;
        EXPECT_EQ(list.at(150, top + 10), RGB(224, 224, 224)) << "face of header " << h;
        EXPECT_EQ(list.at(178 + 8, top + 3 + 7), kWhite) << "forward icon of header " << h;
        EXPECT_GT(list.inkIn({2, top + 4, 120, top + 26}, 150), 10) << "caption of header " << h;
    }
    openFirst();
    Picture p = snapshot("skype-open");
    EXPECT_EQ(p.at(100, 0), RGB(208, 208, 208)) << "the open header's box";
    EXPECT_EQ(p.at(190, 2), RGB(224, 224, 224)) << "its inner gradient";
    EXPECT_EQ(p.at(178 + 8, 3 + 7), kWhite) << "the back icon at the right";
    int r1 = rowTop(1);
    EXPECT_EQ(p.at(2, r1 + 20), RGB(208, 208, 208)) << "the item's rim";
    EXPECT_EQ(p.at(150, r1 + 20), RGB(240, 240, 240)) << "the item's face";
    EXPECT_EQ(p.at(20, r1 + 15), kRed);
    // Three-dimensional arrows in this look.
    EXPECT_EQ(p.at(179, 279), gui::GetSysColor(gui::COLOR_BTNHIGHLIGHT));
}

TEST_F(Render, ModernLooksAndHover) {
    build("MODERNSTYLE");
    Picture list = snapshot("modern-list");
    for (int h = 0; h < 3; ++h) {
        EXPECT_EQ(list.at(150, 30 * h + 10), theme()) << "header " << h;
        EXPECT_GT(list.inkIn({4, 30 * h + 4, 120, 30 * h + 26}, 150), 10) << "caption of header " << h;
    }
    // y 45 falls in the second header (30 to 59).
    mouse(os::WM_MOUSEMOVE, 100, 45);
    Picture hot = snapshot("modern-hover-header");
    EXPECT_EQ(hot.at(150, 40), lumen(1.1)) << "the hovered header is lighter";
    EXPECT_EQ(hot.at(195, 45), res::GetHotThemeColor()) << "with the hot strip at its right";
    EXPECT_EQ(hot.at(150, 10), theme()) << "the others stay";
    paint();
    EXPECT_EQ(snapshot("modern-hover-paint").at(195, 45), res::GetHotThemeColor()) << "a paint keeps the hover";
    // y 200 lies below the three headers, which end at 89, so the hover is gone.
    mouse(os::WM_MOUSEMOVE, 100, 200);
    EXPECT_EQ(snapshot("modern-hover-gone").at(195, 45), theme());

    openFirst();
    Picture p = snapshot("modern-open");
    EXPECT_EQ(p.at(100, 0), lumen(0.9)) << "the open header's box";
    EXPECT_EQ(p.at(190, 2), theme()) << "its inner gradient";
    EXPECT_EQ(p.at(186, 10), p.at(194, 10)) << "no icon in this look";
    int r2 = rowTop(2);
    EXPECT_EQ(p.at(1, r2 + 20), lumen(0.9)) << "the item's darker rim";
    EXPECT_EQ(p.at(150, r2 + 20), theme()) << "the active item has no mark of its own";
    mouse(os::WM_MOUSEMOVE, 150, r2 + 20);
    Picture hover = snapshot("modern-hover-item");
    EXPECT_EQ(hover.at(150, r2 + 20), lumen(1.1));
    EXPECT_EQ(hover.at(195, r2 + 20), res::GetHotThemeColor());
    // While the button is held the item shows no hot strip; releasing it brings the hot strip
    // back, since the mouse is still over the item.
    mouse(os::WM_LBUTTONDOWN, 150, r2 + 20, gui::MK_LBUTTON);
    paint();
    EXPECT_EQ(snapshot("modern-pressed").at(195, r2 + 20), theme()) << "a pressed item shows no hover";
    mouse(os::WM_LBUTTONUP, 150, r2 + 20);
    EXPECT_EQ(snapshot("modern-released").at(195, r2 + 20), res::GetHotThemeColor());
}

TEST_F(Render, FabStyleDrawsOnlyTheBackgroundAndFlatArrows) {
    build("VEMSTYLE");
    openFirst();
    // The look is switched after an item layout exists, so any rows, images or header strip on
    // screen would have to come from FABSTYLE itself.
    put(bar_, "STYLE", sym("FABSTYLE"));
    paint();
    Picture p = snapshot("fab-open");
    EXPECT_EQ(p.at(190, 0), theme()) << "no header strip: the background's first row";
    EXPECT_EQ(p.at(3, rowTop(1) + 20), p.at(150, rowTop(1) + 20)) << "no item rows";
    EXPECT_NE(p.at(20, rowTop(1) + 15), kRed) << "no item images";
    EXPECT_EQ(p.at(178, 278), gui::GetSysColor(gui::COLOR_BTNSHADOW)) << "a flat arrow";
    EXPECT_EQ(p.at(179, 279), gui::GetSysColor(gui::COLOR_BTNFACE));

    // Pressed arrows show pushed, flat or three-dimensional.
    mouse(os::WM_LBUTTONDOWN, 186, 286, gui::MK_LBUTTON);
    EXPECT_EQ(snapshot("fab-pushed").at(178, 278), gui::GetSysColor(gui::COLOR_BTNTEXT));
    mouse(os::WM_LBUTTONUP, 186, 286);
    put(bar_, "STYLE", sym("SKYPESTYLE"));
    paint();
    // The unpressed three-dimensional arrow shows the light edge at 178, 278; pressed, the shadow
    // colour takes its place and a dark shadow sits just inside.
    EXPECT_EQ(snapshot("skype-arrow").at(178, 278), gui::GetSysColor(gui::COLOR_3DLIGHT));
    mouse(os::WM_LBUTTONDOWN, 186, 286, gui::MK_LBUTTON);
    Picture pushed = snapshot("skype-pushed");
    EXPECT_EQ(pushed.at(178, 278), gui::GetSysColor(gui::COLOR_BTNSHADOW));
    EXPECT_EQ(pushed.at(179, 279), gui::GetSysColor(gui::COLOR_3DDKSHADOW));
    mouse(os::WM_LBUTTONUP, 186, 286);
}

TEST_F(Render, AClearedBarShowsTheBackgroundOnly) {
    build("VEMSTYLE");
    openFirst();
    send(bar_, "CLEAR");
    paint();
    Picture p = snapshot("cleared");
    EXPECT_EQ(p.at(190, 0), theme());
    // Not one pixel anywhere differs from the background, so nothing of the old headers or items
    // is left.
    EXPECT_EQ(p.inkIn({0, 0, 200, 300}, 190), 0);
}

TEST_F(Render, APaintIsValidAtOnceAndLeavesNoDrawingObjects) {
    // A small bar, so that a thousand paints stay quick: still every look, both modes,
    // images, captions, arrows and the hover.
    makeBar(150, 160);
    put(bar_, "IMAGELIST", imageList(32, {kRed}));
    addHeaders({"Vendite", "Acquisti", "Magazzino"}, 6);
    paint();
    // EXPOSE with nil paints the whole invalid window; after it the update region must be empty
    // and no WM_PAINT may be queued.
    gui::InvalidateRect(hwnd(), nullptr, false);
    send(bar_, "EXPOSE", {Usual()});
    gui::RECT r;
    EXPECT_FALSE(gui::GetUpdateRect(hwnd(), &r, false)) << "what Expose painted is valid";
    EXPECT_EQ(os::DoEvents(), 0) << "no paint comes back";

    const char* styles[] = {"VEMSTYLE", "SKYPESTYLE", "MODERNSTYLE", "FABSTYLE"};
    auto configure = [&](int i) {
        put(bar_, "STYLE", sym(styles[i % 4]));
        // Every eighth step opens H2 or goes back to the header list, so all four looks get
        // painted in both layout modes.
        if (i % 8 == 4) open("H2");
        else if (i % 8 == 0) put(bar_, "LAYOUTMODE", Usual(0));
    };
    // A first round through all looks and modes comes before the object count is taken, so objects
    // created by the first paint of each look and mode are in the baseline.
    for (int i = 0; i < 8; ++i) {
        configure(i);
        paint();
    }
    size_t objects = gui::GdiObjectCount();
    for (int i = 0; i < 1000; ++i) {
        configure(i);
        // The mouse moves every 50th step, with y between 40 and 239, so hover drawing also runs
        // in the loop.
        if (i % 50 == 7) mouse(os::WM_MOUSEMOVE, 100, 40 + i % 200);
        paint();
    }
    // The same count after a thousand paints means the paints created no drawing objects that they
    // did not free.
    EXPECT_EQ(gui::GdiObjectCount(), objects);
}

TEST_F(Render, AHeaderDrawLeavesTheClipAsItFoundIt) {
    build("SKYPESTYLE");
    gui::HDC dc = gui::CreateCompatibleDC(nullptr);
    gui::HBITMAP bm = gui::CreateCompatibleBitmap(dc, 200, 300);
    gui::HGDIOBJ old = gui::SelectObject(dc, bm);
    // The region only receives copies of the DC's clip from GetClipRgn; GetClipRgn answers 0 when
    // the DC has no clip and 1 when it has one.
    gui::HRGN clip = gui::CreateRectRgn(0, 0, 0, 0);
    for (const char* style : {"SKYPESTYLE", "MODERNSTYLE"}) {
        put(bar_, "STYLE", sym(style));
        send(header("H2"), "DRAW", {Usual::pointer(dc)});
        // A full header DRAW must take away the clip it sets, or the next header would be drawn
        // only inside this header's shape.
        EXPECT_EQ(gui::GetClipRgn(dc, clip), 0) << style << ": no clip left for the next header";
        send(header("H2"), style[0] == 'S' ? "DRAWSKYPE" : "DRAWMODERN", {Usual::pointer(dc)});
        EXPECT_EQ(gui::GetClipRgn(dc, clip), 1) << style << ": the look itself keeps its button's clip";
        gui::RECT box;
        gui::GetRgnBox(clip, &box);
        // H2 spans 30 to 59, and the clip the look leaves starts at 32, inside that box.
        EXPECT_EQ(box.top, 32) << "the inner shape of the second header";
        // The clip is taken away so the next style starts from a DC with no clip.
        gui::SelectClipRgn(dc, nullptr);
    }
    gui::DeleteObject(clip);
    // The original bitmap goes back into the DC before the test bitmap is deleted.
    gui::SelectObject(dc, old);
    gui::DeleteObject(bm);
    gui::DeleteDC(dc);
}
