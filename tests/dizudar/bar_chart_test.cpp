// ccBarGraph rendered to PNG and checked by pixels: horizontal bars, vertical bars,
// lines, grid, rest group, legend and its hover zone, scrolling.
#include <cmath>

#include "chart_fixture.h"
#include "platform/gui/sys_colors.h"
#include "platform/res/resource_library.h"

using namespace charttest;

namespace {

// __ScalaValore answers a value's length in pixels; it is rounded to the nearest pixel so the
// checks place pixels where the chart draws them instead of hard-coding lengths.
int scaledOf(const Usual& chart, double v) { return int(std::lround(send(chart, "__ScalaValore", {Usual(v)}).asDouble())); }
int field(const Usual& chart, const char* name) { return int(get(chart, name).toInt64()); }
Usual property(const Usual& chart, const char* key) { return send(chart, "GetProperty", {Usual(Symbol(key))}); }
// LEFT_AREA_WIDTH is where horizontal bars start, to the right of the row labels.
int labelColumn(const Usual& chart) { return int(property(chart, "LEFT_AREA_WIDTH").toInt64()); }

// Brush indexes 0, 1 and 2 are red, green and blue; the colour checks read a series index from
// these.
Usual threeBrushes() { return list({gui::makeBrush(kRed), gui::makeBrush(kGreen), gui::makeBrush(kBlue)}); }

// Row totals are Nord 40, Sud 30 and Est 50, so Est's 50 is the largest total and fills the value
// axis.
Usual sampleRows() {
    return list({row("Nord", {Usual(10), Usual(0), Usual(30)}), row("Sud", {Usual(20), Usual(5), Usual(5)}),
                 row("Est", {Usual(40), Usual(10), Usual(0)})});
}

void setGraphType(const Usual& chart, const char* type) {
    send(chart, "SetProperty", {Usual(Symbol("GRAPH_TYPE")), Usual(Symbol(type))});
}

// loaded keeps the host in owner_, then sets brushes and the graph type before SetData, so the
// first paint after pump already uses them.
class BarChart : public ChartTest {
protected:
    Usual loaded(int width, int height, const Usual& rows, const char* type = "HORIZONTAL_BARS") {
        owner_ = host();
        Usual c = chart(owner_, width, height);
        send(c, "SetBrushes", {threeBrushes()});
        setGraphType(c, type);
        send(c, "SetData", {Usual("Fatturato per zona"), rows});
        pump();
        return c;
    }
    Usual owner_;
};

TEST_F(BarChart, HorizontalBarsStackEachRowsValuesFromTheLabelColumn) {
    Usual c = loaded(500, 200, sampleRows());
    Picture pic = snapshot(c, "horizontal");
    ASSERT_EQ(pic.width, 500);
    int slot = field(c, "NSLOTSIZE"), left = labelColumn(c);
    // (200 - 27) / 3 = 57: the height under the 27-pixel top margin split among the three rows.
    EXPECT_EQ(slot, (200 - 27) / 3);
    EXPECT_GE(left, 35);
    int s10 = scaledOf(c, 10), s30 = scaledOf(c, 30);
    EXPECT_EQ(scaledOf(c, 50), 500 - left) << "the largest row total fills the value axis";
    // The middle of Nord's slot: 27 + 57 / 2 = 55.
    int y = 27 + slot / 2;
    // Nord: 10 in the first brush, the 0 takes the second without a bar, 30 in the
    // third starting where the 10 ends.
    EXPECT_TRUE(inGradient(pic.at(left, y), kRed));
    EXPECT_EQ(pic.at(left, y), kRed) << "a bar starts in its own colour";
    EXPECT_TRUE(inGradient(pic.at(left + s10 - 1, y), kRed));
    // Exactly blue at the 10's end: the second value is 0 and draws nothing, so the third bar in
    // brush 2 follows the red one with no green between.
    EXPECT_EQ(pic.at(left + s10, y), kBlue);
    EXPECT_TRUE(inGradient(pic.at(left + s30 - 1, y), kBlue));
    // Blue a pixel before left + s30 but not a pixel after it, so the third bar ends at the scaled
    // 30 measured from the label column.
    EXPECT_FALSE(inGradient(pic.at(left + s30 + 1, y), kBlue));
    // The slot's last pixel row is not red, so bars stop short of the slot's bottom.
    EXPECT_FALSE(inGradient(pic.at(left, 27 + slot - 1), kRed)) << "two pixels between rows";
    // Without a legend the colours run on across rows: Sud's 20 takes the first brush again.
    EXPECT_TRUE(inGradient(pic.at(left + scaledOf(c, 20) - 1, 27 + slot + slot / 2), kRed));
    // Row lines under each row and ten value lines, dotted grey.
    int greyOnRowLine = 0;
    // The row line lies on y 25 + slot; the scan starts 60 pixels past Nord's bars to stay clear
    // of the value label, and more than a third of the pixels grey is enough for a dotted line.
    for (int x = left + s30 + 60; x < 500; ++x) greyOnRowLine += pic.at(x, 25 + slot) == kGrid;
    EXPECT_GT(greyOnRowLine, (500 - left - s30 - 60) / 3);
    // With a largest total of 50 the ten value lines lie 5 apart; this one is the ninth, at 45.
    int valueLine = left + scaledOf(c, 50.0 / 10 * 9), greyOnValueLine = 0;
    for (int yy = 25; yy < 200; ++yy) greyOnValueLine += pic.at(valueLine, yy) == kGrid;
    EXPECT_GT(greyOnValueLine, 20);
    // Texts: title, row label, the value beside its bar in the bar's colour.
    EXPECT_GT(pic.ink({0, 1, 500, 17}, {kChartBackground}), 40);
    // The row label's box inside the label column, around the middle of Nord's slot.
    EXPECT_GT(pic.ink({2, 27 + slot / 2 - 4, left - 4, 27 + slot - 2}, {kChartBackground, kGrid}), 10);
    // The value label's box, starting 3 pixels after the end of the longest Nord bar.
    gui::RECT label{left + s30 + 3, 29, left + s30 + 40, 27 + slot};
    EXPECT_GT(pic.ink(label, {kChartBackground, kGrid}), 5);
    int bluish = 0;
    for (int yy = label.top; yy < label.bottom; ++yy)
        for (int x = label.left; x < label.right; ++x)
            bluish += gui::GetBValue(pic.at(x, yy)) > gui::GetRValue(pic.at(x, yy)) + 60;
    EXPECT_GT(bluish, 3);
}

TEST_F(BarChart, AValueLabelThatWouldPassTheEdgeGoesInsideItsOwnBar) {
    Usual rows = list({row("a", {Usual(50), Usual(50)})});
    owner_ = host();
    Usual c = chart(owner_, 400, 80);
    // A light yellow and a dark blue brush, so the two labels must take different text colours to
    // be seen on their bars.
    send(c, "SetBrushes", {list({gui::makeBrush(gui::RGB(250, 250, 0)), gui::makeBrush(gui::RGB(0, 0, 128))})});
    send(c, "SetData", {Usual(""), rows});
    Picture pic = snapshot(c, "inside");
    int left = labelColumn(c), s50 = scaledOf(c, 50), slot = field(c, "NSLOTSIZE");
    // The second value's label starts 5 pixels into its own bar, white on the dark blue.
    gui::RECT box{left + s50 + 5, 27, 400, 27 + slot - 2};
    int white = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) white += Picture::near(pic.at(x, y), gui::RGB(255, 255, 255), 90);
    EXPECT_GT(white, 5);
    int whiteInFirst = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = left; x < left + s50; ++x) whiteInFirst += Picture::near(pic.at(x, y), gui::RGB(255, 255, 255), 90);
    EXPECT_EQ(whiteInFirst, 0) << "the first label is not white: black on the light yellow";
}

