// The bar's input through the window layer: hit tests, clicks on headers and
// items with the owner's notifications, drags, the arrows' auto-repeat under each
// look on the scaled clock, the wheel, the header list's scroll bar, the hover
// record, and Clear while a header is open.
#include <gtest/gtest.h>

#include "iebarlib/objects.h"
#include "platform/gui/class_library.h"
#include "platform/gui/gui_windows.h"
#include "platform/os/clock.h"
#include "platform/os/window.h"
#include "tests/iebarlib/bar_fixture.h"

using namespace iebartest;
using gui::RECT;

namespace {

class Input : public BarTest {
protected:
    // 200 x 300, three headers of 30 pixels, items with 32-pixel images in rows of 37
    // from y 30 when a header is open.
    void build(const char* style = "VEMSTYLE", int items = 10, const char* owner = "IEBTESTOWNER") {
        makeBar(200, 300, owner);
        // The image list is set before addHeaders, so every item gets image 1.
        put(bar_, "IMAGELIST", imageList(32, {gui::RGB(200, 40, 40)}));
        addHeaders({"Vendite", "Acquisti", "Magazzino"}, items);
        // The style is set after the headers exist, and the paint lays the bar out in that style.
        put(bar_, "STYLE", sym(style));
        paint();
    }
    // A point inside an item's 37-pixel row: row(1) is 45, row(2) is 82 and row(3) is 119.
    static int row(int item) { return 30 + 37 * (item - 1) + 15; }
    // Reads the element's native pressed state, which the class variables do not show.
    bool pressed(const Usual& element) { return iebar::element(element)->pressed; }
    // NIL becomes "-" so that misses compare as strings.
    std::string name(const Usual& v) { return v.isNil() ? "-" : std::string(get(v, "NAMESYM").asSymbol().name()); }
    // Pumps on the scaled clock while the header can scroll further down (or up).
    void holdUntilStopped(const char* headerName, const char* flag) {
        // At most 200 steps of 100 ms while the flag holds. Three more steps follow, so any tick
        // still pending has run before the caller checks.
        for (int i = 0; i < 200 && get(header(headerName), flag).asLogic(); ++i) {
            os::Sleep(100);
            pump();
        }
        for (int i = 0; i < 3; ++i) {
            os::Sleep(100);
            pump();
        }
    }
};

}  // namespace

TEST_F(Input, HitTestsFindHeadersItemsAndArrows) {
    build();
    // Closed, the three headers stack at y 0-29, 30-59 and 60-89 within x 0-199. y 90 and x 200
    // lie outside all of them.
    struct Case {
        int x, y;
        const char* header;
    } list[] = {{0, 0, "H1"}, {50, 29, "H1"}, {50, 30, "H2"}, {199, 89, "H3"}, {50, 90, "-"}, {200, 10, "-"}};
    for (const Case& c : list)
        EXPECT_EQ(name(send(bar_, "GETHEADERFROMPOINT", {point(c.x, c.y)})), c.header) << c.x << "," << c.y;
    EXPECT_TRUE(send(bar_, "GETITEMFROMPOINT", {point(50, 40)}).isNil()) << "no header open";

    // Once H2 is open it keeps the top 30 pixels, and its items start at y 30.
    open("H2");
    struct Item {
        int x, y;
        const char* header;
        const char* item;
    } opened[] = {
        {0, 0, "H1", "-"},  // every hidden header's area is (0, 0, 0, 0): the first in the list wins
        {1, 0, "H2", "-"},
        {199, 29, "H2", "-"},
        {3, 30, "-", "H2_I1"},    // the row's edges count
        {2, 40, "-", "-"},
        {199, 66, "-", "H2_I1"},  // the caption beside the image is part of the row
        {100, 67, "-", "H2_I1"},  // the bottom edge too: the first item wins
        {100, 68, "-", "H2_I2"},
        {100, 299, "-", "H2_I8"},
        {100, 301, "-", "-"},     // below the inside rectangle (its bottom edge counts)
    };
    for (const Item& c : opened) {
        Usual p = point(c.x, c.y);
        EXPECT_EQ(name(send(bar_, "GETHEADERFROMPOINT", {p})), c.header) << c.x << "," << c.y;
        EXPECT_EQ(name(send(bar_, "GETITEMFROMPOINT", {p})), c.item) << c.x << "," << c.y;
    }
    Usual down = get(header("H2"), "DOWNARROW");
    // The down arrow covers x 178 to 195 and y 278 to 295. One pixel further left or lower is
    // outside it.
    for (auto [x, y, hit] : {std::tuple{178, 278, true}, {195, 295, true}, {177, 278, false}, {178, 296, false}})
        EXPECT_EQ(send(down, "HITTEST", {point(x, y)}).asLogic(), hit) << x << "," << y;
}

