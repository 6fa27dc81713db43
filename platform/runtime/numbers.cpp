/*
 * Implements the xBase numeric functions over Usual values. Each function checks its argument
 * kinds and raises through argError on a mismatch. It then works on the Integer directly where it
 * can, and otherwise on double, building the result with Usual::flt to set its width and decimals.
 * wholeNumber turns whole results that fit 32 bits into Integers, pick serves Max and Min through
 * compareUsual, and mathFunction gives Log, Log10, Exp and Sqrt the SET DECIMALS setting.
 */
#include "platform/runtime/numbers.h"

#include <cmath>
#include <limits>

#include "platform/runtime/argcheck.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/ops.h"
#include "platform/runtime/settings.h"

namespace rt {
namespace {

Usual wholeNumber(double v) {
    // The range check comes before the cast, because converting an out-of-range double is
    // undefined; 3e9 stays a Float with 0 decimals.
    if (v >= -2147483648.0 && v <= 2147483647.0) return Usual(int32_t(v));
    return Usual::flt(v, 0, 0);
}

// Max and Min: the kinds must order against each other.
Usual pick(std::string_view func, const Usual& a, const Usual& b, bool larger) {
    bool ok = false;
    int c = 0;
    // Compares only values of the same kind or two numerics; otherwise ok stays false and an
    // argument error follows. NIL, logical and symbol values are rejected even when they compare.
    if (a.kind() == b.kind() || (a.isNumeric() && b.isNumeric())) c = compareUsual(a, b, true, ok);
    if (!ok || a.isNil() || a.isLogic() || a.isSymbol()) return argError(func, {a, b});
    if (c == 0) return a;
    return (c > 0) == larger ? a : b;
}

template <class F>
Usual mathFunction(std::string_view func, const Usual& n, F f) {
    if (!n.isNumeric()) return argError(func, {n});
    return Usual::flt(f(n.asDouble()), 0, setDecimals());
}

}  // namespace

Usual Round(const Usual& n, const Usual& decimals) {
    long long d = 0;
    if (!n.isNumeric() || !optInt(decimals, d)) return argError("ROUND", {n, decimals});
    d = clampInt(d, -308, 255);
    // An Integer with d >= 0 is already exact: d 0 returns it unchanged, and Round(5, 2) gives
    // Float 5 with 2 decimals.
    if (n.isInteger() && d >= 0) return d == 0 ? n : Usual::flt(n.asDouble(), 0, int(d));
    double r = roundHalfAway(n.asDouble(), int(d));
    // Round(1234.5, -2) works out 12.345 rounded to 12, times 100, and answers Integer 1200.
    if (d <= 0) return std::isfinite(r) ? wholeNumber(r) : Usual::flt(r, 0, 0);
    return Usual::flt(r, 0, int(d));
}

namespace {

Usual truncated(std::string_view func, const Usual& n) {
    if (!n.isNumeric()) return argError(func, {n});
    if (n.isInteger()) return n;
    double v = std::trunc(n.asDouble());
    return std::isfinite(v) ? wholeNumber(v) : Usual::flt(v, 0, 0);
}

}  // namespace

Usual Int(const Usual& n) { return truncated("INT", n); }
Usual Integer(const Usual& n) { return truncated("INTEGER", n); }

Usual Abs(const Usual& n) {
    if (!n.isNumeric()) return argError("ABS", {n});
    if (n.isInteger()) {
        // INT32_MIN has no positive int32 counterpart, so the result is the Float 2147483648.
        if (n.asInt() == std::numeric_limits<int32_t>::min()) return Usual::flt(2147483648.0, n.width(), 0);
        Usual r(n.asInt() < 0 ? -n.asInt() : n.asInt());
        r.setFormat(n.width(), 0);
        return r;
    }
    return Usual::flt(std::fabs(n.asDouble()), n.width(), n.decimals());
}

Usual Mod(const Usual& a, const Usual& b) {
    if (!a.isNumeric() || !b.isNumeric()) return argError("MOD", {a, b});
    // Comparing as double catches both an Integer 0 and a Float 0.0.
    if (b.asDouble() == 0.0) return a;
    if (a.isInteger() && b.isInteger()) {
        long long x = a.asInt(), y = b.asInt();
        long long r = x % y;
        // Moves the remainder to the divisor's sign: for Mod(-7, 3), r is -1 and becomes 2.
        if (r != 0 && (r < 0) != (y < 0)) r += y;
        return Usual(int32_t(r));
    }
    double r = std::fmod(a.asDouble(), b.asDouble());
    if (r != 0.0 && (r < 0) != (b.asDouble() < 0)) r += b.asDouble();
    // Only Float operands add decimals, so Mod(7.25, 2) keeps 2.
    int dec = std::max(a.isFloat() ? a.decimals() : 0, b.isFloat() ? b.decimals() : 0);
    return Usual::flt(r, 0, dec);
}

Usual Max(const Usual& a, const Usual& b) { return pick("MAX", a, b, true); }
Usual Min(const Usual& a, const Usual& b) { return pick("MIN", a, b, false); }

Usual Log(const Usual& n) {
    return mathFunction("LOG", n, [](double v) { return std::log(v); });
}

Usual Log10(const Usual& n) {
    return mathFunction("LOG10", n, [](double v) { return std::log10(v); });
}

Usual Exp(const Usual& n) {
    return mathFunction("EXP", n, [](double v) { return std::exp(v); });
}

Usual Sqrt(const Usual& n) {
    return mathFunction("SQRT", n, [](double v) { return v <= 0.0 ? 0.0 : std::sqrt(v); });
}

}  // namespace rt
