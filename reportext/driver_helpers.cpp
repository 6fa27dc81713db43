// The library's copies of two helpers of the remote table driver: ArrayAppend,
// which joins the column blocks of a look-up row, and _Fg, which the compiled
// look-up texts call by name.
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/array.h"
#include "reportext/report_ext.h"
#include "reportext/support.h"

namespace reportext {

Usual ArrayAppend(const Usual& target, const Usual& source) {
    rt::Array into = target.isArray() && !target.array().empty() ? target.array() : rt::Array();
    // A copy first, so that appending an array to itself ends.
    std::vector<Usual> copy = source.array().items();
    into.reserve(into.size() + copy.size());
    for (Usual& v : copy) into.push_back(std::move(v));
    return Usual(into);
}

Usual _Fg(const Usual& n) {
    if (n.isNil()) return rdd::FieldGet(1);
    if (!n.isNumeric()) return raiseError(rt::EG_ARG, "_FG", {n});
    long long pos = n.toInt64();
    // FieldGet raises the runtime's error for a number outside the fields.
    return rdd::FieldGet(pos < 0 || pos > 0xFFFF ? 0u : uint32_t(pos));
}

}  // namespace reportext
