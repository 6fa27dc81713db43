// BinarySearch: a row of a table sorted ascending by one column.
#include "platform/runtime/array.h"
#include "platform/runtime/ops.h"
#include "supportlib/arguments.h"
#include "supportlib/support_lib.h"

namespace supportlib {
namespace {

// The column of row `n` (1-based); a row that is missing (an error block may have
// changed the table), is not an array or lacks the column raises the runtime's
// bound error.
Usual cellOf(const rt::Array& table, long long n, long long column) {
    if (size_t(n) > table.size()) raise(rt::EG_BOUND, "BINARYSEARCH", {Usual(table), Usual(int32_t(n))});
    const Usual& row = table[size_t(n - 1)];
    rt::Array cells = row.array();
    if (!row.isArray() || column < 1 || size_t(column) > cells.size())
        raise(rt::EG_BOUND, "BINARYSEARCH", {row, Usual(int32_t(column))});
    return cells[size_t(column - 1)];
}

}  // namespace

Usual BinarySearch(const Usual& table, const Usual& text, const Usual& column) {
    return answer([&] {
        rt::Array rows = arrayArg(table, "BINARYSEARCH");
        Usual wanted(textArg(text, "BINARYSEARCH"));
        long long col = numberArg(column, "BINARYSEARCH");
        long long n = (long long)rows.size();
        long long low = 1, high = n, middle = (n + 1) / 2;
        // Never a row outside 1 to n: an empty table, or a middle that falls off an
        // end, finds nothing.
        auto inRange = [&](long long m) { return m >= 1 && m <= n; };
        while (inRange(middle)) {
            Usual value = cellOf(rows, middle, col);
            if (rt::exactEquals(value, wanted) || low >= high) break;
            if (rt::opGreater(wanted, value).asLogic()) low = middle + 1;
            else high = middle - 1;
            middle = (low + high) / 2;
        }
        bool found = inRange(middle) && rt::exactEquals(cellOf(rows, middle, col), wanted);
        return Usual(int32_t(found ? middle : 0));
    });
}

}  // namespace supportlib
