// The pieces without a window: WRect, the theme colours, the exported helpers,
// the elements' construction, a header's item list and its scrolling, and the two
// button shapes drawn into a memory bitmap.
#include <gtest/gtest.h>

#include "platform/gui/class_library.h"
#include "platform/gui/gdi.h"
#include "platform/gui/icons.h"
#include "platform/gui/sys_colors.h"
#include "platform/res/resource_library.h"
#include "platform/runtime/registry.h"
#include "tests/iebarlib/bar_fixture.h"

using namespace iebartest;
using gui::RECT;
using gui::RGB;

namespace {

// Builds a WRect through SETRECT, with the edges in left, top, right, bottom order.
Usual wrect(int l, int t, int r, int b) {
    Usual w = create("WRECT", {});
    send(w, "SETRECT", {Usual(l), Usual(t), Usual(r), Usual(b)});
    return w;
}

class Elements : public ::testing::Test {
protected:
    // Only the library's classes are registered and no GUI is started, so these tests use bare
    // objects and memory bitmaps.
    void SetUp() override { iebar::registerIEBarLib(); }
};

}  // namespace

// Both ranges are inclusive: x runs from left to right and y from top to bottom. In (0,0,100,50),
// x 100 is inside and 101 is not.
TEST_F(Elements, WRectPointInsideCountsEveryEdge) {
    struct Case {
        RECT r;
        int x, y;
        bool inside;
    } cases[] = {
        {{0, 0, 100, 50}, 100, 50, true},   // right and bottom edges are inside
        {{0, 0, 100, 50}, 0, 0, true},
        {{0, 0, 100, 50}, 101, 50, false},  // one pixel beyond
        {{0, 0, 100, 50}, 100, 51, false},
        {{0, 0, 100, 50}, -1, 10, false},
        {{10, 20, 30, 40}, 10, 19, false},
        {{0, 0, 0, 0}, 0, 0, true},         // the empty rectangle holds exactly (0, 0)
        {{0, 0, 0, 0}, 1, 0, false},
        {{0, 0, 0, 0}, 0, 1, false},
    };
    for (const Case& c : cases) {
        Usual w = wrect(c.r.left, c.r.top, c.r.right, c.r.bottom);
        EXPECT_EQ(send(w, "POINTINSIDE", {point(c.x, c.y)}).asLogic(), c.inside)
            << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom << " @ " << c.x << "," << c.y;
    }
}

TEST_F(Elements, WRectOriginWidthHeightCloneAndWindowRects) {
    Usual w = wrect(0, 0, 100, 50);
    // ORIGIN moves only the top-left corner; right and bottom stay where they are. WIDTH becomes
    // 100 - 10 = 90 and HEIGHT becomes 50 - 20 = 30.
    put(w, "ORIGIN", point(10, 20));
    EXPECT_EQ(rectOf(w), (RECT{10, 20, 100, 50})) << "the corner moves, the size changes";
    EXPECT_EQ(get(w, "WIDTH").toInt64(), 90);
    EXPECT_EQ(get(w, "HEIGHT").toInt64(), 30);
    EXPECT_EQ(gui::pointOf(get(w, "ORIGIN")), (gui::POINT{10, 20}));

    // CLONE returns a separate object. The check after changing the clone shows that the two do
    // not share their edges.
    Usual c = send(w, "CLONE");
    EXPECT_NE(c.object(), w.object());
    send(c, "SETRECT", {Usual(1), Usual(2), Usual(3), Usual(4)});
    EXPECT_EQ(rectOf(w), (RECT{10, 20, 100, 50})) << "changing the clone leaves the original";

    RECT win{5, 6, 7, 8};
    // SETRECTWIN reads a RECT through a pointer and reports whether it took one. GETRECTWIN writes
    // the edges back through a pointer.
    EXPECT_TRUE(send(w, "SETRECTWIN", {Usual::pointer(&win)}).asLogic());
    EXPECT_EQ(rectOf(w), win);
    RECT out{};
    send(w, "GETRECTWIN", {Usual::pointer(&out)});
    EXPECT_EQ(out, win);
    EXPECT_FALSE(send(w, "SETRECTWIN", {Usual(3)}).asLogic()) << "a number is not a RECT";
    send(w, "SETEMPTY");
    EXPECT_EQ(rectOf(w), (RECT{}));
    // WIDTH is right minus left, so (10,10,0,0) gives 0 - 10 = -10.
    Usual inverted = wrect(10, 10, 0, 0);
    EXPECT_EQ(get(inverted, "WIDTH").toInt64(), -10) << "no check for negative sizes";
}

