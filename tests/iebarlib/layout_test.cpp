// The bar's data and layout: a new bar, its properties, the header list, both
// layout modes, both item layouts and the arrows, the look-ups, and Clear.
#include <gtest/gtest.h>

#include "platform/gui/class_library.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/sys_colors.h"
#include "platform/res/resource_library.h"
#include "tests/iebarlib/bar_fixture.h"

using namespace iebartest;
using gui::RECT;

namespace {

class Layout : public BarTest {
protected:
    // An empty RECT read from AREA means the element got no place in the last layout; the tests
    // below use that to tell laid-out elements from skipped ones.
    RECT area(const Usual& element) { return rectOf(get(element, "AREA")); }
    // INSIDERECT is the part of the bar below the open header where items go; it stays empty while
    // the bar shows only the header list.
    RECT inside() { return rectOf(get(bar_, "INSIDERECT")); }
    // One open header of items without captions: rows of the image height (16
    // without an image list) plus the label spacing, 21 pixels, from y 30.
    Usual openUncaptioned(int height, int items) {
        makeBar(200, height);
        addHeaders({"Vendite"}, items);
        // Blank captions leave each row at exactly the image height plus label spacing, so row i
        // starts at 30 + 21 * (i - 1); with 16 and 5, row 3 starts at 72.
        for (int i = 1; i <= items; ++i) put(item(("H1_I" + std::to_string(i)).c_str()), "CAPTION", Usual(""));
        open("H1");
        return header("H1");
    }
    // One open header of three items with red 32-pixel images, one of them with
    // another caption.
    void openWithImages(const char* itemName, const char* caption) {
        makeBar(200, 300);
        put(bar_, "IMAGELIST", imageList(32, {gui::RGB(255, 0, 0)}));
        addHeaders({"Vendite"}, 3);
        put(item(itemName), "CAPTION", Usual(caption));
        open("H1");
    }
    // GetUpdateRect with false only asks whether any part of the window is invalid, without
    // erasing it; callers pump() first so that only the change under test can make this true.
    bool repaintPending() {
        RECT r;
        return gui::GetUpdateRect(hwnd(), &r, false);
    }
};

}  // namespace

TEST_F(Layout, ANewBar) {
    makeBar(200, 300);
    const gui::COLORREF face = gui::GetSysColor(gui::COLOR_BTNFACE);
    EXPECT_EQ(get(bar_, "STYLE").asSymbol(), Symbol("VEMSTYLE"));
    EXPECT_EQ(gui::colorOf(get(bar_, "BACKGROUNDCOLOR")), face);
    EXPECT_EQ(gui::colorOf(get(bar_, "HILITEBACKGROUNDCOLOR")), face);
    // Header height and label spacing scale with the DPI, while both item spacings start at zero.
    EXPECT_EQ(get(bar_, "HEADERHEIGHT").toInt64(), res::GetDPIPixel(30));
    EXPECT_EQ(get(bar_, "LABELSPACING").toInt64(), res::GetDPIPixel(5));
    EXPECT_EQ(get(bar_, "ITEMTOPSPACE").toInt64(), 0);
    EXPECT_EQ(get(bar_, "ITEMSPACING").toInt64(), 0);
    EXPECT_EQ(get(bar_, "LAYOUTMODE").toInt64(), 0);
    EXPECT_TRUE(get(bar_, "ACTIVEHEADER").asSymbol().empty());
    EXPECT_TRUE(get(bar_, "ACTIVEITEM").asSymbol().empty());
    EXPECT_EQ(get(bar_, "IMAGEWIDTH").toInt64(), 0);
    // With no image list the image height still reads 16, and the vertical item space starts at
    // that same 16.
    EXPECT_EQ(get(bar_, "IMAGEHEIGHT").toInt64(), 16);
    EXPECT_EQ(get(bar_, "SMALLIMAGEWIDTH").toInt64(), 0);
    EXPECT_EQ(get(bar_, "SMALLIMAGEHEIGHT").toInt64(), 0);
    EXPECT_EQ(get(bar_, "VERTICALITEMSPACE").toInt64(), 16);
    // The hover state lives in a separate EXTRABARPROPERTIES object held in OCARGO; it starts with
    // an empty hover name but an object type that is already a symbol.
    Usual hover = get(bar_, "OCARGO");
    EXPECT_TRUE(rt::IsInstanceOf(hover, Symbol("EXTRABARPROPERTIES")));
    EXPECT_TRUE(get(hover, "HOVEROBJECTNAME").asSymbol().empty());
    EXPECT_TRUE(get(hover, "HOVEROBJECTTYPE").isSymbol());
    // Nothing is open yet, so there is no inside area for items.
    EXPECT_EQ(inside(), (RECT{}));
}

