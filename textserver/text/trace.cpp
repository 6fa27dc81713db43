#include <string>

#include "platform/runtime/array.h"
#include "platform/runtime/console.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/trace.h"
#include "textserver/text/exported.h"
#include "textserver/textserver.h"

namespace textserver {
namespace {

void showArray(const rt::Array& a, const std::string& name, int depth) {
    for (size_t i = 0; i < a.size(); ++i) {
        const rt::Usual& e = a[i];
        std::string label = name + "[" + std::to_string(i + 1) + "]";
        XQOut(rt::Usual(label + " = " + rt::asStringText(e) + " (" + std::string(1, rt::valType(e)) + ")"));
        // An array that holds itself stops at a depth no real dump reaches.
        if (e.isArray() && depth < 64) showArray(e.array(), label, depth + 1);
    }
}

}  // namespace

void XQOut(const rt::Usual& value) { rt::trace(value.isNil() ? std::string(" ") : rt::asStringText(value)); }

size_t XShowArray(const rt::Usual& array, const rt::Usual& name) {
    if (!array.isArray()) return 0;
    rt::Array a = array.array();
    showArray(a, name.isString() ? name.string() : std::string("a"), 0);
    return a.size();
}

void consoleOut(const rt::Usual& value) {
    rt::Usual a[1] = {value};
    rt::QOut(a);
}

}  // namespace textserver
