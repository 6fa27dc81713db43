// Arrays read from report expressions: key-value tables, lengths, column sums and
// nested elements.
#include <string>

#include "platform/runtime/array.h"
#include "platform/runtime/ops.h"
#include "platform/runtime/text.h"
#include "platform/runtime/typefuncs.h"
#include "reportext/report_ext.h"
#include "reportext/support.h"

namespace reportext {
namespace {

// Only the candidate is right-trimmed here; GetArrayElement trims the key itself, so trailing
// blanks are ignored on both sides, while leading blanks and case still count.
bool keyMatches(const Usual& candidate, std::string_view key) {
    return candidate.isString() && rt::rtrimView(candidate.str()) == key;
}

}  // namespace

// Looks up by string key or 1-based number; a plain element is answered as is, a [key, value] row
// gives its second item, and a one-item row gives its only item.
Usual GetArrayElement(const Usual& table, const Usual& item, const Usual& defaultValue) {
    Usual fallback = defaultValue.isNil() ? Usual("") : defaultValue;
    // An empty table answers "" even when a default is given.
    if (rt::Empty(table)) return Usual("");
    if (!table.isArray()) {
        XQOut(Usual("Not ARRAY!"));
        return fallback;
    }
    rt::Array a = table.array();
    size_t index = 0;  // 1-based; 0: none
    if (item.isString()) {
        std::string_view key = rt::rtrimView(item.str());
        // The first element decides the shape: when it is an array, every row's first item is the
        // key, and rows that are not arrays never match.
        bool pairs = a[0].isArray();
        for (size_t i = 0; i < a.size() && index == 0; ++i) {
            const Usual& candidate = pairs ? (a[i].isArray() ? a[i].array().at(0) : Usual()) : a[i];
            if (keyMatches(candidate, key)) index = i + 1;
        }
    } else if (item.isNumeric()) {
        long long i = item.toInt64();
        // Numbers out of range, such as 0 or size + 1, give the fallback.
        index = i >= 1 && size_t(i) <= a.size() ? size_t(i) : 0;
    }
    if (index == 0) return fallback;
    const Usual& found = a[index - 1];
    if (!found.isArray()) return found;
    rt::Array entry = found.array();
    if (entry.empty()) return fallback;
    return entry.size() > 1 ? entry[1] : entry[0];
}

Usual GetArrayElemenN(const Usual& table, const Usual& item, const Usual& defaultValue) {
    // A missing key yields the 0 passed here, which is numeric and so answered; `defaultValue`
    // comes back only for a found non-numeric value or the "" of an empty table.
    Usual v = GetArrayElement(table, item, Usual(0));
    return v.isNumeric() ? v : defaultValue;
}

Usual GetArrayElemenL(const Usual& table, const Usual& item, const Usual&) {
    Usual v = GetArrayElement(table, item, Usual(0));
    // Anything not logical, a missing key included, gives false; the third argument is ignored.
    return v.isLogic() ? v : Usual(false);
}

Usual ArrayLen(const Usual& a) {
    if (!a.isArray()) return raiseError(rt::EG_ARG, "ARRAYLEN", {a});
    return Usual(int32_t(a.array().size()));
}

Usual ArraySum(const Usual& a, const Usual& column) {
    if (!a.isArray()) return Usual(0);
    // Sums start as a float with 0 decimals, and the result keeps the decimals that opAdd arrived
    // at.
    Usual sum = Usual::flt(0.0, 0, 0);
    for (const Usual& row : a.array()) sum = rt::opAdd(sum, elementAt(row, column, "ARRAYSUM"));
    return sum.isNumeric() ? Usual::flt(sum.asDouble(), 0, sum.decimals()) : sum;
}

Usual ArrayGetMatrix(const Usual& a, const Usual& i1, const Usual& i2, const Usual& i3) {
    if (!a.isArray() || !i1.isNumeric()) return Usual("");
    long long first = i1.toInt64();
    // i1 counts from 1; i2 and i3 go through elementAt, which handles their range.
    if (first < 1 || size_t(first) > a.array().size()) return Usual("");
    Usual v = a.array()[size_t(first - 1)];
    if (!i2.isNil()) v = elementAt(v, i2, "ARRAYGETMATRIX");
    if (!i3.isNil()) v = elementAt(v, i3, "ARRAYGETMATRIX");
    return v;
}

Usual AGet(const Usual& a, const Usual& i1, const Usual& i2, const Usual& i3) { return ArrayGetMatrix(a, i1, i2, i3); }

}  // namespace reportext
