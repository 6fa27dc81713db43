// VObject, the root of the class library's classes: Init, Axit and Destroy that do
// nothing, so that every subclass can call its superclass's, and the cargo slot
// oCargo that every object carries for its user.
#include "platform/gui/class_natives.h"
#include "platform/runtime/registry.h"

namespace gui {

void defineRootClass() {
    rt::ClassBuilder("VOBJECT")
        .method("INIT", [](rt::Object& o, rt::Args) { return selfOf(o); })
        .method("AXIT", [](rt::Object&, rt::Args) { return rt::Usual(); })
        .method("DESTROY", [](rt::Object&, rt::Args) { return rt::Usual(); })
        .access("OCARGO", [](rt::Object& o, rt::Args) { return o.cargo; })
        .assign("OCARGO", [](rt::Object& o, rt::Args a) {
            o.cargo = a[0];
            return a[0];
        });
}

}  // namespace gui
