// The chart's degenerate inputs as one table over the three kinds, errors of bad
// values, BarObject, and GDI objects after a thousand paints.
#include <cmath>
#include <functional>

#include "chart_fixture.h"
#include "platform/res/resource_library.h"
#include "platform/runtime/error.h"

using namespace charttest;

namespace {

// Reads an instance variable by name and narrows it to int; the chart's counters NROWCOUNT,
// NAREAWIDTH and NSLOTSIZE are read this way.
int edgeField(const Usual& chart, const char* name) { return int(get(chart, name).toInt64()); }
// Goes through the chart's GetProperty method with the key as a Symbol, so it reads the property
// bag rather than an instance variable; a key that was never set comes back as NIL, as VALUE_SCALE
// does with no rows.
Usual edgeProperty(const Usual& chart, const char* key) { return send(chart, "GetProperty", {Usual(Symbol(key))}); }
void setProperty(const Usual& chart, const char* key, const Usual& v) { send(chart, "SetProperty", {Usual(Symbol(key)), v}); }
// Rows a, b and c with one value each (1, 2, 3), for the cases that need a few rows under a limit
// or a brush list.
Usual threeRows() { return list({row("a", {Usual(1)}), row("b", {Usual(2)}), row("c", {Usual(3)})}); }

// Adds nothing to ChartTest; it only gives these tests their own suite name.
class ChartEdges : public ChartTest {};

// One degenerate input: the chart's size, the calls that make it degenerate, and the checks. setUp
// runs for all three graph kinds, check only for the horizontal one.
struct EdgeCase {
    const char* name;
    int width, height;
    std::function<void(const Usual& chart)> setUp;
    // Checked on the horizontal picture.
    std::function<void(const Usual& chart, const Picture& pic)> check;
};

// Each case runs once per graph kind on a fresh host and chart, so nothing set by one case reaches
// the next; SCOPED_TRACE names the kind and the case in any failure.
TEST_F(ChartEdges, DegenerateInputsDrawWhatFits) {
    const EdgeCase cases[] = {
        {"no rows", 300, 120,
         [](const Usual& c) {
             // The legend is set before the empty data so that the legend header has something to
             // draw although there is no row.
             send(c, "SetLegend", {list({Usual("x")})});
             send(c, "SetData", {Usual("Vuoto"), list({})});
         },
         [](const Usual& c, const Picture& pic) {
             EXPECT_EQ(edgeField(c, "NROWCOUNT"), 0);
             EXPECT_TRUE(edgeProperty(c, "VALUE_SCALE").isNil()) << "nothing is scaled";
             // The title band is the strip from y 1 to 17 across the whole width; more than 20
             // pixels off the background there means the title text was drawn.
             EXPECT_GT(pic.ink({0, 1, 300, 17}, {kChartBackground}), 20) << "the title";
             EXPECT_GT(pic.ink({230, 27, 300, 42}, {kChartBackground}), 10) << "the legend header";
         }},
        {"rows without a limit (aDati assign)", 300, 120,
         [](const Usual& c) {
             // Assigning aDati directly skips SetData, so no limit is set and nothing asks for a
             // paint; the explicit Repaint is what draws it.
             put(c, "aDati", threeRows());
             send(c, "Repaint");
         },
         [](const Usual& c, const Picture&) { EXPECT_EQ(edgeField(c, "NROWCOUNT"), 3); }},
        {"a limit past the rows", 300, 120,
         [](const Usual& c) {
             send(c, "SetData", {Usual(""), threeRows()});
             // A limit of 10 with three rows leaves all three as ordinary rows, so no rest group
             // is made.
             send(c, "SetMaxLimit", {Usual(10)});
         },
         [](const Usual& c, const Picture&) { EXPECT_EQ(edgeField(c, "NROWCOUNT"), 3); }},
        {"a limit of 1: the rest group alone", 300, 120,
         [](const Usual& c) {
             send(c, "SetBrushes", {list({gui::makeBrush(kRed)})});
             send(c, "SetData", {Usual(""), threeRows()});
             // With a limit of 1 every row goes into the rest group and NROWCOUNT is 0; the check
             // finds the red rest bar both at the label column and at the last pixel of the value
             // area.
             send(c, "SetMaxLimit", {Usual(1)});
         },
         [](const Usual& c, const Picture& pic) {
             EXPECT_EQ(edgeField(c, "NROWCOUNT"), 0);
             int left = int(edgeProperty(c, "LEFT_AREA_WIDTH").toInt64());
             EXPECT_TRUE(inGradient(pic.at(left, 40), kRed));
             EXPECT_TRUE(inGradient(pic.at(edgeField(c, "NAREAWIDTH") - 1, 40), kRed)) << "scaled from its own total";
         }},
        {"narrower than its margins", 30, 20,
         [](const Usual& c) {
             // A 20-pixel height is less than the 27-pixel top margin alone, and the long label is
             // wider than the chart; the case only asks that painting still happens and the one
             // row is counted.
             send(c, "SetLegend", {list({Usual("x"), Usual("y")})});
             send(c, "SetData", {Usual("t"), list({row("una etichetta lunga", {Usual(5), Usual(7)})})});
         },
         [](const Usual& c, const Picture&) { EXPECT_EQ(edgeField(c, "NROWCOUNT"), 1); }},
        {"an empty brush list takes the palette", 300, 120,
         [](const Usual& c) {
             // The empty list is treated like no list: the first bar takes the palette's first
             // colour, RGB(128, 0, 0), the same first entry the copies test reads from ABRUSHES.
             send(c, "SetBrushes", {list({})});
             send(c, "SetData", {Usual(""), threeRows()});
         },
         [](const Usual& c, const Picture& pic) {
             int left = int(edgeProperty(c, "LEFT_AREA_WIDTH").toInt64());
             // 27 + NSLOTSIZE / 2 is the middle of the first row's slot, under the 27-pixel top
             // margin.
             EXPECT_EQ(pic.at(left, 27 + edgeField(c, "NSLOTSIZE") / 2), gui::RGB(128, 0, 0));
         }},
        {"a legend and series beyond the brushes wrap", 300, 120,
         [](const Usual& c) {
             // Two brushes for three legend entries and three values: the third entry and the
             // third value wrap back to brush 0, red.
             send(c, "SetBrushes", {list({gui::makeBrush(kRed), gui::makeBrush(kGreen)})});
             send(c, "SetLegend", {list({Usual("x"), Usual("y"), Usual("z")})});
             setProperty(c, "SHOW_LEGEND", Usual(true));
             send(c, "SetData", {Usual(""), list({row("a", {Usual(1), Usual(1), Usual(5)})})});
         },
         [](const Usual& c, const Picture& pic) {
             // The third swatch's middle: 27 (top margin) + 15 (header) + 2 * 20 (two swatches
             // above) + 10 (half a swatch) = 92, at x 290.
             EXPECT_EQ(pic.at(290, 27 + 15 + 2 * 20 + 10), kRed) << "the third swatch";
             int left = int(edgeProperty(c, "LEFT_AREA_WIDTH").toInt64());
             // The third value is 5; with a legend each bar of the row starts at the label column,
             // so its last pixel lies s5 - 1 pixels to the right of it.
             int s5 = int(std::lround(send(c, "__ScalaValore", {Usual(5)}).asDouble()));
             EXPECT_TRUE(inGradient(pic.at(left + s5 - 1, 50), kRed)) << "the third value";
         }},
        {"rest rows longer than the first", 300, 120,
         [](const Usual& c) {
             send(c, "SetData", {Usual(""), list({row("a", {Usual(1)}), row("b", {Usual(1), Usual(2), Usual(3)})})});
             // A limit of 2 shows row a alone and puts row b in the rest group; b's three values
             // total 6, which __CalcMaxValue must reach, although row a has only one value.
             send(c, "SetMaxLimit", {Usual(2)});
         },
         [](const Usual& c, const Picture&) { EXPECT_DOUBLE_EQ(send(c, "__CalcMaxValue").asDouble(), 6); }},
        {"negative and zero values", 300, 120,
         [](const Usual& c) { send(c, "SetData", {Usual(""), list({row("a", {Usual(-5), Usual(0)}), row("b", {Usual(0)})})}); },
         [](const Usual& c, const Picture&) { EXPECT_DOUBLE_EQ(edgeProperty(c, "VALUE_SCALE").asDouble(), 1); }},
        {"a value far below the others", 300, 120,
         [](const Usual& c) { send(c, "SetData", {Usual(""), list({row("a", {Usual(-1e15), Usual(10)}), row("b", {Usual(1e-9)})})}); },
         [](const Usual& c, const Picture&) { EXPECT_EQ(edgeField(c, "NROWCOUNT"), 2); }},
        {"a row without values", 300, 120,
         [](const Usual& c) { send(c, "SetData", {Usual(""), list({list({Usual("solo")}), row("b", {Usual(4)})})}); },
         [](const Usual& c, const Picture&) { EXPECT_EQ(edgeField(c, "NROWCOUNT"), 2); }},
    };
    for (const char* kind : {"HORIZONTAL_BARS", "VERTICAL_BARS", "LINES_2D"}) {
        for (const EdgeCase& k : cases) {
            SCOPED_TRACE(std::string(kind) + ": " + k.name);
            // The owner is destroyed at the end of each pass; its handle stays in windows_, and
            // TearDown checks IsWindow before destroying anything.
            Usual owner = host();
            Usual c = chart(owner, k.width, k.height);
            setProperty(c, "GRAPH_TYPE", Usual(Symbol(kind)));
            k.setUp(c);
            gui::HWND h = gui::windowHandleOf(c);
            // snapshot pumps messages first, so the paints that setUp asked for are done before
            // the picture is taken.
            Picture pic = snapshot(c, std::string(kind) + "_" + k.name);
            EXPECT_GE(gui::PaintCount(h), 1);
            // An unpainted picture would read black (0) in both the bottom-left and top-right
            // corners; at least one of them must be something else.
            EXPECT_EQ(pic.at(0, pic.height - 1) == 0 && pic.at(pic.width - 1, 0) == 0, false) << "painted";
            // The checks hold pixel positions of the horizontal layout only, so the other two
            // kinds are checked just for painting.
            if (std::string(kind) == "HORIZONTAL_BARS") k.check(c, pic);
            os::DestroyWindow(gui::windowHandleOf(owner));
        }
    }
}

TEST_F(ChartEdges, BadValuesRaiseTheRuntimesErrors) {
    std::vector<int> codes;
    // The installed block records the GENCODE of each error raised and answers 0; ErrorBlock
    // returns the block it replaces.
    Usual previous = rt::ErrorBlock(Usual(rt::makeBlock(
        [&](rt::Args a) {
            codes.push_back(int(get(a[0], "GENCODE").toInt64()));
            return Usual(0);
        },
        1)));
    Usual owner = host();
    Usual c = chart(owner, 300, 120);
    // A string where a Font is expected, which the test expects to raise EG_WRONGCLASS first.
    setProperty(c, "DATA_FONT", Usual("Arial"));
    // "dieci" is a string where a number is expected, expected somewhere among the codes as
    // EG_ARG.
    send(c, "SetData", {Usual(""), list({row("a", {Usual("dieci"), Usual(3)})})});
    // The errors come from painting, so the queue is pumped here while the recording block is
    // still installed.
    pump();
    // The earlier error block goes back before any assertion, so a failed ASSERT cannot leave the
    // recording block installed.
    rt::ErrorBlock(previous);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), rt::EG_WRONGCLASS) << "a DATA_FONT that is not a Font";
    EXPECT_NE(std::find(codes.begin(), codes.end(), int(rt::EG_ARG)), codes.end()) << "a value that is not a number";
    EXPECT_EQ(edgeField(c, "NROWCOUNT"), 1) << "the chart still painted";
}

