/*
 * Converts between seconds since midnight and time-of-day text under the SET TIMESEP and SET AMPM
 * settings. The runtime functions Time, Seconds, Secs, TString and ElapTime are built on these two
 * converters. The Usual wrappers check argument kinds and report argError; Time and Seconds read
 * the clock through localNow.
 */
#include "platform/runtime/times.h"

#include "platform/runtime/argcheck.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/wallclock.h"

namespace rt {
namespace {

constexpr long long kDay = 86400;

// Writes the last two decimal digits of v, so 5 gives "05" and 123 gives "23". The callers here
// pass minutes, seconds or hours below 24.
void twoDigits(std::string& out, long long v) {
    out += char('0' + v / 10 % 10);
    out += char('0' + v % 10);
}

// An empty SET TIMESEP falls back to ":" so the parts never run together.
std::string separator() {
    std::string sep = setTimeSep();
    return sep.empty() ? ":" : sep;
}

}  // namespace

std::string timeText(long long secondsOfDay) {
    // Wraps any count, negatives included, into 0..86399. For example, -1 gives ((-1 % 86400) +
    // 86400) % 86400 = 86399, which prints as 23:59:59.
    long long s = ((secondsOfDay % kDay) + kDay) % kDay;
    long long h = s / 3600, m = s / 60 % 60, sec = s % 60;
    bool twelve = setAmPm();
    std::string sep = separator();
    std::string out;
    // Under AMPM hour 0 shows as 12 and hour 13 as 01, so 13:05:00 prints as 01:05:00 PM.
    twoDigits(out, twelve ? (h % 12 == 0 ? 12 : h % 12) : h);
    out += sep;
    twoDigits(out, m);
    out += sep;
    twoDigits(out, sec);
    if (twelve) {
        // Hours 0-11 take the AM suffix. An empty suffix adds no blank either.
        std::string suffix = h < 12 ? setAmExt() : setPmExt();
        if (!suffix.empty()) out += " " + suffix;
    }
    return out;
}

long long secondsFromText(std::string_view text) {
    std::string sep = separator();
    long long total = 0;
    // Each part multiplies the running total by 60 before adding, so "01:02:03" gives
    // (1*60+2)*60+3 = 3723. A text with fewer parts is scaled as if the missing parts were 0, so
    // "01:02" reads 3720.
    for (int part = 0; part < 3; ++part) {
        size_t end = text.find(sep);
        std::string_view field = text.substr(0, end);
        // valOf reads the field's number. Clamping each field to plus or minus 1e9 keeps the total
        // far inside long long (at most about 3.6e12).
        total = total * 60 + clampInt(valOf(field).toInt64(), -1000000000, 1000000000);
        if (end == std::string_view::npos) {
            for (int rest = part + 1; rest < 3; ++rest) total *= 60;
            break;
        }
        text.remove_prefix(end + sep.size());
    }
    return total;
}

Usual Time() { return Usual(timeText(localNow().msOfDay / 1000)); }

// Dividing msOfDay by 10 first drops it to whole hundredths, so 45296789 ms gives 45296.78 with 2
// display decimals.
Usual Seconds() { return Usual::flt(double(localNow().msOfDay / 10) / 100.0, 0, 2); }

Usual Secs(const Usual& text) {
    if (!text.isString()) return argError("SECS", {text});
    long long s = secondsFromText(text.str());
    // Totals that fit 32 bits come back as Integer, larger ones as Float with width and decimals
    // 0.
    return s >= INT32_MIN && s <= INT32_MAX ? Usual(int32_t(s)) : Usual::flt(double(s), 0, 0);
}

Usual TString(const Usual& seconds) {
    if (!seconds.isNumeric()) return argError("TSTRING", {seconds});
    // Only whole seconds count, and timeText wraps them into one day, so 90000 prints as 01:00:00
    // under 24-hour display.
    return Usual(timeText(seconds.toInt64()));
}

Usual ElapTime(const Usual& start, const Usual& end) {
    if (!start.isString() || !end.isString()) return argError("ELAPTIME", {start, end});
    // The difference is wrapped into one day: start 23:00:00 and end 01:00:00 give -79200, plus
    // 86400 = 7200, which prints as 02:00:00.
    long long d = (secondsFromText(end.str()) - secondsFromText(start.str())) % kDay;
    if (d < 0) d += kDay;
    std::string sep = separator();
    std::string out;
    twoDigits(out, d / 3600);
    out += sep;
    twoDigits(out, d / 60 % 60);
    out += sep;
    twoDigits(out, d % 60);
    return Usual(out);
}

}  // namespace rt