TEST_F(Input, ClicksOnHeadersOpenAndCloseThem) {
    build();
    // In the closed list, y 40 is H2 and y 70 is H3.
    mouse(os::WM_LBUTTONDOWN, 50, 40, gui::MK_LBUTTON);
    EXPECT_TRUE(pressed(header("H2")));
    mouse(os::WM_LBUTTONUP, 50, 70);  // released over the third header
    EXPECT_FALSE(pressed(header("H2")));
    EXPECT_TRUE(notifications().empty()) << "press on one header, release on another: nothing";
    EXPECT_EQ(get(bar_, "LAYOUTMODE").toInt64(), 0);

    // A click on a closed header opens it and sends OLBHEADERCHANGED. No item is active yet, so
    // the line ends in "(active )".
    click(50, 40);
    ASSERT_EQ(notifications(), std::vector<std::string>{"OLBHEADERCHANGED H2 (active )"});
    EXPECT_EQ(get(bar_, "ACTIVEHEADER").asSymbol(), Symbol("H2"));
    EXPECT_EQ(rectOf(get(item("H2_I1"), "AREA")).top, 30) << "open after the paint, its items laid out";

    notifications().clear();
    click(50, 10);
    EXPECT_TRUE(notifications().empty()) << "back to the header list without a notification";
    EXPECT_EQ(get(bar_, "LAYOUTMODE").toInt64(), 0);
    EXPECT_TRUE(get(bar_, "ACTIVEHEADER").asSymbol().empty()) << "the layout pass closed it";

    // Opens H3, then presses its header at the top and releases far away.
    click(50, 70);
    mouse(os::WM_LBUTTONDOWN, 50, 10, gui::MK_LBUTTON);
    mouse(os::WM_LBUTTONUP, 150, 200);
    EXPECT_EQ(get(bar_, "LAYOUTMODE").toInt64(), 0) << "releasing the open header anywhere returns to the list";
    EXPECT_EQ(notifications(), std::vector<std::string>{"OLBHEADERCHANGED H3 (active )"});
}

TEST_F(Input, ClicksOnItemsTellTheOwner) {
    build();
    open("H1");
    // The first click on an item sends OLBITEMCLICKED and then OLBITEMCHANGED. Both handlers
    // already see the clicked item as ACTIVEITEM.
    click(100, row(2));
    click(100, row(2));
    click(100, row(3));
    std::vector<std::string> expected = {
        "OLBITEMCLICKED H1_I2 (active H1_I2)", "OLBITEMCHANGED H1_I2 (active H1_I2)",
        "OLBITEMCLICKED H1_I2 (active H1_I2)",  // already active: clicked only
        "OLBITEMCLICKED H1_I3 (active H1_I3)", "OLBITEMCHANGED H1_I3 (active H1_I3)",
    };
    EXPECT_EQ(notifications(), expected);

    notifications().clear();
    // With Shift or Ctrl held, a left press does not press the item.
    for (gui::WPARAM keys : {gui::MK_LBUTTON | gui::MK_SHIFT, gui::MK_LBUTTON | gui::MK_CONTROL}) {
        mouse(os::WM_LBUTTONDOWN, 100, row(4), keys);
        EXPECT_FALSE(pressed(item("H1_I4")));
        mouse(os::WM_LBUTTONUP, 100, row(4), keys & ~gui::MK_LBUTTON);
    }
    mouse(os::WM_RBUTTONDOWN, 100, row(4), gui::MK_RBUTTON);
    mouse(os::WM_RBUTTONUP, 100, row(4));
    EXPECT_TRUE(notifications().empty()) << "Shift, Ctrl or the right button change nothing";
    EXPECT_EQ(get(bar_, "ACTIVEITEM").asSymbol(), Symbol("H1_I3"));

    mouse(os::WM_LBUTTONDOWN, 100, row(4), gui::MK_LBUTTON);
    mouse(os::WM_RBUTTONUP, 100, row(4), gui::MK_LBUTTON);
    EXPECT_TRUE(pressed(item("H1_I4"))) << "a right button's release leaves the press";
    mouse(os::WM_LBUTTONUP, 100, row(4));
    EXPECT_FALSE(pressed(item("H1_I4")));
    // The left release gives the usual clicked and changed pair for H1_I4.
    EXPECT_EQ(notifications().size(), 2u);

    notifications().clear();
    // A disabled item refuses the press and leaves no mouse capture behind.
    send(item("H1_I5"), "DISABLE");
    mouse(os::WM_LBUTTONDOWN, 100, row(5), gui::MK_LBUTTON);
    EXPECT_FALSE(pressed(item("H1_I5"))) << "a disabled item takes no press";
    mouse(os::WM_LBUTTONUP, 100, row(5));
    EXPECT_TRUE(notifications().empty());
    EXPECT_EQ(gui::GetCapture(), nullptr);
}

