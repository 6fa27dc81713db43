// The setting functions: each answers the setting's current value and, given a
// value (not NIL), sets it. The separators take a string (its first byte) or a
// character code and answer strings. SetDateFormat also sets SET CENTURY from the
// length of its year, and SetCentury rewrites the date format's year to four or
// two digits, so that Set(SET_DATEFORMAT) always shows what DToC writes. A wrong
// kind raises EG_ARG through the error block. Thread-safe (settings.h).
#pragma once
#include "platform/runtime/usual.h"

namespace rt {

Usual SetExact(const Usual& on = Usual());
Usual SetDeleted(const Usual& on = Usual());
Usual SetDateFormat(const Usual& format = Usual());
Usual SetCentury(const Usual& on = Usual());
Usual SetEpoch(const Usual& year = Usual());
Usual SetDecimal(const Usual& decimals = Usual());  // 0..255
Usual SetFixed(const Usual& on = Usual());
Usual SetDigit(const Usual& digits = Usual());      // 1..255
Usual SetAmPm(const Usual& on = Usual());
Usual SetTimeSep(const Usual& sep = Usual());
Usual SetDecimalSep(const Usual& sep = Usual());
Usual SetThousandSep(const Usual& sep = Usual());
// Readers of the current separators and suffixes, as strings.
Usual GetDateFormat();
Usual GetTimeSep();
Usual GetAmExt();
Usual GetPmExt();
Usual SetAmExt(const Usual& suffix = Usual());
Usual SetPmExt(const Usual& suffix = Usual());

}  // namespace rt
