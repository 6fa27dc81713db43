/*
 * Sends values to the runtime's trace channel. XQOut writes one value's text. XShowArray walks an
 * array depth-first, writing one labelled line per element before descending into that element if
 * it is an array.
 */
#include <string>

#include "lumcdx/common/helpers.h"
#include "platform/runtime/array.h"
#include "platform/runtime/trace.h"
#include "platform/runtime/convert.h"

namespace lumcdx {
namespace {

void showArray(const rt::Array& a, const std::string& name, int depth) {
    for (size_t i = 0; i < a.size(); ++i) {
        const rt::Usual& e = a[i];
        // Labels are 1-based and nest: the first element of "a" is "a[1]", and that element's own
        // first element is "a[1][1]".
        std::string label = name + "[" + std::to_string(i + 1) + "]";
        // Each line ends with the element's type letter from rt::valType, in parentheses.
        XQOut(rt::Usual(label + " = " + rt::asStringText(e) + " (" + std::string(1, rt::valType(e)) + ")"));
        // Arrays that hold themselves stop at a depth no real dump reaches.
        if (e.isArray() && depth < 64) showArray(e.array(), label, depth + 1);
    }
}

}  // namespace

void XQOut(const rt::Usual& value) { rt::trace(value.isNil() ? std::string(" ") : rt::asStringText(value)); }

void XShowArray(const rt::Usual& array, const rt::Usual& name) {
    if (!array.isArray()) return;
    showArray(array.array(), name.isString() ? name.string() : std::string("a"), 0);
}

}  // namespace lumcdx
