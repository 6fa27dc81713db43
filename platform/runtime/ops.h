// xBase operators on Usuals, shared by the macro compiler, the array functions and
// the drivers. A type mismatch raises EG_ARG (a zero divisor EG_ZERODIV) through
// the error block, and the operation answers the raise's result.
#pragma once
#include "platform/runtime/usual.h"

namespace rt {

Usual opAdd(const Usual& a, const Usual& b);
Usual opSub(const Usual& a, const Usual& b);
Usual opMul(const Usual& a, const Usual& b);
Usual opDiv(const Usual& a, const Usual& b);
Usual opMod(const Usual& a, const Usual& b);
Usual opPow(const Usual& a, const Usual& b);
Usual opNeg(const Usual& a);
Usual opNot(const Usual& a);
Usual opInc(const Usual& a);  // ++ on a number or a date
Usual opDec(const Usual& a);

// "=": strings compare up to the right operand's length unless SET EXACT is on
// (then trailing blanks are ignored); NIL equals only NIL.
Usual opEqual(const Usual& a, const Usual& b);
Usual opNotEqual(const Usual& a, const Usual& b);
// "==": exact; arrays, objects and codeblocks compare by identity.
Usual opExactEqual(const Usual& a, const Usual& b);
Usual opLess(const Usual& a, const Usual& b);
Usual opLessEqual(const Usual& a, const Usual& b);
Usual opGreater(const Usual& a, const Usual& b);
Usual opGreaterEqual(const Usual& a, const Usual& b);
// "$": a is contained in b (both strings).
Usual opContains(const Usual& a, const Usual& b);

// Ordering used by comparisons and ASort: answers <0, 0, >0; false in `ok` when the
// kinds cannot be ordered. `exact` selects the SET EXACT rule for strings.
int compareUsual(const Usual& a, const Usual& b, bool exact, bool& ok);
// The loose "=" test as a plain bool (no error: mismatched kinds are unequal).
bool looseEquals(const Usual& a, const Usual& b, bool exact);
bool exactEquals(const Usual& a, const Usual& b);

// Numeric helpers: a whole-number result fits an Integer, otherwise a Float with
// the given decimals.
Usual makeNumber(double v, int decimals);

}  // namespace rt
