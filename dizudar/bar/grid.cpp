// The grids of the chart: the label column, the row (or column) lines and the value
// lines, and the value scale that every drawn value goes through (VALUE_SCALE
// pixels per reduced unit, VALUE_REDUCER a power of ten that values are divided by).
#include <algorithm>
#include <cmath>

#include "dizudar/bar/bar_graph.h"
#include "dizudar/bar/chart_paint.h"
#include "dizudar/common/chart_support.h"
#include "platform/gui/gdi.h"
#include "platform/runtime/registry.h"

namespace dizudar::bar {
namespace {

const rt::Symbol kGridCalcMax{"__CALCMAXVALUE"};

double largestTotal(rt::Object& self) {
    rt::Usual r = rt::Send(self, kGridCalcMax);
    return r.isNumeric() ? r.asDouble() : 0.0;
}

// Sets the scale for `extent` pixels of value axis; answers whether there are
// value lines to draw (a positive largest total).
bool setScale(rt::Object& self, double largest, double extent) {
    const rt::Usual& bag = slot(self, kProperties);
    if (!(largest > 0)) {
        bagSet(bag, kValueReducer, rt::Usual(1));
        bagSet(bag, kValueScale, rt::Usual(1));
        return false;
    }
    double scale = extent / largest, reducer = 1;
    while (scale < 0.2 && reducer < 100000000) {
        reducer *= 10;
        scale = extent / (largest / reducer);
    }
    if (scale < 0) scale = 1;
    bagSet(bag, kValueScale, rt::Usual(scale));
    bagSet(bag, kValueReducer, rt::Usual(reducer));
    return true;
}

gui::HPEN gridPen() { return gui::CreatePen(gui::PS_DOT, 0, gui::RGB(170, 170, 170)); }

// Nothing to lay out: no row drawn one by one and no rest group.
bool nothingToDraw(const ChartView& v) { return v.rowCount == 0 && !(v.hasRest() && !v.rows.empty()); }

}  // namespace

void drawGrid(rt::Object& self, gui::HDC dc) {
    ChartView v = viewOf(self);
    if (nothingToDraw(v)) return;
    int widest = 0;
    {
        Selected font(dc, dataFont(self));
        for (size_t i = 0; i < v.rowCount; ++i) widest = std::max(widest, textWidth(dc, rowLabel(v.rows[i])));
    }
    if (widest < 30) widest = 30;
    else if (widest > v.width / 4.0) widest = whole(v.width / 4.0);
    int labelColumn = widest + 5;
    const rt::Usual& bag = slot(self, kProperties);
    bagSet(bag, kLeftAreaWidth, rt::Usual(int32_t(labelColumn)));
    int slotSize = int(slot(self, kSlotSize).toInt64());
    int scroll = scrollPosition(v.hwnd);
    ChartPaint::withAdoptedPen(dc, gridPen(), [&] {
        for (size_t i = 1; i <= v.rowCount; ++i) {
            int y = 25 + int(i) * slotSize - scroll;
            if (y < 0 || y >= v.height) continue;  // scrolled out of sight
            gui::MoveToEx(dc, labelColumn, y, nullptr);
            gui::LineTo(dc, v.width, y);
        }
        double largest = largestTotal(self);
        double extent = double(slot(self, kAreaWidth).toInt64()) - labelColumn;
        if (!setScale(self, largest, extent)) return;
        for (int i = 1; i <= 10; ++i) {
            int x = labelColumn + scaled(self, rt::Usual(largest / 10 * i));
            gui::MoveToEx(dc, x, 25, nullptr);
            gui::LineTo(dc, x, v.height);
        }
    });
}

void drawGridVertical(rt::Object& self, gui::HDC dc) {
    ChartView v = viewOf(self);
    if (nothingToDraw(v)) return;
    const rt::Usual& bag = slot(self, kProperties);
    bagSet(bag, kBottomAreaHeight, rt::Usual(int32_t(kBottomBand)));
    int slotSize = int(slot(self, kSlotSize).toInt64());
    int top = int(slot(self, kTopMargin).toInt64());
    // The rest group is a column of its own after the last row.
    size_t columns = v.rowCount + (v.hasRest() ? 1 : 0);
    ChartPaint::withAdoptedPen(dc, gridPen(), [&] {
        for (size_t i = 1; i <= columns; ++i) {
            int x = int(i) * slotSize;
            if (x >= v.width) break;  // past the right edge
            gui::MoveToEx(dc, x, top, nullptr);
            gui::LineTo(dc, x, v.height - kBottomBand);
        }
        double largest = largestTotal(self);
        double extent = double(slot(self, kAreaWidth).toInt64()) - top - kBottomBand;
        if (!setScale(self, largest, extent)) return;
        for (int i = 1; i <= 10; ++i) {
            int y = top + scaled(self, rt::Usual(std::round(largest / 10 * (i - 1))));
            gui::MoveToEx(dc, 0, y, nullptr);
            gui::LineTo(dc, v.width, y);
        }
    });
}

}  // namespace dizudar::bar
