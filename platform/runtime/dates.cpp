/*
 * Converts between Julian day numbers and calendar dates and implements the xBase date functions
 * on top of them. julianFromYmd and ymdFromJulian do all the calendar arithmetic; dateText and
 * dateFromText walk a format's runs of D, M and Y, and the date format, century and epoch settings
 * come in through effectiveDateFormat and expandYear. Script-level functions answer argError for a
 * wrong kind, and any day number outside kFirstDay..kLastDay, including 0, is treated as the empty
 * date.
 */
#include "platform/runtime/dates.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/runtime/argcheck.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/wallclock.h"

namespace rt {
namespace {

constexpr int32_t kFirstDay = 1721426;  // 0001-01-01
constexpr int32_t kLastDay = 5373484;   // 9999-12-31

const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
const char* const kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Index m - 1 needs m in 1..12; julianFromYmd tests the month before calling this.
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

bool isDateLetter(char c) { return c == 'D' || c == 'M' || c == 'Y'; }

void putNumber(std::string& out, int value, size_t digits) {
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    size_t n = size_t(end - buf);
    // Pads to at least `digits` characters but never cuts: 2024 under a three-letter year run
    // still prints all four digits.
    if (n < digits) out.append(digits - n, '0');
    out.append(buf, n);
}

// Writes `value` as exactly `digits` decimal digits, zero-filled on the left.
void putDigits(char* out, int value, int digits) {
    // Digits beyond the width are dropped: 12345 written in four places gives 2345.
    for (int i = digits - 1; i >= 0; --i, value /= 10) out[i] = char('0' + value % 10);
}

// Day, Month and Year: the part of a date, 0 for the empty date.
template <class Pick>
Usual datePart(std::string_view func, const Usual& d, Pick pick) {
    if (!d.isDate()) return argError(func, {d});
    int y, m, dd;
    ymdFromJulian(d.asDate(), y, m, dd);
    return Usual(int32_t(pick(y, m, dd)));
}

}  // namespace

int32_t julianFromYmd(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return 0;
    int a = (14 - month) / 12;
    long y = long(year) + 4800 - a;
    long m = month + 12 * a - 3;
    // Counts from a March-based year so the leap day falls at the year's end. Example 2000-01-01:
    // a = 1, y = 6799, m = 10, giving 1 + 306 + 2481635 + 1699 - 67 + 16 - 32045 = 2451545.
    return int32_t(day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045);
}

bool ymdFromJulian(int32_t julian, int& year, int& month, int& day) {
    year = month = day = 0;
    if (julian < kFirstDay || julian > kLastDay) return false;
    // Reverses julianFromYmd through the same March-based year; 2451545 gives back 2000, 1, 1.
    long a = long(julian) + 32044;
    long b = (4 * a + 3) / 146097;
    long c = a - 146097 * b / 4;
    long d = (4 * c + 3) / 1461;
    long e = c - 1461 * d / 4;
    long m = (5 * e + 2) / 153;
    day = int(e - (153 * m + 2) / 5 + 1);
    month = int(m + 3 - 12 * (m / 10));
    year = int(100 * b + d - 4800 + m / 10);
    return true;
}

int expandYear(int twoDigitYear) {
    int epoch = setEpoch();
    int y = epoch / 100 * 100 + twoDigitYear;
    // Places the year in the hundred years starting at SET EPOCH: with epoch 1950, 30 becomes 2030
    // and 75 becomes 1975.
    return y < epoch ? y + 100 : y;
}

size_t yearRunLength(std::string_view format) {
    size_t at = format.find('Y');
    if (at == std::string_view::npos) return 0;
    size_t end = format.find_first_not_of('Y', at);
    return (end == std::string_view::npos ? format.size() : end) - at;
}

std::string withYearDigits(std::string format, size_t digits) {
    size_t run = yearRunLength(format);
    if (run) format.replace(format.find('Y'), run, std::string(digits, 'Y'));
    return format;
}

std::string effectiveDateFormat() {
    std::string f = setDateFormat();
    size_t run = yearRunLength(f);
    bool century = setCentury();
    // Widens a short year run under SET CENTURY ON and narrows a long one under OFF; a format
    // without Y is returned unchanged.
    if (run && century && run < 4) return withYearDigits(f, 4);
    if (run && !century && run > 2) return withYearDigits(f, 2);
    return f;
}

std::string dateText(int32_t julian, std::string_view format) {
    int y, m, d;
    bool valid = ymdFromJulian(julian, y, m, d);
    std::string out;
    for (size_t i = 0; i < format.size();) {
        char c = char(std::toupper(static_cast<unsigned char>(format[i])));
        if (!isDateLetter(c)) {
            out += format[i++];
            continue;
        }
        size_t run = 1;
        while (i + run < format.size() && std::toupper(static_cast<unsigned char>(format[i + run])) == c) ++run;
        i += run;
        if (!valid) {
            // An empty or out-of-range date keeps the separators and blanks each run, so
            // "MM/DD/YYYY" prints "  /  /    ".
            out.append(run, ' ');
        } else if (c == 'D') {
            putNumber(out, d, run);
        } else if (c == 'M') {
            putNumber(out, m, run);
        } else {
            // A year run of one or two letters prints the last two digits, a longer run the whole
            // year.
            putNumber(out, run <= 2 ? y % 100 : y, run);
        }
    }
    return out;
}

std::string dateText(int32_t julian) { return dateText(julian, effectiveDateFormat()); }

int32_t dateFromText(std::string_view text, std::string_view format) {
    int parts[3] = {0, 0, 0};  // day, month, year
    bool seen[3] = {false, false, false};
    size_t yearDigits = 0;
    size_t pos = 0;
    for (size_t i = 0; i < format.size();) {
        char c = char(std::toupper(static_cast<unsigned char>(format[i])));
        if (!isDateLetter(c)) {
            ++i;
            continue;
        }
        size_t run = 1;
        while (i + run < format.size() && std::toupper(static_cast<unsigned char>(format[i + run])) == c) ++run;
        i += run;
        // Runs written without a separator between them are read by their width.
        bool adjacent = i < format.size() && isDateLetter(char(std::toupper(static_cast<unsigned char>(format[i]))));
        // A run followed directly by another letter takes at most its own width, so "20240131"
        // under "YYYYMMDD" splits into 2024, 01, 31; a run before a separator or at the end takes
        // up to nine digits.
        size_t most = adjacent ? run : 9;
        while (pos < text.size() && !std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
        size_t start = pos;
        int value = 0;
        while (pos < text.size() && pos - start < most && std::isdigit(static_cast<unsigned char>(text[pos])))
            value = value * 10 + (text[pos++] - '0');
        if (pos == start) return 0;
        int k = c == 'D' ? 0 : c == 'M' ? 1 : 2;
        parts[k] = value;
        seen[k] = true;
        // The number of year digits actually read, not the format's run, decides whether SET EPOCH
        // applies: "1/5/24" expands 24, "1/5/2024" does not.
        if (k == 2) yearDigits = pos - start;
    }
    // Day, month and year must all have been read; a missing part answers the empty date.
    if (!seen[0] || !seen[1] || !seen[2]) return 0;
    int year = yearDigits <= 2 ? expandYear(parts[2]) : parts[2];
    return julianFromYmd(year, parts[1], parts[0]);
}

int32_t dateFromText(std::string_view text) { return dateFromText(text, effectiveDateFormat()); }

int32_t today() { return localNow().julian; }

Usual Date() { return Usual::date(today()); }
Usual Today() { return Usual::date(today()); }

Usual DToC(const Usual& d) {
    if (!d.isDate()) return argError("DTOC", {d});
    return Usual(dateText(d.asDate()));
}

Usual CToD(const Usual& text) {
    if (!text.isString()) return argError("CTOD", {text});
    return Usual::date(dateFromText(text.str()));
}

bool putDateDigits(int32_t julian, char* out) {
    int y, m, d;
    if (!ymdFromJulian(julian, y, m, d)) return false;
    putDigits(out, y, 4);
    putDigits(out + 4, m, 2);
    putDigits(out + 6, d, 2);
    return true;
}

Usual DToS(const Usual& d) {
    if (!d.isDate()) return argError("DTOS", {d});
    // Keys call this once per record: the eight digits go straight into the value.
    char* out;
    Usual r = Usual::stringOfLength(8, out);
    // The empty date or an out-of-range day fills all eight characters with blanks.
    if (!putDateDigits(d.asDate(), out)) std::fill(out, out + 8, ' ');
    return r;
}

Usual SToD(const Usual& text) {
    if (!text.isString()) return argError("STOD", {text});
    std::string_view s = text.str();
    // Fewer than eight characters or a non-digit among the first eight answers the empty date;
    // characters after the eighth are ignored.
    if (s.size() < 8) return Usual::date(0);
    for (size_t i = 0; i < 8; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return Usual::date(0);
    auto num = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
        return v;
    };
    return Usual::date(julianFromYmd(num(0, 4), num(4, 2), num(6, 2)));
}

Usual ConDate(const Usual& year, const Usual& month, const Usual& day) {
    if (!year.isNumeric() || !month.isNumeric() || !day.isNumeric()) return argError("CONDATE", {year, month, day});
    long long y = year.toInt64(), m = month.toInt64(), d = day.toInt64();
    // Years 0 to 99 go through SET EPOCH; a day 31 in a shorter month passes this check and is
    // rejected by julianFromYmd, answering 0.
    if (y >= 0 && y < 100) y = expandYear(int(y));
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return Usual::date(0);
    return Usual::date(julianFromYmd(int(y), int(m), int(d)));
}

Usual Day(const Usual& d) {
    return datePart("DAY", d, [](int, int, int dd) { return dd; });
}

Usual Month(const Usual& d) {
    return datePart("MONTH", d, [](int, int m, int) { return m; });
}

Usual Year(const Usual& d) {
    return datePart("YEAR", d, [](int y, int, int) { return y; });
}

Usual DoW(const Usual& d) {
    if (!d.isDate()) return argError("DOW", {d});
    int32_t j = d.asDate();
    if (j < kFirstDay || j > kLastDay) return Usual(0);
    // Day 2451545 (2000-01-01) gives 2451546 % 7 + 1 = 7, Saturday; CDoW indexes kDays with the
    // same remainder.
    return Usual(int32_t((j + 1) % 7 + 1));
}

Usual CMonth(const Usual& d) {
    if (!d.isDate()) return argError("CMONTH", {d});
    int y, m, dd;
    return Usual(ymdFromJulian(d.asDate(), y, m, dd) ? kMonths[m - 1] : "");
}

Usual CDoW(const Usual& d) {
    if (!d.isDate()) return argError("CDOW", {d});
    int32_t j = d.asDate();
    if (j < kFirstDay || j > kLastDay) return Usual("");
    return Usual(kDays[(j + 1) % 7]);
}

}  // namespace rt
