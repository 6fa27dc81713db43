// IEBarItem: one clickable entry of a header, its image index, its caption
// rectangle and its header; hit tests and the choice of look. The looks are in
// item_draw.cpp.
#include "iebarlib/objects.h"
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"

namespace iebar {
namespace {

using rt::arg;

// Defines IEBarItem, an entry of a header built on IEBarBase, with an image index, a caption
// rectangle (LabelArea), a pressed flag and a BackLink to its header set through __ParentHeader.
// Control, Update and IsLast go through the header, and the bar is found through barOf, which
// climbs from the item to its header and then to the bar. Draw, HiLite and Press choose the look
// from the bar's style and send the matching look method together with a highlight flag.
ItemObj& I(Object& o) { return static_cast<ItemObj&>(o); }

// Nil until __ParentHeader is assigned, and nil again once the header is gone.
Usual headerLink(Object& o) { return I(o).header.get(); }

// Draws in the header's look through the named operations, passing the highlight on.
void byLook(Object& o, const Usual& dc, bool hilite) {
    const Names& n = names();
    // The style comes from the bar reached through the header; a style not listed here draws
    // nothing.
    Symbol style = barStyle(barOf(selfOf(o)));
    if (style == n.VEMSTYLE) send(o, n.DRAWVEM, dc, hilite);
    else if (style == n.SKYPESTYLE) send(o, n.DRAWSKYPE, dc, hilite);
    else if (style == n.MODERNSTYLE) send(o, n.DRAWMODERN, dc, hilite);
}

int32_t totalHeight(Object& o) {
    ItemObj& it = I(o);
    gui::RECT a = rectOf(it.area);
    // The area's height, plus the bar's label spacing and the label's height when there is a
    // caption. Example: an area 32 high, spacing 4 and a label 16 high give 52; without a caption
    // the result is 32.
    int64_t h = int64_t(a.bottom) - a.top;
    if (!it.caption.empty()) {
        Object* bar = barObject(barOf(selfOf(o)));
        gui::RECT l = rectOf(it.labelArea);
        // Without a bar, the spacing counts as 0.
        h += (bar ? intField(*bar, BarField::LabelSpacing) : 0) + (int64_t(l.bottom) - l.top);
    }
    return int32_t(h);
}

bool hitTest(Object& o, const Usual& point) {
    ItemObj& it = I(o);
    auto p = gui::pointOf(point);
    Usual bar = barOf(selfOf(o));
    // A point outside the bar's inside rectangle never hits, even when it lies in the item's area.
    if (!p || !bar.isObject() || !pointInside(barInsideRect(bar), *p)) return false;
    gui::RECT area = rectOf(it.area);
    gui::RECT upToCaption = area;
    // From the image's top down to the caption's top: the gap between them hits too.
    if (!it.caption.empty()) upToCaption.bottom = rectOf(it.labelArea).top;
    if (pointInside(upToCaption, *p)) return true;
    // With a caption, a point below the label's top still hits when it lies inside the area.
    return !it.caption.empty() && pointInside(area, *p);
}

}  // namespace

void defineItemClass() {
    rt::ExportedClassBuilder b(kModule, "IEBarItem", "IEBarBase");
    b.native<ItemObj>();
    b.method("Init", [](Object& o, Args a) {
        // IEBarBase receives the name, the caption and the fourth argument as its value; the third
        // argument is the image index.
        Usual base[3] = {arg(a, 0), arg(a, 1), arg(a, 3)};
        gui::SendSuper(o, "IEBARBASE", names().INIT, base);
        I(o).labelArea = makeWRect();
        I(o).imageIndex = intOf(arg(a, 2));
        I(o).pressed = false;
        return selfOf(o);
    });
    b.access("Control", [](Object& o, Args) { return access(headerLink(o), names().CONTROL); });
    b.access("Header", [](Object& o, Args) { return headerLink(o); });
    b.access("__ParentHeader", [](Object& o, Args) { return headerLink(o); });
    b.assign("__ParentHeader", [](Object& o, Args a) {
        I(o).header.set(arg(a, 0));
        return arg(a, 0);
    });
    b.access("ImageIndex", [](Object& o, Args) { return Usual(I(o).imageIndex); });
    b.access("LabelArea", [](Object& o, Args) { return I(o).labelArea; });
    b.assign("LabelArea", [](Object& o, Args a) {
        I(o).labelArea = arg(a, 0);
        return I(o).labelArea;
    });
    b.access("TotalHeight", [](Object& o, Args) { return Usual(totalHeight(o)); });
    b.access("IsLast", [](Object& o, Args) {
        Usual h = headerLink(o);
        // An item without a header is never last.
        return h.isObject() ? send(h, names().ISLAST, selfOf(o)) : Usual(false);
    });
    b.method("Update", [](Object& o, Args) { return send(headerLink(o), names().UPDATE); });
    b.method("HitTest", [](Object& o, Args a) { return Usual(hitTest(o, arg(a, 0))); });
    b.method("Draw", [](Object& o, Args a) {
        byLook(o, arg(a, 0), false);
        return Usual(true);
    });
    b.method("HiLite", [](Object& o, Args a) {
        byLook(o, arg(a, 0), arg(a, 1).asLogic());
        return Usual(true);
    });
    b.method("Press", [](Object& o, Args a) {
        bool press = arg(a, 0).asLogic();
        if (press == I(o).pressed) return Usual();
        I(o).pressed = press;
        // Only the #VEMSTYLE look shows the press at once, highlighted both ways.
        Usual bar = barOf(selfOf(o));
        if (barStyle(bar) != names().VEMSTYLE) return Usual();
        BarDc dc(bar);
        if (dc.get()) send(o, names().DRAWVEM, dcArg(dc.get()), true);
        return Usual();
    });
    // The look methods are added to the same class.
    defineItemLooks(b);
}

}  // namespace iebar