TEST_F(Elements, ThemeColoursAreProcessWide) {
    const gui::COLORREF theme = RGB(176, 207, 238), text = RGB(76, 107, 138);
    // The colours are process-wide state. This test restores both at the end: the theme by storing
    // its default again, and the text colour by storing 0, which reads back as the default.
    EXPECT_EQ(call("IEThemeColor").toInt64(), theme);
    EXPECT_EQ(call("IEThemeColor", {Usual(0)}).toInt64(), theme) << "0 changes nothing";
    EXPECT_EQ(call("IEThemeColor", {Usual(-5)}).toInt64(), theme);
    // As a COLORREF, 255 is red 255 with green and blue 0, which the next line confirms with
    // RGB(255, 0, 0).
    EXPECT_EQ(call("IEThemeColor", {Usual(255)}).toInt64(), 255) << "pure red";
    EXPECT_EQ(iebar::IEThemeColor(), RGB(255, 0, 0));
    iebar::IEThemeColor(int32_t(theme));

    EXPECT_EQ(call("IEThemeTextColor").toInt64(), text) << "reading the theme colour does not set it";
    EXPECT_EQ(call("IEThemeTextColor", {Usual(0)}).toInt64(), 0) << "any value is stored, 0 too";
    EXPECT_EQ(call("IEThemeTextColor").toInt64(), text) << "and 0 reads as the default again";
    EXPECT_EQ(call("IEThemeTextColor", {Usual(int32_t(RGB(1, 2, 3)))}).toInt64(), RGB(1, 2, 3));
    iebar::IEThemeTextColor(0);
}

TEST_F(Elements, ExportedHelpers) {
    // __RGB2Color splits a COLORREF into an object with RED, GREEN and BLUE.
    Usual c = call("__RGB2Color", {Usual(int32_t(RGB(10, 20, 30)))});
    EXPECT_EQ(get(c, "RED").toInt64(), 10);
    EXPECT_EQ(get(c, "GREEN").toInt64(), 20);
    EXPECT_EQ(get(c, "BLUE").toInt64(), 30);

    struct Dpi {
        int dpi, points, height;
    } dims[] = {{96, 10, -13}, {120, 10, -17}, {96, 8, -11}, {96, 0, 0}};
    for (const Dpi& d : dims) {
        gui::SetScreenDpi(d.dpi);
        Usual dim = call("ConvPntToDim", {Usual(d.points)});
        EXPECT_EQ(gui::dimensionOf(dim), (gui::SIZE{0, d.height})) << d.points << " points at " << d.dpi;
    }
    // The DPI is process-wide, so it goes back to 96 for the tests that follow.
    gui::SetScreenDpi(96);

    // Every member answers by its class-qualified name too, and each class has its
    // registration function.
    for (const char* name : {"IEBar:AddHeader", "IEBar:RecalcItemsVem", "IEBar:HeaderHeight:Assign", "IEBar:Init",
                             "IEBar:MouseMove", "IEBar:ActiveItem:Access", "IEBarHeader:_DrawVemText",
                             "IEBarHeader:ItemCount:Access", "IEBarHeader:DrawModern", "IEBarItem:DrawModern",
                             "IEBarItem:TotalHeight:Access", "IEBarElement:NameSym:Access", "IEBarBase:Caption:Assign",
                             "IEBarArrow:Press", "WRect:PointInside", "WRect:Origin:Assign", "IEBar", "IEBarHeader",
                             "IEBarElement", "IEBarBase", "IEBarArrow", "WRect", "GetScrollLimit", "IsVertScroll",
                             "BoxButton", "RoundedButton"})
        EXPECT_NE(rt::findFunction(iebar::kModule, Symbol(name)), nullptr) << name;
    // Calling a class's registration function returns the class's symbol.
    EXPECT_EQ(call("IEBar").asSymbol(), Symbol("IEBAR"));
    Usual w = wrect(0, 0, 10, 10);
    // Called as a function, a qualified method takes self as its first argument.
    EXPECT_TRUE(call("WRect:PointInside", {w, point(10, 10)}).asLogic());
}