TEST_F(Input, OnlyTheOwnersMethodsAreCalled) {
    build("VEMSTYLE", 10, "IEBCLICKOWNER");
    open("H1");
    click(100, row(2));
    EXPECT_EQ(notifications(), std::vector<std::string>{"OLBITEMCLICKED H1_I2 (active H1_I2)"});
    EXPECT_EQ(get(bar_, "ACTIVEITEM").asSymbol(), Symbol("H1_I2"));
    // TearDown is called by hand to destroy the first owner before the test builds another with a
    // different class. The fixture runs TearDown again at the end.
    TearDown();

    // A plain WINDOW owner has none of the notification methods.
    build("VEMSTYLE", 10, "WINDOW");
    notifications().clear();
    click(50, 40);
    click(100, row(3));
    EXPECT_TRUE(notifications().empty());
    EXPECT_EQ(get(bar_, "ACTIVEHEADER").asSymbol(), Symbol("H2")) << "the bar's state changes all the same";
    EXPECT_EQ(get(bar_, "ACTIVEITEM").asSymbol(), Symbol("H2_I3"));
}

TEST_F(Input, APressFollowsThePointer) {
    build();
    open("H1");
    Usual i2 = item("H1_I2");
    mouse(os::WM_LBUTTONDOWN, 100, row(2), gui::MK_LBUTTON);
    // The press captures the mouse for the bar, so moves and the release still reach it when they
    // happen elsewhere.
    EXPECT_EQ(gui::GetCapture(), hwnd());
    // Moving off the item clears its pressed look, and moving back restores it.
    mouse(os::WM_MOUSEMOVE, 100, row(3), gui::MK_LBUTTON);
    EXPECT_FALSE(pressed(i2));
    mouse(os::WM_MOUSEMOVE, 100, row(2), gui::MK_LBUTTON);
    EXPECT_TRUE(pressed(i2));
    mouse(os::WM_MOUSEMOVE, 100, row(3), gui::MK_LBUTTON);
    mouse(os::WM_LBUTTONUP, 100, row(3));
    EXPECT_TRUE(notifications().empty()) << "released over another item";
    EXPECT_EQ(gui::GetCapture(), nullptr);

    // A press on the open header follows the pointer the same way.
    mouse(os::WM_LBUTTONDOWN, 50, 10, gui::MK_LBUTTON);
    mouse(os::WM_MOUSEMOVE, 50, 100, gui::MK_LBUTTON);
    EXPECT_FALSE(pressed(header("H1")));
    mouse(os::WM_MOUSEMOVE, 50, 10, gui::MK_LBUTTON);
    EXPECT_TRUE(pressed(header("H1")));
    mouse(os::WM_LBUTTONUP, 50, 10);
}

