// WRect, the rectangle every element keeps its place in (both right and bottom
// edges inside), and ExtraBarProperties, the bar's hover record.
#include "iebarlib/objects.h"
#include "platform/gui/class_library.h"

namespace iebar {
namespace {

using rt::arg;

WRectObj& R(Object& o) { return static_cast<WRectObj&>(o); }

// The window RECT that a pointer argument names; null for anything else.
gui::RECT* winRect(Args a) { return rectPtr(arg(a, 0)); }

void defineWRect() {
    rt::ExportedClassBuilder b(kModule, "WRect");
    b.native<WRectObj>();
    b.method("Init", [](Object& o, Args) {
        R(o).r = {};
        return selfOf(o);
    });
    b.method("SetRect", [](Object& o, Args a) {
        R(o).r = {intOf(arg(a, 0)), intOf(arg(a, 1)), intOf(arg(a, 2)), intOf(arg(a, 3))};
        return Usual(true);
    });
    b.method("SetRectWin", [](Object& o, Args a) {
        gui::RECT* r = winRect(a);
        if (!r) return Usual(false);
        R(o).r = *r;
        return Usual(true);
    });
    b.method("GetRectWin", [](Object& o, Args a) {
        gui::RECT* r = winRect(a);
        if (!r) return Usual(false);
        *r = R(o).r;
        return Usual(true);
    });
    // 32-bit differences without a check for negative results, as the fields are.
    b.access("Width", [](Object& o, Args) { return Usual(int32_t(uint32_t(R(o).r.right) - uint32_t(R(o).r.left))); });
    b.access("Height", [](Object& o, Args) { return Usual(int32_t(uint32_t(R(o).r.bottom) - uint32_t(R(o).r.top))); });
    b.method("SetEmpty", [](Object& o, Args) {
        R(o).r = {};
        return Usual(true);
    });
    b.access("Origin", [](Object& o, Args) { return gui::makePoint(R(o).r.left, R(o).r.top); });
    b.assign("Origin", [](Object& o, Args a) {
        // The top-left corner moves; right and bottom stay, so the size changes.
        if (auto p = gui::pointOf(arg(a, 0))) {
            R(o).r.left = p->x;
            R(o).r.top = p->y;
        }
        return arg(a, 0);
    });
    b.method("PointInside", [](Object& o, Args a) {
        auto p = gui::pointOf(arg(a, 0));
        return Usual(p && pointInside(R(o).r, *p));
    });
    b.method("Clone", [](Object& o, Args) { return makeWRect(R(o).r); });

    // The four fields, public as the class declares them.
    rt::ClassBuilder fields("WRECT");
    auto edge = [&fields](const char* name, gui::LONG gui::RECT::*m) {
        fields.access(name, [m](Object& o, Args) { return Usual(int32_t(R(o).r.*m)); });
        fields.assign(name, [m](Object& o, Args a) {
            R(o).r.*m = intOf(arg(a, 0));
            return Usual(int32_t(R(o).r.*m));
        });
    };
    edge("LEFT", &gui::RECT::left);
    edge("TOP", &gui::RECT::top);
    edge("RIGHT", &gui::RECT::right);
    edge("BOTTOM", &gui::RECT::bottom);
}

void defineHoverRecord() {
    // No superclass and no operations: two public fields that start as null symbols.
    rt::ClassBuilder("EXTRABARPROPERTIES").ivars({"HOVEROBJECTNAME", "HOVEROBJECTTYPE"}).native<HoverObj>();
}

}  // namespace

HoverObj::HoverObj(const rt::ClassDef* c) : Object(c) {
    for (size_t i = 0; i < ivarCount() && i < 2; ++i) ivar(i) = Usual(Symbol());
}

gui::RECT rectOf(const Usual& wrect) {
    auto* r = native<WRectObj>(wrect);
    return r ? r->r : gui::RECT{};
}

Usual makeWRect(const gui::RECT& r) {
    rt::ObjectRef o = rt::newObject(rt::findClass(names().WRECT));
    static_cast<WRectObj&>(*o).r = r;
    return Usual(o);
}

void setRect(const Usual& wrect, const gui::RECT& r) {
    if (auto* w = native<WRectObj>(wrect)) w->r = r;
}

Hover hoverOf(const Usual& record) {
    Object* o = record.object();
    if (!o || !o->classDef()->derivesFrom(names().EXTRABARPROPERTIES)) return {};
    return {o->ivar(0).asSymbol(), o->ivar(1).asSymbol()};
}

void setHover(const Usual& record, Hover h) {
    Object* o = record.object();
    if (!o || !o->classDef()->derivesFrom(names().EXTRABARPROPERTIES)) return;
    o->ivar(0) = Usual(h.name);
    o->ivar(1) = Usual(h.type);
}

Usual makeHoverRecord() { return Usual(rt::newObject(rt::findClass(names().EXTRABARPROPERTIES))); }

void defineRectClasses() {
    defineWRect();
    defineHoverRecord();
}

}  // namespace iebar