TEST_F(BarChart, VerticalBarsRiseFromTheLabelBandAndNarrowPerValue) {
    Usual c = loaded(450, 300, sampleRows(), "VERTICAL_BARS");
    Picture pic = snapshot(c, "vertical");
    int slot = field(c, "NSLOTSIZE");
    // 450 / 3 = 150 pixels per column.
    EXPECT_EQ(slot, 150);
    EXPECT_EQ(property(c, "BOTTOM_AREA_HEIGHT").toInt64(), 16);
    // The bars stand on y 284, the top of the 16-pixel label band.
    int base = 300 - 16;
    // 300 - 27 - 16 = 257: the height between the top margin and the label band is given to the
    // largest total, 50.
    EXPECT_EQ(scaledOf(c, 50), 300 - 27 - 16);
    // Column Nord: the 10 from the base, the 30 over it and narrower.
    int s10 = scaledOf(c, 10), s30 = scaledOf(c, 30);
    EXPECT_TRUE(inGradient(pic.at(0, base - 1), kRed));
    EXPECT_TRUE(inGradient(pic.at(0, base - s10), kRed));
    EXPECT_EQ(pic.at(0, base - s10 - 1), kBlue);
    EXPECT_TRUE(inGradient(pic.at(0, base - s30), kBlue));
    // The 10 reaches 150 - 2 = 148 pixels wide, the 30 only 90% of 150 less 2 = 133.
    int right10 = 150 - 2, right30 = 90 * 150 / 100 - 2;
    EXPECT_TRUE(inGradient(pic.at(right10 - 1, base - 5), kRed));
    EXPECT_TRUE(inGradient(pic.at(right30 - 1, base - s10 - 5), kBlue));
    EXPECT_FALSE(inGradient(pic.at(right30 + 1, base - s10 - 5), kBlue));
    // Column lines at the column edges, category labels in the band.
    int grey = 0;
    // x 150 is the edge between the first and second columns, where a column line is drawn.
    for (int y = 30; y < base; ++y) grey += pic.at(150, y) == kGrid;
    EXPECT_GT(grey, 10);
    // Ink in the band under the second column is its category label.
    EXPECT_GT(pic.ink({150, base, 300, 300}, {kChartBackground, kGrid}), 10);
    EXPECT_GT(pic.ink({0, 1, 450, 27}, {kChartBackground, kGrid}), 40);
}

