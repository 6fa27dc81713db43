// GLeftLimit, the left edge of a stacked bar among the values drawn before it, and
// GetScrollLimit, a scroll bar's range maximum.
#include <algorithm>

#include "dizudar/common/chart_support.h"
#include "dizudar/dizudar.h"
#include "platform/gui/gui_windows.h"

namespace dizudar {

int GLeftLimit(double value, std::vector<int>& steps) {
    std::sort(steps.begin(), steps.end());
    int last = 0;
    for (int s : steps) {
        if (s >= value) break;
        last = s;
    }
    return last;
}

int GetScrollLimit(gui::HWND hwnd, int bar) {
    int lo = 0, hi = 0;
    if (!gui::GetScrollRange(hwnd, bar, &lo, &hi)) return 0;
    return hi;
}

}  // namespace dizudar
