#include "platform/db/data_field.h"

#include <mutex>

#include "platform/os/hyper_label.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/registry.h"

namespace db {
namespace {

using rt::arg;
using rt::Args;
using rt::Object;
using rt::Symbol;
using rt::Usual;

Usual& slot(Object& o, const char* name) { return *o.ivarSlot(Symbol(name)); }

void defineDataFieldClass() {
    rt::ClassBuilder b(kDataFieldClass);
    b.ivars({"OHYPERLABEL", "OFIELDSPEC"});
    b.method("INIT", [](Object& o, Args a) {
        const Usual& name = arg(a, 0);
        if (name.isObject()) {
            slot(o, "OHYPERLABEL") = name;
        } else {
            std::string text = name.isSymbol() ? std::string(name.asSymbol().name()) : rt::asStringText(name);
            slot(o, "OHYPERLABEL") = Usual(os::makeHyperLabel(text, text));
        }
        slot(o, "OFIELDSPEC") = arg(a, 1);
        return Usual(rt::ObjectRef(&o));
    });
    b.access("HYPERLABEL", [](Object& o, Args) { return slot(o, "OHYPERLABEL"); });
    b.access("FIELDSPEC", [](Object& o, Args) { return slot(o, "OFIELDSPEC"); });
    b.access("NAME", [](Object& o, Args) {
        const Usual& hl = slot(o, "OHYPERLABEL");
        return hl.isObject() ? rt::IVarGet(hl, Symbol("NAME")) : Usual("");
    });
    b.access("NAMESYM", [](Object& o, Args) {
        const Usual& hl = slot(o, "OHYPERLABEL");
        return hl.isObject() ? rt::IVarGet(hl, Symbol("NAMESYM")) : Usual();
    });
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
