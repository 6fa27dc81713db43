// The C++ state behind the library's classes and what their files share: the
// native objects of WRect, ExtraBarProperties and the elements (arrows, headers,
// items), the back links that let an element reach its header or bar without
// keeping it alive, the bar's fields (instance variables of the window object),
// the symbols the bar speaks, and small helpers for late-bound calls and for
// rectangles. Internal to iebarlib; everything here belongs to the bar's window
// thread except the symbols, which are immutable.
#pragma once
#include <memory>
#include <string_view>
#include <utility>

#include "iebarlib/iebar.h"
#include "platform/gui/gdi_types.h"
#include "platform/runtime/class_exports.h"
#include "platform/runtime/object.h"

namespace iebar {

using rt::Args;
using rt::Object;
using rt::Symbol;
using rt::Usual;

// ---- symbols

struct Names {
    // looks and kinds
    Symbol VEMSTYLE{"VEMSTYLE"}, SKYPESTYLE{"SKYPESTYLE"}, MODERNSTYLE{"MODERNSTYLE"}, FABSTYLE{"FABSTYLE"};
    Symbol UP{"_UP"}, DOWN{"_DOWN"}, HEADER{"HEADER"}, ITEM{"ITEM"}, LAST{"LAST"};
    // classes
    Symbol IEBAR{"IEBAR"}, IEBARARROW{"IEBARARROW"};
    Symbol WRECT{"WRECT"}, EXTRABARPROPERTIES{"EXTRABARPROPERTIES"}, CUSTOMCONTROL{"CUSTOMCONTROL"};
    // operations reached late-bound, so that a subclass may override them
    Symbol INIT{"INIT"}, DRAW{"DRAW"}, HITTEST{"HITTEST"}, PRESS{"PRESS"}, UPDATE{"UPDATE"}, CONTROL{"CONTROL"};
    Symbol DRAWVEM{"DRAWVEM"}, DRAWSKYPE{"DRAWSKYPE"}, DRAWMODERN{"DRAWMODERN"}, DRAWARROWS{"DRAWARROWS"};
    Symbol DRAWITEMS{"DRAWITEMS"}, DRAWVEMTEXT{"_DRAWVEMTEXT"}, DRAWBACKGROUNDVEM{"DRAWBACKGROUNDVEM"};
    Symbol DRAWBACKGROUND{"DRAWBACKGROUND"}, DRAWHEADERS{"DRAWHEADERS"};
    Symbol SCROLLUP{"SCROLLUP"}, SCROLLDOWN{"SCROLLDOWN"}, GETITEM{"GETITEM"}, GETINSIDERECT{"GETINSIDERECT"};
    Symbol GETITEMFROMSYMBOL{"GETITEMFROMSYMBOL"}, GETHEADERFROMSYMBOL{"GETHEADERFROMSYMBOL"};
    Symbol GETHEADERFROMPOINT{"GETHEADERFROMPOINT"}, GETITEMFROMPOINT{"GETITEMFROMPOINT"};
    Symbol SETUPARROWPOS{"SETUPARROWPOS"}, SETDOWNARROWPOS{"SETDOWNARROWPOS"}, ISLAST{"ISLAST"};
    Symbol INSERTHEADER{"INSERTHEADER"}, RECALC{"RECALC"}, RECALCITEMSVEM{"RECALCITEMSVEM"};
    Symbol RECALCARROWS{"RECALCARROWS"}, MOUSETRAPON{"MOUSETRAPON"}, MOUSETRAPOFF{"MOUSETRAPOFF"};
    Symbol TOTALHEIGHT{"TOTALHEIGHT"}, PARENTHEADER{"__PARENTHEADER"}, IEBARLINK{"__IEBAR"};
    Symbol DISPATCH{"DISPATCH"}, MOUSEBUTTONDOWN{"MOUSEBUTTONDOWN"}, MOUSEBUTTONUP{"MOUSEBUTTONUP"};
    Symbol MOUSEDRAG{"MOUSEDRAG"}, MOUSEMOVE{"MOUSEMOVE"};
    // event and window fields
    Symbol MESSAGE{"MESSAGE"}, WPARAM{"WPARAM"}, POSITION{"POSITION"}, OWNER{"OWNER"};
    Symbol ISLEFTBUTTON{"ISLEFTBUTTON"}, ISSHIFTBUTTON{"ISSHIFTBUTTON"}, ISCONTROLBUTTON{"ISCONTROLBUTTON"};
    Symbol EVENTRETURNVALUE{"EVENTRETURNVALUE"};
    // owner notifications
    Symbol OLBHEADERCHANGED{"OLBHEADERCHANGED"}, OLBITEMCLICKED{"OLBITEMCLICKED"}, OLBITEMCHANGED{"OLBITEMCHANGED"};
};
const Names& names();

// ---- late-bound calls

// obj:method(args...); NIL when obj is not an object, so that a missing element
// never reaches the error handler.
template <class... A>
Usual send(const Usual& obj, const Symbol& method, A&&... a) {
    if (!obj.isObject()) return Usual();
    Usual args[sizeof...(A) + 1] = {Usual(std::forward<A>(a))...};
    return rt::Send(obj, method, Args(args, sizeof...(A)));
}
template <class... A>
Usual send(Object& obj, const Symbol& method, A&&... a) {
    return send(Usual(rt::ObjectRef(&obj)), method, std::forward<A>(a)...);
}
// obj's access (or field) of that name; NIL when obj is not an object.
inline Usual access(const Usual& obj, const Symbol& name) { return obj.isObject() ? rt::IVarGet(obj, name) : Usual(); }
inline Usual selfOf(Object& o) { return Usual(rt::ObjectRef(&o)); }
inline Usual dcArg(gui::HDC dc) { return Usual::pointer(dc); }
inline gui::HDC dcOf(const Usual& v) { return v.isPointer() ? static_cast<gui::HDC>(v.asPointer()) : nullptr; }
// A pointer to a Windows RECT, null for anything else.
inline gui::RECT* rectPtr(const Usual& v) { return v.isPointer() ? static_cast<gui::RECT*>(v.asPointer()) : nullptr; }
inline int32_t intOf(const Usual& v, int32_t otherwise = 0) { return v.isNumeric() ? int32_t(v.toInt64()) : otherwise; }
inline bool isStyle(Symbol s) {
    const Names& n = names();
    return s == n.VEMSTYLE || s == n.SKYPESTYLE || s == n.MODERNSTYLE;
}

// ---- WRect and ExtraBarProperties

struct WRectObj : Object {
    using Object::Object;
    gui::RECT r;
};
// The rectangle of a WRect (empty for anything else).
gui::RECT rectOf(const Usual& wrect);
// A new WRect.
Usual makeWRect(const gui::RECT& r = {});
// Writes a WRect in place; nothing for anything else.
void setRect(const Usual& wrect, const gui::RECT& r);
// Edges inclusive, as WRect:PointInside.
inline bool pointInside(const gui::RECT& r, gui::POINT p) {
    return !(p.x < r.left || p.y < r.top || p.x > r.right || p.y > r.bottom);
}

struct HoverObj : Object {
    explicit HoverObj(const rt::ClassDef* c);
};
// The hover record's two fields (instance variables 0 and 1 of ExtraBarProperties).
struct Hover {
    Symbol name, type;
};
Hover hoverOf(const Usual& record);
void setHover(const Usual& record, Hover h);
Usual makeHoverRecord();

// ---- back links

// A link from an element to its header or bar that does not keep the target alive:
// items and arrows are owned by their header, headers by their bar, so a strong
// link back would make a cycle that the reference counts never free. Elements of
// this library are followed through their liveness cell, window objects through
// their window (a bar without one is not linked); anything else is kept as given.
class BackLink {
public:
    void set(const Usual& target);
    Usual get() const;

private:
    std::shared_ptr<Object*> cell_;
    gui::HWND window_ = nullptr;
    const Object* windowObject_ = nullptr;
    Usual other_;
};

// ---- elements

struct ElementObj : Object {
    explicit ElementObj(const rt::ClassDef* c);
    ~ElementObj() override;
    Symbol nameSym;
    Usual area;  // WRect
    bool pressed = false;
    bool enabled = false;
    std::shared_ptr<Object*> alive;  // cleared when the element goes
};

struct BaseObj : ElementObj {
    using ElementObj::ElementObj;
    std::string caption;
    Usual value, hyperLabel, font;
};

struct ArrowObj : ElementObj {
    using ElementObj::ElementObj;
    BackLink header;
};

struct ItemObj : BaseObj {
    using BaseObj::BaseObj;
    int32_t imageIndex = 0;
    BackLink header;
    Usual labelArea;  // WRect
};

struct HeaderObj : BaseObj {
    using BaseObj::BaseObj;
    rt::Array items;  // {NameSym, item} pairs
    int32_t firstVisible = -1, lastVisible = -1;
    BackLink bar;
    bool isUpArrow = false, isDownArrow = false;
    Usual upArrow, downArrow, textColor, hiliteColor;
    int32_t imageIndex = 0;

