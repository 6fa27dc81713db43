#include "dizudar/common/chart_support.h"

#include "platform/runtime/convert.h"
#include "platform/runtime/ops.h"
#include "platform/runtime/text.h"

namespace dizudar {

double numberOf(const rt::Usual& v) {
    if (v.isNumeric()) return v.asDouble();
    rt::Usual r = rt::opAdd(rt::Usual(0), v);
    return r.isNumeric() ? r.asDouble() : 0.0;
}

std::string textOf(const rt::Usual& v) { return v.isString() ? v.string() : rt::asStringText(v); }

std::string trimmed(std::string_view s) { return std::string(rt::trimView(s)); }

rt::Usual superAccess(rt::Object& o, std::string_view cls, const rt::Symbol& name) {
    const rt::ClassDef* c = rt::findClass(cls);
    if (const rt::MethodFn* fn = c ? c->findAccess(name) : nullptr) return (*fn)(o, {});
    rt::Usual* s = o.ivarSlot(name);
    return s ? *s : rt::Usual();
}

void superAssign(rt::Object& o, std::string_view cls, const rt::Symbol& name, const rt::Usual& value) {
    const rt::ClassDef* c = rt::findClass(cls);
    rt::Usual a[1] = {value};
    if (const rt::MethodFn* fn = c ? c->findAssign(name) : nullptr) (*fn)(o, a);
    else if (rt::Usual* s = o.ivarSlot(name)) *s = value;
}

}  // namespace dizudar
