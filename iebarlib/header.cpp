// IEBarHeader: one group of the bar, its item list, the window of items the last
// layout showed, its two scroll arrows and its colours. The looks are in
// header_draw.cpp.
#include "iebarlib/objects.h"
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/gdi.h"
#include "platform/gui/sys_colors.h"

namespace iebar {
namespace {

using rt::arg;

// Defines IEBarHeader, a group of items on the bar, built on IEBarBase. Items are kept as {name,
// item} pairs in insertion order and numbered from 1. firstVisible and lastVisible hold the range
// last shown, with -1 when nothing has been shown, and ScrollUp and ScrollDown move firstVisible
// one step within limits. Init creates the two IEBarArrow objects, which link back to the header;
// they are placed and switched on from outside through SetUpArrowPos, SetDownArrowPos, IsUpArrow
// and IsDownArrow. The header reaches its bar only through the BackLink that __IEBar sets: it
// reads its style and colours from the bar and forwards Update to it.
HeaderObj& H(Object& o) { return static_cast<HeaderObj&>(o); }

// Nil when no bar has been linked, or when the linked bar's window is gone.
Usual barLink(Object& o) { return H(o).bar.get(); }

// The position (from 0) of the first entry whose name or whose item matches; -1.
long findEntry(const rt::Array& items, const Usual& key) {
    // A symbol key is compared with each entry's name, and any other key with the item object by
    // identity; when names repeat, the first match wins.
    for (size_t i = 0; i < items.size(); ++i) {
        rt::Array pair = items[i].array();
        if (key.isSymbol() ? pair.at(0).asSymbol() == key.asSymbol() : pair.at(1).object() == key.object())
            return long(i);
    }
    return -1;
}

void defineConstruction(rt::ExportedClassBuilder& b) {
    b.method("Init", [](Object& o, Args a) {
        const Names& n = names();
        HeaderObj& h = H(o);
        // The first three arguments (name, caption, value) go to IEBarBase's Init; the fourth one
        // is the image index.
        Usual base[3] = {arg(a, 0), arg(a, 1), arg(a, 2)};
        gui::SendSuper(o, "IEBARBASE", n.INIT, base);
        h.items = rt::Array();
        h.pressed = false;
        // -1 marks that nothing is shown yet.
        h.firstVisible = h.lastVisible = -1;
        h.isUpArrow = h.isDownArrow = false;
        // Each arrow receives its name and this header, which IEBarArrow's Init stores in a
        // BackLink; the name #DOWN selects the down glyph.
        Usual up[2] = {Usual(n.UP), selfOf(o)}, down[2] = {Usual(n.DOWN), selfOf(o)};
        h.upArrow = rt::CreateInstance(n.IEBARARROW, up);
        h.downArrow = rt::CreateInstance(n.IEBARARROW, down);
        // The text and highlight colours start from the system button-text and highlight colours,
        // wrapped as Color objects.
        rt::IVarPut(selfOf(o), Symbol("TEXTCOLOR"), RGB2Color(gui::GetSysColor(gui::COLOR_BTNTEXT)));
        rt::IVarPut(selfOf(o), Symbol("HILITECOLOR"), RGB2Color(gui::GetSysColor(gui::COLOR_HIGHLIGHT)));
        if (arg(a, 3).isNumeric()) h.imageIndex = intOf(arg(a, 3));
        loadIcons();
        return selfOf(o);
    });
    b.method("AddItem", [](Object& o, Args a) {
        const Usual& it = arg(a, 0);
        // Values that are not objects are ignored, and nil is answered.
        if (!it.isObject()) return Usual();
        // The item is linked back to its header before it is stored, so it can reach its header
        // and bar at once.
        rt::IVarPut(it, names().PARENTHEADER, selfOf(o));
        // The stored name is the item's NameSym at the moment it is added; if the item is renamed
        // later, lookups and deletion by symbol still use the old name.
        H(o).items.push_back(Usual(rt::Array{access(it, Symbol("NAMESYM")), it}));
        // The first item added makes item 1 the first visible one, while lastVisible stays as it
        // was.
        if (H(o).firstVisible < 0) H(o).firstVisible = 1;
        return it;
    });
    b.method("DeleteItem", [](Object& o, Args a) {
        const Usual& key = arg(a, 0);
        if (!key.isSymbol() && !key.isObject()) return Usual();
        long at = findEntry(H(o).items, key);
        // Only the first matching entry is removed, and a key that is not found leaves the list
        // untouched.
        if (at >= 0) H(o).items.items().erase(H(o).items.items().begin() + at);
        return Usual();
    });
    b.method("GetItem", [](Object& o, Args a) {
        // Numbers count from 1; a number out of range or a value that is not a number answers nil.
        return arg(a, 0).isNumeric() ? H(o).item(arg(a, 0).toInt64()) : Usual();
    });
    b.method("GetItemFromSymbol", [](Object& o, Args a) {
        if (!arg(a, 0).isSymbol()) return Usual();
        long at = findEntry(H(o).items, arg(a, 0));
        return at < 0 ? Usual() : H(o).items[size_t(at)].array().at(1);
    });
    b.access("ItemCount", [](Object& o, Args) { return Usual(int32_t(H(o).itemCount())); });
    b.method("IsLast", [](Object& o, Args a) {
        // With lastVisible at -1, item() answers nil and IsLast answers false.
        Usual last = H(o).item(H(o).lastVisible);
        return Usual(last.isObject() && last.object() == arg(a, 0).object());
    });
}

void defineScrolling(rt::ExportedClassBuilder& b) {
    b.method("ScrollUp", [](Object& o, Args) {
        // firstVisible never goes below 1: at 1, or at -1 for a header where nothing has been
        // shown, the call answers false and changes nothing.
        if (H(o).firstVisible <= 1) return Usual(false);
        --H(o).firstVisible;
        return Usual(true);
    });
    b.method("ScrollDown", [](Object& o, Args) {
        HeaderObj& h = H(o);
        int64_t count = int64_t(h.itemCount());
        // While the last item is not yet shown, the window moves down one item. Example: with 5
        // items and items 2 to 4 shown, lastVisible 4 is below 5, so firstVisible becomes 3.
        if (h.lastVisible < count) {
            ++h.firstVisible;
            return Usual(true);
        }
        // The window never starts past the last item: an item taller than the
        // inside rectangle would otherwise scroll the list away item by item.
        if (h.lastVisible == count && h.firstVisible < count) {
            Usual last = h.item(count);
            gui::RECT inside = barInsideRect(barLink(o));
            // The last item's bottom is its area top plus its TotalHeight, which includes the
            // caption. Example: top 300 and TotalHeight 60 give 360; that is past an inside bottom
            // of 340, so one more step is allowed.
            int64_t bottom = int64_t(areaOf(last).top) +
                             intOf(access(last, names().TOTALHEIGHT));
            if (bottom > inside.bottom) {
                ++h.firstVisible;
                return Usual(true);
            }
        }
        return Usual(false);
    });
}

void defineArrows(rt::ExportedClassBuilder& b) {
    b.method("SetUpArrowPos", [](Object& o, Args a) {
        // A rectangle that rectPtr cannot read is ignored, yet true is still answered.
        if (gui::RECT* r = rectPtr(arg(a, 0))) rt::IVarPut(H(o).upArrow, Symbol("AREA"), makeWRect(*r));
        return Usual(true);
    });
    b.method("SetDownArrowPos", [](Object& o, Args a) {
        if (gui::RECT* r = rectPtr(arg(a, 0))) rt::IVarPut(H(o).downArrow, Symbol("AREA"), makeWRect(*r));
        return Usual(true);
    });
    b.method("DrawArrows", [](Object& o, Args a) {
        // Only the arrows switched on through IsUpArrow and IsDownArrow are drawn, both with the
        // same DC argument.
        if (H(o).isUpArrow) send(H(o).upArrow, names().DRAW, arg(a, 0));
        if (H(o).isDownArrow) send(H(o).downArrow, names().DRAW, arg(a, 0));
        return Usual(true);
    });
    b.access("UpArrow", [](Object& o, Args) { return H(o).upArrow; });
    b.access("DownArrow", [](Object& o, Args) { return H(o).downArrow; });
}

void defineFields(rt::ExportedClassBuilder& b) {
    // Adds an Access/Assign pair for an int32 member through a member pointer, converting assigned
    // values with intOf; the logic pair below converts with asLogic, and the colour pair stores
    // any value as it comes.
    auto number = [&b](const char* name, int32_t HeaderObj::*m) {
        b.access(name, [m](Object& o, Args) { return Usual(H(o).*m); });
        b.assign(name, [m](Object& o, Args a) {
            H(o).*m = intOf(arg(a, 0));
            return Usual(H(o).*m);
        });
    };
    number("FirstVisibleItem", &HeaderObj::firstVisible);
    number("LastVisibleItem", &HeaderObj::lastVisible);
    auto logic = [&b](const char* name, bool HeaderObj::*m) {
        b.access(name, [m](Object& o, Args) { return Usual(H(o).*m); });
        b.assign(name, [m](Object& o, Args a) {
            H(o).*m = arg(a, 0).asLogic();
            return Usual(H(o).*m);
        });
    };
    logic("IsUpArrow", &HeaderObj::isUpArrow);
    logic("IsDownArrow", &HeaderObj::isDownArrow);
    auto colour = [&b](const char* name, Usual HeaderObj::*m) {
        b.access(name, [m](Object& o, Args) { return H(o).*m; });
        b.assign(name, [m](Object& o, Args a) {
            H(o).*m = arg(a, 0);
            return H(o).*m;
        });
    };
    colour("TextColor", &HeaderObj::textColor);
    colour("HiLiteColor", &HeaderObj::hiliteColor);
    b.access("ImageIndex", [](Object& o, Args) { return Usual(H(o).imageIndex); });
    // What the header reads of its bar.
    b.access("Control", [](Object& o, Args) { return barLink(o); });
    // Sets the back link to the bar; BackLink does not keep a bar object that has no window, so
    // Control then answers nil.
    b.assign("__IEBar", [](Object& o, Args a) {
        H(o).bar.set(arg(a, 0));
        return arg(a, 0);
    });
    // These values are read from the bar at each access, so the header follows the bar's current
    // settings.
    for (const char* name : {"BackgroundColor", "HiliteBackgroundColor", "Style"}) {
        Symbol s(name);
        b.access(name, [s](Object& o, Args) { return access(barLink(o), s); });
    }
    b.method("Update", [](Object& o, Args) { return send(barLink(o), names().UPDATE); });
}

void defineDrawing(rt::ExportedClassBuilder& b) {
    // Picks the draw method from the bar's style, and any other style draws nothing; Draw and
    // HiLite both use it, so a highlighted header is drawn the same way as a normal one.
    auto byLook = [](Object& o, const Usual& dc) {
        const Names& n = names();
        Symbol style = barStyle(barLink(o));
        gui::HDC hdc = dcOf(dc);
        // The looks leave the clip of their button shape selected; the next header
        // is drawn on a clean DC.
        int saved = gui::SaveDC(hdc);
        if (style == n.VEMSTYLE) send(o, n.DRAWVEM, dc);
        else if (style == n.SKYPESTYLE) send(o, n.DRAWSKYPE, dc);
        else if (style == n.MODERNSTYLE) send(o, n.DRAWMODERN, dc);
        // SaveDC answers 0 when it fails, and then there is nothing to restore.
        if (saved) gui::RestoreDC(hdc, saved);
    };
    b.method("Draw", [byLook](Object& o, Args a) {
        byLook(o, arg(a, 0));
        return Usual(true);
    });
    b.method("HiLite", [byLook](Object& o, Args a) {
        byLook(o, arg(a, 0));
        return Usual(true);
    });
    b.method("Press", [](Object& o, Args a) {
        bool press = arg(a, 0).asLogic();
        // When the state does not change, nothing is redrawn.
        if (press == H(o).pressed) return Usual();
        H(o).pressed = press;
        BarDc dc(barLink(o));
        if (dc.get()) send(o, names().DRAW, dcArg(dc.get()));
        return Usual();
    });
    b.method("DrawItems", [](Object& o, Args a) {
        gui::RECT* inside = rectPtr(arg(a, 1));
        HeaderObj& h = H(o);
        // The loop starts at firstVisible and runs only while the number is within 1..count, so a
        // header whose firstVisible is -1 draws nothing.
        for (int64_t i = h.firstVisible; i >= 1 && i <= int64_t(h.itemCount()); ++i) {
            Usual it = h.item(i);
            if (!it.isObject()) continue;
            send(it, names().DRAW, arg(a, 0));
            // The item that reaches past the inside bottom is still drawn, and the loop stops
            // after it.
            if (inside && areaOf(it).bottom > inside->bottom) break;
        }
        return Usual(true);
    });
    // The look methods DrawVem, DrawSkype, DrawModern and _DrawVemText are added to the same
    // class.
    defineHeaderLooks(b);
}

}  // namespace

void defineHeaderClass() {
    rt::ExportedClassBuilder b(kModule, "IEBarHeader", "IEBarBase");
    b.native<HeaderObj>();
    defineConstruction(b);
    defineScrolling(b);
    defineArrows(b);
    defineFields(b);
    defineDrawing(b);
}

}  // namespace iebar
