// Vertical bars and lines: one column per data row, values rising from the label
// band at the bottom, the rest group "Altri" as one more column after the last
// row (a stack of bars, or points that join the series' lines).
#include <algorithm>

#include "dizudar/bar/bar_graph.h"
#include "dizudar/bar/chart_paint.h"
#include "dizudar/common/chart_support.h"
#include "dizudar/dizudar.h"
#include "platform/gui/class_library.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/runtime/registry.h"

namespace dizudar::bar {
namespace {

const rt::Symbol kPaintBackground{"PAINTBACKGROUND"}, kDrawGridVert{"DRAWGRIDVERT"},
    kLegendMethod{"__DISEGNALEGENDA"}, kCalcMax{"__CALCMAXVALUE"};

struct ValueLabel {
    int centre, top;
    gui::COLORREF colour;
    std::string text;
};

bool nonZero(const rt::Usual& v) { return v.isNumeric() && v.asDouble() != 0; }

class ColumnDrawing {
public:
    ColumnDrawing(rt::Object& self, gui::HDC dc, const ChartView& v, bool lines)
        : self_(self), dc_(dc), v_(v), lines_(lines) {
        const rt::Usual& l = slot(self, kLegend);
        legend_ = l.isArray() && !l.array().empty();
        slotSize_ = int(slot(self, kSlotSize).toInt64());
    }

    void column(size_t index, const rt::Usual& row) {
        int left = int(index) * slotSize_, baseline = v_.height - kBottomBand;
        // A column past the right edge draws nothing; its values still take their
        // brushes and texts, and its points still lead the lines there.
        bool shows = left < v_.width;
        gui::SetBkMode(dc_, gui::OPAQUE);
        gui::SetTextColor(dc_, gui::RGB(0, 0, 0));
        if (shows)
            drawText(dc_, rowLabel(row), gui::RECT{left, baseline, left + slotSize_, v_.height},
                     gui::DT_CENTER | gui::DT_SINGLELINE);
        std::vector<int> steps;
        std::vector<ValueLabel> labels;
        if (legend_) slot(self_, kBrushIndex) = rt::Usual(0);
        rt::Array values = rowValues(row);
        for (size_t j = 0; j < values.size(); ++j) {
            const rt::Usual& value = values[j];
            int s = scaled(self_, value);
            steps.push_back(s);
            gui::COLORREF c = nextBrushColor(self_);
            std::string text = trimmed(valueText(row, value));
            if (!nonZero(value)) continue;
            int top = baseline - s;
            if (lines_) {
                gui::POINT centre{left + whole((slotSize_ - 2) / 2.0), top + 4};
                if (shows) point(centre);
                if (series_.size() <= j) series_.resize(j + 1);
                series_[j].push_back(centre);
                if (shows) labels.push_back({centre.x, top, c, text});
            } else if (shows) {
                int g = GLeftLimit(s, steps);
                int right = left + (100 - 5 * int(j)) * slotSize_ / 100 - 2;
                barGradient(dc_, gui::RECT{left, top, right, baseline - g}, c);
                labels.push_back({left + whole(slotSize_ / 2.0), top, c, text});
            }
        }
        gui::SetBkMode(dc_, gui::TRANSPARENT);
        for (const ValueLabel& l : labels) {
            int half = (textWidth(dc_, l.text) + 1) / 2 + 1;
            gui::SetTextColor(dc_, l.colour);
            drawText(dc_, l.text, gui::RECT{l.centre - half, l.top - 16, l.centre + half, l.top + 4},
                     gui::DT_CENTER | gui::DT_SINGLELINE);
        }
        gui::SetBkMode(dc_, gui::OPAQUE);
        gui::SetTextColor(dc_, gui::RGB(0, 0, 0));
    }