TEST_F(BarChart, LinesJoinEachSeriesThroughItsPoints) {
    Usual rows = list({row("Gen", {Usual(10), Usual(40)}), row("Feb", {Usual(30), Usual(20)}),
                       row("Mar", {Usual(20), Usual(30)})});
    Usual c = loaded(300, 260, rows, "LINES_2D");
    // The legend comes after loading, so Repaint is needed for the colours to switch to one brush
    // per series.
    send(c, "SetLegend", {list({Usual("2023"), Usual("2024")})});
    send(c, "Repaint");
    Picture pic = snapshot(c, "lines");
    int slot = field(c, "NSLOTSIZE");
    // 300 / 3 = 100 pixels per column.
    EXPECT_EQ(slot, 100);
    auto centre = [&](int column, double v) {
        // A point sits in the middle of its column, x = column * 100 + 49, and 4 pixels below the
        // top of the scaled value measured up from the label band at y 244.
        return gui::POINT{column * slot + (slot - 2) / 2, 260 - 16 - scaledOf(c, v) + 4};
    };
    // With the legend, series j takes brush j: points filled, lines in the colour.
    for (auto [column, value, colour] : {std::tuple{0, 10.0, kRed}, {1, 30.0, kRed}, {0, 40.0, kGreen}, {2, 30.0, kGreen}}) {
        gui::POINT p = centre(column, value);
        EXPECT_EQ(pic.at(p.x, p.y), colour) << column << " " << value;
    }
    gui::POINT a = centre(0, 10), b = centre(1, 30);
    // The midpoint between Gen's 10 and Feb's 30 in the first series; any of the five pixels
    // around it in red shows the joining line passes there.
    int mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2, onLine = 0;
    for (int dy = -2; dy <= 2; ++dy) onLine += pic.at(mx, my + dy) == kRed;
    EXPECT_GT(onLine, 0) << "the first series' line passes between its points";
}

