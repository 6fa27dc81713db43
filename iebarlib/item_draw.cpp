// The three looks of an item (#VEMSTYLE, #SKYPESTYLE, #MODERNSTYLE), normal,
// highlighted, pressed or disabled; the #VEMSTYLE row background, the frame and
// the highlight fill that the owner may draw with.
#include <algorithm>
#include <string>

#include "iebarlib/objects.h"
#include "platform/gui/class_library.h"
#include "platform/gui/gdi.h"
#include "platform/gui/icons.h"
#include "platform/gui/sys_colors.h"
#include "platform/res/resource_library.h"

namespace iebar {
namespace {

using rt::arg;

// The cast is unchecked: each method registered below assumes it is called on an ItemObj.
ItemObj& drawnItem(Object& o) { return static_cast<ItemObj&>(o); }

// Chooses the background and caption colours in drawLook; the image is drawn the same way in every
// look.
enum class ItemLook { Vem, Skype, Modern };

// How the caption is drawn in a look.
struct CaptionStyle {
    gui::COLORREF color = 0;
    bool copy = false;       // a copy of the font made through its LOGFONT
    bool underline = false;  // ... underlined
};

// Everything one draw call reads, gathered once in the constructor so that the background, image
// and caption steps agree.
struct ItemPaint {
    Object& o;
    ItemObj& it;
    Usual header, bar;
    Object* barObj;
    gui::HDC dc;
    gui::RECT area, label, inside;
    bool hilite;
    bool active;
    bool last;
    gui::COLORREF theme;

