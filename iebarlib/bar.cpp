// IEBar, the explorer-style button bar: its fields and properties, its header
// list and the look-ups of headers and items. Layout, painting and input are in
// bar_layout.cpp, bar_paint.cpp and bar_input.cpp.
#include "iebarlib/objects.h"
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/sys_colors.h"
#include "platform/os/timer.h"
#include "platform/res/resource_library.h"

namespace iebar {
namespace {

using rt::arg;

Usual& F(Object& o, BarField f) { return field(o, f); }

// Resets Headers to an empty array whenever it holds no array or a null one, so every look-up
// below can iterate it without a check.
rt::Array headerList(Object& o) {
    Usual& h = F(o, BarField::Headers);
    if (!h.isArray() || h.array().isNull()) h = Usual(rt::Array());
    return h.array();
}

// Headers holds {name symbol, header object} pairs. The search is linear and the first pair with
// the name wins, so a duplicate name added later is never found; NIL when none matches.
Usual headerFromSymbol(Object& o, Symbol name) {
    for (const Usual& pair : headerList(o)) {
        rt::Array p = pair.array();
        if (p.at(0).isSymbol() && p.at(0).asSymbol() == name) return p.at(1);
    }
    return Usual();
}

// NIL whenever no header carries the name stored in ActiveHeader.
Usual activeHeader(Object& o) { return headerFromSymbol(o, symField(o, BarField::ActiveHeader)); }

// The Update method below answers this by invalidating the window without erasing, so the repaint
// comes later.
void update(Object& o) { send(o, names().UPDATE); }

// A write that stores the value and asks for a repaint.
void storeAndUpdate(rt::ExportedClassBuilder& b, const char* name, BarField f) {
    b.access(name, [f](Object& o, Args) { return F(o, f); });
    // The assignment takes any value unchecked and answers what was stored.
    b.assign(name, [f](Object& o, Args a) {
        F(o, f) = arg(a, 0);
        update(o);
        return F(o, f);
    });
}

void defineInit(rt::ExportedClassBuilder& b) {
    b.method("Init", [](Object& o, Args a) {
        // The parent's Init gets the caller's first four arguments followed by two fixed values.
        Usual base[6] = {arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3), Usual(0), Usual(false)};
        gui::SendSuper(o, "CUSTOMCONTROL", names().INIT, base);
        // These five fields start as the empty Symbol, the same state Clear restores.
        for (BarField f : {BarField::ActiveHeader, BarField::ActiveItem, BarField::PressedHeader,
                           BarField::PressedItem, BarField::PressedArrow})
            F(o, f) = Usual(Symbol());
        F(o, BarField::Headers) = Usual(rt::Array());
        F(o, BarField::HiliteBackgroundColor) = RGB2Color(gui::GetSysColor(gui::COLOR_BTNFACE));
        // Pixel sizes go through the DPI scaling, so the header height and label spacing grow with
        // the display.
        F(o, BarField::HeaderHeight) = Usual(int32_t(res::GetDPIPixel(30)));
        F(o, BarField::ItemTopSpace) = Usual(0);
        F(o, BarField::LabelSpacing) = Usual(int32_t(res::GetDPIPixel(5)));
        F(o, BarField::ItemSpacing) = Usual(0);
        F(o, BarField::LayoutMode) = Usual(0);
        F(o, BarField::HeaderScrollOffset) = Usual(0);
        F(o, BarField::InsideRect) = makeWRect();
        rt::IVarPut(selfOf(o), Symbol("STYLE"), Usual(names().VEMSTYLE));
        // The hover state lives in cargo; Clear empties it through setHover.
        o.cargo = makeHoverRecord();
        return selfOf(o);
    });
}

void defineProperties(rt::ExportedClassBuilder& b) {
    b.access("Style", [](Object& o, Args) { return F(o, BarField::Style); });
    b.assign("Style", [](Object& o, Args a) {
        F(o, BarField::Style) = arg(a, 0);
        // Only VEMSTYLE resets the background colour to the button face; any other style keeps the
        // colour set before.
        if (arg(a, 0).asSymbol() == names().VEMSTYLE)
            F(o, BarField::BackgroundColor) = RGB2Color(gui::GetSysColor(gui::COLOR_BTNFACE));
        update(o);
        return F(o, BarField::Style);
    });
    storeAndUpdate(b, "BackgroundColor", BarField::BackgroundColor);
    storeAndUpdate(b, "ImageList", BarField::ImageList);
    storeAndUpdate(b, "SmallImageList", BarField::SmallImageList);
    b.access("HiliteBackgroundColor", [](Object& o, Args) { return F(o, BarField::HiliteBackgroundColor); });
    // Unlike the properties above, this and Font store without calling update, so the change shows
    // only at the next repaint that something else asks for.
    b.assign("HiliteBackgroundColor", [](Object& o, Args a) {
        F(o, BarField::HiliteBackgroundColor) = arg(a, 0);
        return F(o, BarField::HiliteBackgroundColor);
    });
    b.access("Font", [](Object& o, Args) { return F(o, BarField::Font); });
    b.assign("Font", [](Object& o, Args a) {
        F(o, BarField::Font) = arg(a, 0);
        return F(o, BarField::Font);
    });
    b.access("HeaderHeight", [](Object& o, Args) { return F(o, BarField::HeaderHeight); });
    b.assign("HeaderHeight", [](Object& o, Args a) {
        // Only numbers of 0 or more are taken. A value of -5 or a non-number leaves the height as
        // it was, and the current height is still answered.
        if (arg(a, 0).isNumeric() && arg(a, 0).toInt64() >= 0) {
            F(o, BarField::HeaderHeight) = Usual(intOf(arg(a, 0)));
            update(o);
        }
        return F(o, BarField::HeaderHeight);
    });
    for (auto [name, f] : {std::pair{"ItemTopSpace", BarField::ItemTopSpace}, {"ItemSpacing", BarField::ItemSpacing}}) {
        // The copy gives the lambdas a plain variable to capture, because structured bindings
        // cannot be captured before C++20.
        BarField fld = f;
        b.access(name, [fld](Object& o, Args) { return F(o, fld); });
        b.assign(name, [fld](Object& o, Args a) {
            // These two have no range check, unlike HeaderHeight.
            F(o, fld) = Usual(intOf(arg(a, 0)));
            update(o);
            return F(o, fld);
        });
    }
    b.access("ActiveHeader", [](Object& o, Args) { return F(o, BarField::ActiveHeader); });
    b.assign("ActiveHeader", [](Object& o, Args a) {
        Symbol s = arg(a, 0).asSymbol();
        // RECALC is sent only when the name really changes, so assigning the same header again
        // costs no new layout.
        if (s != symField(o, BarField::ActiveHeader)) {
            F(o, BarField::ActiveHeader) = Usual(s);
            send(o, names().RECALC);
        }
        return F(o, BarField::ActiveHeader);
    });
    // Read-only here; SetActiveItem is what writes it.
    b.access("ActiveItem", [](Object& o, Args) { return F(o, BarField::ActiveItem); });
    b.access("LabelSpacing", [](Object& o, Args) { return F(o, BarField::LabelSpacing); });
    b.access("ImageWidth", [](Object& o, Args) { return Usual(int32_t(barImageSize(selfOf(o)).cx)); });
    b.access("ImageHeight", [](Object& o, Args) { return Usual(int32_t(barImageSize(selfOf(o)).cy)); });
    b.access("SmallImageWidth", [](Object& o, Args) { return Usual(int32_t(barSmallImageSize(selfOf(o)).cx)); });
    b.access("SmallImageHeight", [](Object& o, Args) { return Usual(int32_t(barSmallImageSize(selfOf(o)).cy)); });
    // HorizontalItemSpace is the image width. VerticalItemSpace adds ItemSpacing, so a 32-pixel
    // image with ItemSpacing 4 gives 36.
    b.access("HorizontalItemSpace", [](Object& o, Args) { return Usual(int32_t(barImageSize(selfOf(o)).cx)); });
    b.access("VerticalItemSpace", [](Object& o, Args) {
        return Usual(int32_t(barImageSize(selfOf(o)).cy + intField(o, BarField::ItemSpacing)));
    });
}

void defineHeaders(rt::ExportedClassBuilder& b) {
    b.method("AddHeader", [](Object& o, Args a) {
        // Goes through InsertHeader with the LAST symbol as position, which appends unless some
        // header carries that name.
        return send(o, names().INSERTHEADER, arg(a, 0), names().LAST);
    });
    b.method("InsertHeader", [](Object& o, Args a) {
        const Usual& h = arg(a, 0);
        // A non-object fails with FALSE before the header gets its link back to the bar.
        if (!h.isObject()) return Usual(false);
        rt::IVarPut(h, names().IEBARLINK, selfOf(o));
        rt::Array list = headerList(o);
        // The entry takes the {name, header} shape that every look-up in this file reads.
        Usual entry(rt::Array{access(h, Symbol("NAMESYM")), h});
        auto& items = list.items();
        auto at = items.end();
        // The header goes in before the first one whose name equals argument 2. A non-symbol or a
        // name that matches nothing appends it. Names are not checked for duplicates.
        if (arg(a, 1).isSymbol())
            for (auto it = items.begin(); it != items.end(); ++it)
                if (it->array().at(0).isSymbol() && it->array().at(0).asSymbol() == arg(a, 1).asSymbol()) {
                    at = it;
                    break;
                }
        items.insert(at, entry);
        // A header with an image can only make the header height larger, never smaller. It needs
        // the height of the small image when a small list exists, else the large one, plus 2
        // scaled pixels.
        if (intOf(access(h, Symbol("IMAGEINDEX"))) > 0) {
            Usual self = selfOf(o);
            int imageHeight = barSmallImageList(self) ? barSmallImageSize(self).cy : barImageSize(self).cy;
            int need = imageHeight + res::GetDPIPixel(2);
            if (intField(o, BarField::HeaderHeight) < need) rt::IVarPut(self, Symbol("HEADERHEIGHT"), Usual(int32_t(need)));
        }
        return Usual(true);
    });
    b.method("GetHeaderFromSymbol", [](Object& o, Args a) { return headerFromSymbol(o, arg(a, 0).asSymbol()); });
    b.method("GetActiveHeader", [](Object& o, Args) { return activeHeader(o); });
    b.method("GetHeaderFromPoint", [](Object& o, Args a) {
        for (const Usual& pair : headerList(o)) {
            Usual h = pair.array().at(1);
            // The first header in list order whose HITTEST answers true wins, so an earlier header
            // takes precedence where headers overlap.
            if (send(h, names().HITTEST, arg(a, 0)).asLogic()) return h;
        }
        return Usual();
    });
    b.method("Clear", [](Object& o, Args) {
        // Leaves a bar that takes a new set of headers in either mode: nothing of the
        // former set stays open, pressed, hovered or scrolled, and no arrow repeats.
        F(o, BarField::Headers) = Usual(rt::Array());
        F(o, BarField::LayoutMode) = Usual(0);
        for (BarField f : {BarField::ActiveHeader, BarField::ActiveItem, BarField::PressedHeader,
                           BarField::PressedItem, BarField::PressedArrow})
            F(o, f) = Usual(Symbol());
        F(o, BarField::HeaderScrollOffset) = Usual(0);
        setHover(o.cargo, {});
        // The timer and scroll-bar reset run only while the bar has a window; the fields are reset
        // either way.
        if (gui::HWND h = barWindow(o)) {
            os::KillTimer(h, 1000);
            gui::SCROLLINFO si;
            si.fMask = gui::SIF_RANGE | gui::SIF_POS;
            gui::SetScrollInfo(h, gui::SB_VERT, &si, false);
            gui::ShowScrollBar(h, gui::SB_VERT, false);
        }
        update(o);
        return Usual();
    });
}

void defineItems(rt::ExportedClassBuilder& b) {
    b.method("GetItemFromSymbol", [](Object& o, Args a) {
        Symbol name = arg(a, 0).asSymbol();
        // Items are numbered from 1. Headers that are not header objects give NIL.
        auto find = [name](const Usual& h) -> Usual {
            HeaderObj* hd = header(h);
            if (!hd) return Usual();
            for (int64_t i = 1; i <= int64_t(hd->itemCount()); ++i) {
                Usual it = hd->item(i);
                if (it.isObject() && nameOf(it) == name) return it;
            }
            return Usual();
        };
        // The active header is searched first, so its item wins over one with the same name in
        // another header. The loop then tries every header in order and stops at the first object
        // found.
        Usual found = find(activeHeader(o));
        for (const Usual& pair : headerList(o)) {
            if (found.isObject()) break;
            found = find(pair.array().at(1));
        }
        return found;
    });
    b.method("SetItemCaption", [](Object& o, Args a) {
        for (const Usual& pair : headerList(o)) {
            // Each header is asked through GETITEMFROMSYMBOL. Only the first match is renamed and
            // repainted; when nothing matches, nothing changes.
            Usual it = send(pair.array().at(1), names().GETITEMFROMSYMBOL, arg(a, 0));
            if (it.isObject()) {
                rt::IVarPut(it, Symbol("CAPTION"), arg(a, 1));
                update(o);
                break;
            }
        }
        return Usual();
    });
    b.method("SetActiveItem", [](Object& o, Args a) {
        const Usual& it = arg(a, 0);
        // The call is ignored for a non-object, or for an item with no parent header.
        if (!it.isObject()) return Usual();
        Usual h = access(it, names().PARENTHEADER);
        if (!h.isObject()) return Usual();
        // The item's header becomes active by name before the item itself is stored.
        rt::IVarPut(selfOf(o), Symbol("ACTIVEHEADER"), access(h, Symbol("NAMESYM")));
        F(o, BarField::ActiveItem) = access(it, Symbol("NAMESYM"));
        gui::InvalidateRect(barWindow(o), nullptr, false);
        return Usual();
    });
}

void defineRects(rt::ExportedClassBuilder& b) {
    b.method("GetInsideRect", [](Object& o, Args a) {
        // The rectangle is copied only when the argument holds one, but the answer is TRUE either
        // way.
        if (gui::RECT* r = rectPtr(arg(a, 0))) *r = rectOf(F(o, BarField::InsideRect));
        return Usual(true);
    });
    b.method("_RectWidth", [](Object&, Args a) {
        gui::RECT* r = rectPtr(arg(a, 0));
        // The subtraction is done in unsigned arithmetic, which wraps instead of overflowing as
        // signed subtraction of extreme values could. A missing rectangle gives 0.
        return Usual(r ? int32_t(uint32_t(r->right) - uint32_t(r->left)) : 0);
    });
    b.method("_RectHeight", [](Object&, Args a) {
        gui::RECT* r = rectPtr(arg(a, 0));
        return Usual(r ? int32_t(uint32_t(r->bottom) - uint32_t(r->top)) : 0);
    });
    b.method("Update", [](Object& o, Args) {
        // No erase is asked for; painting happens when the window handles the invalidated area.
        gui::InvalidateRect(barWindow(o), nullptr, false);
        return Usual();
    });
}

}  // namespace

void defineBarClass() {
    // The field names are declared in kBarFieldNames order on IEBAR and then bound to the class.
    // The property and method groups follow, with layout, painting and input defined last.
    rt::ExportedClassBuilder b(kModule, "IEBar", "CustomControl");
    rt::ClassBuilder fields("IEBAR");
    for (std::string_view name : kBarFieldNames) fields.ivar(name);
    bindBarFields(b.def());
    defineInit(b);
    defineProperties(b);
    defineHeaders(b);
    defineItems(b);
    defineRects(b);
    defineBarLayout(b);
    defineBarPaint(b);
    defineBarInput(b);
}

}  // namespace iebar