TEST_F(Layout, PropertyWrites) {
    makeBar(200, 300);
    const gui::COLORREF face = gui::GetSysColor(gui::COLOR_BTNFACE);
    put(bar_, "BACKGROUNDCOLOR", gui::makeColor(1, 2, 3));
    put(bar_, "STYLE", sym("SKYPESTYLE"));
    EXPECT_EQ(gui::colorOf(get(bar_, "BACKGROUNDCOLOR")), gui::RGB(1, 2, 3)) << "only #VEMSTYLE resets it";
    put(bar_, "STYLE", sym("VEMSTYLE"));
    EXPECT_EQ(gui::colorOf(get(bar_, "BACKGROUNDCOLOR")), face);

    // Each row names a property, the value written through its Assign method, what the bar must
    // then store and answer, and whether the write must invalidate the window; a negative height
    // is refused, so 30 stays and nothing repaints.
    struct Write {
        const char* property;
        Usual value;
        int64_t stored;
        bool repaints;
    } writes[] = {
        {"HEADERHEIGHT", Usual(-1), 30, false},  // ignored
        {"HEADERHEIGHT", Usual(0), 0, true},
        {"HEADERHEIGHT", Usual(40), 40, true},
        {"ITEMTOPSPACE", Usual(4), 4, true},
        {"ITEMSPACING", Usual(2), 2, true},
    };
    // Each write starts from a validated window, so repaintPending sees only that write's
    // invalidation.
    for (const Write& w : writes) {
        pump();
        ASSERT_FALSE(repaintPending());
        // The assign method is called by name, "IEBar:<property>:Assign", so its return value can
        // be checked against the stored one.
        EXPECT_EQ(call((std::string("IEBar:") + w.property + ":Assign").c_str(), {bar_, w.value}).toInt64(), w.stored)
            << w.property << " answers the stored value";
        EXPECT_EQ(get(bar_, w.property).toInt64(), w.stored) << w.property;
        EXPECT_EQ(repaintPending(), w.repaints) << w.property;
    }
    // 18 is the default image height 16 plus the ITEMSPACING of 2 just written; the ITEMTOPSPACE
    // of 4 does not enter this sum.
    EXPECT_EQ(get(bar_, "VERTICALITEMSPACE").toInt64(), 18);

    addHeaders({"Vendite", "Acquisti"}, 2);
    pump();
    put(bar_, "LAYOUTMODE", Usual(1));
    put(bar_, "ACTIVEHEADER", sym("H2"));
    EXPECT_FALSE(repaintPending()) << "ActiveHeader lays out without a repaint";
    // HEADERHEIGHT is 40 after the table, so the active header H2 sits alone at the top from 0 to
    // 39, and H1 gets no area.
    EXPECT_EQ(area(header("H2")).bottom, 39) << "the layout ran";
    EXPECT_EQ(area(header("H1")), (RECT{}));
}

TEST_F(Layout, HeadersAreInsertedByName) {
    makeBar(200, 300);
    // A header is created with a name symbol, a caption, a nil and a 0, in the order the
    // IEBARHEADER constructor takes them.
    auto make = [](const char* n) { return create("IEBARHEADER", {sym(n), Usual(n), Usual(), Usual(0)}); };
    send(bar_, "ADDHEADER", {make("A")});
    send(bar_, "ADDHEADER", {make("B")});
    // INSERTHEADER puts the new header before the named one and answers true when that name is
    // found, so A, B becomes A, C, B.
    EXPECT_TRUE(send(bar_, "INSERTHEADER", {make("C"), sym("B")}).asLogic());
    // An unknown name still adds the header, at the end, which gives the order ACBD.
    send(bar_, "INSERTHEADER", {make("D"), sym("NONE")});
    std::string order;
    // HEADERS holds pairs whose first element is the header's name symbol.
    for (const Usual& pair : get(bar_, "HEADERS").array()) order += pair.array()[0].asSymbol().name();
    EXPECT_EQ(order, "ACBD");
    EXPECT_EQ(get(header("C"), "CONTROL").object(), bar_.object());
    // Looking up a name that no header has gives nil.
    EXPECT_TRUE(header("E").isNil());
}

