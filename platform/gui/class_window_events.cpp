// Window's event handlers. Window:Dispatch hands each message to its handler by
// name; the handlers here are what a subclass gets when it does not override one,
// or when its override calls its superclass's: the message's base behaviour (the
// standard control's procedure, or DefWindowProc), its result becoming the event's
// return value. ListBoxSelect has no base behaviour and does nothing.
#include "platform/gui/class_natives.h"
#include "platform/gui/class_window_native.h"
#include "platform/runtime/registry.h"

namespace gui {
namespace {

using rt::Args;
using rt::Object;
using rt::Usual;
using rt::arg;

// Window:Default(event): the base behaviour of the event's message.
Usual defaultHandler(Object& o, Args a) {
    auto& w = static_cast<WindowObjectRt&>(o);
    const Usual& ev = arg(a, 0);
    if (!w.hwnd || !ev.isObject()) return Usual();
    Usual* m = ev.object()->ivarSlot(symOf("MESSAGE"));
    Usual* wp = ev.object()->ivarSlot(symOf("WPARAM"));
    Usual* lp = ev.object()->ivarSlot(symOf("LPARAM"));
    if (!m || !wp || !lp) return Usual();
    w.eventReturn = callBase(w, w.hwnd, UINT(m->toInt64()), WPARAM(wp->toInt64()), LPARAM(lp->toInt64()));
    return Usual();
}

}  // namespace

void defineWindowEventMethods() {
    rt::ClassBuilder b("WINDOW");
    b.method("DEFAULT", defaultHandler);
    for (const char* name : {"EXPOSE", "RESIZE", "MOUSEBUTTONDOWN", "MOUSEBUTTONUP", "MOUSEMOVE", "MOUSEDRAG", "FOCUSCHANGE"})
        b.method(name, defaultHandler);
    b.method("LISTBOXSELECT", [](Object&, Args) { return Usual(); });
}

}  // namespace gui
