/*
 * Writes single values and whole arrays to the trace channel, and one value to the runtime console
 * for the data servers. XShowArray walks nested arrays depth-first with an explicit stack of Level
 * entries instead of recursion. Each element is printed through XQOut when it is reached, so a
 * child array's elements come right after the child's own line.
 */
#include <string>
#include <vector>

#include "platform/runtime/array.h"
#include "platform/runtime/console.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/trace.h"
#include "textserver/text/exported.h"
#include "textserver/textserver.h"

namespace textserver {
namespace {

// Nested arrays are dumped under their parent's label; an array that holds itself
// stops at a depth no real dump reaches.
constexpr size_t kMaxDepth = 64;

// One array being walked: its items, the label its elements are printed under, and the 0-based
// index of the next element to print.
struct Level {
    rt::Array items;
    std::string label;
    size_t next = 0;
};

}  // namespace

void XQOut(const rt::Usual& value) { rt::trace(value.isNil() ? std::string(" ") : rt::asStringText(value)); }

size_t XShowArray(const rt::Usual& array, const rt::Usual& name) {
    if (!array.isArray()) return 0;
    std::vector<Level> stack;
    stack.push_back({array.array(), name.isString() ? name.string() : std::string("a")});
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next == top.items.size()) {
            stack.pop_back();
            continue;
        }
        const rt::Usual element = top.items[top.next++];
        // Labels are 1-based because next was already incremented: the first element of "a" prints
        // as "a[1]", and the second element of that nested array as "a[1][2]".
        std::string label = top.label + "[" + std::to_string(top.next) + "]";
        XQOut(rt::Usual(label + " = " + rt::asStringText(element) + " (" + rt::valType(element) + ")"));
        // The depth check caps the stack at kMaxDepth + 1 levels. An array that contains itself
        // therefore stops descending instead of growing the stack without end.
        if (element.isArray() && stack.size() <= kMaxDepth) stack.push_back({element.array(), label});
    }
    // Only the top-level count is answered; nested elements are printed but not counted.
    return array.array().size();
}

void consoleOut(const rt::Usual& value) {
    rt::Usual a[1] = {value};
    rt::QOut(a);
}

}  // namespace textserver
