// The pie chart: slices from values and definitions, sorting and the tenth slice,
// the palette rendered to PNG, hit-testing by angle, the tooltip that hides itself
// on the scaled clock, and the slices' own texts.
#include <cmath>
#include <numbers>

#include "chart_fixture.h"
#include "dizudar/pie/pie.h"
#include "platform/os/clock.h"
#include "platform/os/timer.h"

using namespace charttest;

namespace {

// Each value is cast to a 32-bit integer, so a fraction would be dropped.
Usual numbers(std::vector<double> values) {
    rt::Array a;
    for (double v : values) a.push_back(Usual(int32_t(v)));
    return Usual(a);
}
std::vector<std::string> labelsOf(const Usual& pie) {
    std::vector<std::string> out;
    for (const Usual& s : get(pie, "SLICES").array()) out.push_back(get(s, "LABEL").string());
    return out;
}
std::vector<std::pair<int, int>> anglesOf(const Usual& pie) {
    std::vector<std::pair<int, int>> out;
    for (const Usual& s : get(pie, "SLICES").array())
        out.emplace_back(int(get(s, "STARTANGLE").toInt64()), int(get(s, "ENDANGLE").toInt64()));
    return out;
}

class PieChart : public ChartTest {
protected:
    static constexpr int kW = 205, kH = 205;  // the pie: 200 x 200 from the top left + 5 down
    Usual pie(const Usual& values, const Usual& labels = Usual(), const Usual& brushes = Usual(), const Usual& pens = Usual()) {
        // Each call makes a new 400 x 300 host and replaces owner_. In these coordinates y counts
        // up from the bottom (pixel() flips it back), so placing the chart at c.bottom - kH puts
        // it against the top edge.
        owner_ = host(400, 300);
        gui::RECT c;
        gui::GetClientRect(gui::windowHandleOf(owner_), &c);
        Usual p = create("QUONPIECHART10", {owner_, Usual(200), gui::makePoint(0, c.bottom - kH), gui::makeDimension(kW, kH),
                                            values, labels, brushes, pens});
        // Pumping lets the chart finish its creation and first paint before the test reads it.
        pump();
        return p;
    }
    // A point of the control (class-library coordinates) at pie degrees and a radius.
    static Usual at(double degrees, double radius) {
        // Pie degrees run clockwise from the top. At 0 degrees y grows by the radius; at 90
        // degrees x does. For example, at(90, 80) gives (lround(182.5), lround(102.5)) = (183,
        // 103).
        double t = degrees * std::numbers::pi / 180;
        return gui::makePoint(int(std::lround(kW / 2.0 + radius * std::sin(t))), int(std::lround(kH / 2.0 + radius * std::cos(t))));
    }
    // The same point in the picture of the control (y downwards).
    static gui::POINT pixel(double degrees, double radius) {
        auto p = gui::pointOf(at(degrees, radius));
        // Flips y into the picture, where rows count downwards from the top.
        return {p->x, kH - p->y};
    }
    Usual owner_;
};

TEST_F(PieChart, ElevenValuesMakeNineSlicesAndAllOthers) {
    Usual p = pie(numbers({11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    // The eleven values are sorted largest first. Nine get slices of their own, and the tenth
    // slice adds up the last two values, 2 + 1 = 3, under the label "All Others".
    EXPECT_EQ(get(p, "SLICECOUNT").toInt64(), 10);
    std::vector<double> values;
    for (const Usual& s : get(p, "SLICES").array()) values.push_back(get(s, "VALUE").asDouble());
    EXPECT_EQ(values, (std::vector<double>{11, 10, 9, 8, 7, 6, 5, 4, 3, 3}));
    EXPECT_EQ(labelsOf(p).back(), "All Others");
    EXPECT_EQ(labelsOf(p).front(), "Value #1");
    // Ten values stay in the owner's order.
    Usual q = pie(numbers({1, 5, 2, 9, 3, 3, 7, 1, 1, 4}));
    EXPECT_EQ(labelsOf(q).size(), 10u);
    EXPECT_EQ(labelsOf(q)[3], "Value #4");
    EXPECT_EQ(get(get(q, "SLICES").array()[3], "VALUE").toInt64(), 9);
}

TEST_F(PieChart, ZeroAndNilValuesMakeNoSlices) {
    // The zero and the nil make no slices. The labels keep the values' positions, #2 and #4, and
    // the two equal values each take half the circle.
    Usual p = pie(list({Usual(0), Usual(5), Usual(), Usual(5)}));
    EXPECT_EQ(labelsOf(p), (std::vector<std::string>{"Value #2", "Value #4"}));
    EXPECT_EQ(anglesOf(p), (std::vector<std::pair<int, int>>{{0, 180}, {180, 360}}));
    Usual half = get(p, "SLICES").array()[0];
    EXPECT_EQ(get(half, "PERCENT").toInt64(), 50);
    EXPECT_EQ(get(half, "TOOLTIP").string(), "Value #2: (5): 50%");
}

TEST_F(PieChart, SevenEqualValuesLeaveAGapThatHitsNothing) {
    // 360 / 7 is about 51.4, and each slice gets a whole 51 degrees. Seven slices cover 357
    // degrees, the last one 306..357, so from 357 to 360 there is no slice.
    Usual p = pie(numbers({1, 1, 1, 1, 1, 1, 1}));
    std::vector<std::pair<int, int>> angles = anglesOf(p);
    ASSERT_EQ(angles.size(), 7u);
    EXPECT_EQ(angles.back(), (std::pair<int, int>{306, 357}));
    // 358 pie degrees, well inside the circle.
    Usual gap = at(358.2, 90), last = at(355, 90);
    // A point in the gap hits nothing and answers a value that is not an object.
    EXPECT_FALSE(send(p, "PieHitTest", {gap}).isObject());
    EXPECT_EQ(send(p, "PieHitTest", {last}).identity(), get(p, "SLICES").array()[6].identity());
}

TEST_F(PieChart, HitTestingMapsPointsToPieDegrees) {
    // Four equal values give the slices 0..90, 90..180, 180..270 and 270..360. A point exactly at
    // 90, 180 or 270 belongs to the slice that ends there, so the end angle is part of the slice.
    Usual p = pie(numbers({1, 1, 1, 1}));
    rt::Array slices = get(p, "SLICES").array();
    struct Case {
        const char* where;
        Usual point;
        int slice;  // 0: no slice
    };
    const Case cases[] = {
        {"above: 0", at(0, 80), 1},
        {"right: 90", at(90, 80), 1},
        {"below: 180", at(180, 80), 2},
        {"left: 270", at(270, 80), 3},
        {"lower left: 225", at(225, 80), 3},
        {"upper left: 315", at(315, 80), 4},
        {"the centre", gui::makePoint(kW / 2 + 1, kH / 2 + 1) /* (0, 0) from the centre */, 0},
        {"outside the circle", gui::makePoint(2, 2), 0},
        {"negative", gui::makePoint(-1, 50), 0},
    };
    for (const Case& k : cases) {
        Usual hit = send(p, "PieHitTest", {k.point});
        // A miss answers the logical value false, not nil.
        if (k.slice == 0) EXPECT_TRUE(hit.isLogic() && !hit.asLogic()) << k.where;
        else EXPECT_EQ(hit.identity(), slices[size_t(k.slice - 1)].identity()) << k.where;
    }
}

TEST_F(PieChart, TenSlicesTakeTenPaletteColours) {
    // Each slice is sampled in the middle of its angle, at radius 70, and must have palette fill i
    // + 1. Fill 10 is a grey that differs from fill 1.
    Usual p = pie(numbers({11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    send(p, "DrawPie");
    Picture pic = snapshot(p, "palette", false);
    ASSERT_EQ(pic.width, kW);
    std::vector<std::pair<int, int>> angles = anglesOf(p);
    for (size_t i = 0; i < angles.size(); ++i) {
        double middle = (angles[i].first + angles[i].second) / 2.0;
        gui::POINT q = pixel(middle, 70);
        EXPECT_EQ(pic.at(q.x, q.y), dizudar::pie::paletteFill(int(i) + 1)) << "slice " << i + 1;
    }
    EXPECT_EQ(dizudar::pie::paletteFill(10), gui::RGB(128, 128, 128)) << "a colour of its own beside the first";
    EXPECT_NE(dizudar::pie::paletteFill(10), dizudar::pie::paletteFill(1));
}

TEST_F(PieChart, DefinitionsTakeThePaletteOrTheirOwnBrushesAndPens) {
    // Labels without brushes: palette fills and palette pens of width 2.
    Usual p = pie(numbers({3, 1}), list({Usual(" Nord "), Usual("Sud")}));
    EXPECT_EQ(labelsOf(p), (std::vector<std::string>{"Nord", "Sud"}));
    rt::Array defs = get(p, "DEFINITIONS").array();
    Usual pen = defs[1].array()[3];
    EXPECT_EQ(get(pen, "WIDTH").toInt64(), 2);
    EXPECT_EQ(gui::penColor(pen), dizudar::pie::paletteOutline(2));
    send(p, "DrawPie");
    Picture pic = snapshot(p, "definitions", false);
    // With the values 3 and 1, "Nord" covers 0..270 and "Sud" 270..360, so 315 degrees lies in
    // "Sud".
    gui::POINT q = pixel(315, 60);
    EXPECT_EQ(pic.at(q.x, q.y), dizudar::pie::paletteFill(2));
    // Brushes without pens: black outlines.
    Usual brushes = list({gui::makeBrush(kRed), gui::makeBrush(kGreen)});
    // Brushes are given but no pens, so the outline pen is black. Slice "a" covers 0..180 and "b"
    // 180..360, which is why 90 and 270 are sampled.
    Usual r = pie(numbers({1, 1}), list({Usual("a"), Usual("b")}), brushes);
    EXPECT_EQ(gui::penColor(get(get(r, "SLICES").array()[0], "OUTLINEPEN")), gui::RGB(0, 0, 0));
    send(r, "DrawPie");
    Picture pic2 = snapshot(r, "own_brushes", false);
    gui::POINT a = pixel(90, 60), b = pixel(270, 60);
    EXPECT_EQ(pic2.at(a.x, a.y), kRed);
    EXPECT_EQ(pic2.at(b.x, b.y), kGreen);
    // The pie's box is (0, 5) - (200, 205): its rim on the right, at mid height.
    int x = kW - 1;
    while (x > 0 && pic2.at(x, 105) == pic2.at(kW - 1, 105)) --x;
    EXPECT_EQ(pic2.at(x, 105), gui::RGB(0, 0, 0));
    // Eleven definitions without brushes: the tenth and later take their slice's colour.
    Usual many = pie(numbers({11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}),
                     list({Usual("a"), Usual("b"), Usual("c"), Usual("d"), Usual("e"), Usual("f"), Usual("g"), Usual("h"),
                           Usual("i"), Usual("j"), Usual("k")}));
    // From the tenth definition on, the brush entry stays nil, and BRUSHES[9] takes the slice's
    // grey palette fill 10.
    EXPECT_TRUE(get(many, "DEFINITIONS").array()[9].array()[2].isNil());
    EXPECT_EQ(gui::brushColor(get(many, "BRUSHES").array()[9]), gui::RGB(128, 128, 128));
}

TEST_F(PieChart, NewValuesRebuildTheDefinitions) {
    Usual p = pie(numbers({1, 2}), list({Usual("a"), Usual("b")}));
    // Assigning VALUES recomputes the angles. A value that has no label gets "AddedValue#" and its
    // position. SetData replaces both the values and the labels.
    put(p, "VALUES", numbers({4, 4}));
    EXPECT_EQ(anglesOf(p), (std::vector<std::pair<int, int>>{{0, 180}, {180, 360}}));
    put(p, "VALUES", numbers({1, 1, 2}));
    EXPECT_EQ(labelsOf(p), (std::vector<std::string>{"a", "b", "AddedValue#3"}));
    send(p, "SetData", {numbers({5}), list({Usual("solo")})});
    EXPECT_EQ(labelsOf(p), (std::vector<std::string>{"solo"}));
    EXPECT_EQ(anglesOf(p), (std::vector<std::pair<int, int>>{{0, 360}}));
}

TEST_F(PieChart, NothingToShareOrASliceOfNoDegreesDrawsNothing) {
    // 5 and -5 add up to zero, so there is nothing to share and no slice is made. DrawPie must
    // still run through without failing.
    Usual zero = pie(numbers({5, -5}));
    EXPECT_TRUE(get(zero, "SLICES").array().empty());
    EXPECT_EQ(get(zero, "SLICECOUNT").toInt64(), 0);
    EXPECT_FALSE(send(zero, "PieHitTest", {at(90, 50)}).isObject());
    send(zero, "DrawPie");
    // 1 out of 1001 rounds to 0 degrees, so the second slice is 360..360, and no pixel in its fill
    // colour may appear.
    Usual thin = pie(numbers({1000, 1}));
    EXPECT_EQ(anglesOf(thin).back(), (std::pair<int, int>{360, 360}));
    send(thin, "DrawPie");
    Picture pic = snapshot(thin, "thin", false);
    int second = 0;
    for (gui::COLORREF c : pic.pixels) second += c == dizudar::pie::paletteFill(2);
    EXPECT_EQ(second, 0);
}

TEST_F(PieChart, TheTooltipFollowsTheSliceUnderTheMouseAndHidesItself) {
    // Real time while the tooltip must show; fast time once it may hide.
    struct RealTimeAgain {
        // The destructor puts the clock back to real time even if an ASSERT below leaves the test
        // early.
        ~RealTimeAgain() { os::setClockScale(1); }
    } realTimeAgain;
    os::setClockScale(1);
    Usual p = pie(numbers({1, 1}), list({Usual("Nord"), Usual("Sud")}));
    gui::HWND top = gui::windowHandleOf(owner_);
    Usual display = get(p, "TOOLTIPDISPLAY");
    gui::HWND tip = gui::windowHandleOf(display);
    auto move = [&](double degrees) {
        gui::POINT q = pixel(degrees, 60);
        // Because the chart sits at the top left of the host, a pixel of the chart is also the
        // same point in the host window.
        gui::InjectMouse(top, os::WM_MOUSEMOVE, q.x, q.y, 0);  // the chart sits at the top left
        pump();
    };
    move(90);
    ASSERT_TRUE(gui::IsWindowVisible(tip));
    EXPECT_EQ(os::GetWindowTextString(tip), "Nord: (1): 50%");
    Usual firstTimer = get(display, "TIMER");
    gui::RECT r1;
    gui::GetWindowRect(tip, &r1);
    move(100);
    // Moving within the same slice does not show the tip again, so the timer object stays the
    // same.
    EXPECT_EQ(get(display, "TIMER").identity(), firstTimer.identity()) << "the same slice: nothing moves";
    move(270);
    EXPECT_EQ(os::GetWindowTextString(tip), "Sud: (1): 50%");
    EXPECT_FALSE(get(firstTimer, "ISRUNNING").asLogic()) << "a new Show stops the earlier timer";
    gui::RECT r2;
    gui::GetWindowRect(tip, &r2);
    // The tip follows the mouse, and 270 degrees lies left of 90, so the new tip starts further
    // left.
    EXPECT_LT(r2.left, r1.left) << "shown at the mouse";
    // With the clock 1000 times faster, at most 400 waits of 20 ms (about 8 s of real time) are
    // enough for the display time to run out.
    os::setClockScale(1000);
    for (int i = 0; i < 400 && gui::IsWindowVisible(tip); ++i) {
        os::MsgWaitForMultipleObjects(0, nullptr, false, 20, os::QS_ALLINPUT);
        pump();
    }
    EXPECT_FALSE(gui::IsWindowVisible(tip)) << "hidden when its time ran out";
    EXPECT_FALSE(get(get(display, "TIMER"), "ISRUNNING").asLogic());
}

TEST_F(PieChart, DestroyingTheChartTakesItsTooltipAlong) {
    Usual p = pie(numbers({1, 2}));
    gui::HWND tip = gui::windowHandleOf(get(p, "TOOLTIPDISPLAY"));
    ASSERT_TRUE(os::IsWindow(tip));
    // Destroying the chart also destroys the tooltip window it owns.
    send(p, "Destroy");
    EXPECT_FALSE(os::IsWindow(tip));
    EXPECT_FALSE(os::IsWindow(gui::windowHandleOf(p)));
}

TEST_F(PieChart, AThousandDrawsLeaveNoGdiObjectBehind) {
    Usual p = pie(numbers({4, 3, 2, 1}), list({Usual("a"), Usual("b"), Usual("c"), Usual("d")}));
    send(p, "DrawPie");
    // The count is taken after one draw, so objects that the first draw creates and keeps are not
    // counted. After 1000 more draws, with arguments 0 to 4, the count must be the same.
    size_t before = gui::GdiObjectCount();
    for (int i = 0; i < 1000; ++i) send(p, "DrawPie", {Usual(i % 5)});
    EXPECT_EQ(gui::GdiObjectCount(), before);
}

TEST_F(PieChart, SlicesComposeTheirTooltips) {
    // The label is trimmed and the value 1234567 is shown as "1,234,567". The angles 0..90 make
    // 25%, and with no pen given the outline is black.
    Usual s = create("QUONPIESLICE", {Usual(), gui::makeDimension(100, 100), Usual(), gui::makeBrush(kRed), Usual(" Nord "),
                                      Usual(1234567), Usual(0), Usual(90)});
    EXPECT_EQ(get(s, "LABEL").string(), "Nord");
    EXPECT_EQ(get(s, "TEXTVALUE").string(), "1,234,567");
    EXPECT_EQ(get(s, "PERCENT").toInt64(), 25);
    EXPECT_EQ(get(s, "TEXTPERCENT").string(), "25%");
    EXPECT_EQ(gui::penColor(get(s, "OUTLINEPEN")), gui::RGB(0, 0, 0));
    struct Flags {
        bool label, value, percent;
        const char* tip;
    };
    // The label, value and percent are joined with ": ", and when all three show, the value goes
    // in parentheses. When no flag is set, the last tooltip is left as it was.
    const Flags table[] = {
        {true, false, false, "Nord"},
        {true, true, false, "Nord: 1,234,567"},
        {true, false, true, "Nord: 25%"},
        {true, true, true, "Nord: (1,234,567): 25%"},
        {false, true, false, "1,234,567"},
        {false, false, true, "25%"},
        {false, true, true, "1,234,567: 25%"},
        {false, false, false, "25%"},  // unchanged from the row before
    };
    for (const Flags& f : table) {
        put(s, "SHOWLABEL", Usual(f.label));
        put(s, "SHOWVALUE", Usual(f.value));
        put(s, "SHOWPERCENT", Usual(f.percent));
        EXPECT_EQ(get(s, "TOOLTIP").string(), f.tip) << f.label << f.value << f.percent;
    }
    // The text set directly gets one space on each side.
    EXPECT_EQ(send(s, "SetToolTip", {Usual("testo")}).string(), " testo ");
    // The end angle 90 is part of the slice; 91 is not.
    EXPECT_TRUE(send(s, "SliceHitTest", {Usual(90)}).asLogic());
    EXPECT_FALSE(send(s, "SliceHitTest", {Usual(91)}).asLogic());
}

TEST_F(PieChart, ShowPercentAndShowValuesTurnTheTooltipsBackOn) {
    Usual p = pie(numbers({1}));
    // Setting SHOWPERCENT or SHOWVALUES to true switches SHOWTOOLTIPS back on; setting SHOWPERCENT
    // to false leaves it off.
    put(p, "SHOWTOOLTIPS", Usual(false));
    put(p, "SHOWPERCENT", Usual(false));
    EXPECT_FALSE(get(p, "SHOWTOOLTIPS").asLogic());
    put(p, "SHOWPERCENT", Usual(true));
    EXPECT_TRUE(get(p, "SHOWTOOLTIPS").asLogic());
    put(p, "SHOWTOOLTIPS", Usual(false));
    put(p, "SHOWVALUES", Usual(true));
    EXPECT_TRUE(get(p, "SHOWTOOLTIPS").asLogic());
}

TEST_F(PieChart, ATimedTextShowsAtLeastItsMinimumTime) {
    Usual owner = host();
    // The default text is "No Label" and the minimum time 3000. The window ends up 61 x 17 instead
    // of the 500 x 40 asked for, and it starts hidden.
    Usual d = create("QUONTIMEDTEXTDISPLAY", {owner, Usual(3008), gui::makePoint(0, 0), gui::makeDimension(500, 40)});
    EXPECT_EQ(get(d, "VALUE").string(), "No Label");
    EXPECT_EQ(get(d, "MINIMUMTIME").toInt64(), 3000);
    gui::RECT r;
    gui::GetWindowRect(gui::windowHandleOf(d), &r);
    EXPECT_EQ(r.right - r.left, 7 * 8 + 5);
    EXPECT_EQ(r.bottom - r.top, 17);
    EXPECT_FALSE(gui::IsWindowVisible(gui::windowHandleOf(d)));
    Usual two = create("QUONTIMEDTEXTDISPLAY", {owner, Usual(3009), gui::makePoint(0, 0), gui::makeDimension(50, 10),
                                                Usual(" testo "), Usual(2)});
    // The last creation argument, 2, becomes a display time of 2000 ms, which the timer then uses
    // as its interval.
    send(two, "Show", {Usual(1)});
    EXPECT_EQ(get(two, "DISPLAYTIME").toInt64(), 2000);
    EXPECT_EQ(get(get(two, "TIMER"), "INTERVAL").toInt64(), 2000);
    // The assigned text is trimmed before it is shown.
    put(two, "DISPLAYTEXT", Usual("  altro "));
    EXPECT_EQ(get(two, "VALUE").string(), "altro");
    // Destroy also stops the display's timer.
    send(two, "Destroy");
    EXPECT_FALSE(get(get(two, "TIMER"), "ISRUNNING").asLogic());
}

}  // namespace