TEST_F(Layout, AHeaderWithAnImageGrowsTheHeaderHeight) {
    // Each case gives the large list's image size, the small list's image size, the header's image
    // index, and the header height expected after adding that header.
    struct Case {
        int largeSize, smallSize, imageIndex;
        int64_t height;
    } cases[] = {
        {32, 0, 1, 32 + res::GetDPIPixel(2)},
        {32, 16, 1, 30},  // the small list's images are the ones shown
        {0, 0, 1, 30},    // without a list the image height reads 16
        {32, 0, 0, 30},   // no image, no change
        {48, 0, -1, 30},
    };
    for (const Case& c : cases) {
        makeBar(200, 300);
        if (c.largeSize) put(bar_, "IMAGELIST", imageList(c.largeSize, {gui::RGB(255, 0, 0)}));
        if (c.smallSize) put(bar_, "SMALLIMAGELIST", imageList(c.smallSize, {gui::RGB(0, 255, 0)}));
        // Image index 0 and -1 both mean no image, so those cases keep 30.
        addHeaders({"Vendite"}, 0, c.imageIndex);
        EXPECT_EQ(get(bar_, "HEADERHEIGHT").toInt64(), c.height) << c.largeSize << "/" << c.smallSize << "/" << c.imageIndex;
        // Once the height is raised by hand, a header with a smaller image must leave it at 60.
        put(bar_, "HEADERHEIGHT", Usual(60));
        addHeaders({"Altro"}, 0, c.imageIndex);
        EXPECT_EQ(get(bar_, "HEADERHEIGHT").toInt64(), 60) << "never shrinks";
        // The fixture's TearDown is called inside the loop, so every case builds a new bar on a
        // clean fixture.
        TearDown();
    }
}

TEST_F(Layout, TheHeaderListScrollsWhenItDoesNotFit) {
    makeBar(200, 100);
    // Five headers of 30 in a bar 100 high: tops 0, 30, 60, 90 and 120, so H4 (90 to 119) and H5
    // both pass the bottom edge.
    addHeaders({"A", "B", "C", "D", "E"}, 1);
    send(bar_, "RECALC");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(area(header(("H" + std::to_string(i + 1)).c_str())), (RECT{0, 30 * i, 199, 30 * i + 29})) << i;
    EXPECT_FALSE(iebar::IsVertScroll(hwnd())) << "the first pass counts the areas it found: none yet";
    send(bar_, "RECALC");
    // The second pass sees the areas found by the first one and turns the vertical scroll bar on.
    EXPECT_TRUE(iebar::IsVertScroll(hwnd()));
    EXPECT_EQ(iebar::GetScrollLimit(hwnd(), gui::SB_VERT), 2) << "two headers lie below the bottom edge";
    RECT c;
    gui::GetClientRect(hwnd(), &c);
    EXPECT_EQ(c.right, 200 - gui::GetSystemMetrics(gui::SM_CXVSCROLL)) << "the scroll bar shows";
    // The headers follow the narrower client area, so their right edge is the client's last
    // column.
    EXPECT_EQ(area(header("H1")).right, c.right - 1);
    EXPECT_EQ(inside(), (RECT{}));

    put(bar_, "HEADERSCROLLOFFSET", Usual(1));
    send(bar_, "RECALC");
    // An offset of one header moves every header up by 30.
    EXPECT_EQ(area(header("H1")).top, -30);
    // This pass still counts the two headers left below by the earlier pass, so the limit is 1 +
    // 2.
    EXPECT_EQ(iebar::GetScrollLimit(hwnd(), gui::SB_VERT), 3) << "the offset plus what the previous pass left below";
    send(bar_, "RECALC");
    // With the shifted areas only H5 (90 to 119) ends below 100, so the limit drops to 1 + 1.
    EXPECT_EQ(iebar::GetScrollLimit(hwnd(), gui::SB_VERT), 2) << "the offset plus the one header still below";
}

