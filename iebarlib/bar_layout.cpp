// The bar's layout passes: headers and the inside rectangle in both modes
// (Recalc), the row item layout of the three looks (RecalcItemsVem), the centred
// item layout offered to owners (RecalcItems) and the scroll arrows (RecalcArrows).
#include <algorithm>

#include "iebarlib/objects.h"
#include "platform/gui/class_library.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/sys_colors.h"
#include "platform/res/resource_library.h"

namespace iebar {
namespace {

using rt::arg;

// Saturates to the 32-bit range; for example, 3,000,000,000 becomes 2147483647.
int32_t clampInt(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

Usual layoutActiveHeader(Object& o) { return send(o, names().GETHEADERFROMSYMBOL, field(o, BarField::ActiveHeader)); }

gui::RECT clientRect(gui::HWND h) {
    gui::RECT c{};
    gui::GetClientRect(h, &c);
    return c;
}

// Reuses the element's native rectangle object when it has one; otherwise it creates a new one.
void setHeaderArea(const Usual& h, const gui::RECT& r) {
    ElementObj* e = element(h);
    if (!e) return;
    if (native<WRectObj>(e->area)) setRect(e->area, r);
    else e->area = makeWRect(r);
}

// The range is 0..max, and the bar is shown only for a nonzero max.
void showScrollRange(gui::HWND h, int max) {
    gui::SCROLLINFO si;
    si.fMask = gui::SIF_RANGE;
    si.nMin = 0;
    si.nMax = max;
    gui::SetScrollInfo(h, gui::SB_VERT, &si, false);
    gui::ShowScrollBar(h, gui::SB_VERT, max != 0);
}

// Headers is an array of pairs: the name symbol, then the header object. Mode 0 stacks all headers
// with no open header and an empty inside rectangle. Mode 1 shows only the active header at the
// top and puts the inside rectangle below it. Both modes then lay out items for the style and
// place the arrows.
Usual recalc(Object& o) {
    rt::Array headers = field(o, BarField::Headers).array();
    if (headers.empty()) return Usual();
    gui::HWND hwnd = barWindow(o);
    int32_t hh = intField(o, BarField::HeaderHeight);
    gui::RECT c;
    if (intField(o, BarField::LayoutMode) == 0) {
        // Mode 0 has no open header.
        field(o, BarField::ActiveHeader) = Usual(Symbol());
        // The range counts the trailing headers that the previous pass left below
        // the bar's bottom edge.
        int64_t max = intField(o, BarField::HeaderScrollOffset);
        gui::RECT w{};
        gui::GetWindowRect(hwnd, &w);
        int height = w.bottom - w.top;
        // For example, with a window height of 100 and previous bottoms 80, 110 and 140, the count
        // goes 140 and 110 up by one each and stops at 80, giving offset + 2.
        for (size_t k = headers.size(); k >= 1; --k) {
            if (height < areaOf(headers[k - 1].array().at(1)).bottom) ++max;
            else break;
        }
        showScrollRange(hwnd, clampInt(max));
        c = clientRect(hwnd);
        int64_t offset = intField(o, BarField::HeaderScrollOffset);
        for (size_t i = 0; i < headers.size(); ++i) {
            // For example, with hh 20 and offset 1, header 0 spans -20..-1 and header 1 spans
            // 0..19.
            int64_t top = int64_t(hh) * int64_t(i) - int64_t(hh) * offset;
            setHeaderArea(headers[i].array().at(1), {0, clampInt(top), c.right - 1, clampInt(top + hh - 1)});
        }
        setRect(field(o, BarField::InsideRect), {});
    } else {
        showScrollRange(hwnd, 0);
        c = clientRect(hwnd);
        Symbol active = symField(o, BarField::ActiveHeader);
        for (const Usual& pair : headers) {
            rt::Array p = pair.array();
            bool open = p.at(0).isSymbol() && p.at(0).asSymbol() == active;
            // Closed headers get empty rectangles, so they neither draw nor hit-test in place.
            setHeaderArea(p.at(1), open ? gui::RECT{0, 0, c.right - 1, hh - 1} : gui::RECT{});
        }
        setRect(field(o, BarField::InsideRect), {c.left, hh, c.right, c.bottom});
    }
    if (isStyle(symField(o, BarField::Style))) send(o, names().RECALCITEMSVEM);
    send(o, names().RECALCARROWS);
    return Usual();
}

// What both item layouts share: the open header, the inside rectangle, a DC of the
// bar's window with the caption font selected, and the arrows' flags at the end.
struct ItemPass {
    Object& bar;
    HeaderObj* h = nullptr;
    gui::RECT inside{};
    int64_t n = 0;
    gui::HWND hwnd = nullptr;
    gui::HDC dc = nullptr;
    gui::HGDIOBJ oldFont = nullptr;
    Usual fallbackFont;
    gui::SIZE image{};
    int32_t labelSpacing = 0, itemSpacing = 0, itemTopSpace = 0;

    // With no open header, or firstVisible not above 0, h stays null and no DC is taken; the
    // destructor then does nothing.
    explicit ItemPass(Object& o) : bar(o) {
        h = header(layoutActiveHeader(o));
        if (!h || h->firstVisible <= 0) {
            h = nullptr;
            return;
        }
        inside = rectOf(field(o, BarField::InsideRect));
        n = int64_t(h->itemCount());
        image = barImageSize(selfOf(o));
        labelSpacing = intField(o, BarField::LabelSpacing);
        itemSpacing = intField(o, BarField::ItemSpacing);
        itemTopSpace = intField(o, BarField::ItemTopSpace);
        hwnd = barWindow(o);
        dc = gui::GetDC(hwnd);
        // fallbackFont is a member, so it lasts as long as the DC holds the selected font.
        gui::HFONT font = captionFont({&field(o, BarField::Font)}, fallbackFont);
        oldFont = gui::SelectObject(dc, font);
    }
    // The old font goes back before the DC is released.
    ~ItemPass() {
        if (!dc) return;
        gui::SelectObject(dc, oldFont);
        gui::ReleaseDC(hwnd, dc);
    }
    // A copy would restore the font and release the DC a second time.
    ItemPass(const ItemPass&) = delete;
    ItemPass& operator=(const ItemPass&) = delete;

    // Measures a caption into r (its top and width set), which gets its wrapped height.
    void measure(const std::string& caption, gui::RECT& r, gui::UINT extra) const {
        // DT_CALCRECT keeps the width and sets bottom to the wrapped height, starting from top.
        r.bottom = r.top;
        gui::DrawText(dc, caption.data(), int(caption.size()), &r, gui::DT_WORDBREAK | gui::DT_CALCRECT | extra);
    }
    // y comes in past the last item plus spacing. A down arrow shows when items remain past
    // lastVisible or the last item overflows the inside bottom. An up arrow shows whenever
    // firstVisible is past 1.
    void finish(int64_t y) const {
        y -= itemSpacing;
        h->isDownArrow = h->lastVisible < n || (h->lastVisible == n && y > inside.bottom);
        h->isUpArrow = h->firstVisible > 1;
    }
};

// Lays out rows from firstVisible. Each row ends at the lower of the caption's bottom and the
// image's bottom. The loop stops after the first row that passes the inside bottom, so that row
// may be cut by the paint clip. lastVisible becomes the last row laid out.
Usual recalcItemsVem(Object& o) {
    ItemPass pass(o);
    HeaderObj* h = pass.h;
    if (!h) return Usual();
    const gui::RECT& in = pass.inside;
    int32_t x = in.left + res::GetDPIPixel(3);
    int64_t y = int64_t(in.top) + pass.itemTopSpace;
    int32_t horizontal = pass.image.cx;
    for (int64_t i = h->firstVisible; i <= pass.n; ++i) {
        ItemObj* it = item(h->item(i));
        if (!it) continue;
        // The whole row: the image with its caption beside it.
        gui::RECT area{x, clampInt(y), in.right - 1, clampInt(y + pass.image.cy + pass.labelSpacing)};
        it->area = makeWRect(area);
        if (!it->caption.empty()) {
            gui::RECT cr = in;
            gui::OffsetRect(&cr, x + horizontal, clampInt(y + pass.labelSpacing - in.top));
            // A caption beside an image index above 0 loses 32 DPI pixels of width.
            if (it->imageIndex > 0) cr.right -= res::GetDPIPixel(32);
            cr.left += res::GetDPIPixel(3);
            cr.right -= res::GetDPIPixel(1);
            pass.measure(it->caption, cr, 0);
            it->labelArea = makeWRect(cr);
            y = std::max<int64_t>(cr.bottom, area.bottom);
        } else {
            y = area.bottom;
        }
        h->lastVisible = clampInt(i);
        if (y > in.bottom) break;
    }
    pass.finish(y);
    return Usual();
}

// Lays out a single centred column. For example, an inside width of 120 and an image width of 32
// give x = 44.
Usual recalcItems(Object& o) {
    ItemPass pass(o);
    HeaderObj* h = pass.h;
    if (!h) return Usual();
    const gui::RECT& in = pass.inside;
    int64_t step = int64_t(pass.image.cy) + pass.itemSpacing;
    int32_t x = (in.right - in.left - pass.image.cx) >> 1;
    int64_t y = int64_t(in.top) + pass.itemTopSpace;
    for (int64_t i = h->firstVisible; i <= pass.n; ++i) {
        ItemObj* it = item(h->item(i));
        if (!it) continue;
        // The image box alone, centred in the width; the caption centred below it.
        it->area = makeWRect({x, clampInt(y), x + pass.image.cx, clampInt(y + pass.image.cy)});
        if (!it->caption.empty()) {
            gui::RECT cr = in;
            gui::OffsetRect(&cr, 0, clampInt(y + pass.image.cy + pass.labelSpacing - in.top));
            pass.measure(it->caption, cr, gui::DT_CENTER);
            // Measuring shrinks right to the text width; the shift centres it. For example,
            // in.right 120 and a measured 0..80 shift by 20, to 20..100.
            gui::OffsetRect(&cr, (in.right - cr.right) >> 1, 0);
            it->labelArea = makeWRect(cr);
            y += pass.labelSpacing + (int64_t(cr.bottom) - cr.top);
        }
        y += step;
        h->lastVisible = clampInt(i);
        if (y > in.bottom) break;
    }
    pass.finish(y);
    return Usual();
}

// Sizes the arrows by the system scroll-bar metrics, inset 5 DPI pixels from the inside
// rectangle's right, top and bottom. An arrow whose flag is clear gets an empty rectangle.
Usual recalcArrows(Object& o) {
    Usual hv = layoutActiveHeader(o);
    HeaderObj* h = header(hv);
    if (!h) return Usual();
    int cx = gui::GetSystemMetrics(gui::SM_CXVSCROLL), cy = gui::GetSystemMetrics(gui::SM_CYVSCROLL);
    int d = res::GetDPIPixel(5);
    gui::RECT in = rectOf(field(o, BarField::InsideRect));
    gui::RECT up = h->isUpArrow ? gui::RECT{in.right - cx - d, in.top + d, in.right - d, in.top + d + cy} : gui::RECT{};
    gui::RECT down =
        h->isDownArrow ? gui::RECT{in.right - cx - d, in.bottom - cy - d, in.right - d, in.bottom - d} : gui::RECT{};
    send(hv, names().SETUPARROWPOS, Usual::pointer(&up));
    send(hv, names().SETDOWNARROWPOS, Usual::pointer(&down));
    return Usual();
}

}  // namespace

void defineBarLayout(rt::ExportedClassBuilder& b) {
    b.method("Recalc", [](Object& o, Args) { return recalc(o); });
    b.method("RecalcItemsVem", [](Object& o, Args) { return recalcItemsVem(o); });
    b.method("RecalcItems", [](Object& o, Args) { return recalcItems(o); });
    b.method("RecalcArrows", [](Object& o, Args) { return recalcArrows(o); });
}

}  // namespace iebar
