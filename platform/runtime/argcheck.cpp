/*
 * Builds the argument errors of the standard functions and reads their optional arguments.
 * argError fills an ErrorInfo with the code, the function name as operation and symbol, and the
 * arguments. It then answers what Raise returns. The opt readers leave `out` untouched for NIL.
 */
#include "platform/runtime/argcheck.h"

#include <algorithm>

#include "platform/runtime/array.h"

namespace rt {

Usual argError(std::string_view func, std::initializer_list<Usual> args, int gencode) {
    ErrorInfo ei;
    ei.gencode = gencode;
    ei.operation = std::string(func);
    ei.funcSym = Symbol(func);
    ei.args = Array(args);
    // Marked as substitutable, so the error block's result becomes the failing function's answer.
    ei.canSubstitute = true;
    return Raise(ei);
}

bool optInt(const Usual& u, long long& out) {
    if (u.isNil()) return true;
    if (!u.isNumeric()) return false;
    out = u.toInt64();
    return true;
}

bool optLogic(const Usual& u, bool& out) {
    if (u.isNil()) return true;
    if (!u.isLogic()) return false;
    out = u.asLogic();
    return true;
}

bool optString(const Usual& u, std::string_view& out) {
    if (u.isNil()) return true;
    if (!u.isString()) return false;
    out = u.str();
    return true;
}

// lo must not exceed hi, as std::clamp requires.
long long clampInt(long long v, long long lo, long long hi) { return std::clamp(v, lo, hi); }

}  // namespace rt