TEST_F(Layout, AnOpenHeaderAloneHasAnArea) {
    makeBar(200, 100);
    addHeaders({"A", "B", "C", "D", "E"}, 3);
    send(bar_, "RECALC");
    send(bar_, "RECALC");
    ASSERT_TRUE(iebar::IsVertScroll(hwnd()));
    open("H2");
    // Opening a header replaces the list, so the scroll bar the list needed goes away.
    EXPECT_FALSE(iebar::IsVertScroll(hwnd()));
    EXPECT_EQ(area(header("H2")), (RECT{0, 0, 199, 29}));
    for (const char* other : {"H1", "H3", "H4", "H5"}) EXPECT_EQ(area(header(other)), (RECT{})) << other;
    // The inside area runs from below the header to the client bottom and spans the full width of
    // 200, where header areas stop at 199.
    EXPECT_EQ(inside(), (RECT{0, 30, 200, 100}));
    EXPECT_EQ(area(item("H3_I1")), (RECT{})) << "the items of a closed header are not laid out";
}

TEST_F(Layout, TheRowLayoutPlacesTheRowsOneBelowTheOther) {
    Usual h = openUncaptioned(300, 20);
    for (int i = 1; i <= 13; ++i) {
        RECT a = area(item(("H1_I" + std::to_string(i)).c_str()));
        // Item areas start 3 pixels in from the left and run to 199; rows are 21 high from y 30.
        EXPECT_EQ(a, (RECT{3, 30 + 21 * (i - 1), 199, 30 + 21 * i})) << i;
    }
    // Row 13 spans 282 to 303 and passes the bottom at 300, and it is counted as visible; row 12
    // ends at 282.
    EXPECT_EQ(get(h, "LASTVISIBLEITEM").toInt64(), 13) << "the row that passes the bottom is the last one";
    EXPECT_TRUE(get(h, "ISDOWNARROW").asLogic());
    EXPECT_FALSE(get(h, "ISUPARROW").asLogic());
    int cx = gui::GetSystemMetrics(gui::SM_CXVSCROLL), cy = gui::GetSystemMetrics(gui::SM_CYVSCROLL);
    int d = res::GetDPIPixel(5);
    // The down arrow is a scroll-bar-sized box inset by DPI-scaled 5 from the bottom-right corner
    // of the bar.
    EXPECT_EQ(area(get(h, "DOWNARROW")), (RECT{200 - cx - d, 300 - cy - d, 200 - d, 300 - d}));
    EXPECT_EQ(area(get(h, "UPARROW")), (RECT{}));

    put(bar_, "ITEMTOPSPACE", Usual(4));
    put(h, "FIRSTVISIBLEITEM", Usual(9));
    send(bar_, "RECALC");
    // With FIRSTVISIBLEITEM 9 and a top space of 4, the first shown row starts at 30 + 4.
    EXPECT_EQ(area(item("H1_I9")).top, 34);
    // Rows 9 to 20 are twelve rows: 34 + 12 * 21 = 286, which fits in 300, so there is no down
    // arrow.
    EXPECT_EQ(get(h, "LASTVISIBLEITEM").toInt64(), 20);
    EXPECT_FALSE(get(h, "ISDOWNARROW").asLogic()) << "the last row fits";
    EXPECT_TRUE(get(h, "ISUPARROW").asLogic());
    // The up arrow uses the same inset, measured from the top of the inside area at 30.
    EXPECT_EQ(area(get(h, "UPARROW")), (RECT{200 - cx - d, 30 + d, 200 - d, 30 + d + cy}));
}

TEST_F(Layout, TheRowLayoutPutsTheCaptionBesideTheImage) {
    openWithImages("H1_I2", "Una voce dal nome tanto lungo da andare a capo almeno una volta");
    int dpi3 = res::GetDPIPixel(3);
    RECT a1 = area(item("H1_I1")), l1 = rectOf(get(item("H1_I1"), "LABELAREA"));
    // A row is the 32-pixel image plus the label spacing of 5, so it is 37 high, starting
    // DPI-scaled 3 from the left.
    EXPECT_EQ(a1, (RECT{dpi3, 30, 199, 30 + 32 + 5}));
    EXPECT_EQ(l1.left, dpi3 + 32 + dpi3) << "beside the image";
    EXPECT_EQ(l1.top, 30 + 5);
    EXPECT_GT(l1.bottom, l1.top);
    RECT a2 = area(item("H1_I2")), l2 = rectOf(get(item("H1_I2"), "LABELAREA"));
    EXPECT_EQ(a2.top, a1.bottom) << "the next row starts where the first ends";
    EXPECT_GT(l2.bottom - l2.top, 2 * (l1.bottom - l1.top) - 1) << "a long caption wraps";
    // A row whose caption is taller than its image pushes the next row down to the caption's
    // bottom.
    EXPECT_EQ(area(item("H1_I3")).top, std::max(l2.bottom, a2.bottom));
    // TOTALHEIGHT adds the row area, the label spacing and the caption's height.
    EXPECT_EQ(get(item("H1_I2"), "TOTALHEIGHT").toInt64(), (a2.bottom - a2.top) + 5 + (l2.bottom - l2.top));
}

