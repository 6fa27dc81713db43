/*
 * Gives the runtime class FIELDSPEC its behaviour: defineFieldSpecClass registers INIT, the
 * accesses and PERFORMVALIDATIONS over FieldSpec's native fields, and registerFieldSpecClass runs
 * it once per process. makeFieldSpec registers the class, then creates an instance whose INIT
 * receives its four arguments. INIT normalises the name and the type, and PerformValidations
 * stores its outcome in status, which the STATUS access reads back.
 */
#include "platform/db/field_format.h"

#include <mutex>

#include "platform/db/labels.h"
#include "platform/os/hyper_label.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/text.h"

namespace db {
namespace {

using rt::arg;
using rt::Args;
using rt::Object;
using rt::Usual;
using rt::Symbol;

FieldSpec& spec(Object& o) { return static_cast<FieldSpec&>(o); }

void defineFieldSpecClass() {
    rt::ClassBuilder b(kFieldSpecClass);
    b.native<FieldSpec>();
    b.method("INIT", [](Object& o, Args a) {
        FieldSpec& fs = spec(o);
        fs.hyperLabel = labelFor(arg(a, 0));
        std::string type = arg(a, 1).isSymbol() ? std::string(arg(a, 1).asSymbol().name()) : arg(a, 1).string();
        // Only the first letter counts, upper-cased, so "numeric" becomes "N"; an empty type
        // string falls back to "C".
        fs.type = type.empty() ? "C" : rt::upper(type.substr(0, 1));
        // A non-numeric length or decimals, NIL included, becomes 0; a length of 0 turns the width
        // checks in performValidations off.
        fs.length = arg(a, 2).isNumeric() ? int32_t(arg(a, 2).toInt64()) : 0;
        fs.decimals = arg(a, 3).isNumeric() ? int32_t(arg(a, 3).toInt64()) : 0;
        return Usual(rt::ObjectRef(&o));
    });
    b.access("HYPERLABEL", [](Object& o, Args) { return spec(o).hyperLabel; });
    // Without a HyperLabel object, NAME answers an empty string and NAMESYM answers NIL.
    b.access("NAME", [](Object& o, Args) { return labelMember(spec(o).hyperLabel, "NAME", Usual("")); });
    b.access("NAMESYM", [](Object& o, Args) { return labelMember(spec(o).hyperLabel, "NAMESYM"); });
    b.access("VALTYPE", [](Object& o, Args) { return Usual(spec(o).type); });
    b.access("USUALTYPE", [](Object& o, Args) { return Usual(spec(o).usualType()); });
    b.access("LENGTH", [](Object& o, Args) { return Usual(spec(o).length); });
    b.access("DECIMALS", [](Object& o, Args) { return Usual(spec(o).decimals); });
    b.access("STATUS", [](Object& o, Args) { return spec(o).status; });
    b.method("PERFORMVALIDATIONS", [](Object& o, Args a) { return Usual(spec(o).performValidations(arg(a, 0))); });
}

}  // namespace

int FieldSpec::usualType() const {
    // 'M' falls to the default, so memo fields report the string kind just as 'C' does.
    switch (type.empty() ? 'C' : type[0]) {
        case 'N': return int(rt::Kind::Float);
        case 'D': return int(rt::Kind::Date);
        case 'L': return int(rt::Kind::Logic);
        default: return int(rt::Kind::String);
    }
}

bool FieldSpec::performValidations(const rt::Usual& value) {
    int code = 0;
    // NIL passes for every type and clears status.
    if (!value.isNil()) {
        switch (type.empty() ? 'C' : type[0]) {
            case 'N':
                // A numeric value counts as too wide when the text that strOf makes of it at the
                // field's length and decimals contains a '*'.
                if (!value.isNumeric()) code = rt::EG_DATATYPE;
                else if (length > 0 && rt::strOf(value, length, decimals).find('*') != std::string::npos)
                    code = rt::EG_DATAWIDTH;
                break;
            case 'D': code = value.isDate() ? 0 : rt::EG_DATATYPE; break;
            case 'L': code = value.isLogic() ? 0 : rt::EG_DATATYPE; break;
            case 'M': code = value.isString() ? 0 : rt::EG_DATATYPE; break;
            default:
                // Character width is compared in bytes of the string, and only when a length is
                // set.
                if (!value.isString()) code = rt::EG_DATATYPE;
                else if (length > 0 && value.str().size() > size_t(length)) code = rt::EG_DATAWIDTH;
        }
    }
    if (code == 0) {
        status = Usual();
        return true;
    }
    std::string text(rt::genCodeText(code));
    status = Usual(os::makeHyperLabel("PerformValidations", text, text));
    return false;
}

void registerFieldSpecClass() {
    // call_once lets concurrent first callers define the class exactly once.
    static std::once_flag once;
    std::call_once(once, defineFieldSpecClass);
}

rt::ObjectRef makeFieldSpec(std::string_view name, std::string_view type, int32_t length, int32_t decimals) {
    registerFieldSpecClass();
    Usual a[4] = {Usual(name), Usual(type), Usual(length), Usual(decimals)};
    return rt::CreateInstance(Symbol(kFieldSpecClass), a).objectRef();
}

}  // namespace db