TEST_F(BarChart, TheLegendShowsItsSwatchesWhileTheMouseIsInItsHeaderZone) {
    Usual c = loaded(400, 200, sampleRows());
    send(c, "SetLegend", {list({Usual("Prodotti"), Usual("Servizi"), Usual("Altro")})});
    send(c, "Repaint");
    Picture hidden = snapshot(c, "legend_hidden");
    gui::HWND h = gui::windowHandleOf(c);
    // 400 - 100: the legend takes the chart's last 100 pixels out of the bar area.
    EXPECT_EQ(field(c, "NAREAWIDTH"), 300) << "the legend keeps 100 pixels";
    EXPECT_GT(hidden.ink({300, 27, 400, 42}, {kChartBackground, kGrid}), 10) << "the header";
    // x 390, y 52 is the first swatch's middle; it is not red while the legend is hidden.
    EXPECT_NE(hidden.at(390, 27 + 15 + 10), kRed);
    // Hover: inside the zone from x = width - 100 and up to y = top margin + 20.
    struct Move {
        int x, y;
        bool shows;
    };
    // The zone covers x from 300 and y up to 47 (27 + 20): 300 and 47 are inside, 299 and 48 just
    // outside, and (399, 0) inside at the top corner.
    for (Move m : {Move{300, 47, true}, Move{299, 47, false}, Move{300, 48, false}, Move{399, 0, true}}) {
        os::SendMessage(h, os::WM_MOUSEMOVE, 0, gui::MAKELPARAM(m.x, m.y));
        EXPECT_EQ(property(c, "SHOW_LEGEND").asLogic(), m.shows) << m.x << "," << m.y;
    }
    os::SendMessage(h, os::WM_MOUSEMOVE, 0, gui::MAKELPARAM(350, 10));
    Picture shown = snapshot(c, "legend_shown");
    for (int i = 0; i < 3; ++i) {
        gui::COLORREF want[] = {kRed, kGreen, kBlue};
        EXPECT_EQ(shown.at(390, 27 + 15 + i * 20 + 10), want[i]) << "swatch " << i;
        // The text beside each swatch in a 20-pixel band from y 42; the swatch colours are among
        // the backgrounds so only text counts as ink.
        EXPECT_GT(shown.ink({178, 42 + i * 20, 376, 62 + i * 20}, {kChartBackground, kGrid, kRed, kGreen, kBlue}), 5);
    }
    // With a legend each row starts from the first brush: Sud's 5s are green and blue.
    int left = labelColumn(c), slot = field(c, "NSLOTSIZE");
    // With the legend Sud's 20, 5 and 5 take red, green and blue from the label column; the last
    // blue 5 is drawn over the others at left + 1.
    EXPECT_TRUE(inGradient(shown.at(left + 1, 27 + slot + slot / 2), kBlue)) << "the last 5 lies over the others";
}

TEST_F(BarChart, TheRestGroupGathersTheRowsAfterTheLimitAsAltri) {
    Usual rows = list({row("A", {Usual(50), Usual(10)}), row("B", {Usual(40), Usual(10)}), row("C", {Usual(5), Usual(20)}),
                       row("D", {Usual(5), Usual(10)}), row("E", {Usual(10), Usual(0)})});
    // Row totals A 60, B 50, C 25, D 15, E 10.
    Usual c = loaded(400, 200, rows);
    send(c, "SetLegend", {list({Usual("x"), Usual("y")})});
    // A limit of 3 keeps two rows and puts C, D and E into a third slot as the rest group.
    send(c, "SetMaxLimit", {Usual(3)});
    Picture pic = snapshot(c, "rest");
    EXPECT_EQ(field(c, "NROWCOUNT"), 2);
    int slot = field(c, "NSLOTSIZE"), left = labelColumn(c);
    EXPECT_EQ(slot, (200 - 27) / 3);
    // The rest slot's top is 2 * 57 + 27 = 141.
    int top = 2 * slot + 27, y = top + slot / 2;
    // Totals 20 and 30, each from the label column, the later over the earlier.
    int s20 = scaledOf(c, 20), s30 = scaledOf(c, 30);
    // The green 30 is drawn last, over the red 20, so the label column shows green and the red bar
    // is covered.
    EXPECT_EQ(pic.at(left, y), kGreen);
    EXPECT_TRUE(inGradient(pic.at(left + s20 + 2, y), kGreen));
    EXPECT_FALSE(inGradient(pic.at(left + s30 + 1, y), kGreen));
    EXPECT_GT(pic.ink({2, top + 2, left - 4, top + slot}, {kChartBackground, kGrid}), 10) << "Altri";
    EXPECT_GT(pic.ink({left + s30 + 3, top, left + s30 + 25, top + slot - 2}, {kChartBackground, kGrid}), 5)
        << "the largest total beside the rest bars";
    // __CalcMaxValue takes the rest total into account: 60 beats row A's 60? equal; B 50.
    EXPECT_DOUBLE_EQ(send(c, "__CalcMaxValue").asDouble(), 60);
    Usual range = get(c, "OCARGO");
    EXPECT_DOUBLE_EQ(get(range, "MIN").asDouble(), 10);
    EXPECT_DOUBLE_EQ(get(range, "MAX").asDouble(), 50) << "the rest total";
}