TEST_F(ChartEdges, ABarObjectDrawsAGradientWithItsBottomAndRightEdges) {
    Usual owner = host(200, 100);
    gui::COLORREF c = gui::RGB(0, 0, 160);
    // The bar starts at (10, 20) and measures 50 by 30, so it covers x 10 to 59 and y 20 to 49:
    // the bottom edge lies on y 49, the right edge on x 59, and x 60 is outside.
    Usual bar = create("BAROBJECT", {gui::makePoint(10, 20), gui::makeDimension(50, 30), gui::makePen(gui::RGB(255, 0, 0)),
                                     gui::makeBrush(c)});
    // Pending messages of the new host are handled first, so their paints cannot land on the
    // window after the bar is drawn.
    pump();
    send(owner, "Draw", {bar});
    // No pumping before this picture, so it shows what Draw has just put on the window.
    Picture pic = snapshot(owner, "bar_object", false);
    EXPECT_EQ(pic.at(10, 25), res::ColorLumen(c, 1.7)) << "lighter on the left";
    EXPECT_TRUE(Picture::near(pic.at(58, 25), c, 8)) << "the colour itself on the right";
    EXPECT_EQ(pic.at(30, 49), gui::RGB(255, 0, 0)) << "the bottom edge";
    EXPECT_EQ(pic.at(59, 20), gui::RGB(255, 0, 0)) << "the right edge up to the top";
    EXPECT_NE(pic.at(60, 30), gui::RGB(255, 0, 0));
    EXPECT_TRUE(get(bar, "OWNER").isNil()) << "the shape does not keep its owner";
}

