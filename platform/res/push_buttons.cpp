// The push buttons of the chart data dialog: class-library push buttons bound to a
// dialog item, whose hyper label gives caption and tooltip. The click path is the
// class library's: the dialog's dispatch calls its method named by the label.
#include <mutex>

#include "platform/gui/class_windows.h"
#include "platform/gui/tooltips.h"
#include "platform/os/window.h"
#include "platform/res/resource_library.h"
#include "platform/runtime/object.h"

namespace res {
namespace {

using rt::Args;
using rt::Object;
using rt::Symbol;
using rt::Usual;

Usual selfOf(Object& o) { return Usual(rt::ObjectRef(&o)); }

// The assign as the named class (or its ancestors) defines it.
void superAssign(Object& o, const char* cls, Symbol name, Args a) {
    const rt::ClassDef* c = rt::findClass(cls);
    if (const rt::MethodFn* fn = c ? c->findAssign(name) : nullptr) (*fn)(o, a);
}

void defineButton(const char* cls, const char* caption) {
    rt::ClassBuilder(cls, "PUSHBUTTON")
        .method("INIT",
                [caption](Object& o, Args a) {
                    gui::SendSuper(o, "PUSHBUTTON", Symbol("INIT"), a);
                    gui::HWND h = gui::windowHandleOf(selfOf(o));
                    if (h && os::GetWindowTextString(h).empty()) os::SetWindowText(h, caption);
                    return selfOf(o);
                })
        .assign("HYPERLABEL", [](Object& o, Args a) {
            superAssign(o, "PUSHBUTTON", Symbol("HYPERLABEL"), a);
            gui::HWND h = gui::windowHandleOf(selfOf(o));
            if (!h || !a[0].isObject()) return a[0];
            Usual text = rt::IVarGet(a[0], Symbol("CAPTION"));
            Usual tip = rt::IVarGet(a[0], Symbol("DESCRIPTION"));
            if (text.isString() && !text.str().empty()) os::SetWindowText(h, text.string().c_str());
            gui::SetToolTipText(h, tip.isString() && !tip.str().empty() ? tip.string() : text.string());
            return a[0];
        });
}

}  // namespace

void registerPushButtonClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        gui::RegisterWindowClasses();
        defineButton("HPBEXCEL", "Excel");
        defineButton("HPBCOPY", "Copia");
        defineButton("HPBCLOSE", "Chiudi");
    });
}

}  // namespace res
