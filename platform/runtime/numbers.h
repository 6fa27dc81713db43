// The xBase numeric functions. Results that are whole and fit 32 bits come back as
// Integers; Floats carry the decimals that Str prints (see numtext.h): Round(x, n)
// n, Log Exp Sqrt SET DECIMALS, Abs and Max / Min those of the value they answer.
// Round rounds half away from zero. A wrong argument kind raises EG_ARG through
// the error block. Thread-safe.
#pragma once
#include "platform/runtime/usual.h"

namespace rt {

Usual Round(const Usual& n, const Usual& decimals);
Usual Int(const Usual& n);  // truncates towards zero
Usual Integer(const Usual& n);  // the same as Int
Usual Abs(const Usual& n);
// The remainder with the divisor's sign (Mod(-7, 3) is 2); a zero divisor answers
// the dividend.
Usual Mod(const Usual& a, const Usual& b);
// The larger (smaller) of two numbers, dates or strings; a when they are equal.
Usual Max(const Usual& a, const Usual& b);
Usual Min(const Usual& a, const Usual& b);
// Natural logarithm; 0 or a negative number gives an infinite or undefined value,
// which Str shows as asterisks.
Usual Log(const Usual& n);
// Decimal logarithm, with Log's rules for 0 and negative numbers.
Usual Log10(const Usual& n);
Usual Exp(const Usual& n);
// Square root; a negative number gives 0.
Usual Sqrt(const Usual& n);

}  // namespace rt