TEST_F(Input, HeldArrowsRepeatUnderEveryLook) {
    for (const char* style : {"VEMSTYLE", "SKYPESTYLE", "MODERNSTYLE"}) {
        SCOPED_TRACE(style);
        build(style, 20);
        open("H1");
        Usual down = get(header("H1"), "DOWNARROW");
        // The press itself makes the first step, before any timer tick.
        os::setClockScale(1e-4);  // no tick comes while the press is looked at
        // (186, 286) lies inside the down arrow.
        mouse(os::WM_LBUTTONDOWN, 186, 286, gui::MK_LBUTTON);
        EXPECT_EQ(first("H1"), 2) << "one step at once";
        EXPECT_TRUE(pressed(down));
        mouse(os::WM_MOUSEMOVE, 100, 100, gui::MK_LBUTTON);
        EXPECT_FALSE(pressed(down)) << "the look follows the pointer, the repeat goes on";
        os::setClockScale(25);  // a tick of 100 ms takes 4
        holdUntilStopped("H1", "ISDOWNARROW");
        // Rows of 37 from y 30 in 270 pixels: the last seven items fit from item 14 on.
        EXPECT_EQ(first("H1"), 14);
        EXPECT_FALSE(get(header("H1"), "ISDOWNARROW").asLogic());
        mouse(os::WM_LBUTTONUP, 100, 100);
        EXPECT_EQ(first("H1"), 14);

        // (186, 41) lies inside the up arrow at the top of the item area.
        mouse(os::WM_LBUTTONDOWN, 186, 41, gui::MK_LBUTTON);
        holdUntilStopped("H1", "ISUPARROW");
        EXPECT_EQ(first("H1"), 1) << "back to the first item, and no further";
        mouse(os::WM_LBUTTONUP, 186, 41);
        EXPECT_TRUE(notifications().empty());

        // The repeat ends with the release.
        mouse(os::WM_LBUTTONDOWN, 186, 286, gui::MK_LBUTTON);
        // Holds until item 4 or later is first, then releases. Five more 100 ms steps must not
        // move the header.
        for (int i = 0; i < 200 && first("H1") < 4; ++i) {
            os::Sleep(100);
            pump();
        }
        mouse(os::WM_LBUTTONUP, 186, 286);
        int stopped = first("H1");
        EXPECT_GE(stopped, 4);
        for (int i = 0; i < 5; ++i) {
            os::Sleep(100);
            pump();
        }
        EXPECT_EQ(first("H1"), stopped);
        // Each style gets a new bar. TearDown also puts the clock scale back to 1.
        TearDown();
    }
}

TEST_F(Input, TimerTicksScrollWithoutWaitingForAPaint) {
    for (const char* style : {"VEMSTYLE", "SKYPESTYLE", "MODERNSTYLE"}) {
        SCOPED_TRACE(style);
        build(style, 20);
        open("H1");
        mouse(os::WM_LBUTTONDOWN, 186, 286, gui::MK_LBUTTON);
        // Ticks one after the other, no paint between them.
        for (int i = 0; i < 40 && get(header("H1"), "ISDOWNARROW").asLogic(); ++i)
            os::SendMessage(hwnd(), os::WM_TIMER, 1000, 0);
        EXPECT_EQ(first("H1"), 14);
        EXPECT_FALSE(get(header("H1"), "ISDOWNARROW").asLogic());
        mouse(os::WM_LBUTTONUP, 186, 286);
        TearDown();
    }
    build();
    // SetTimer returns the id it was given.
    EXPECT_EQ(os::SetTimer(hwnd(), 1000, 100, nullptr), 1000u);
    os::SendMessage(hwnd(), os::WM_TIMER, 1000, 0);
    EXPECT_FALSE(os::KillTimer(hwnd(), 1000)) << "a tick with no open header kills the timer";
}

TEST_F(Input, TheWheelScrollsTheOpenHeaderOneItemAtATime) {
    build("VEMSTYLE", 20);
    // Without an open header the wheel is still handled by the bar. The owner's DISPATCH, which
    // logs WM_MOUSEWHEEL, never sees it.
    mouse(os::WM_MOUSEWHEEL, 100, 100, 0, -120);
    EXPECT_TRUE(notifications().empty()) << "no header open: the wheel still stops at the bar";
    open("H1");
    struct Step {
        int delta, first;
    } steps[] = {{120, 1}, {-120, 2}, {-240, 3}, {-360, 4}, {120, 3}, {240, 2}, {120, 1}, {120, 1}};
    for (const Step& s : steps) {
        mouse(os::WM_MOUSEWHEEL, 100, 100, 0, s.delta);
        EXPECT_EQ(first("H1"), s.first) << s.delta;
    }
    EXPECT_TRUE(notifications().empty()) << "the wheel never reaches the owner";
}