    // The series' lines, each through its points from left to right. Every series
    // position takes its brush, also one without points, so that series j keeps
    // brush j.
    void joinSeries() {
        slot(self_, kBrushIndex) = rt::Usual(0);
        for (std::vector<gui::POINT>& points : series_) {
            gui::COLORREF c = nextBrushColor(self_);
            if (points.empty()) continue;
            std::stable_sort(points.begin(), points.end(), [](const gui::POINT& a, const gui::POINT& b) { return a.x < b.x; });
            Owned pen(gui::CreatePen(gui::PS_SOLID, 1, c));
            Selected sel(dc_, pen.get());
            gui::Polyline(dc_, points.data(), int(points.size()));
        }
    }

private:
    // A point mark: a circle 8 across in the series' brush, outlined with the pen in
    // the context (the grid's).
    void point(gui::POINT centre) {
        rt::Array brushes = brushList(self_);
        size_t i = size_t(std::max<long long>(slot(self_, kBrushIndex).toInt64(), 1)) - 1;
        Selected brush(dc_, gui::brushHandle(brushes.at(i)));
        gui::Ellipse(dc_, centre.x - 4, centre.y - 4, centre.x + 4, centre.y + 4);
    }

    rt::Object& self_;
    gui::HDC dc_;
    const ChartView& v_;
    bool lines_;
    bool legend_ = false;
    int slotSize_ = 0;
    std::vector<std::vector<gui::POINT>> series_;
};

void layOut(rt::Object& self, const ChartView& v, bool lines) {
    int divisor = v.limit == -1 ? int(v.rowCount) : v.limit;
    int slotSize = whole(double(v.width) / divisor);
    if (!lines) slotSize = std::min(slotSize, kMaxColumnWidth);
    slot(self, kRowCount) = rt::Usual(int32_t(v.rowCount));
    slot(self, kSlotSize) = rt::Usual(int32_t(slotSize));
    slot(self, kAreaWidth) = rt::Usual(int32_t(v.height));
    rt::Send(self, kCalcMax);
}

}  // namespace

rt::Usual drawVertical(rt::Object& self, bool lines) {
    ChartView v = viewOf(self);
    if (!v.hwnd || !gui::IsWindowVisible(v.hwnd)) return rt::Usual(0);
    // Columns never scroll; a bar left by horizontal bars goes.
    hideScrollBar(v.hwnd);
    slot(self, kTopMargin) = rt::Usual(int32_t(kTopMarginPixels));
    if (!v.rows.empty()) layOut(self, v, lines);
    ChartPaint paint(v.hwnd, v.width, v.height);
    gui::HDC dc = paint.dc();
    rt::Usual dcArg[1] = {rt::Usual::pointer(dc)};
    rt::Send(self, kPaintBackground, dcArg);
    rt::Send(self, kDrawGridVert, dcArg);
    {
        rt::Usual font = gui::makeFont(10, "Arial", true);
        Selected f(dc, gui::fontHandle(font));
        gui::SetBkMode(dc, gui::TRANSPARENT);
        gui::SetTextColor(dc, gui::RGB(0, 0, 0));
        drawText(dc, textOf(slot(self, kTitle)), gui::RECT{0, 1, v.width, 1 + kTopMarginPixels}, gui::DT_CENTER);
        gui::SetBkMode(dc, gui::OPAQUE);
    }
    slot(self, kBrushIndex) = rt::Usual(0);
    Selected font(dc, dataFont(self));
    ColumnDrawing columns(self, dc, v, lines);
    for (size_t i = 0; i < v.rowCount; ++i) columns.column(i, v.rows[i]);
    if (v.hasRest() && !v.rows.empty()) {
        rt::Array totals;
        for (rt::Usual& t : restTotals(v)) totals.push_back(t);
        columns.column(v.rowCount, rt::Usual(rt::Array{rt::Usual(kRestLabel), rt::Usual(totals)}));
    }
    if (lines) columns.joinSeries();
    rt::Send(self, kLegendMethod, dcArg);
    paint.present();
    return rt::Usual(1);
}

}  // namespace dizudar::bar