    size_t itemCount() const { return items.size(); }
    // The item at a position from 1; NIL outside 1..itemCount.
    Usual item(int64_t n) const;
};

template <class T>
T* native(const Usual& v) {
    return dynamic_cast<T*>(v.object());
}
inline ElementObj* element(const Usual& v) { return native<ElementObj>(v); }
// The Area rectangle of an element (empty for anything else).
inline gui::RECT areaOf(const Usual& v) {
    ElementObj* e = element(v);
    return e ? rectOf(e->area) : gui::RECT{};
}
inline Symbol nameOf(const Usual& v) {
    ElementObj* e = element(v);
    return e ? e->nameSym : Symbol();
}
inline HeaderObj* header(const Usual& v) { return native<HeaderObj>(v); }
inline ItemObj* item(const Usual& v) { return native<ItemObj>(v); }

// ---- the bar's fields

// Instance variables of IEBar, in declaration order; their indices are found once
// the class is defined (those of the class library's classes come first).
enum class BarField {
    ImageList, BackgroundColor, HiliteBackgroundColor, ActiveHeader, ActiveItem, PressedHeader, PressedItem,
    PressedArrow, Headers, HeaderHeight, LayoutMode, ItemTopSpace, LabelSpacing, ItemSpacing, InsideRect, Style,
    SmallImageList, Font, HeaderScrollOffset, Count
};
inline constexpr std::string_view kBarFieldNames[] = {
    "IMAGELIST", "BACKGROUNDCOLOR", "HILITEBACKGROUNDCOLOR", "ACTIVEHEADER", "ACTIVEITEM", "PRESSEDHEADER",
    "PRESSEDITEM", "PRESSEDARROW", "HEADERS", "HEADERHEIGHT", "LAYOUTMODE", "ITEMTOPSPACE", "LABELSPACING",
    "ITEMSPACING", "INSIDERECT", "STYLE", "SMALLIMAGELIST", "FONT", "HEADERSCROLLOFFSET",
};
void bindBarFields(const rt::ClassDef* cls);
// The bar object of a value (an IEBar or a subclass), null for anything else.
Object* barObject(const Usual& v);
Usual& field(Object& bar, BarField f);
inline int32_t intField(Object& bar, BarField f) { return intOf(field(bar, f)); }
inline Symbol symField(Object& bar, BarField f) { return field(bar, f).asSymbol(); }
gui::HWND barWindow(Object& bar);

// What elements read of their bar.
Symbol barStyle(const Usual& bar);
gui::RECT barInsideRect(const Usual& bar);
gui::HIMAGELIST barImageList(const Usual& bar);
gui::HIMAGELIST barSmallImageList(const Usual& bar);
// ImageWidth / ImageHeight: the icon size of the image list; 0 and 16 without one.
gui::SIZE barImageSize(const Usual& bar);
// SmallImageWidth / SmallImageHeight: 0 and 0 without a small image list.
gui::SIZE barSmallImageSize(const Usual& bar);
// The bar of an element: a header's bar, an item's or an arrow's through its header.
Usual barOf(const Usual& element);
Usual headerOf(const Usual& element);

// ---- drawing helpers

// The font of a caption: the first object of the chain that has a handle, else a
// new class-library Font of 8 points, face "Arial" (kept in `holder`).
gui::HFONT captionFont(std::initializer_list<const Usual*> chain, Usual& holder);
// Clips the DC to a rectangle (a region selected and deleted at once).
void clipTo(gui::HDC dc, const gui::RECT& r);
void fillSolid(gui::HDC dc, const gui::RECT& r, gui::COLORREF c);
// Draws an image list's image greyed through DrawState, as a disabled element shows it.
void drawDisabledImage(gui::HIMAGELIST list, int index, gui::HDC dc, int x, int y);
// A window DC of the bar for drawing outside a paint; released by the destructor.
class BarDc {
public:
    explicit BarDc(const Usual& bar);
    ~BarDc();
    BarDc(const BarDc&) = delete;
    BarDc& operator=(const BarDc&) = delete;
    gui::HDC get() const { return dc_; }

private:
    gui::HWND hwnd_ = nullptr;
    gui::HDC dc_ = nullptr;
};

// ---- class definitions (one per file)
void defineRectClasses();
void defineElementClasses();
void defineHeaderClass();
void defineHeaderLooks(rt::ExportedClassBuilder& b);
void defineItemClass();
void defineItemLooks(rt::ExportedClassBuilder& b);
void defineBarClass();
void defineBarLayout(rt::ExportedClassBuilder& b);
void defineBarPaint(rt::ExportedClassBuilder& b);
void defineBarInput(rt::ExportedClassBuilder& b);
void registerIcons();
// The module's forward and back icons, loaded on first use (null when missing).
gui::HICON forwardIcon();
gui::HICON backIcon();
void loadIcons();

}  // namespace iebar