    // Fields start in declaration order, so barObj reads bar only because bar is declared before
    // it; reordering the fields would read an unset bar.
    ItemPaint(Object& self, const Usual& dcValue, bool hiliteFlag)
        : o(self), it(drawnItem(self)), header(drawnItem(self).header.get()), bar(barOf(selfOf(self))), barObj(barObject(bar)),
          dc(dcOf(dcValue)), area(rectOf(drawnItem(self).area)), label(rectOf(drawnItem(self).labelArea)),
          inside(barInsideRect(bar)), hilite(hiliteFlag), theme(IEThemeColor()) {
        // An unnamed item never counts as active, even when the bar's ActiveItem field holds an
        // empty symbol.
        active = barObj && !it.nameSym.empty() && it.nameSym == symField(*barObj, BarField::ActiveItem);
        // Asks the header late-bound whether this item is its last one; false without a header.
        // The Skype and modern looks leave a bottom border only under the last item.
        last = header.isObject() && send(header, names().ISLAST, selfOf(o)).asLogic();
    }
    // The background rectangle: the row, down to the caption's bottom; the Skype and
    // modern looks run from x = 1 to at least x = 150.
    gui::RECT backgroundRect(ItemLook look) const {
        gui::RECT r = area;
        // Example: area bottom 40 and label bottom 52 gives a row down to 52.
        if (!it.caption.empty()) r.bottom = std::max(area.bottom, label.bottom);
        if (look != ItemLook::Vem) {
            r.left = 1;
            // Example: an inside rectangle from 0 to 300 gives right = 299; one from 0 to 120
            // gives 150.
            r.right = std::max<gui::LONG>(150, inside.right - inside.left - 1);
        }
        return r;
    }
};

// Image indices are counted from 1, hence the -1; nothing is drawn without an image list. A
// pressed item is shifted one pixel right and down, and a highlighted one is blended at 50%.
void drawImage(const ItemPaint& p) {
    gui::HIMAGELIST list = barImageList(p.bar);
    if (!list) return;
    int x = p.area.left + 1, y = p.area.top;
    if (p.it.pressed) ++x, ++y;
    if (p.it.enabled) gui::ImageList_Draw(list, p.it.imageIndex - 1, p.dc, x, y, p.hilite ? gui::ILD_BLEND50 : gui::ILD_NORMAL);
    else drawDisabledImage(list, p.it.imageIndex - 1, p.dc, x, y);
}

void drawCaption(const ItemPaint& p, const CaptionStyle& s) {
    if (p.it.caption.empty()) return;
    HeaderObj* h = iebar::header(p.header);
    Usual none, fallback;
    // The caption font is the item's, else the header's, else the bar's; `none` takes the place of
    // a missing header or bar, and `fallback` keeps a created Arial font alive until drawing ends.
    gui::HFONT font = captionFont(
        {&p.it.font, h ? &h->font : &none, p.barObj ? &field(*p.barObj, BarField::Font) : &none}, fallback);
    gui::HFONT made = nullptr;
    if (s.copy) {
        gui::LOGFONT lf;
        // The copy is made only when the whole LOGFONT was read; otherwise the original font is
        // drawn.
        if (gui::GetObject(font, sizeof lf, &lf) == int(sizeof lf)) {
            if (s.underline) lf.lfUnderline = 1;
            made = gui::CreateFontIndirect(&lf);
        }
    }
    gui::HGDIOBJ oldFont = gui::SelectObject(p.dc, made ? made : font);
    gui::COLORREF oldColor = gui::SetTextColor(p.dc, s.color);
    int oldMode = gui::SetBkMode(p.dc, gui::TRANSPARENT);
    gui::RECT r = p.label;
    gui::DrawText(p.dc, p.it.caption.data(), int(p.it.caption.size()), &r, gui::DT_WORDBREAK);
    gui::SelectObject(p.dc, oldFont);
    gui::SetTextColor(p.dc, oldColor);
    gui::SetBkMode(p.dc, oldMode);
    // The copied font is deleted only after the old font is selected back, so it is never deleted
    // while still selected.
    if (made) gui::DeleteObject(made);
}

// Grey text in a plain copy of the font, not underlined.
CaptionStyle disabledCaption() { return {gui::GetSysColor(gui::COLOR_GRAYTEXT), true, false}; }

void background(const ItemPaint& p, ItemLook look) {
    gui::RECT r = p.backgroundRect(look);
    switch (look) {
        case ItemLook::Vem: {
            // -1 tells drawBackgroundVem to use the theme colour; an active item gets the theme
            // colour brightened by ColorLumen with factor 1.2.
            Usual colour = p.active ? Usual(int32_t(res::ColorLumen(p.theme, 1.2))) : Usual(int32_t(-1));
            // Reached late-bound so that a subclass may override the row background.
            send(p.o, names().DRAWBACKGROUNDVEM, dcArg(p.dc), Usual::pointer(&r), colour);
            break;
        }
        case ItemLook::Skype:
            // A grey frame 2 pixels wide at left and right, with a bottom frame only under the
            // last item.
            fillSolid(p.dc, r, gui::RGB(208, 208, 208));
            r.left += 2;
            r.right -= 2;
            if (p.last) r.bottom -= 2;
            fillSolid(p.dc, r, gui::RGB(240, 240, 240));
            break;
        case ItemLook::Modern: {
            fillSolid(p.dc, r, res::ColorLumen(p.theme, 0.9));
            // A 1-pixel border in the darker theme colour, thickened by one pixel at the bottom of
            // the last item.
            gui::InflateRect(&r, -1, -1);
            if (p.last) --r.bottom;
            Hover hover = p.barObj ? hoverOf(p.barObj->cargo) : Hover{};
            // The hover fill applies only when the bar's hover record names this item with type
            // ITEM and the item is not pressed.
            if (!p.it.pressed && !hover.name.empty() && hover.name == p.it.nameSym && hover.type == names().ITEM) {
                fillSolid(p.dc, r, res::ColorLumen(p.theme, 1.1));
                gui::RECT strip = r;
                // The hot strip covers the right 5 pixels; for r.right = 148 it spans from 143 to
                // 148.
                strip.left = r.right - 5;
                fillSolid(p.dc, strip, res::GetHotThemeColor());
            } else {
                fillSolid(p.dc, r, p.theme);
            }
            break;
        }
    }
}

CaptionStyle captionStyle(const ItemPaint& p, ItemLook look) {
    // A disabled item is grey in every look.
    if (!p.it.enabled) return disabledCaption();
    switch (look) {
        case ItemLook::Vem:
            if (p.hilite) return {IEThemeTextColor(), true, true};
            // A CaptionStyle with only a colour has copy false, so the caption uses the chained
            // font itself.
            return {p.active ? gui::RGB(0, 0, 0) : IEThemeTextColor()};
        case ItemLook::Skype: {
            if (p.hilite) {
                HeaderObj* h = iebar::header(p.header);
                // Black when there is no header or its hilite colour is not a colour.
                return {h ? gui::colorOf(h->hiliteColor).value_or(0) : 0, true, true};
            }
            return {p.active ? gui::RGB(0, 0, 0) : res::ColorLumen(p.theme, 0.5)};
        }
        // The modern look always draws black captions.
        case ItemLook::Modern: break;
    }
    return {gui::RGB(0, 0, 0)};
}

Usual drawLook(Object& o, Args a, ItemLook look) {
    // Argument 0 is the DC as a pointer and argument 1 the highlight flag.
    ItemPaint p(o, arg(a, 0), arg(a, 1).asLogic());
    // The clip region is set after SaveDC so that RestoreDC removes it again; RestoreDC runs only
    // when SaveDC succeeded.
    int saved = gui::SaveDC(p.dc);
    clipTo(p.dc, p.inside);
    background(p, look);
    drawImage(p);
    drawCaption(p, captionStyle(p, look));
    // The header's arrows stay on top of the items.
    if (p.header.isObject()) send(p.header, names().DRAWARROWS, arg(a, 0));
    if (saved) gui::RestoreDC(p.dc, saved);
    return Usual(true);
}

// Arguments: a DC, a pointer to a RECT and a colour, where -1 or a non-numeric value means the
// theme colour. Returns false without a RECT.
Usual drawBackgroundVem(Object& o, Args a) {
    gui::HDC dc = dcOf(arg(a, 0));
    gui::RECT* rp = rectPtr(arg(a, 1));
    if (!rp) return Usual(false);
    gui::RECT r = *rp;
    int32_t c = intOf(arg(a, 2), -1);
    fillSolid(dc, r, c == -1 ? IEThemeColor() : gui::COLORREF(c));
    gui::HPEN pen = gui::CreatePen(gui::PS_SOLID, 1, gui::RGB(255, 255, 255));
    gui::HGDIOBJ old = gui::SelectObject(dc, pen);
    gui::MoveToEx(dc, r.left, r.top, nullptr);
    gui::LineTo(dc, r.left, r.bottom);
    Usual header = drawnItem(o).header.get();
    // White lines go down the left and right edges; the bottom line is drawn only under the last
    // item, from left + 1.
    if (header.isObject() && send(header, names().ISLAST, selfOf(o)).asLogic()) {
        gui::MoveToEx(dc, r.left + 1, r.bottom, nullptr);
        gui::LineTo(dc, r.right, r.bottom);
    }
    gui::MoveToEx(dc, r.right, r.top, nullptr);
    gui::LineTo(dc, r.right, r.bottom);
    gui::SelectObject(dc, old);
    // The pen is deselected before it is deleted.
    gui::DeleteObject(pen);
    return Usual(true);
}

// Draws a → b → d as one polyline; LineTo leaves out its end point, so d itself is not drawn.
void line(gui::HDC dc, gui::COLORREF c, gui::POINT a, gui::POINT b, gui::POINT d) {
    gui::HPEN pen = gui::CreatePen(gui::PS_SOLID, 1, c);
    gui::HGDIOBJ old = gui::SelectObject(dc, pen);
    gui::MoveToEx(dc, a.x, a.y, nullptr);
    gui::LineTo(dc, b.x, b.y);
    gui::LineTo(dc, d.x, d.y);
    gui::SelectObject(dc, old);
    gui::DeleteObject(pen);
}

Usual drawFrame(Object& o, Args a) {
    gui::HDC dc = dcOf(arg(a, 0));
    bool raised = arg(a, 1).asLogic();
    Usual bar = barOf(selfOf(o));
    gui::RECT r = rectOf(drawnItem(o).area);
    // The frame lies one pixel outside the item's area, clipped to the bar's inside rectangle.
    gui::InflateRect(&r, 1, 1);
    int saved = gui::SaveDC(dc);
    clipTo(dc, barInsideRect(bar));
    gui::COLORREF black = gui::RGB(0, 0, 0), light = gui::GetSysColor(gui::COLOR_BTNHIGHLIGHT);
    gui::COLORREF topLeft, bottomRight;
    // Pressed is tested first, so a pressed item looks sunken even when raised is asked for.
    if (drawnItem(o).pressed) {
        topLeft = black;
        bottomRight = light;
    } else if (raised) {
        topLeft = light;
        bottomRight = black;
    } else {
        // Neither pressed nor raised: both edges take the bar's background colour, which paints
        // over a frame drawn earlier.
        Object* b = barObject(bar);
        topLeft = bottomRight = b ? gui::colorOf(field(*b, BarField::BackgroundColor)).value_or(0) : 0;
    }
    // The top-left edge runs from the top-right corner through the top-left to the bottom-left;
    // the next line closes the other two sides.
    line(dc, topLeft, {r.right, r.top}, {r.left, r.top}, {r.left, r.bottom});
    line(dc, bottomRight, {r.left, r.bottom}, {r.right, r.bottom}, {r.right, r.top});
    if (saved) gui::RestoreDC(dc, saved);
    return Usual();
}

Usual drawHiLiteBackground(Object& o, Args a) {
    gui::RECT* r = rectPtr(arg(a, 1));
    if (!r) return Usual(false);
    Object* b = barObject(barOf(selfOf(o)));
    // Black when there is no bar or its hilite background colour is not a colour.
    gui::COLORREF c = b ? gui::colorOf(field(*b, BarField::HiliteBackgroundColor)).value_or(0) : 0;
    fillSolid(dcOf(arg(a, 0)), *r, c);
    return Usual(true);
}

}  // namespace

void defineItemLooks(rt::ExportedClassBuilder& b) {
    // The three looks share drawLook and differ only in the ItemLook passed.
    b.method("DrawVem", [](Object& o, Args a) { return drawLook(o, a, ItemLook::Vem); });
    b.method("DrawSkype", [](Object& o, Args a) { return drawLook(o, a, ItemLook::Skype); });
    b.method("DrawModern", [](Object& o, Args a) { return drawLook(o, a, ItemLook::Modern); });
    b.method("DrawBackgroundVem", drawBackgroundVem);
    b.method("DrawFrame", drawFrame);
    b.method("DrawHiLiteBackground", drawHiLiteBackground);
}

}  // namespace iebar