TEST_F(Layout, TheCentredLayoutIsTheOwners) {
    openWithImages("H1_I3", "");
    // RECALCITEMS uses the centred item layout instead of the rows used so far.
    send(bar_, "RECALCITEMS");
    RECT a1 = area(item("H1_I1")), l1 = rectOf(get(item("H1_I1"), "LABELAREA"));
    // A 32-wide image centred in 200 starts at (200 - 32) / 2 = 84; it runs from 30 down to 62.
    EXPECT_EQ(a1, (RECT{84, 30, 116, 62})) << "the image box centred in the width";
    EXPECT_EQ(l1.top, 62 + 5);
    EXPECT_EQ(l1.left, (200 - (l1.right - l1.left)) >> 1) << "the caption centred below";
    int lineH = l1.bottom - l1.top;
    // The second item starts right after the first caption, which begins at 67 and is one line
    // high.
    EXPECT_EQ(area(item("H1_I2")).top, 62 + 5 + lineH) << "below the caption, then one image height per item";
    // A point in the gap between image and caption hits the item; one on the caption does not.
    EXPECT_EQ(send(bar_, "GETITEMFROMPOINT", {point(100, 64)}).object(), item("H1_I1").object());
    EXPECT_TRUE(send(bar_, "GETITEMFROMPOINT", {point(l1.left + 1, l1.top + 2)}).isNil());
    // H1_I3 has an empty caption, so its total is just the 32-pixel image box.
    EXPECT_EQ(get(item("H1_I3"), "TOTALHEIGHT").toInt64(), 32) << "without a caption: the image box";
}

TEST_F(Layout, LookUpsAndChangesByName) {
    makeBar(200, 300);
    addHeaders({"Vendite", "Acquisti"}, 2);
    // This second item reuses the name H1_I1 but goes under H2, so a look-up by name has two
    // matches.
    Usual second = create("IEBARITEM", {sym("H1_I1"), Usual("doppio"), Usual(0), Usual()});
    send(header("H2"), "ADDITEM", {second});
    EXPECT_NE(item("H1_I1").object(), second.object()) << "the first in display order";
    open("H2");
    // Opening H2 puts its items ahead of all others in the search, so the same name now finds H2's
    // item.
    EXPECT_EQ(item("H1_I1").object(), second.object()) << "the open header's items come first";
    EXPECT_TRUE(item("NONE").isNil());

    pump();
    send(bar_, "SETITEMCAPTION", {sym("H2_I2"), Usual("Nuova")});
    EXPECT_EQ(get(item("H2_I2"), "CAPTION").string(), "Nuova");
    RECT r;
    // A caption change invalidates the window, so the new text gets drawn.
    EXPECT_TRUE(gui::GetUpdateRect(hwnd(), &r, false));
    pump();
    send(bar_, "SETITEMCAPTION", {sym("NONE"), Usual("x")});
    EXPECT_FALSE(gui::GetUpdateRect(hwnd(), &r, false)) << "no such item: nothing happens";

    send(bar_, "SETACTIVEITEM", {item("H1_I2")});
    EXPECT_EQ(get(bar_, "ACTIVEHEADER").asSymbol(), Symbol("H1"));
    EXPECT_EQ(get(bar_, "ACTIVEITEM").asSymbol(), Symbol("H1_I2"));
    // Making an item of H1 active also opens H1, which moves H1 to the top of the bar.
    EXPECT_EQ(area(header("H1")), (RECT{0, 0, 199, 29})) << "the open header switched";
    send(bar_, "SETACTIVEITEM", {create("IEBARITEM", {sym("LOOSE"), Usual("x"), Usual(0), Usual()})});
    // An item with no header is ignored, so the active names stay as they were.
    EXPECT_EQ(get(bar_, "ACTIVEITEM").asSymbol(), Symbol("H1_I2")) << "an item without a header changes nothing";
}

