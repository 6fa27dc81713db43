// The legend: the header "Legenda:" at the top right (bold while the legend shows,
// underlined while it is hidden) and, while it shows, one swatch and text per
// legend entry below it.
#include "dizudar/bar/bar_graph.h"
#include "dizudar/bar/chart_paint.h"
#include "dizudar/common/chart_support.h"
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"

namespace dizudar::bar {

void drawLegend(rt::Object& self, gui::HDC dc) {
    const rt::Usual& l = slot(self, kLegend);
    rt::Array legend = l.isArray() ? l.array() : rt::Array::null();
    if (legend.empty()) return;
    // The legend lies against the right edge of what shows: left of the scroll bar
    // when the rows scroll, so that its swatches are never under the bar.
    gui::RECT client{0, 0, 0, 0};
    gui::GetClientRect(gui::windowHandleOf(selfOf(self)), &client);
    int right = client.right;
    bool shown = bagGet(slot(self, kProperties), kShowLegend).asLogic();
    int top = int(slot(self, kTopMargin).toInt64());
    int oldMode = gui::SetBkMode(dc, gui::TRANSPARENT);
    {
        // Arial 8 points.
        Owned font(gui::CreateFont(-11, 0, 0, 0, shown ? gui::FW_BOLD : gui::FW_NORMAL, 0, !shown, 0,
                                   gui::ANSI_CHARSET, 0, 0, 0, 0, "Arial"));
        Selected sel(dc, font.get());
        static const std::string header = "Legenda:";
        int w = textWidth(dc, header);
        drawText(dc, header, gui::RECT{right - w, top, right, top + 15}, gui::DT_RIGHT | gui::DT_SINGLELINE);
    }
    if (shown) {
        // A legend longer than the brush list takes its brushes again from the first.
        rt::Array brushes = brushList(self);
        for (size_t i = 0; i < legend.size(); ++i) {
            int t = top + 15 + int(i) * 20;
            gui::RECT swatch{right - 22, t, right - 2, t + 20};
            gui::FillRect(dc, &swatch, gui::brushHandle(brushes[i % brushes.size()]));
            drawText(dc, textOf(legend[i]), gui::RECT{right - 222, t, right - 24, t + 20},
                     gui::DT_RIGHT | gui::DT_SINGLELINE);
        }
    }
    gui::SetBkMode(dc, oldMode);
}

}  // namespace dizudar::bar
