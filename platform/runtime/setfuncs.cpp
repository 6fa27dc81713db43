/*
 * Implements the setting functions on Set(n, value): private helpers check the argument's kind,
 * raise through argError on a wrong one, and otherwise pass the value to Set, which answers the
 * old value and leaves the setting alone for NIL. The date-format and century functions each also
 * write the other setting so the two agree.
 */
#include "platform/runtime/setfuncs.h"

#include "platform/runtime/argcheck.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"

namespace rt {
namespace {

Usual setLogic(std::string_view func, int number, const Usual& on) {
    if (!on.isNil() && !on.isLogic()) return argError(func, {on});
    return Set(number, on);
}

Usual setNumber(std::string_view func, int number, const Usual& v, long long lo, long long hi) {
    if (!v.isNil() && !v.isNumeric()) return argError(func, {v});
    // Out-of-range numbers are clamped, not rejected: SetDecimal(300) stores 255 and SetEpoch(0)
    // stores 1; the stored value is a 32-bit Integer.
    return Set(number, v.isNil() ? v : Usual(int32_t(clampInt(v.toInt64(), lo, hi))));
}

Usual setText(std::string_view func, int number, const Usual& v) {
    if (!v.isNil() && !v.isString()) return argError(func, {v});
    return Set(number, v);
}

Usual setSeparator(std::string_view func, int number, const Usual& sep) {
    // A number keeps only its low byte as a one-byte string, e.g. 300 & 0xFF = 44; a string keeps
    // its first byte, and an empty string stores an empty string.
    if (sep.isNumeric()) return Set(number, Usual(std::string(1, char(uint8_t(sep.toInt64() & 0xFF)))));
    if (sep.isString()) return Set(number, Usual(sep.str().substr(0, 1)));
    if (!sep.isNil()) return argError(func, {sep});
    return Set(number);
}

}  // namespace

Usual SetExact(const Usual& on) { return setLogic("SETEXACT", SET_EXACT, on); }
Usual SetDeleted(const Usual& on) { return setLogic("SETDELETED", SET_DELETED, on); }
Usual SetFixed(const Usual& on) { return setLogic("SETFIXED", SET_FIXED, on); }
Usual SetAmPm(const Usual& on) { return setLogic("SETAMPM", SET_AMPM, on); }

Usual SetDateFormat(const Usual& format) {
    if (!format.isNil() && !format.isString()) return argError("SETDATEFORMAT", {format});
    // The old format is read before any change, so it is what the call answers.
    Usual old(setDateFormat());
    if (format.isString()) {
        std::string f = upper(format.str());
        Set(SET_DATEFORMAT, Usual(f));
        // CENTURY changes only when yearRunLength finds a year in the format, becoming true for a
        // run of four or more.
        if (size_t run = yearRunLength(f)) Set(SET_CENTURY, Usual(run >= 4));
    }
    return old;
}

Usual SetCentury(const Usual& on) {
    Usual old = setLogic("SETCENTURY", SET_CENTURY, on);
    // Only a logic value rewrites the format; NIL just reads the old CENTURY.
    if (on.isLogic()) Set(SET_DATEFORMAT, Usual(withYearDigits(setDateFormat(), on.asLogic() ? 4 : 2)));
    return old;
}

Usual SetEpoch(const Usual& year) { return setNumber("SETEPOCH", SET_EPOCH, year, 1, 9999); }
Usual SetDecimal(const Usual& decimals) { return setNumber("SETDECIMAL", SET_DECIMALS, decimals, 0, 255); }
Usual SetDigit(const Usual& digits) { return setNumber("SETDIGIT", SET_DIGITS, digits, 1, 255); }

Usual SetTimeSep(const Usual& sep) { return setSeparator("SETTIMESEP", SET_TIMESEP, sep); }
Usual SetDecimalSep(const Usual& sep) { return setSeparator("SETDECIMALSEP", SET_DECIMALSEP, sep); }
Usual SetThousandSep(const Usual& sep) { return setSeparator("SETTHOUSANDSEP", SET_THOUSANDSEP, sep); }

Usual GetDateFormat() { return Usual(setDateFormat()); }
Usual GetTimeSep() { return Usual(setTimeSep()); }
Usual GetAmExt() { return Usual(setAmExt()); }
Usual GetPmExt() { return Usual(setPmExt()); }
Usual SetAmExt(const Usual& suffix) { return setText("SETAMEXT", SET_AMEXT, suffix); }
Usual SetPmExt(const Usual& suffix) { return setText("SETPMEXT", SET_PMEXT, suffix); }

}  // namespace rt