TEST_F(ChartEdges, AThousandPaintsLeaveNoGdiObjectBehind) {
    Usual owner = host();
    Usual c = chart(owner, 400, 150);
    send(c, "SetLegend", {list({Usual("x"), Usual("y")})});
    rt::Array rows;
    // Twelve rows labelled alike, with values i + 1 and 2i; under a limit of 6 five rows show and
    // seven go into the rest group.
    for (int i = 0; i < 12; ++i) rows.push_back(row("riga", {Usual(i + 1), Usual(2 * i)}));
    send(c, "SetData", {Usual("Titolo"), Usual(rows)});
    send(c, "SetMaxLimit", {Usual(6)});
    pump();
    gui::HWND h = gui::windowHandleOf(c);
    const char* kinds[] = {"HORIZONTAL_BARS", "VERTICAL_BARS", "LINES_2D"};
    // The kind follows i % 3 and the legend i % 2, so six calls in a row meet all six pairs of
    // kind and legend.
    auto paint = [&](int i) {
        setProperty(c, "GRAPH_TYPE", Usual(Symbol(kinds[i % 3])));
        setProperty(c, "SHOW_LEGEND", Usual(i % 2 == 0));
        // Invalidating without erasing and then UpdateWindow makes one paint happen at once, which
        // is why PaintCount must rise by exactly 1000.
        gui::InvalidateRect(h, nullptr, false);
        os::UpdateWindow(h);
    };
    // The brushes and fonts that the chart keeps make their handles on first use.
    for (int i = 0; i < 6; ++i) paint(i);
    size_t before = gui::GdiObjectCount();
    int painted = gui::PaintCount(h);
    for (int i = 0; i < 1000; ++i) paint(i);
    EXPECT_EQ(gui::PaintCount(h), painted + 1000);
    EXPECT_EQ(gui::GdiObjectCount(), before);
}

}  // namespace
