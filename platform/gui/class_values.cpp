// Color, Point, Dimension, Range and HyperLabel.
#include <mutex>

#include "platform/gui/class_library.h"
#include "platform/gui/class_natives.h"
#include "platform/os/hyper_label.h"
#include "platform/runtime/registry.h"

namespace gui {
namespace {

using rt::Args;
using rt::Object;
using rt::Usual;
using rt::arg;

// Any value that is not numeric (nil, a string, an object) reads as 0, so a missing colour channel
// or coordinate falls back to zero instead of failing.
int toInt(const Usual& v) { return v.isNumeric() ? int(v.toInt64()) : 0; }


// Color keeps its value in the native ColorObject. Point, Dimension and Range are plain classes
// with two instance variables, so pointOf and dimensionOf read them back by name.
void defineValueClasses() {
    rt::ClassBuilder("COLOR", "VOBJECT")
        .native<ColorObject>()
        .method("INIT",
                [](Object& o, Args a) {
                    auto& c = static_cast<ColorObject&>(o);
                    const Usual& r = arg(a, 0);
                    const Usual& g = arg(a, 1);
                    // Init has three forms. Color{colorref, -1} takes the first argument as a
                    // COLORREF cut to 24 bits, which is the form makeColor uses. Color{aColor}
                    // copies another Color's value. Anything else builds RGB from up to three
                    // numbers, missing ones being 0. The isObject test keeps a bare number out of
                    // the copy branch: Color{255} has a nil second argument and falls to RGB(255,
                    // 0, 0).
                    if (g.isNumeric() && g.toInt64() == -1) c.value = COLORREF(r.toInt64()) & 0xFFFFFF;
                    else if (auto other = colorOf(r); other && r.isObject()) c.value = *other;
                    else c.value = RGB(toInt(r), toInt(g), toInt(arg(a, 2)));
                    return selfOf(o);
                })
        .access("RED", [](Object& o, Args) { return Usual(int32_t(GetRValue(static_cast<ColorObject&>(o).value))); })
        .access("GREEN", [](Object& o, Args) { return Usual(int32_t(GetGValue(static_cast<ColorObject&>(o).value))); })
        .access("BLUE", [](Object& o, Args) { return Usual(int32_t(GetBValue(static_cast<ColorObject&>(o).value))); })
        .access("COLORREF", [](Object& o, Args) { return Usual(int32_t(static_cast<ColorObject&>(o).value)); })
        .assign("RED",
                [](Object& o, Args a) {
                    auto& c = static_cast<ColorObject&>(o);
                    // Only red changes; green and blue are taken from the current value and packed
                    // again.
                    c.value = RGB(toInt(a[0]), GetGValue(c.value), GetBValue(c.value));
                    return a[0];
                })
        .assign("GREEN",
                [](Object& o, Args a) {
                    auto& c = static_cast<ColorObject&>(o);
                    c.value = RGB(GetRValue(c.value), toInt(a[0]), GetBValue(c.value));
                    return a[0];
                })
        .assign("BLUE",
                [](Object& o, Args a) {
                    auto& c = static_cast<ColorObject&>(o);
                    c.value = RGB(GetRValue(c.value), GetGValue(c.value), toInt(a[0]));
                    return a[0];
                })
        .assign("COLORREF", [](Object& o, Args a) {
            // The high byte is dropped, so 0x01FF0000 is stored as 0xFF0000, the same masking that
            // Init's COLORREF form and colorOf apply.
            static_cast<ColorObject&>(o).value = COLORREF(a[0].toInt64()) & 0xFFFFFF;
            return a[0];
        });

    // The class and ivar names are string literals, captured as pointers that stay valid for the
    // life of the program. In Init, a nil argument becomes 0, so Point{} is (0, 0).
    auto pair = [](const char* cls, const char* a, const char* b) {
        rt::ClassBuilder(cls, "VOBJECT").ivars({a, b}).method("INIT", [a, b](Object& o, Args args) {
            *o.ivarSlot(rt::Symbol(a)) = arg(args, 0).isNil() ? Usual(0) : arg(args, 0);
            *o.ivarSlot(rt::Symbol(b)) = arg(args, 1).isNil() ? Usual(0) : arg(args, 1);
            return selfOf(o);
        });
    };
    pair("POINT", "X", "Y");
    pair("DIMENSION", "WIDTH", "HEIGHT");
    // Unlike Point and Dimension, a Range keeps nil bounds as nil.
    rt::ClassBuilder("RANGE", "VOBJECT").ivars({"MIN", "MAX"}).method("INIT", [](Object& o, Args a) {
        *o.ivarSlot(rt::Symbol("MIN")) = arg(a, 0);
        *o.ivarSlot(rt::Symbol("MAX")) = arg(a, 1);
        return selfOf(o);
    });
}

}  // namespace

void RegisterClassLibrary() {
    static std::once_flag once;
    // call_once makes concurrent first calls define the classes exactly once. The root class goes
    // first, ahead of the classes that name VOBJECT as their superclass.
    std::call_once(once, [] {
        defineRootClass();
        defineValueClasses();
        defineDrawingClasses();
        defineImageClasses();
    });
}

Usual makeColor(COLORREF c) {
    // The -1 second argument selects Color's COLORREF form of Init. Registration runs first so
    // that the COLOR class exists.
    Usual a[2] = {Usual(int32_t(c & 0xFFFFFF)), Usual(-1)};
    RegisterClassLibrary();
    return rt::CreateInstance(rt::Symbol("COLOR"), a);
}

// For example, makeColor(255, 0, 0) packs to 0x0000FF and goes through the COLORREF form.
Usual makeColor(int red, int green, int blue) { return makeColor(RGB(red, green, blue)); }

// Either a number or a Color object is accepted. A number is masked to 24 bits like a stored
// colour, and every other value gives nullopt.
std::optional<COLORREF> colorOf(const Usual& v) {
    if (v.isNumeric()) return COLORREF(v.toInt64()) & 0xFFFFFF;
    if (auto* c = dynamic_cast<ColorObject*>(v.object())) return c->value;
    return std::nullopt;
}

namespace {
Usual makePair(const char* cls, int a, int b) {
    RegisterClassLibrary();
    Usual args[2] = {Usual(int32_t(a)), Usual(int32_t(b))};
    return rt::CreateInstance(rt::Symbol(cls), args);
}
std::optional<std::pair<int, int>> pairOf(const Usual& v, const char* cls, const char* a, const char* b) {
    rt::Object* o = v.object();
    // derivesFrom also lets a subclass of Point or Dimension through. A non-numeric coordinate
    // reads as 0 through toInt.
    if (!o || !o->classDef()->derivesFrom(rt::Symbol(cls))) return std::nullopt;
    return std::pair<int, int>{toInt(*o->ivarSlot(rt::Symbol(a))), toInt(*o->ivarSlot(rt::Symbol(b)))};
}
}  // namespace

Usual makePoint(int x, int y) { return makePair("POINT", x, y); }
Usual makeDimension(int width, int height) { return makePair("DIMENSION", width, height); }

// A nil value or an object of any other class gives nullopt, which callers replace with their own
// defaults.
std::optional<POINT> pointOf(const Usual& point) {
    auto p = pairOf(point, "POINT", "X", "Y");
    if (!p) return std::nullopt;
    return POINT{p->first, p->second};
}

std::optional<SIZE> dimensionOf(const Usual& dimension) {
    auto p = pairOf(dimension, "DIMENSION", "WIDTH", "HEIGHT");
    if (!p) return std::nullopt;
    return SIZE{p->first, p->second};
}

Usual makeRange(const Usual& lower, const Usual& upper) {
    RegisterClassLibrary();
    // The bounds are passed on unchanged, so nil stays nil.
    Usual args[2] = {lower, upper};
    return rt::CreateInstance(rt::Symbol("RANGE"), args);
}

Usual makeHyperLabel(const Usual& name, const Usual& caption, const Usual& description) {
    // HYPERLABEL is registered by os::registerHyperLabelClass, not by RegisterClassLibrary, so it
    // is called before the instance is made.
    os::registerHyperLabelClass();
    Usual args[3] = {name, caption, description};
    return rt::CreateInstance(rt::Symbol("HYPERLABEL"), args);
}

}  // namespace gui
