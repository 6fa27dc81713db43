// The elements every bar is made of: IEBarElement (name, area, pressed and enabled
// state), IEBarBase (caption, value, hyper label, font) and IEBarArrow (a scroll
// arrow of a header, drawn with the system's frame-control painter), and the back
// links from an element to its header or bar.
#include "iebarlib/objects.h"
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"

namespace iebar {
namespace {

using rt::arg;

// Defines the runtime classes IEBarElement, IEBarBase and IEBarArrow by registering native
// accessors and methods on ExportedClassBuilder; each reaches its object's state through a static
// cast to ElementObj, BaseObj or ArrowObj. IEBarElement holds a name symbol, an area rectangle and
// an enabled flag, and its Enable and Disable send Update, which does nothing at this level and
// which the arrow passes on to its header. Each ElementObj owns a shared cell pointing at itself
// that its destructor clears, so a BackLink can tell a live element from a destroyed one. Besides
// elements, a BackLink remembers a window by handle and object, or any value that is not a bar
// object. headerOf and barOf climb these links from an item or an arrow to its header and then to
// its bar.
ElementObj& E(Object& o) { return static_cast<ElementObj&>(o); }
BaseObj& B(Object& o) { return static_cast<BaseObj&>(o); }
ArrowObj& A(Object& o) { return static_cast<ArrowObj&>(o); }

// Shared by the three Init methods, and reached by headers and items through IEBarBase's Init: the
// name is stored as a symbol, the area starts as a fresh WRect and the element starts enabled.
void initElement(Object& o, const Usual& name) {
    E(o).nameSym = name.asSymbol();
    E(o).area = makeWRect();
    E(o).enabled = true;
}

void defineElement() {
    rt::ExportedClassBuilder b(kModule, "IEBarElement", "VObject");
    b.native<ElementObj>();
    b.method("Init", [](Object& o, Args a) {
        initElement(o, arg(a, 0));
        return selfOf(o);
    });
    b.access("NameSym", [](Object& o, Args) { return Usual(E(o).nameSym); });
    // Whatever is assigned is converted with asSymbol, and the stored symbol is answered rather
    // than the argument.
    b.assign("NameSym", [](Object& o, Args a) {
        E(o).nameSym = arg(a, 0).asSymbol();
        return Usual(E(o).nameSym);
    });
    b.access("Area", [](Object& o, Args) { return E(o).area; });
    b.assign("Area", [](Object& o, Args a) {
        E(o).area = arg(a, 0);
        return E(o).area;
    });
    // A point that pointOf cannot read gives false instead of an error; otherwise the point is
    // tested against the current area rectangle.
    b.method("HitTest", [](Object& o, Args a) {
        auto p = gui::pointOf(arg(a, 0));
        return Usual(p && pointInside(rectOf(E(o).area), *p));
    });
    b.access("IsEnabled", [](Object& o, Args) { return Usual(E(o).enabled); });
    // Enable and Disable set the flag before sending Update, so any redraw that Update causes
    // already sees the new state; the answer is Update's answer.
    b.method("Enable", [](Object& o, Args) {
        E(o).enabled = true;
        return send(o, names().UPDATE);
    });
    b.method("Disable", [](Object& o, Args) {
        E(o).enabled = false;
        return send(o, names().UPDATE);
    });
    // At this level Update and Control both answer nil; IEBarArrow overrides them to go through
    // its header.
    b.method("Update", [](Object&, Args) { return Usual(); });
    b.access("Control", [](Object&, Args) { return Usual(); });
}

void defineBase() {
    rt::ExportedClassBuilder b(kModule, "IEBarBase", "IEBarElement");
    b.native<BaseObj>();
    b.method("Init", [](Object& o, Args a) {
        initElement(o, arg(a, 0));
        // The caption is taken only from a string and the value only from a non-nil argument;
        // otherwise the BaseObj defaults stay.
        if (arg(a, 1).isString()) B(o).caption = arg(a, 1).string();
        if (!arg(a, 2).isNil()) B(o).value = arg(a, 2);
        return selfOf(o);
    });
    b.access("Caption", [](Object& o, Args) { return Usual(B(o).caption); });
    b.assign("Caption", [](Object& o, Args a) {
        // Assigning anything that is not a string clears the caption to the empty string.
        B(o).caption = arg(a, 0).isString() ? arg(a, 0).string() : std::string();
        return Usual(B(o).caption);
    });
    b.access("Value", [](Object& o, Args) { return B(o).value; });
    b.assign("Value", [](Object& o, Args a) {
        B(o).value = arg(a, 0);
        return B(o).value;
    });
    b.access("Font", [](Object& o, Args) { return B(o).font; });
    b.assign("Font", [](Object& o, Args a) {
        B(o).font = arg(a, 0);
        return B(o).font;
    });
    b.access("HyperLabel", [](Object& o, Args) { return B(o).hyperLabel; });
    b.assign("HyperLabel", [](Object& o, Args a) {
        B(o).hyperLabel = arg(a, 0);
        return B(o).hyperLabel;
    });
}

void defineArrow() {
    rt::ExportedClassBuilder b(kModule, "IEBarArrow", "IEBarElement");
    b.native<ArrowObj>();
    b.method("Init", [](Object& o, Args a) {
        initElement(o, arg(a, 0));
        // The header is held through a BackLink, so once the header is destroyed it reads back as
        // nil.
        A(o).header.set(arg(a, 1));
        A(o).pressed = false;
        return selfOf(o);
    });
    // The arrow has no bar of its own: both Control and Update go through the header link.
    b.access("Control", [](Object& o, Args) { return access(A(o).header.get(), names().CONTROL); });
    b.method("Update", [](Object& o, Args) { return send(A(o).header.get(), names().UPDATE); });
    b.method("Draw", [](Object& o, Args a) {
        const Names& n = names();
        gui::RECT r = rectOf(A(o).area);
        // Only the name #DOWN gives a down arrow; any other name, #UP included, draws an up arrow.
        gui::UINT state = A(o).nameSym == n.DOWN ? gui::DFCS_SCROLLDOWN : gui::DFCS_SCROLLUP;
        if (A(o).pressed) state |= gui::DFCS_PUSHED;
        // The style is read from the arrow's Control, which is its header's bar; the FAB, VEM and
        // Modern styles draw flat arrows.
        Symbol style = barStyle(access(selfOf(o), n.CONTROL));
        if (style == n.FABSTYLE || style == n.VEMSTYLE || style == n.MODERNSTYLE) state |= gui::DFCS_FLAT;
        gui::DrawFrameControl(dcOf(arg(a, 0)), &r, gui::DFC_SCROLL, state);
        return Usual(true);
    });
    b.method("Press", [](Object& o, Args a) {
        bool press = arg(a, 0).asLogic();
        // When the state does not change nothing is drawn.
        if (press == A(o).pressed) return Usual();
        A(o).pressed = press;
        // The redraw needs a DC of the bar; when there is none the flag still changes and takes
        // effect at the next Draw.
        BarDc dc(access(selfOf(o), names().CONTROL));
        if (dc.get()) send(o, names().DRAW, dcArg(dc.get()));
        return Usual();
    });
}

}  // namespace

// The alive cell is created together with the object and is shared by every BackLink that points
// to it.
ElementObj::ElementObj(const rt::ClassDef* c) : Object(c), alive(std::make_shared<Object*>(this)) {}

// The cell is cleared rather than freed, so BackLinks that still share it see nullptr and answer
// nil.
ElementObj::~ElementObj() { *alive = nullptr; }

void BackLink::set(const Usual& target) {
    // Every field is reset first, so a link holds at most one kind of target, and a value that
    // matches no branch leaves the link empty.
    cell_.reset();
    window_ = nullptr;
    windowObject_ = nullptr;
    other_ = Usual();
    if (ElementObj* e = element(target)) {
        cell_ = e->alive;
    } else if (gui::HWND h = gui::windowHandleOf(target)) {
        window_ = h;
        windowObject_ = target.object();
    } else if (!barObject(target)) {
        // A bar without a window (its control could not be made) is not kept: it
        // holds the element, and could neither draw nor be found again.
        other_ = target;
    }
}

Usual BackLink::get() const {
    // A cleared cell means the element was destroyed, so nil is answered.
    if (cell_) return *cell_ ? Usual(rt::ObjectRef(*cell_)) : Usual();
    if (window_) {
        // The window keeps its object until it is destroyed; a new window that took
        // the handle has another object.
        Usual w = gui::windowObjectOf(window_);
        return w.object() == windowObject_ ? w : Usual();
    }
    return other_;
}

// Items are numbered from 1, and each entry is a pair {name, item} whose second member is the
// item. Example: with three items, item(3) answers items[2].at(1), while item(0) and item(4)
// answer nil.
Usual HeaderObj::item(int64_t n) const {
    if (n < 1 || size_t(n) > items.size()) return Usual();
    return items[size_t(n - 1)].array().at(1);
}

// Only items and arrows know their header; anything else answers nil.
Usual headerOf(const Usual& element) {
    if (auto* i = item(element)) return i->header.get();
    if (auto* a = native<ArrowObj>(element)) return a->header.get();
    return Usual();
}

// A header answers its own bar; an item or an arrow goes through its header first, and nil results
// when any link on the way is missing.
Usual barOf(const Usual& element) {
    if (auto* h = header(element)) return h->bar.get();
    Usual h = headerOf(element);
    return header(h) ? header(h)->bar.get() : Usual();
}

// The parent class IEBarElement is defined before the two classes built on it.
void defineElementClasses() {
    defineElement();
    defineBase();
    defineArrow();
}

}  // namespace iebar
