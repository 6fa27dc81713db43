// Numbers as text: Str, NTrim, StrZero and Val, and the decimal rounding that
// every number text of the runtime shares: half away from zero, taken on the 15
// significant digits a double holds reliably, so that 1.005 rounds to 1.01.
//
// Width and decimals of a number text:
//  - an Integer prints with no decimals; a Float with the decimals it carries
//    (Usual::decimals()), or with SET DECIMALS while SET FIXED is on;
//  - without an explicit width, Str gives SET DIGITS (10) integer positions plus
//    the point and the decimals, and grows when the number needs more, so that it
//    never shows asterisks; a number whose width is set (a table field's value
//    carries its field's length: Usual::flt with a width, setFormat on an
//    Integer) keeps that width's integer positions instead;
//  - an explicit width that the number does not fit shows that many "*";
//  - where a Float's decimals come from: a literal carries the digits written
//    after its point, with width 0 (Usual::flt(1.50, 0, 2)); + and - the larger
//    of the two operands', * their sum, / ** Log Exp Sqrt SET DECIMALS, Val the
//    digits after the point of its text, Round(x, n) n.
// Str and Val always use "." as the decimal mark: their texts are data. Transform
// (transform.h) is the display form that follows the separator settings.
// Thread-safe; results belong to the caller.
#pragma once
#include <string>
#include <string_view>

#include "platform/runtime/usual.h"

namespace rt {

// "-12.50": v rounded half away from zero to `decimals` places, no padding; ""
// when v is not finite.
std::string fixedText(double v, int decimals);
// v rounded half away from zero; negative decimals round to tens, hundreds...
double roundHalfAway(double v, int decimals);

// The decimals and the width Str gives a number when the caller names none.
int defaultDecimals(const Usual& n);
int defaultWidth(const Usual& n, int decimals);
// A number right-aligned in `width` positions with `decimals` places. width <= 0
// takes the default (which grows to fit); decimals < 0 takes the default.
std::string strOf(const Usual& n, int width = 0, int decimals = -1);
// The number a text starts with, as Val reads it: leading blanks, a sign, digits
// and one "."; nothing else ("1e3" is 1, "1,5" is 1, "abc" is 0).
Usual valOf(std::string_view text);

Usual Str(const Usual& n, const Usual& width = Usual(), const Usual& decimals = Usual());
Usual NTrim(const Usual& n);
// Str with leading zeros; a minus sign goes in front of them ("-005").
Usual StrZero(const Usual& n, const Usual& width = Usual(), const Usual& decimals = Usual());
Usual Val(const Usual& text);

}  // namespace rt