TEST_F(Elements, ConstructionKeepsOnlyWhatFits) {
    // The arguments are name, caption and value. 42 is not a string, so it does not become the
    // caption.
    Usual plain = create("IEBARBASE", {sym("A"), Usual(42), Usual()});
    EXPECT_TRUE(rt::IsInstanceOf(plain, Symbol("VOBJECT"))) << "the class library's root";
    put(plain, "OCARGO", Usual("cargo"));
    EXPECT_EQ(get(plain, "OCARGO").string(), "cargo");
    EXPECT_EQ(get(plain, "CAPTION").string(), "") << "a caption that is not a string stays empty";
    EXPECT_TRUE(get(plain, "VALUE").isNil());
    EXPECT_TRUE(get(plain, "ISENABLED").asLogic());
    EXPECT_EQ(rectOf(get(plain, "AREA")), (RECT{}));
    EXPECT_TRUE(get(plain, "CONTROL").isNil()) << "an element alone belongs to no bar";
    send(plain, "DISABLE");
    EXPECT_FALSE(get(plain, "ISENABLED").asLogic()) << "a bare element only changes its flag";

    // For a header the order is name, caption, value and image number. Here the value is 7 and the
    // image is "x".
    Usual h = create("IEBARHEADER", {sym("H"), Usual("Vendite"), Usual(7), Usual("x")});
    EXPECT_EQ(get(h, "IMAGEINDEX").toInt64(), 0) << "an image number that is not numeric is not taken";
    EXPECT_EQ(get(h, "VALUE").toInt64(), 7);
    // -1 in both means the header has no items; the first ADDITEM sets FIRSTVISIBLEITEM to 1.
    EXPECT_EQ(get(h, "FIRSTVISIBLEITEM").toInt64(), -1);
    EXPECT_EQ(get(h, "LASTVISIBLEITEM").toInt64(), -1);
    EXPECT_EQ(get(h, "ITEMCOUNT").toInt64(), 0);
    EXPECT_EQ(gui::colorOf(get(h, "TEXTCOLOR")), gui::GetSysColor(gui::COLOR_BTNTEXT));
    EXPECT_EQ(gui::colorOf(get(h, "HILITECOLOR")), gui::GetSysColor(gui::COLOR_HIGHLIGHT));
    Usual up = get(h, "UPARROW"), down = get(h, "DOWNARROW");
    EXPECT_EQ(get(up, "NAMESYM").asSymbol(), Symbol("_UP"));
    EXPECT_EQ(get(down, "NAMESYM").asSymbol(), Symbol("_DOWN"));

    // An item's argument order differs from a header's: name, caption, image number, value.
    Usual it = create("IEBARITEM", {sym("I"), Usual("Voce"), Usual(3), Usual("valore")});
    EXPECT_EQ(get(it, "IMAGEINDEX").toInt64(), 3);
    EXPECT_EQ(get(it, "VALUE").string(), "valore");
    EXPECT_TRUE(get(it, "HEADER").isNil());
    EXPECT_TRUE(send(it, "UPDATE").isNil()) << "an item without a header updates nothing";
    // ADDITEM returns the item it was given and sets the item's HEADER.
    EXPECT_EQ(send(h, "ADDITEM", {it}).object(), it.object());
    EXPECT_EQ(get(it, "HEADER").object(), h.object());
    EXPECT_EQ(get(up, "CONTROL").isNil(), true) << "a header outside a bar has no control";
}

TEST_F(Elements, AHeaderKeepsItsItemsAndScrollsItsWindow) {
    Usual h = create("IEBARHEADER", {sym("H"), Usual("Vendite"), Usual(), Usual(0)});
    std::vector<Usual> items;
    // Duplicate names are accepted: the header ends up with four items, two of them named A.
    for (const char* n : {"A", "B", "A", "C"}) {
        items.push_back(create("IEBARITEM", {sym(n), Usual(n), Usual(0), Usual()}));
        send(h, "ADDITEM", {items.back()});
        EXPECT_EQ(get(h, "FIRSTVISIBLEITEM").toInt64(), 1);
    }
    EXPECT_EQ(get(h, "ITEMCOUNT").toInt64(), 4);
    // GETITEM counts from 1, so 0 and 5 both lie outside 1..4.
    EXPECT_TRUE(send(h, "GETITEM", {Usual(0)}).isNil());
    EXPECT_TRUE(send(h, "GETITEM", {Usual(5)}).isNil());
    EXPECT_EQ(send(h, "GETITEM", {Usual(4)}).object(), items[3].object());
    EXPECT_EQ(send(h, "GETITEMFROMSYMBOL", {sym("A")}).object(), items[0].object());
    EXPECT_TRUE(send(h, "GETITEMFROMSYMBOL", {sym("Z")}).isNil());

    // DELETEITEM takes a symbol, which removes the first item with that name, or an item object. A
    // number removes nothing.
    send(h, "DELETEITEM", {Usual(2)});
    EXPECT_EQ(get(h, "ITEMCOUNT").toInt64(), 4) << "a number deletes nothing";
    send(h, "DELETEITEM", {sym("A")});
    EXPECT_EQ(get(h, "ITEMCOUNT").toInt64(), 3);
    EXPECT_EQ(send(h, "GETITEMFROMSYMBOL", {sym("A")}).object(), items[2].object()) << "only the first of the name";
    send(h, "DELETEITEM", {items[3]});
    EXPECT_TRUE(send(h, "GETITEMFROMSYMBOL", {sym("C")}).isNil());

    // After the deletions the list is B, then the second A, so item 1 is items[1] and item 2 is
    // items[2].
    put(h, "LASTVISIBLEITEM", Usual(1));
    EXPECT_TRUE(send(h, "ISLAST", {items[1]}).asLogic());
    EXPECT_FALSE(send(h, "ISLAST", {items[2]}).asLogic());

    // SCROLLUP at item 1 reports false and changes nothing. From 3 it steps to 2 and reports true.
    EXPECT_FALSE(send(h, "SCROLLUP").asLogic());
    EXPECT_EQ(get(h, "FIRSTVISIBLEITEM").toInt64(), 1);
    put(h, "FIRSTVISIBLEITEM", Usual(3));
    EXPECT_TRUE(send(h, "SCROLLUP").asLogic());
    EXPECT_EQ(get(h, "FIRSTVISIBLEITEM").toInt64(), 2);
    EXPECT_TRUE(send(h, "SCROLLDOWN").asLogic()) << "the last visible item is below the count";
    EXPECT_EQ(get(h, "FIRSTVISIBLEITEM").toInt64(), 3);
}