TEST_F(Input, TheScrollBarScrollsTheHeaderList) {
    makeBar(200, 100);
    addHeaders({"A", "B", "C", "D", "E"}, 1);
    paint();
    paint();
    // Five 30-pixel headers do not fit in 100 pixels, and the scroll limit is 2.
    ASSERT_EQ(iebar::GetScrollLimit(hwnd(), gui::SB_VERT), 2);
    struct Case {
        int from, code, thumb, offset;
    } cases[] = {
        {0, gui::SB_LINEDOWN, 0, 1}, {2, gui::SB_LINEDOWN, 0, 2}, {1, gui::SB_LINEUP, 0, 0},
        {0, gui::SB_LINEUP, 0, 0},   {2, gui::SB_TOP, 0, 0},      {0, gui::SB_BOTTOM, 0, 1},
        {0, gui::SB_PAGEDOWN, 0, 0}, {1, gui::SB_PAGEUP, 0, 1},   {0, gui::SB_THUMBTRACK, 2, 2},
        {2, gui::SB_THUMBPOSITION, 1, 1}, {1, gui::SB_ENDSCROLL, 0, 1},
    };
    // The line codes move one step within 0..2. The page codes leave the offset where it is,
    // SB_TOP gives 0 and SB_BOTTOM gives 1. The thumb codes take the thumb value, and SB_ENDSCROLL
    // keeps the offset.
    for (const Case& c : cases) {
        put(bar_, "HEADERSCROLLOFFSET", Usual(c.from));
        gui::SetScrollPos(hwnd(), gui::SB_VERT, c.from, false);
        // The code goes in WPARAM's low word and the thumb in the high word; for example,
        // SB_THUMBTRACK with thumb 2 is the code | 2 << 16.
        os::SendMessage(hwnd(), os::WM_VSCROLL, gui::WPARAM(c.code | c.thumb << 16), 0);
        EXPECT_EQ(get(bar_, "HEADERSCROLLOFFSET").toInt64(), c.offset) << "code " << c.code << " from " << c.from;
        EXPECT_EQ(gui::GetScrollPos(hwnd(), gui::SB_VERT), c.offset);
    }
    put(bar_, "HEADERSCROLLOFFSET", Usual(0));
    gui::SetScrollPos(hwnd(), gui::SB_VERT, 0, false);
    os::SendMessage(hwnd(), os::WM_VSCROLL, gui::SB_LINEDOWN, 0);
    pump();
    // Offset 1 moves the list up by one header height, so H1 starts at -30 and H2 covers y 0 to
    // 29.
    EXPECT_EQ(rectOf(get(header("H1"), "AREA")).top, -30) << "the list moved up by one header";
    EXPECT_EQ(name(send(bar_, "GETHEADERFROMPOINT", {point(50, 5)})), "H2");
}

TEST_F(Input, TheHoverRecordFollowsThePointer) {
    build("MODERNSTYLE");
    // The hover record is the object in the bar's OCARGO, and each mouse move updates it.
    Usual hover = get(bar_, "OCARGO");
    auto record = [&] {
        return std::string(get(hover, "HOVEROBJECTNAME").asSymbol().name()) + "/" +
               std::string(get(hover, "HOVEROBJECTTYPE").asSymbol().name());
    };
    mouse(os::WM_MOUSEMOVE, 50, 40);
    EXPECT_EQ(record(), "H2/HEADER");
    open("H1");
    mouse(os::WM_MOUSEMOVE, 100, row(2));
    EXPECT_EQ(record(), "H1_I2/ITEM");
    mouse(os::WM_MOUSEMOVE, 100, row(3));
    EXPECT_EQ(record(), "H1_I3/ITEM");
    mouse(os::WM_MOUSEMOVE, 100, 10);
    EXPECT_EQ(record(), "H1/HEADER");
    // x 1 lies left of the item rows, which the hit tests above find from x 3.
    mouse(os::WM_MOUSEMOVE, 1, 100);
    EXPECT_EQ(record(), "/") << "over nothing: cleared";
}

TEST_F(Input, ClearWhileAHeaderIsOpenThenANewSet) {
    build();
    click(50, 40);
    click(100, row(2));
    // The left button is down on H2_I3 when CLEAR runs, and the release comes afterwards. The log
    // is emptied before the new headers are built.
    mouse(os::WM_LBUTTONDOWN, 100, row(3), gui::MK_LBUTTON);
    send(bar_, "CLEAR");
    mouse(os::WM_LBUTTONUP, 100, row(3));
    notifications().clear();
    addHeaders({"Clienti", "Fornitori"}, 4);
    paint();
    // Area edges include their last pixel, so the second 30-pixel header runs from 30 to 59 and
    // the bar's 200 pixels run from 0 to 199.
    EXPECT_EQ(rectOf(get(header("H2"), "AREA")), (RECT{0, 30, 199, 59})) << "a header list again";
    click(50, 40);
    click(100, row(1));
    std::vector<std::string> expected = {"OLBHEADERCHANGED H2 (active )", "OLBITEMCLICKED H2_I1 (active H2_I1)",
                                         "OLBITEMCHANGED H2_I1 (active H2_I1)"};
    EXPECT_EQ(notifications(), expected);
}
