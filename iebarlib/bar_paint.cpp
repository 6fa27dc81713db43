// The bar's paint: the layout pass, then background, headers, items and arrows
// drawn into a memory bitmap of the client size and copied to the window in one
// transfer.
#include "iebarlib/objects.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/res/resource_library.h"

namespace iebar {
namespace {

using rt::arg;

Usual paintActiveHeader(Object& o) { return send(o, names().GETHEADERFROMSYMBOL, field(o, BarField::ActiveHeader)); }

Usual expose(Object& o) {
    const Names& n = names();
    send(o, n.RECALC);
    gui::HWND hwnd = barWindow(o);
    if (!hwnd) return Usual();
    gui::HDC dc = gui::GetDC(hwnd);
    gui::RECT c{};
    gui::GetClientRect(hwnd, &c);
    int w = c.right - c.left, h = c.bottom - c.top;
    if (w > 0 && h > 0) {
        gui::HDC mem = gui::CreateCompatibleDC(dc);
        gui::HBITMAP bm = gui::CreateCompatibleBitmap(dc, w, h);
        gui::HGDIOBJ old = gui::SelectObject(mem, bm);
        send(o, n.DRAWBACKGROUND, dcArg(mem));
        send(o, n.DRAWHEADERS, dcArg(mem));
        gui::BitBlt(dc, c.left, c.top, w, h, mem, 0, 0, gui::SRCCOPY);
        gui::SelectObject(mem, old);
        gui::DeleteObject(bm);
        gui::DeleteDC(mem);
    }
    gui::ReleaseDC(hwnd, dc);
    // What was painted is valid now, so that the paint does not come back.
    gui::ValidateRect(hwnd, nullptr);
    return Usual();
}

// Draws the open header's items clipped to the inside rectangle.
void drawItemsClipped(Object& o, const Usual& header, const Usual& dc) {
    gui::HDC hdc = dcOf(dc);
    gui::RECT inside = rectOf(field(o, BarField::InsideRect));
    int saved = gui::SaveDC(hdc);
    clipTo(hdc, inside);
    send(header, names().DRAWITEMS, dc, Usual::pointer(&inside));
    if (saved) gui::RestoreDC(hdc, saved);
}

}  // namespace

void defineBarPaint(rt::ExportedClassBuilder& b) {
    b.method("Expose", [](Object& o, Args) { return expose(o); });
    b.method("DrawBackground", [](Object& o, Args a) {
        gui::RECT c{};
        gui::GetClientRect(barWindow(o), &c);
        gui::COLORREF theme = IEThemeColor();
        res::kxGradientRect(c, dcOf(arg(a, 0)), theme, res::ColorLumen(theme, 0.5), res::GradientDirection::Vertical);
        return Usual(true);
    });
    b.method("DrawHeaders", [](Object& o, Args a) {
        if (intField(o, BarField::HeaderHeight) != 0)
            for (const Usual& pair : field(o, BarField::Headers).array()) send(pair.array().at(1), names().DRAW, arg(a, 0));
        Usual h = paintActiveHeader(o);
        if (HeaderObj* hd = header(h); hd && hd->firstVisible > 0) {
            drawItemsClipped(o, h, arg(a, 0));
            send(h, names().DRAWARROWS, arg(a, 0));
        }
        return Usual(true);
    });
    b.method("DrawItems", [](Object& o, Args a) {
        Usual h = paintActiveHeader(o);
        if (h.isObject()) drawItemsClipped(o, h, arg(a, 0));
        return Usual(true);
    });
    b.method("DrawArrows", [](Object& o, Args a) {
        Usual h = paintActiveHeader(o);
        if (!h.isObject()) return Usual(false);
        send(h, names().DRAWARROWS, arg(a, 0));
        return Usual(true);
    });
}

}  // namespace iebar
