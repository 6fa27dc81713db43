// The chart's rows as one drawing reads them, the brush cursor, the largest row
// total, and the small drawing helpers that the drawings share.
#include <algorithm>

#include "dizudar/bar/bar_graph.h"
#include "dizudar/common/chart_support.h"
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/res/resource_library.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/ops.h"
#include "platform/runtime/registry.h"

namespace dizudar::bar {
namespace {
// The scaling method is reached by Send, so scaled goes through whatever __ScalaValore the object
// answers to.
const rt::Symbol kScale{"__SCALAVALORE"};
}

// Takes a snapshot of the rows, the window size and the limit for one drawing. The size comes from
// the window rectangle, not the client rectangle.
ChartView viewOf(rt::Object& self) {
    ChartView v;
    v.self = &self;
    v.hwnd = gui::windowHandleOf(selfOf(self));
    const rt::Usual& rows = slot(self, kRows);
    v.rows = rows.isArray() ? rows.array() : rt::Array();
    gui::RECT r{0, 0, 0, 0};
    if (v.hwnd) gui::GetWindowRect(v.hwnd, &r);
    v.width = r.right - r.left;
    v.height = r.bottom - r.top;
    long long n = (long long)v.rows.size();
    long long raw = slot(self, kMaxLimit).toInt64();
    // 0 (rows loaded without a limit) and a limit that leaves nothing to gather draw every row.
    v.limit = raw < 1 || raw > n ? -1 : int(raw);
    // For example, with 10 rows a limit of 4 gives rowCount 3, while a limit of 12 becomes -1 and
    // gives 10.
    v.rowCount = v.limit == -1 ? size_t(n) : size_t(v.limit - 1);
    return v;
}

// A row is an array whose element 0 is the label, element 1 the values and element 2 an optional
// format.
std::string rowLabel(const rt::Usual& row) { return trimmed(textOf(row.array().at(0))); }

rt::Array rowValues(const rt::Usual& row) {
    rt::Usual values = row.array().at(1);
    return values.isArray() ? values.array() : rt::Array();
}

// A code block format is evaluated with the value; any other non-nil format is used as the text of
// every value; with no format, the value's Str is used, trimmed.
std::string valueText(const rt::Usual& row, const rt::Usual& value) {
    rt::Usual format = row.array().at(2);
    if (format.isBlock()) {
        rt::Usual a[1] = {value};
        return textOf(rt::Eval(format, a));
    }
    if (!format.isNil()) return textOf(format);
    return trimmed(rt::Str(value).str());
}

// Gives the column sums of the rows from restBegin onward. The width starts at the first row's
// value count and grows for longer rows; a sum that is not numeric resets that column to 0.
std::vector<rt::Usual> restTotals(const ChartView& v) {
    std::vector<rt::Usual> totals(v.rows.empty() ? 0 : rowValues(v.rows[0]).size(), rt::Usual(0));
    for (size_t i = v.restBegin(); i < v.rows.size(); ++i) {
        rt::Array values = rowValues(v.rows[i]);
        if (values.size() > totals.size()) totals.resize(values.size(), rt::Usual(0));
        for (size_t j = 0; j < values.size(); ++j) {
            rt::Usual sum = rt::opAdd(totals[j], values[j]);
            totals[j] = sum.isNumeric() ? sum : rt::Usual(0);
        }
    }
    return totals;
}

rt::Array defaultPalette() {
    static const gui::COLORREF colours[] = {gui::RGB(128, 0, 0), gui::RGB(255, 0, 0), gui::RGB(255, 128, 0),
                                            gui::RGB(0, 255, 0),  gui::RGB(0, 128, 255), gui::RGB(0, 0, 255),
                                            gui::RGB(0, 0, 128),  gui::RGB(0, 0, 0)};
    rt::Array list;
    for (gui::COLORREF c : colours) list.push_back(gui::makeBrush(c));
    return list;
}

// An empty or non-array brush list is replaced by the palette in the slot itself, so later calls
// see the same list.
rt::Array brushList(rt::Object& self) {
    rt::Usual& b = slot(self, kBrushes);
    if (!b.isArray() || b.array().empty()) b = rt::Usual(defaultPalette());
    return b.array();
}

// The cursor is 1-based and advances before it is read: from 0 it gives brush 1, and with 8
// brushes a cursor of 8 wraps to 1. The colour falls back to colorOf, then to 0.
gui::COLORREF nextBrushColor(rt::Object& self) {
    rt::Array brushes = brushList(self);
    rt::Usual& cursor = slot(self, kBrushIndex);
    long long i = cursor.toInt64() + 1;
    if (i > (long long)brushes.size() || i < 1) i = 1;
    cursor = rt::Usual(int32_t(i));
    const rt::Usual& brush = brushes[size_t(i - 1)];
    return gui::brushColor(brush).value_or(gui::colorOf(brush).value_or(0));
}

// Returns the largest row total, rest included. cargo receives a range from the smallest single
// value to the total computed last; with no values the smallest stays at its starting value.
double calcMaxValue(rt::Object& self) {
    ChartView v = viewOf(self);
    double smallest = 9999999999.0, largest = 0.0, total = 0.0;
    for (size_t i = 0; i < v.rowCount; ++i) {
        total = 0.0;
        for (const rt::Usual& value : rowValues(v.rows[i])) {
            double n = numberOf(value);
            total += n;
            smallest = std::min(smallest, n);
        }
        largest = std::max(largest, total);
    }
    if (v.hasRest()) {
        total = 0.0;
        for (const rt::Usual& t : restTotals(v)) total += t.asDouble();
        largest = std::max(largest, total);
    }
    self.cargo = gui::makeRange(rt::Usual(smallest), rt::Usual(total));
    return largest;
}

int scaled(rt::Object& self, const rt::Usual& value) {
    rt::Usual a[1] = {value};
    rt::Usual r = rt::Send(self, kScale, a);
    // A value far beyond the scale stays far off the control, without overflowing
    // the coordinates it is added to.
    constexpr int far = 100000000;
    // whole converts the scaled value, and a non-numeric result counts as 0.
    return std::clamp(whole(r.isNumeric() ? r.asDouble() : 0.0), -far, far);
}

gui::HFONT dataFont(rt::Object& self) { return gui::fontHandle(slot(self, kDataFont)); }

// DT_CALCRECT only measures; nothing is drawn.
int textWidth(gui::HDC dc, const std::string& text) {
    gui::RECT r{0, 0, 0, 0};
    gui::DrawText(dc, text.c_str(), int(text.size()), &r, gui::DT_CALCRECT | gui::DT_SINGLELINE | gui::DT_NOPREFIX);
    return r.right - r.left;
}

// A window without the WS_VSCROLL style counts as not scrolled.
int scrollPosition(gui::HWND hwnd) {
    if (!hwnd || !(os::GetWindowLong(hwnd, os::GWL_STYLE) & gui::WS_VSCROLL)) return 0;
    return gui::GetScrollPos(hwnd, gui::SB_VERT);
}

void hideScrollBar(gui::HWND hwnd) {
    if (!hwnd || !(os::GetWindowLong(hwnd, os::GWL_STYLE) & gui::WS_VSCROLL)) return;
    // The position is reset before the bar is hidden, so a later layout starts at the top.
    gui::SetScrollPos(hwnd, gui::SB_VERT, 0, false);
    gui::ShowScrollBar(hwnd, gui::SB_VERT, false);
}

void drawText(gui::HDC dc, const std::string& text, gui::RECT r, unsigned format) {
    // DT_NOPREFIX is always added, so & shows literally.
    gui::DrawText(dc, text.c_str(), int(text.size()), &r, format | gui::DT_NOPREFIX);
}

void barGradient(gui::HDC dc, gui::RECT r, gui::COLORREF c) {
    // A horizontal gradient from the colour to the colour lightened by 1.3.
    res::kxGradientRect(r, dc, c, res::ColorLumen(c, 1.3), res::GradientDirection::Horizontal);
}

}  // namespace dizudar::bar