TEST_F(BarChart, ScrollingReachesTheLastRow) {
    rt::Array many;
    // Forty rows R1 to R40, each with the single value i.
    for (int i = 1; i <= 40; ++i) many.push_back(row(("R" + std::to_string(i)).c_str(), {Usual(i)}));
    Usual c = loaded(400, 300, Usual(many));
    gui::HWND h = gui::windowHandleOf(c);
    // With forty rows the slot is 13 pixels, and 27 + 40 * 13 = 547 is the scroll range, larger
    // than the 300-pixel page.
    EXPECT_EQ(field(c, "NSLOTSIZE"), 13);
    EXPECT_EQ(dizudar::GetScrollLimit(h, gui::SB_VERT), 27 + 40 * 13);
    gui::SCROLLINFO si;
    si.fMask = gui::SIF_ALL;
    gui::GetScrollInfo(h, gui::SB_VERT, &si);
    EXPECT_EQ(si.nPage, 300u);
    // The vertical scroll bar takes its width from the bar area.
    EXPECT_EQ(field(c, "NAREAWIDTH"), 400 - gui::GetSystemMetrics(gui::SM_CXVSCROLL));
    auto scroll = [&](int code) {
        os::SendMessage(h, os::WM_VSCROLL, gui::WPARAM(code), 0);
        pump();
        return gui::GetScrollPos(h, gui::SB_VERT);
    };
    EXPECT_EQ(scroll(gui::SB_LINEUP), 0);
    // A line down moves 6 pixels; a line up at the top stays at 0.
    EXPECT_EQ(scroll(gui::SB_LINEDOWN), 6);
    EXPECT_EQ(scroll(99), 6) << "an unknown code changes nothing";
    // Bars, labels, row lines and the title move together; the value lines stand.
    Picture at6 = snapshot(c, "scrolled6");
    EXPECT_EQ(scroll(gui::SB_TOP), 0);
    Picture at0 = snapshot(c, "scrolled0");
    int moved = 0, differ = 0;
    // Content at y in the picture at 0 must show at y - 6 in the picture at 6; grey pixels are
    // skipped because the value lines stay put, and fewer than one in 200 may differ.
    for (int y = 6; y < 300; ++y)
        for (int x = 0; x < 383; ++x) {
            gui::COLORREF a = at0.at(x, y), b = at6.at(x, y - 6);
            if (a == kGrid || b == kGrid) continue;
            ++moved;
            differ += a != b;
        }
    EXPECT_LT(differ, moved / 200) << differ << " of " << moved;
    EXPECT_GT(at0.ink({0, 1, 383, 17}, {kChartBackground, kGrid}), 40) << "the title at the top";
    int last = scroll(gui::SB_BOTTOM);
    // 547 - 300 + 1 = 248, the last position; a further line down stays there.
    EXPECT_EQ(last, 547 - 300 + 1);
    EXPECT_EQ(scroll(gui::SB_LINEDOWN), last);
    Picture pic = snapshot(c, "scrolled");
    // R40's top at the last position: 39 * 13 + 27 - 248 = 286, and 286 + 13 = 299 fits inside the
    // 300-pixel window.
    int rowTop = 39 * 13 + 27 - last;
    EXPECT_GT(pic.ink({2, rowTop + 2, labelColumn(c) - 4, rowTop + 11}, {kChartBackground, kGrid}), 5) << "R40";
    EXPECT_LE(rowTop + 13, 300);
    // Fewer rows, or none: the bar goes and the chart shows from the top again.
    for (int rows : {3, 0}) {
        rt::Array few;
        for (int i = 1; i <= rows; ++i) few.push_back(row("F", {Usual(i)}));
        send(c, "SetData", {Usual("Pochi"), Usual(few)});
        Picture again = snapshot(c, "fewer" + std::to_string(rows));
        EXPECT_FALSE(os::GetWindowLong(h, os::GWL_STYLE) & gui::WS_VSCROLL) << rows;
        EXPECT_EQ(gui::GetScrollPos(h, gui::SB_VERT), 0);
        EXPECT_GT(again.ink({0, 1, 400, 17}, {kChartBackground, kGrid}), 20) << "the title at the top";
    }
}

TEST_F(BarChart, APaintLeavesTheHdcPropertyEmptyAndAPieTypeGoesToTheSuperclass) {
    Usual c = loaded(300, 150, sampleRows());
    gui::HWND h = gui::windowHandleOf(c);
    gui::InvalidateRect(h, nullptr, false);
    // A direct WM_PAINT; the HDC property must be NIL again once the paint returns.
    os::SendMessage(h, os::WM_PAINT, 0x1234, 0);
    EXPECT_TRUE(property(c, "HDC").isNil());
    // For a pie type Disegna answers 0, and painting goes to the superclass, whose paint must
    // still validate the window so only one paint follows.
    setGraphType(c, "PIECHART");
    EXPECT_EQ(send(c, "Disegna").toInt64(), 0);
    int before = gui::PaintCount(h);
    send(c, "Repaint");
    pump();
    // Two pumps give any second paint the chance to happen, which the count of exactly one more
    // rules out.
    pump();
    EXPECT_EQ(gui::PaintCount(h), before + 1) << "the superclass's paint validates the window";
    setGraphType(c, "TORTA");
    EXPECT_EQ(send(c, "Disegna").toInt64(), 0);
}

