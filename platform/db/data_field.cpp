/*
 * Defines the DATAFIELD runtime class once per process and builds instances of it. INIT turns its
 * first argument into a hyperlabel through labelFor and keeps the second as the field spec. The
 * accesses read those two ivars, and Name passes an empty string to labelMember as its default.
 * makeDataField registers the class first, so it works before registerDatabaseClasses has run.
 */
#include "platform/db/data_field.h"

#include <mutex>

#include "platform/db/labels.h"
#include "platform/runtime/registry.h"

namespace db {
namespace {

using rt::Object;
using rt::Symbol;
using rt::Usual;

// The returned slot is dereferenced directly, so name must be one of the ivars declared in
// defineDataFieldClass.
Usual& slot(Object& o, const char* name) { return *o.ivarSlot(Symbol(name)); }

void defineDataFieldClass() {
    rt::ClassBuilder b(kDataFieldClass);
    b.ivars({"OHYPERLABEL", "OFIELDSPEC"});
    b.method("INIT", [](Object& o, rt::Args a) {
        slot(o, "OHYPERLABEL") = labelFor(rt::arg(a, 0));
        slot(o, "OFIELDSPEC") = rt::arg(a, 1);
        return Usual(rt::ObjectRef(&o));
    });
    b.access("HYPERLABEL", [](Object& o, rt::Args) { return slot(o, "OHYPERLABEL"); });
    b.access("FIELDSPEC", [](Object& o, rt::Args) { return slot(o, "OFIELDSPEC"); });
    b.access("NAME", [](Object& o, rt::Args) { return labelMember(slot(o, "OHYPERLABEL"), "NAME", Usual("")); });
    b.access("NAMESYM", [](Object& o, rt::Args) { return labelMember(slot(o, "OHYPERLABEL"), "NAMESYM"); });
}

}  // namespace

void registerDataFieldClass() {
    static std::once_flag once;
    std::call_once(once, defineDataFieldClass);
}

rt::ObjectRef makeDataField(std::string_view name, const rt::Usual& fieldSpec) {
    registerDataFieldClass();
    Usual a[2] = {Usual(name), fieldSpec};
    return rt::CreateInstance(Symbol(kDataFieldClass), a).objectRef();
}

}  // namespace db
