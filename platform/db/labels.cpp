/*
 * Wraps names into HyperLabels, keeping any object as given, and reads their members with a
 * fallback.
 */
#include "platform/db/labels.h"

#include "platform/os/hyper_label.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/object.h"

namespace db {

rt::Usual labelFor(const rt::Usual& name) {
    if (name.isObject()) return name;
    // A symbol contributes its name; any other value contributes its text form.
    std::string text = name.isSymbol() ? std::string(name.asSymbol().name()) : rt::asStringText(name);
    return rt::Usual(os::makeHyperLabel(text, text));
}

rt::Usual labelMember(const rt::Usual& label, const char* member, const rt::Usual& fallback) {
    return label.isObject() ? rt::IVarGet(label, rt::Symbol(member)) : fallback;
}

}  // namespace db