TEST_F(BarChart, TheValueScaleShrinksLargeTotalsByPowersOfTen) {
    struct Case {
        double largest;
        double reducer, scale;
    };
    // 250 gives 500 / 250 = 2; 1e9 is reduced by 1e6 to 1000, so 500 / 1000 = 0.5; 1e12 by 1e8 to
    // 10000, so 0.05; 0 leaves both at 1.
    for (Case k : {Case{1e9, 1e6, 0.5}, Case{1e12, 1e8, 0.05}, Case{250, 1, 2}, Case{0, 1, 1}}) {
        SCOPED_TRACE(k.largest);
        owner_ = host(600, 200);
        // A 535-pixel chart minus the 35-pixel label column leaves a 500-pixel value axis, inside
        // a 600-pixel host.
        Usual c = chart(owner_, 535, 100);
        send(c, "SetData", {Usual("t"), list({row("a", {Usual(k.largest)})})});
        pump();
        ASSERT_EQ(labelColumn(c), 35);
        EXPECT_DOUBLE_EQ(property(c, "VALUE_REDUCER").asDouble(), k.reducer);
        EXPECT_NEAR(property(c, "VALUE_SCALE").asDouble(), k.scale, 1e-12);
    }
}

TEST_F(BarChart, CalcMaxValueAnswersTheLargestRowTotalAndLeavesARange) {
    owner_ = host();
    Usual c = chart(owner_, 300, 100);
    // Row totals 3 and 4, so the largest is 4.
    send(c, "SetData", {Usual(""), list({row("a", {Usual(1), Usual(2)}), row("b", {Usual(4)})})});
    EXPECT_DOUBLE_EQ(send(c, "__CalcMaxValue").asDouble(), 4);
    EXPECT_DOUBLE_EQ(get(get(c, "OCARGO"), "MIN").asDouble(), 1);
    EXPECT_DOUBLE_EQ(get(get(c, "OCARGO"), "MAX").asDouble(), 4);
}

TEST_F(BarChart, BrushesPropertiesAndLegendKeepTheirOwnCopies) {
    owner_ = host();
    Usual c = chart(owner_, 300, 100);
    // NIL brings back the default palette of eight brushes checked below.
    send(c, "SetBrushes", {Usual()});
    rt::Array palette = get(c, "ABRUSHES").array();
    ASSERT_EQ(palette.size(), 8u);
    gui::COLORREF want[] = {gui::RGB(128, 0, 0), gui::RGB(255, 0, 0), gui::RGB(255, 128, 0), gui::RGB(0, 255, 0),
                            gui::RGB(0, 128, 255), gui::RGB(0, 0, 255), gui::RGB(0, 0, 128), gui::RGB(0, 0, 0)};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(gui::brushColor(palette[i]), want[i]);
    Usual mine = threeBrushes();
    send(c, "SetBrushes", {mine});
    // Emptying the caller's array after SetBrushes leaves three brushes in the chart, which shows
    // it keeps its own array.
    mine.array().clear();
    EXPECT_EQ(get(c, "ABRUSHES").array().size(), 3u);
    send(c, "SetProperty", {Usual(Symbol("K")), Usual(1)});
    // Setting K twice must leave one K pair in APROPERTIES holding the later value.
    send(c, "SetProperty", {Usual(Symbol("K")), Usual(2)});
    EXPECT_EQ(property(c, "K").toInt64(), 2);
    EXPECT_TRUE(property(c, "MAI").isNil());
    Usual bag = get(c, "OPROPERTIES");
    size_t pairs = 0;
    for (const Usual& p : get(bag, "APROPERTIES").array()) pairs += p.array()[0].asSymbol() == Symbol("K");
    EXPECT_EQ(pairs, 1u);
    send(c, "SetLegend", {list({Usual("a")})});
    // SetLegend answers the legend it holds; a NIL argument leaves the earlier one-entry legend in
    // place.
    EXPECT_EQ(send(c, "SetLegend", {Usual()}).array().size(), 1u) << "NIL keeps the legend";
    EXPECT_EQ(rt::CallFunction("ccBarGraph:GetProperty", {c, Usual(Symbol("K"))}).toInt64(), 2)
        << "members are exported under their qualified names";
}

}  // namespace
