/*
 * Value conversions for the charts, each handed to the runtime's own operators and text functions.
 */
#include "dizudar/common/chart_support.h"

#include "platform/runtime/convert.h"
#include "platform/runtime/ops.h"
#include "platform/runtime/text.h"

namespace dizudar {

double numberOf(const rt::Usual& v) {
    if (v.isNumeric()) return v.asDouble();
    // Adding the value to 0 makes the runtime convert it, or raise its operand error.
    rt::Usual r = rt::opAdd(rt::Usual(0), v);
    return r.isNumeric() ? r.asDouble() : 0.0;
}

std::string textOf(const rt::Usual& v) { return v.isString() ? v.string() : rt::asStringText(v); }

std::string trimmed(std::string_view s) { return std::string(rt::trimView(s)); }

}  // namespace dizudar
