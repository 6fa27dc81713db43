// Horizontal bars: one row per data row, its values stacked left to right from the
// label column, value labels beside their bars (inside the bar when they would
// pass the control's right edge), the rest group "Altri" in the slot after the
// last row, a vertical scroll bar when the rows do not fit.
#include <algorithm>

#include "dizudar/bar/bar_graph.h"
#include "dizudar/bar/chart_paint.h"
#include "dizudar/common/chart_support.h"
#include "dizudar/dizudar.h"
#include "platform/gui/class_library.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/sys_colors.h"
#include "platform/res/resource_library.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/registry.h"

namespace dizudar::bar {
namespace {

// Methods sent during a horizontal drawing, in the order drawHorizontal and layOutBars use them.
const rt::Symbol kBarsPaintBackground{"PAINTBACKGROUND"}, kDrawGrid{"DRAWGRID"}, kBarsLegendMethod{"__DISEGNALEGENDA"},
    kBarsCalcMax{"__CALCMAXVALUE"};

// left is 3 pixels past the bar's end and width is the text's width; barLeft is where the label
// moves when it would pass the right edge.
struct BarValueLabel {
    int left, width, top, bottom;
    gui::COLORREF colour;
    std::string text;
    int barLeft;  // the left edge of the value's own bar
};

bool legendShown(rt::Object& self) {
    const rt::Usual& l = slot(self, kLegend);
    return l.isArray() && !l.array().empty();
}

bool nonZeroBar(const rt::Usual& v) { return v.isNumeric() && v.asDouble() != 0; }

// Lays the rows out and shows or hides the scroll bar; answers the scroll position.
int layOutBars(rt::Object& self, const ChartView& v, bool legend) {
    int available = v.height - kTopMarginPixels;
    int divisor = v.limit == -1 ? int(v.rowCount) : v.limit;
    // Each slot takes an equal share of the height below the margin, but no less than
    // kMinRowHeight; for example, 300 available pixels over 6 rows give 50.
    int slotSize = std::max(available / divisor, kMinRowHeight);
    // Bars get the width left after the legend's space and, when shown, the scroll bar.
    int areaWidth = v.width - (legend ? kLegendSpace : 0);
    slot(self, kRowCount) = rt::Usual(int32_t(v.rowCount));
    slot(self, kSlotSize) = rt::Usual(int32_t(slotSize));
    slot(self, kTopMargin) = rt::Usual(int32_t(kTopMarginPixels));
    slot(self, kAreaHeight) = rt::Usual(int32_t(v.height));
    // Every row, and the rest slot, can be scrolled into view.
    int content = kTopMarginPixels + int(v.rowCount + (v.hasRest() ? 1 : 0)) * slotSize;
    if (content > v.height) {
        gui::ShowScrollBar(v.hwnd, gui::SB_VERT, true);
        gui::SCROLLINFO si;
        si.fMask = gui::SIF_RANGE | gui::SIF_PAGE;
        si.nMin = 0;
        // With the page equal to the window height, the furthest scroll is content minus the
        // height.
        si.nMax = content;
        si.nPage = gui::UINT(std::max(v.height, 0));
        gui::SetScrollInfo(v.hwnd, gui::SB_VERT, &si, true);
        gui::EnableScrollBar(v.hwnd, gui::SB_VERT, gui::ESB_ENABLE_BOTH);
        areaWidth -= gui::GetSystemMetrics(gui::SM_CXVSCROLL);
    } else {
        hideScrollBar(v.hwnd);
    }
    slot(self, kAreaWidth) = rt::Usual(int32_t(areaWidth));
    // The largest value is computed only after the slot and area sizes are stored.
    rt::Send(self, kBarsCalcMax);
    return scrollPosition(v.hwnd);
}

void drawTitle(rt::Object& self, gui::HDC dc, const ChartView& v, int scroll) {
    rt::Usual font = bagGet(slot(self, kProperties), kTitleFont);
    // TITLE_FONT is used when it has a handle; otherwise a bold 10-point Arial is made.
    if (!gui::fontHandle(font)) font = gui::makeFont(10, "Arial", true);
    Selected f(dc, gui::fontHandle(font));
    gui::SetBkMode(dc, gui::TRANSPARENT);
    gui::SetTextColor(dc, gui::RGB(0, 0, 0));
    // The title moves with the scroll, so it leaves the view with the rows.
    drawText(dc, textOf(slot(self, kTitle)), gui::RECT{0, 1 - scroll, v.width, 17 - scroll}, gui::DT_CENTER);
    gui::SetBkMode(dc, gui::OPAQUE);
}

// A row scrolled out of sight draws nothing, but its values still take their
// brushes, scale and texts, as when it shows.
void passRow(rt::Object& self, const rt::Usual& row, bool legend) {
    // Keeps the brush cursor in step, so the rows after a hidden one get the same colours as when
    // every row shows; format blocks and scaling sends still run.
    if (legend) slot(self, kBrushIndex) = rt::Usual(0);
    for (const rt::Usual& value : rowValues(row)) {
        scaled(self, value);
        nextBrushColor(self);
        valueText(row, value);
    }
}

void drawRow(rt::Object& self, gui::HDC dc, const ChartView& v, const rt::Usual& row, int top, int slotSize,
             int labelColumn, bool legend) {
    // A row counts as out of sight when it lies wholly above the top or starts at or below the
    // bottom.
    if (top + slotSize <= 0 || top >= v.height) return passRow(self, row, legend);
    gui::SetBkMode(dc, gui::OPAQUE);
    gui::SetTextColor(dc, gui::RGB(0, 0, 0));
    drawText(dc, rowLabel(row),
             gui::RECT{2, top + slotSize / 2 - 4, labelColumn - 4, top + slotSize - 2}, gui::DT_SINGLELINE);
    std::vector<int> steps;
    std::vector<BarValueLabel> labels;
    if (legend) slot(self, kBrushIndex) = rt::Usual(0);
    for (const rt::Usual& value : rowValues(row)) {
        int s = scaled(self, value);
        steps.push_back(s);
        gui::COLORREF c = nextBrushColor(self);
        int barLeft = labelColumn;
        // A zero or non-numeric value still takes a brush but draws neither a bar nor a label.
        if (nonZeroBar(value)) {
            int g = GLeftLimit(s, steps);
            barLeft = labelColumn + g;
            barGradient(dc, gui::RECT{barLeft, top, labelColumn + s, top + slotSize - 2}, c);
        }
        std::string text = valueText(row, value);
        if (nonZeroBar(value))
            labels.push_back({labelColumn + s + 3, textWidth(dc, text), top + 2, top + slotSize, c, text, barLeft});
    }
    gui::SetBkMode(dc, gui::TRANSPARENT);
    for (const BarValueLabel& l : labels) {
        // A label that would reach the right edge goes inside its bar, 5 pixels in, in black on a
        // colour with a ColorLuxIndex above 50 and in white otherwise.
        if (l.left + l.width >= v.width) {
            gui::SetTextColor(dc, res::ColorLuxIndex(l.colour) > 50 ? gui::RGB(0, 0, 0) : gui::RGB(255, 255, 255));
            drawText(dc, l.text, gui::RECT{l.barLeft + 5, l.top - 2, v.width, l.bottom}, gui::DT_SINGLELINE);
        } else {
            gui::SetTextColor(dc, l.colour);
            drawText(dc, l.text, gui::RECT{l.left, l.top, l.left + l.width, l.bottom}, gui::DT_SINGLELINE);
        }
    }
    gui::SetBkMode(dc, gui::OPAQUE);
    gui::SetTextColor(dc, gui::RGB(0, 0, 0));
}

// The rest slot is at index limit - 1, right after the drawn rows. Its totals are all drawn from
// the label column, so each later bar overlaps the earlier ones.
void drawRest(rt::Object& self, gui::HDC dc, const ChartView& v, int scroll, int slotSize, int labelColumn, bool legend) {
    std::vector<rt::Usual> totals = restTotals(v);
    if (legend) slot(self, kBrushIndex) = rt::Usual(0);
    int top = (v.limit - 1) * slotSize + kTopMarginPixels - scroll;
    size_t best = 0;
    int bestScaled = 0;
    for (size_t j = 0; j < totals.size(); ++j) {
        int s = scaled(self, totals[j]);
        gui::COLORREF c = nextBrushColor(self);
        barGradient(dc, gui::RECT{labelColumn, top, labelColumn + s, top + slotSize - 2}, c);
        // Only the largest total is labelled; on a tie the first one is kept.
        if (j == 0 || totals[j].asDouble() > totals[best].asDouble()) {
            best = j;
            bestScaled = s;
        }
    }
    if (!totals.empty()) {
        std::string text = trimmed(rt::Str(totals[best]).str());
        int w = textWidth(dc, text);
        int left = labelColumn + bestScaled + 3;
        // A total that would pass the right edge ends at it.
        if (left + w > v.width) left = v.width - w;
        gui::SetTextColor(dc, gui::RGB(0, 0, 0));
        gui::SetBkMode(dc, gui::OPAQUE);
        drawText(dc, text, gui::RECT{left, top, left + w, top + slotSize - 2}, gui::DT_SINGLELINE);
    }
    gui::SetBkMode(dc, gui::TRANSPARENT);
    // The "Altri" label uses the current text colour, which is black after the total's text.
    drawText(dc, kRestLabel, gui::RECT{2, top + 2, 2 + textWidth(dc, kRestLabel), top + slotSize},
             gui::DT_SINGLELINE);
    gui::SetBkMode(dc, gui::OPAQUE);
}

}  // namespace

// Returns 0 for a missing or hidden window, so dispatch hands WM_PAINT to the superclass. The
// layout runs before the paint begins, because it can show or hide the scroll bar; then come the
// background, grid, title, rows, rest slot and legend, and one final copy.
rt::Usual drawHorizontal(rt::Object& self) {
    ChartView v = viewOf(self);
    if (!v.hwnd || !gui::IsWindowVisible(v.hwnd)) return rt::Usual(0);
    bool legend = legendShown(self);
    int scroll = 0;
    if (v.rows.empty()) hideScrollBar(v.hwnd);
    else scroll = layOutBars(self, v, legend);
    ChartPaint paint(v.hwnd, v.width, v.height);
    gui::HDC dc = paint.dc();
    rt::Usual dcArg[1] = {rt::Usual::pointer(dc)};
    rt::Send(self, kBarsPaintBackground, dcArg);
    rt::Send(self, kDrawGrid, dcArg);
    // LEFT_AREA_WIDTH gives the x at which the bars start; the row labels fit in the column to its
    // left.
    int labelColumn = int(bagGet(slot(self, kProperties), kLeftAreaWidth).toInt64());
    drawTitle(self, dc, v, scroll);
    // Set here as well, because empty rows skip layOutBars.
    slot(self, kTopMargin) = rt::Usual(int32_t(kTopMarginPixels));
    slot(self, kBrushIndex) = rt::Usual(0);
    Selected font(dc, dataFont(self));
    int slotSize = int(slot(self, kSlotSize).toInt64());
    for (size_t i = 0; i < v.rowCount; ++i)
        drawRow(self, dc, v, v.rows[i], int(i) * slotSize + kTopMarginPixels - scroll, slotSize, labelColumn, legend);
    if (v.hasRest() && !v.rows.empty()) drawRest(self, dc, v, scroll, slotSize, labelColumn, legend);
    rt::Send(self, kBarsLegendMethod, dcArg);
    paint.present();
    return rt::Usual(1);
}

}  // namespace dizudar::bar
