/*
 * Implements the xBase operators on Usual values. Arithmetic keeps Integers while the result fits
 * 32 bits and otherwise gives a Float carrying display decimals. Comparison and equality of
 * strings follow SET EXACT. On a kind mismatch each operator raises a substitutable error whose
 * answer becomes its result. compareUsual is the shared three-way comparison; looseEquals backs =
 * and <>, exactEquals backs ==, and ordered wraps the four relational operators.
 */
#include "platform/runtime/ops.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/runtime/array.h"
#include "platform/runtime/error.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"

namespace rt {
namespace {

// Marked substitutable; whatever Raise answers is returned as the operator's result.
Usual operandError(const char* op, const Usual& a, const Usual& b, int gencode = EG_ARG) {
    ErrorInfo ei;
    ei.gencode = gencode;
    ei.operation = op;
    ei.funcSym = Symbol(op);
    ei.args = Array{a, b};
    ei.canSubstitute = true;
    return Raise(ei);
}

// Integers count as zero decimals.
int decimalsOf(const Usual& u) { return u.isFloat() ? u.decimals() : 0; }

// Float keeping the display decimals; width left for Str to derive.
Usual floatResult(double v, int decimals) { return Usual::flt(v, 0, decimals); }

// v comes from 64-bit arithmetic on two int32 values, so it cannot overflow. Outside int32 range
// it becomes a Float: 2147483647 + 1 gives the Float 2147483648.
Usual intOrFloat(long long v, int decimals) {
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        return Usual(int32_t(v));
    return floatResult(double(v), decimals);
}

int cmpBytes(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c) return c;
    // With equal prefixes, the shorter text sorts first.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// SET EXACT ON: the shorter string is taken as padded with blanks.
int cmpPadded(std::string_view a, std::string_view b) {
    size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
        unsigned char cb = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

// Without exact, the left operand is cut to the right's length. So "abc" compares equal to "ab",
// while "ab" is still less than "abc".
int cmpStrings(std::string_view a, std::string_view b, bool exact) {
    if (exact) return cmpPadded(a, b);
    if (a.size() > b.size()) a = a.substr(0, b.size());
    return cmpBytes(a, b);
}

}  // namespace

// An Integer only when no decimals are asked for and v is whole and within int32. 3.0 with 0
// decimals gives 3; 3.0 with 2 decimals gives a Float.
Usual makeNumber(double v, int decimals) {
    if (decimals == 0 && std::nearbyint(v) == v && v >= -2147483648.0 && v <= 2147483647.0)
        return Usual(int32_t(v));
    return floatResult(v, decimals);
}

Usual opAdd(const Usual& a, const Usual& b) {
    if (a.isInteger() && b.isInteger()) return intOrFloat((long long)a.asInt() + b.asInt(), 0);
    if (a.isNumeric() && b.isNumeric())
        return floatResult(a.asDouble() + b.asDouble(), std::max(decimalsOf(a), decimalsOf(b)));
    if (a.isString() && b.isString()) {
        std::string s;
        s.reserve(a.str().size() + b.str().size());
        s.append(a.str());
        s.append(b.str());
        return Usual(s);
    }
    if (a.isDate() && b.isNumeric()) return Usual::date(a.asDate() + int32_t(b.toInt64()));
    if (a.isNumeric() && b.isDate()) return Usual::date(b.asDate() + int32_t(a.toInt64()));
    return operandError("+", a, b);
}

Usual opSub(const Usual& a, const Usual& b) {
    if (a.isInteger() && b.isInteger()) return intOrFloat((long long)a.asInt() - b.asInt(), 0);
    if (a.isNumeric() && b.isNumeric())
        return floatResult(a.asDouble() - b.asDouble(), std::max(decimalsOf(a), decimalsOf(b)));
    if (a.isString() && b.isString()) {
        // Trailing blanks of the left operand move to the end of the result.
        std::string_view l = a.str();
        // "ab  " - "cd" gives "abcd  ".
        std::string_view t = rtrimView(l);
        std::string s(t);
        s.append(b.str());
        s.append(l.size() - t.size(), ' ');
        return Usual(s);
    }
    // Date minus date gives the number of days as an Integer.
    if (a.isDate() && b.isDate()) return Usual(a.asDate() - b.asDate());
    if (a.isDate() && b.isNumeric()) return Usual::date(a.asDate() - int32_t(b.toInt64()));
    return operandError("-", a, b);
}

Usual opMul(const Usual& a, const Usual& b) {
    if (a.isInteger() && b.isInteger()) return intOrFloat((long long)a.asInt() * b.asInt(), 0);
    if (a.isNumeric() && b.isNumeric())
        return floatResult(a.asDouble() * b.asDouble(), decimalsOf(a) + decimalsOf(b));
    return operandError("*", a, b);
}

Usual opDiv(const Usual& a, const Usual& b) {
    if (!a.isNumeric() || !b.isNumeric()) return operandError("/", a, b);
    if (b.asDouble() == 0.0) return operandError("/", a, b, EG_ZERODIV);
    // Integer division stays an Integer only when it is exact: 6/3 gives 2, while 7/2 gives a
    // Float with SET DECIMALS. INT32_MIN / -1 is excluded because its quotient does not fit int32.
    if (a.isInteger() && b.isInteger() && a.asInt() % b.asInt() == 0 &&
        !(a.asInt() == std::numeric_limits<int32_t>::min() && b.asInt() == -1))
        return Usual(a.asInt() / b.asInt());
    return floatResult(a.asDouble() / b.asDouble(), setDecimals());
}

Usual opMod(const Usual& a, const Usual& b) {
    if (!a.isNumeric() || !b.isNumeric()) return operandError("%", a, b);
    if (b.asDouble() == 0.0) return operandError("%", a, b, EG_ZERODIV);
    if (a.isInteger() && b.isInteger()) {
        // Any Integer mod -1 is 0. Answering it directly keeps INT32_MIN % -1, which overflows,
        // from being evaluated.
        if (b.asInt() == -1) return Usual(0);
        // The sign follows the dividend, as in C++: -7 % 3 gives -1.
        return Usual(a.asInt() % b.asInt());
    }
    return floatResult(std::fmod(a.asDouble(), b.asDouble()), std::max(decimalsOf(a), decimalsOf(b)));
}

Usual opPow(const Usual& a, const Usual& b) {
    if (!a.isNumeric() || !b.isNumeric()) return operandError("**", a, b);
    return floatResult(std::pow(a.asDouble(), b.asDouble()), setDecimals());
}

Usual opNeg(const Usual& a) {
    // A negated number keeps its display format.
    if (a.isInteger()) {
        // Negating through 64 bits turns -INT32_MIN into a Float instead of overflowing. setFormat
        // then carries the original width over.
        Usual r = intOrFloat(-(long long)a.asInt(), 0);
        r.setFormat(a.width(), r.decimals());
        return r;
    }
    if (a.isFloat()) return Usual::flt(-a.asDouble(), a.width(), a.decimals());
    return operandError("-", a, Usual());
}

Usual opNot(const Usual& a) {
    if (a.isLogic()) return Usual(!a.asLogic());
    return operandError(".NOT.", a, Usual());
}

// Dates step by one day. Anything else goes through opAdd, so a non-numeric operand raises an
// error for "+".
Usual opInc(const Usual& a) {
    if (a.isDate()) return Usual::date(a.asDate() + 1);
    return opAdd(a, Usual(1));
}

Usual opDec(const Usual& a) {
    if (a.isDate()) return Usual::date(a.asDate() - 1);
    return opSub(a, Usual(1));
}

int compareUsual(const Usual& a, const Usual& b, bool exact, bool& ok) {
    ok = true;
    // Mixed Integer and Float operands compare as doubles; two Integers compare exactly.
    if (a.isNumeric() && b.isNumeric()) {
        if (a.isInteger() && b.isInteger()) return a.asInt() < b.asInt() ? -1 : a.asInt() > b.asInt() ? 1 : 0;
        double x = a.asDouble(), y = b.asDouble();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a.isString() && b.isString()) return cmpStrings(a.str(), b.str(), exact);
    if (a.isDate() && b.isDate()) return a.asDate() < b.asDate() ? -1 : a.asDate() > b.asDate() ? 1 : 0;
    // FALSE sorts before TRUE.
    if (a.isLogic() && b.isLogic()) return int(a.asLogic()) - int(b.asLogic());
    if (a.isSymbol() && b.isSymbol()) return cmpBytes(a.asSymbol().name(), b.asSymbol().name());
    if (a.isNil() && b.isNil()) return 0;
    // ok false tells the caller the kinds cannot be ordered; the 0 returned then means nothing.
    ok = false;
    return 0;
}

bool looseEquals(const Usual& a, const Usual& b, bool exact) {
    // NIL equals only NIL.
    if (a.isNil() || b.isNil()) return a.isNil() && b.isNil();
    if (a.isString() && b.isString()) {
        std::string_view x = a.str(), y = b.str();
        if (exact) return cmpPadded(x, y) == 0;
        // Without exact, an empty right operand matches anything; otherwise the left must start
        // with the right. "abc" = "ab" is true, "ab" = "abc" is false.
        if (y.empty()) return true;
        return x.size() >= y.size() && std::memcmp(x.data(), y.data(), y.size()) == 0;
    }
    bool ok;
    int c = compareUsual(a, b, exact, ok);
    if (ok) return c == 0;
    // Other kinds of the same kind are equal only when both identity and pointer match.
    if (a.kind() == b.kind()) return a.identity() == b.identity() && a.asPointer() == b.asPointer();
    return false;
}

bool exactEquals(const Usual& a, const Usual& b) {
    // == compares strings in full with no padding, and numbers by double value, so 1 == 1.0.
    if (a.isString() && b.isString()) return a.str() == b.str();
    if (a.isNumeric() && b.isNumeric()) return a.asDouble() == b.asDouble();
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Kind::Nil: return true;
        case Kind::Date:
        case Kind::Integer: return a.asInt() == b.asInt();
        case Kind::Logic: return a.asLogic() == b.asLogic();
        case Kind::Symbol: return a.asSymbol() == b.asSymbol();
        case Kind::Pointer: return a.asPointer() == b.asPointer();
        default: return a.identity() == b.identity();
    }
}

namespace {
bool comparable(const Usual& a, const Usual& b) {
    // NIL is comparable with anything; looseEquals then answers false unless both are NIL, rather
    // than raising.
    if (a.isNil() || b.isNil()) return true;
    if (a.isNumeric() && b.isNumeric()) return true;
    return a.kind() == b.kind() && (a.isString() || a.isDate() || a.isLogic() || a.isSymbol());
}
}  // namespace

Usual opEqual(const Usual& a, const Usual& b) {
    if (!comparable(a, b)) return operandError("=", a, b);
    return Usual(looseEquals(a, b, setExact()));
}

Usual opNotEqual(const Usual& a, const Usual& b) {
    if (!comparable(a, b)) return operandError("<>", a, b);
    return Usual(!looseEquals(a, b, setExact()));
}

Usual opExactEqual(const Usual& a, const Usual& b) {
    // Different kinds raise an error unless both are numbers or one side is NIL.
    if (a.kind() != b.kind() && !(a.isNumeric() && b.isNumeric()) && !a.isNil() && !b.isNil())
        return operandError("==", a, b);
    return Usual(exactEquals(a, b));
}

namespace {
template <class Pred>
Usual ordered(const char* op, const Usual& a, const Usual& b, Pred pred) {
    bool ok;
    int c = compareUsual(a, b, setExact(), ok);
    // NIL operands raise here even though compareUsual accepts two NILs, since ordering needs
    // values.
    if (!ok || a.isNil() || b.isNil()) return operandError(op, a, b);
    return Usual(bool(pred(c)));
}
}  // namespace

Usual opLess(const Usual& a, const Usual& b) { return ordered("<", a, b, [](int c) { return c < 0; }); }
Usual opLessEqual(const Usual& a, const Usual& b) { return ordered("<=", a, b, [](int c) { return c <= 0; }); }
Usual opGreater(const Usual& a, const Usual& b) { return ordered(">", a, b, [](int c) { return c > 0; }); }
Usual opGreaterEqual(const Usual& a, const Usual& b) {
    return ordered(">=", a, b, [](int c) { return c >= 0; });
}

Usual opContains(const Usual& a, const Usual& b) {
    if (!a.isString() || !b.isString()) return operandError("$", a, b);
    std::string_view needle = a.str(), hay = b.str();
    // An empty left operand is contained nowhere, as xBase answers.
    if (needle.empty()) return Usual(false);
    return Usual(hay.find(needle) != std::string_view::npos);
}

}  // namespace rt