TEST_F(Elements, ButtonShapesLeaveTheirInnerShapeAsTheClip) {
    // Draws into a 60 x 40 memory bitmap with no window. The GDI object count taken before drawing
    // lets the last check prove the shapes free what they create.
    gui::HDC dc = gui::CreateCompatibleDC(nullptr);
    gui::HBITMAP bm = gui::CreateCompatibleBitmap(dc, 60, 40);
    gui::HGDIOBJ old = gui::SelectObject(dc, bm);
    size_t objects = gui::GdiObjectCount();
    const gui::COLORREF inner = RGB(0, 200, 0), outer = RGB(200, 0, 0);

    RECT r{0, 0, 60, 40};
    // With 15 as the last argument, an outer gradient frames the inner one. With 0 (further down),
    // the inner gradient covers the whole rectangle.
    EXPECT_TRUE(call("BoxButton", {Usual::pointer(dc), Usual::pointer(&r), Usual(int32_t(inner)), Usual(int32_t(outer)),
                                   Usual(15)})
                    .asLogic());
    // The inner shape is inset by res::GetDPIPixel(2) on every side.
    int inset = res::GetDPIPixel(2);
    RECT clip;
    gui::GetClipBox(dc, &clip);
    EXPECT_EQ(clip, (RECT{inset, inset, 60 - inset, 40 - inset})) << "the inner rectangle stays the clip";
    // A pixel outside the clip reads as CLR_INVALID, so the clip is removed before the outer area
    // is checked.
    EXPECT_EQ(gui::GetPixel(dc, 30, 0), gui::CLR_INVALID) << "outside the clip";
    gui::SelectClipRgn(dc, nullptr);
    EXPECT_EQ(gui::GetPixel(dc, 30, 0), outer) << "the outer gradient's first row";
    EXPECT_EQ(gui::GetPixel(dc, inset, inset), inner) << "the inner gradient's first row";
    EXPECT_NE(gui::GetPixel(dc, inset - 1, 20), gui::GetPixel(dc, inset, 20)) << "a border on the left";

    iebar::BoxButton(dc, r, inner, outer, 0);
    gui::SelectClipRgn(dc, nullptr);
    EXPECT_EQ(gui::GetPixel(dc, 30, 0), inner) << "no flags: the inner gradient covers everything";

    // The blue fill after RoundedButton is clipped to the rounded inner shape. The top rim
    // therefore keeps the outer colour. The corner pixel keeps the inner colour that the flag-less
    // BoxButton call left there.
    EXPECT_TRUE(iebar::RoundedButton(dc, r, inner, outer, 6));
    gui::HBRUSH blue = gui::CreateSolidBrush(RGB(0, 0, 255));
    gui::FillRect(dc, &r, blue);
    gui::DeleteObject(blue);
    gui::SelectClipRgn(dc, nullptr);
    EXPECT_EQ(gui::GetPixel(dc, 30, 0), outer) << "the rim: a later fill stays inside the inner rounded shape";
    EXPECT_EQ(gui::GetPixel(dc, 30, 20), RGB(0, 0, 255));
    EXPECT_EQ(gui::GetPixel(dc, 0, 0), inner) << "rounded: the corner keeps what was there";

    EXPECT_EQ(gui::GdiObjectCount(), objects) << "regions and brushes are freed";
    // The original bitmap goes back into the DC before bm is deleted, because GDI does not delete
    // a bitmap that is still selected.
    gui::SelectObject(dc, old);
    gui::DeleteObject(bm);
    gui::DeleteDC(dc);
}
