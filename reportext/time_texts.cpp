// Seconds as time texts and back, with the runtime's time separator.
#include <string>

#include "platform/runtime/settings.h"
#include "platform/runtime/times.h"
#include "platform/runtime/typefuncs.h"
#include "reportext/report_ext.h"
#include "reportext/support.h"

namespace reportext {
namespace {
// Only a numeric zero counts; NIL or a string goes on to the runtime's conversions.
bool timeIsZero(const Usual& v) { return v.isNumeric() && v.asDouble() == 0.0; }
}  // namespace

Usual Secs2String(const Usual& n) {
    if (timeIsZero(n)) return Usual("");
    return rt::TString(n);
}

Usual Secs2Time(const Usual& n) {
    if (timeIsZero(n)) return Usual("");
    // A non-numeric value that is not zero raises the argument error rather than converting.
    if (!n.isNumeric()) return raiseError(rt::EG_ARG, "SECS2TIME", {n});
    long long s = n.toInt64();
    std::string sign = s < 0 ? "-" : "";
    // The magnitude is taken in unsigned arithmetic, so even the most negative value negates
    // without overflow; for example -3725 gives "-1:02:05" with ":" as separator, with unpadded
    // hours.
    unsigned long long a = s < 0 ? 0ULL - (unsigned long long)s : (unsigned long long)s;
    auto two = [](unsigned long long v) { return std::string(1, char('0' + v / 10)) + char('0' + v % 10); };
    std::string sep = rt::setTimeSep();
    return Usual(sign + std::to_string(a / 3600) + sep + two(a % 3600 / 60) + sep + two(a % 60));
}

Usual String2Secs(const Usual& c) {
    // An empty text answers 0 without calling Secs.
    if (rt::Empty(c)) return Usual(0);
    return rt::Secs(c);
}

}  // namespace reportext
