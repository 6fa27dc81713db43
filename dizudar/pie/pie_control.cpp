// QuonPieChartControl: the window part of the pie chart, a static text hosted by a
// ControlWindow, with its tooltip display and coordinates relative to its centre.
#include "dizudar/common/chart_support.h"
#include "dizudar/pie/pie.h"
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/controls.h"
#include "platform/runtime/registry.h"

namespace dizudar::pie {
namespace {

using rt::Args;
using rt::Object;
using rt::Symbol;
using rt::Usual;
using rt::arg;

constexpr const char* kControlSuper = "CONTROLWINDOW";
const Symbol kControlDisplay{"TOOLTIPDISPLAY"}, kOwner{"OWNER"}, kControlSize{"SIZE"}, kOrigin{"ORIGIN"};
// Control id given to every tooltip display made by this class.
constexpr int kDisplayId = 3008;

// The display belongs to the control's OWNER, and its last argument gives it 2 seconds of display
// time.
Usual newDisplay(Object& o, const Usual& origin, const Usual& size, const Usual& text) {
    Usual args[6] = {rt::IVarGet(selfOf(o), kOwner), Usual(kDisplayId), origin, size, text, Usual(2)};
    return rt::CreateInstance(Symbol("QUONTIMEDTEXTDISPLAY"), args);
}

// Hosts a Static text control with SS_NOTIFY, built from arguments 0 to 3, and creates an empty 50
// by 10 display up front.
Usual controlInit(Object& o, Args a) {
    Usual text[6] = {arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3), Usual("Static"), Usual(int32_t(gui::SS_NOTIFY))};
    Usual control[1] = {rt::CreateInstance(Symbol("TEXTCONTROL"), text)};
    gui::SendSuper(o, kControlSuper, Symbol("INIT"), control);
    slot(o, kControlDisplay) = newDisplay(o, gui::makePoint(0, 0), gui::makeDimension(50, 10), Usual(""));
    return selfOf(o);
}

// Shifts the point so the control's centre is 0,0. E.g. size 200 by 100 turns (150, 20) into (50,
// -30).
Usual point2Cartesian(Object& o, Args a) {
    gui::POINT p = gui::pointOf(arg(a, 0)).value_or(gui::POINT{0, 0});
    gui::SIZE s = gui::dimensionOf(rt::IVarGet(selfOf(o), kControlSize)).value_or(gui::SIZE{0, 0});
    return gui::makePoint(p.x - whole(s.cx / 2.0), p.y - whole(s.cy / 2.0));
}

Usual showToolTip(Object& o, Args a) {
    std::string text = textOf(arg(a, 1));
    // The width allows 6 pixels per character, so "North: 25%" (10 characters) gives 60.
    int width = 6 * int(text.size());
    gui::POINT p = gui::pointOf(arg(a, 0)).value_or(gui::POINT{0, 0});
    gui::POINT org = gui::pointOf(rt::IVarGet(selfOf(o), kOrigin)).value_or(gui::POINT{0, 0});
    // The mouse point is offset by the control's ORIGIN.
    Usual origin = gui::makePoint(p.x + org.x, p.y + org.y);
    Usual& display = slot(o, kControlDisplay);
    // A display that no longer exists is recreated. Otherwise the existing one gets the new size,
    // origin and text.
    if (!display.isObject()) {
        display = newDisplay(o, origin, gui::makeDimension(width, 20), Usual(text));
    } else {
        rt::IVarPut(display, kControlSize, gui::makeDimension(width, 20));
        rt::IVarPut(display, kOrigin, origin);
        rt::IVarPut(display, Symbol("TEXTVALUE"), Usual(text));
    }
    Usual keep = display;  // Show may run messages that replace the slot's value
    return rt::Send(keep, Symbol("SHOW"));
}

void destroyDisplay(Object& o) {
    Usual display = slot(o, kControlDisplay);
    if (display.isObject()) rt::Send(display, Symbol("DESTROY"));
}

}  // namespace

void registerPieControlClass() {
    rt::ExportedClassBuilder b(kModule, "QuonPieChartControl", kControlSuper);
    b.ivars({"TOOLTIPDISPLAY"});
    b.method("Init", controlInit);
    b.method("Point2Cartesian", point2Cartesian);
    b.method("ShowToolTip", showToolTip);
    b.method("HideToolTip", [](Object& o, Args) {
        Usual display = slot(o, kControlDisplay);
        if (display.isObject()) rt::Send(display, Symbol("HIDE"));
        return Usual();
    });
    // Both end methods destroy the tooltip display before forwarding to the superclass.
    for (const char* name : {"Destroy", "Axit"}) {
        b.method(name, [name](Object& o, Args a) {
            destroyDisplay(o);
            return gui::SendSuper(o, kControlSuper, Symbol(name), a);
        });
    }
}

}  // namespace dizudar::pie