TEST_F(Layout, AHeaderScrollsDownOnlyWhileItsLastItemIsCut) {
    Usual h = openUncaptioned(100, 4);
    // Inside 30..100: rows of 21 at 30, 51, 72, 93: the fourth is cut.
    EXPECT_EQ(get(h, "LASTVISIBLEITEM").toInt64(), 4);
    EXPECT_TRUE(get(h, "ISDOWNARROW").asLogic());
    // Row 4 spans 93 to 114, past 100, so SCROLLDOWN moves the window and answers true.
    EXPECT_TRUE(send(h, "SCROLLDOWN").asLogic()) << "the last item's top plus its height passes the bottom";
    send(bar_, "RECALC");
    // From item 2 the rows start at 30, 51 and 72, and the last one ends at 93, inside the bar.
    EXPECT_FALSE(get(h, "ISDOWNARROW").asLogic());
    EXPECT_FALSE(send(h, "SCROLLDOWN").asLogic()) << "it fits now";
    EXPECT_EQ(get(h, "FIRSTVISIBLEITEM").toInt64(), 2);

    // An item taller than the inside area: the window stops at the last item.
    put(bar_, "ITEMTOPSPACE", Usual(200));
    for (int step = 0; step < 6; ++step) {
        send(bar_, "SCROLLDOWN");
        send(bar_, "RECALC");
    }
    // Repeated scrolling stops with the last item first instead of moving past it.
    EXPECT_EQ(get(h, "FIRSTVISIBLEITEM").toInt64(), 4) << "never past the last item";
}

TEST_F(Layout, ClearLeavesABarThatTakesNewHeaders) {
    makeBar(200, 100);
    addHeaders({"A", "B", "C", "D", "E"}, 8);
    send(bar_, "RECALC");
    send(bar_, "RECALC");
    put(bar_, "HEADERSCROLLOFFSET", Usual(1));
    open("H3");
    send(bar_, "SETACTIVEITEM", {item("H3_I2")});
    // CLEAR runs here while the list is scrolled, a header is open and an item is active, so each
    // of these states must be reset.
    send(bar_, "CLEAR");
    EXPECT_EQ(get(bar_, "HEADERS").array().size(), 0u);
    EXPECT_EQ(get(bar_, "LAYOUTMODE").toInt64(), 0);
    EXPECT_EQ(get(bar_, "HEADERSCROLLOFFSET").toInt64(), 0);
    EXPECT_TRUE(get(bar_, "ACTIVEHEADER").asSymbol().empty());
    EXPECT_TRUE(get(bar_, "ACTIVEITEM").asSymbol().empty());
    paint();
    addHeaders({"Nuovo", "Altro"}, 2);
    paint();
    // The new headers are laid out as a plain list again, from the top and without the old scroll
    // offset.
    EXPECT_EQ(area(header("H1")), (RECT{0, 0, 199, 29})) << "laid out as a header list again";
    EXPECT_EQ(area(header("H2")), (RECT{0, 30, 199, 59}));
    // Two headers of 30 fit in 100, so no scroll bar comes back.
    EXPECT_FALSE(iebar::IsVertScroll(hwnd()));
}

TEST_F(Layout, ElementsOutliveTheirBar) {
    makeBar(200, 300);
    addHeaders({"Vendite"}, 2);
    open("H1");
    Usual h = header("H1"), it = item("H1_I1");
    EXPECT_EQ(get(h, "CONTROL").object(), bar_.object());
    // Tearing the fixture down destroys the bar while the test still holds h and it.
    TearDown();  // the owner goes, and with it the bar's window
    EXPECT_TRUE(get(h, "CONTROL").isNil()) << "the header does not keep its bar";
    EXPECT_TRUE(get(it, "CONTROL").isNil());
    EXPECT_EQ(get(it, "HEADER").object(), h.object()) << "an item's header lives as long as it is held";
    // With no bar behind them, a hit test answers false and an update answers nil.
    EXPECT_FALSE(send(it, "HITTEST", {point(10, 40)}).asLogic());
    EXPECT_TRUE(send(h, "UPDATE").isNil());
    // A memory DC with no window lets the draw calls run against something real after the bar has
    // gone.
    gui::HDC dc = gui::CreateCompatibleDC(nullptr);
    EXPECT_TRUE(send(h, "DRAW", {Usual::pointer(dc)}).asLogic()) << "no look without a bar: nothing drawn";
    // DRAWFRAME has no result to check; the test only needs it to return without a bar.
    send(it, "DRAWFRAME", {Usual::pointer(dc), Usual(true)});
    gui::DeleteDC(dc);
}
