/*
 * Defines the functions the macro tests call by name, registers them under the module "MacroTest",
 * and provides helpers that convert between Julian day numbers and YYYYMMDD text.
 * registerMacroTestFunctions runs registerAll through a once_flag, so repeated calls from fixtures
 * register each function a single time. Each function checks its argument types and, on a
 * mismatch, returns the result of argError, which raises EG_ARG with all of the call's arguments
 * attached.
 */
#include "tests/platform/runtime/macro/macro_test_functions.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/runtime/runtime.h"

using namespace rt;

namespace macrotest {
namespace {

// Builds an EG_ARG error naming the function and copies every argument into an array for the
// error's args. It returns whatever Raise returns, so a caller can hand that straight back as the
// function's result.
Usual argError(const char* fn, Args a) {
    ErrorInfo ei;
    ei.gencode = EG_ARG;
    ei.funcSym = Symbol(fn);
    ei.operation = fn;
    Array args;
    for (const Usual& u : a) args.push_back(u);
    ei.args = Usual(args);
    return Raise(ei);
}

// Width defaults to 10 and decimals to 0. Integers with no decimals are right-aligned through
// to_chars; any other value is rounded to d decimals and printed by snprintf. A result wider than
// w becomes w asterisks, so 12345 with width 3 gives "***".
std::string str(const Usual& n, const Usual& width, const Usual& decimals) {
    int w = width.isNumeric() ? width.asInt() : 10;
    int d = decimals.isNumeric() ? decimals.asInt() : 0;
    if (n.isInteger() && d == 0 && w > 0 && w <= 64) {
        char digits[16];
        auto end = std::to_chars(digits, digits + sizeof digits, n.asInt()).ptr;
        size_t len = size_t(end - digits);
        if (len > size_t(w)) return std::string(size_t(w), '*');
        std::string s(size_t(w) - len, ' ');
        return s.append(digits, len);
    }
    double scale = std::pow(10.0, d);
    double v = std::round(n.asDouble() * scale) / scale;  // half away from zero
    char buf[128];
    std::snprintf(buf, sizeof buf, "%*.*f", w, d, v);
    std::string s(buf);
    return int(s.size()) > w ? std::string(size_t(w), '*') : s;
}

void registerAll() {
    registerFunction("MacroTest", "UPPER", [](Args a) -> Usual {
        if (!arg(a, 0).isString()) return argError("UPPER", a);
        return Usual(upper(arg(a, 0).str()));
    });
    registerFunction("MacroTest", "LEN", [](Args a) -> Usual {
        const Usual& v = arg(a, 0);
        if (v.isString()) return Usual(int32_t(v.str().size()));
        if (v.isArray()) return Usual(int32_t(v.array().size()));
        return argError("LEN", a);
    });
    registerFunction("MacroTest", "STR", [](Args a) -> Usual {
        if (!arg(a, 0).isNumeric()) return argError("STR", a);
        return Usual(str(arg(a, 0), arg(a, 1), arg(a, 2)));
    });
    registerFunction("MacroTest", "DTOS", [](Args a) -> Usual {
        if (!arg(a, 0).isDate()) return argError("DTOS", a);
        return Usual(dtos(arg(a, 0).asDate()));
    });
    registerFunction("MacroTest", "SUBSTR", [](Args a) -> Usual {
        if (!arg(a, 0).isString() || !arg(a, 1).isNumeric()) return argError("SUBSTR", a);
        std::string_view s = arg(a, 0).str();
        // Turns the 1-based start into a 0-based one and treats any start below 1 as 1. A start
        // past the end gives an empty string, and a missing length takes the rest. For example,
        // SUBSTR('Milano', 1, 3) gives start 0 and length 3, which is 'Mil'.
        long long start = std::max<long long>(arg(a, 1).toInt64(), 1) - 1;
        if (start >= (long long)s.size()) return Usual("");
        long long len = arg(a, 2).isNumeric() ? std::max<long long>(arg(a, 2).toInt64(), 0) : (long long)s.size();
        return Usual(s.substr(size_t(start), size_t(len)));
    });
    registerFunction("MacroTest", "EVAL", [](Args a) -> Usual {
        // The block gets the arguments after the first; with no arguments at all, the empty span
        // is passed as it is.
        return Eval(arg(a, 0), a.empty() ? a : a.subspan(1));
    });
    // SETREF(@x, v): stores v (42 when not given) in the referenced variable.
    registerFunction("MacroTest", "SETREF", [](Args a) -> Usual {
        if (a.empty()) return Usual();
        // Assigns to the argument slot itself. The tests show that a variable passed with @
        // receives this value, while one passed without @ keeps its own.
        a[0] = a.size() > 1 ? a[1] : Usual(42);
        return Usual(true);
    });
}

}  // namespace

void registerMacroTestFunctions() {
    static std::once_flag once;
    std::call_once(once, registerAll);
}

// Counts years from March, so a leap day falls at the end of the counted year. For 2000-01-01:
// a=1, y2=6799 and m2=10, which gives 2451545.
int32_t julian(int y, int m, int d) {
    int a = (14 - m) / 12;
    int y2 = y + 4800 - a;
    int m2 = m + 12 * a - 3;
    return d + (153 * m2 + 2) / 5 + 365 * y2 + y2 / 4 - y2 / 100 + y2 / 400 - 32045;
}

// Inverse of julian. Day number 0 stands for an empty date and gives eight spaces.
std::string dtos(int32_t jd) {
    if (jd == 0) return std::string(8, ' ');
    long long a = jd + 32044;
    long long b = (4 * a + 3) / 146097;
    long long c = a - 146097 * b / 4;
    long long d = (4 * c + 3) / 1461;
    long long e = c - 1461 * d / 4;
    long long m = (5 * e + 2) / 153;
    int day = int(e - (153 * m + 2) / 5 + 1);
    int month = int(m + 3 - 12 * (m / 10));
    int year = int(100 * b + d - 4800 + m / 10);
    std::string out(8, '0');
    // Fills the four year digits from the right, one decimal digit at a time.
    for (int i = 3, y = year; i >= 0; --i, y /= 10) out[size_t(i)] = char('0' + y % 10);
    out[4] = char('0' + month / 10);
    out[5] = char('0' + month % 10);
    out[6] = char('0' + day / 10);
    out[7] = char('0' + day % 10);
    return out;
}

}  // namespace macrotest
