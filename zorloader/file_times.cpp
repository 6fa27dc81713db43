/*
 * Turns server and local time texts into values for the compare and for setting a file's
 * last-write time. The texts are read in two ways. NormalizzaOra skips leading blanks and then
 * reads up to three numbers of one or two digits, stepping over one separator after each. The two
 * setters read fixed character positions instead. Both setters end in setLastWrite, which turns
 * the runtime date and the parts into DOS date and time fields.
 */
#include "zorloader/file_times.h"

#include <cctype>
#include <ctime>

#include "platform/os/dos_time.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/settings.h"

namespace zorloader {
namespace {

std::string timeSeparator() {
    // When the runtime's separator setting is not a string, ":" is used.
    rt::Usual sep = rt::Set(rt::SET_TIMESEP);
    return sep.isString() ? sep.string() : std::string(":");
}

std::string twoDigits(int n) {
    // Only the last two decimal digits are kept: 7 gives "07" and 123 gives "23". The zero bytes
    // end the text.
    char buf[4] = {char('0' + n / 10 % 10), char('0' + n % 10), 0, 0};
    return buf;
}

// Where the hours start: after the leading blanks.
size_t timeStart(std::string_view time) {
    size_t pos = 0;
    while (pos < time.size() && time[pos] == ' ') ++pos;
    return pos;
}

// Reads up to two digits at `pos`; -1 when there is none.
int readNumber(std::string_view s, size_t& pos) {
    int n = -1;
    // Stops after two digits, so "123" reads 12 and leaves `pos` on the '3'.
    for (int digits = 0; digits < 2 && pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])); ++digits) {
        n = (n < 0 ? 0 : n * 10) + (s[pos] - '0');
        ++pos;
    }
    return n;
}

struct Hms {
    int h = 0, m = 0, s = 0;
};

// The parts at characters 1-2, 4-5 and 7-8, as the DOS time is built.
Hms fixedParts(std::string_view t) {
    auto at = [&](size_t i) {
        // A pair that runs past the end or is not two digits reads as 0. "12:34:56" gives 12, 34
        // and 56, but "9:05:00" gives all zeros because its positions are shifted.
        if (i + 1 >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i])) ||
            !std::isdigit(static_cast<unsigned char>(t[i + 1])))
            return 0;
        return (t[i] - '0') * 10 + (t[i + 1] - '0');
    };
    return {at(0), at(3), at(6)};
}

bool setLastWrite(std::string_view file, int32_t date, Hms t) {
    int y, mo, d;
    // Date 0 stands for today.
    if (date == 0) date = rt::today();
    // A DOS date only holds the years 1980 to 2107, so any other year answers false before the
    // file is touched.
    if (!rt::ymdFromJulian(date, y, mo, d) || y < 1980 || y > 2107) return false;
    // One part out of range resets the whole time, so 25:10:00 becomes 00:00:00.
    if (t.h > 23 || t.m > 59 || t.s > 59) t = {};
    return os::SetFDateTime(file, os::dosDate(y, mo, d), os::dosTime(t.h, t.m, t.s));
}

}  // namespace

bool holdsTime(std::string_view time) {
    size_t pos = timeStart(time);
    return readNumber(time, pos) >= 0;
}

std::string NormalizzaOra(std::string_view time) {
    size_t pos = timeStart(time);
    // Parts that are not found stay 0, so "14:30" becomes "14:30:00".
    int parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        int n = readNumber(time, pos);
        if (n < 0) break;
        parts[i] = n;
        // One separator character of any kind between the parts.
        if (i < 2 && pos < time.size() && !std::isdigit(static_cast<unsigned char>(time[pos]))) ++pos;
    }
    // Values are wrapped, so "25:70:00" becomes 01:10:00.
    int hours = parts[0] % 24;
    // The whole text is searched. "1:15 PM" becomes 13:15, and "12:00 PM" stays 12:00.
    bool pm = time.find("PM") != std::string_view::npos;
    bool am = !pm && time.find("AM") != std::string_view::npos;
    if (pm && hours < 12) hours += 12;
    if (am && hours == 12) hours = 0;
    std::string sep = timeSeparator();
    return twoDigits(hours) + sep + twoDigits(parts[1] % 60) + sep + twoDigits(parts[2] % 60);
}

bool isServerNewer(int32_t serverDate, std::string_view serverTime, int32_t localDate, std::string_view localTime) {
    if (serverDate != localDate) return serverDate > localDate;
    // Both texts are zero-padded and use the same separator, so comparing them as text orders them
    // like the numbers.
    return NormalizzaOra(serverTime).substr(0, 5) > NormalizzaOra(localTime).substr(0, 5);
}

bool SetFDateTime(std::string_view file, int32_t date, std::string_view time) {
    return setLastWrite(file, date, fixedParts(time));
}

bool SetDownloadDateTime(std::string_view file, int32_t date, std::string_view time) {
    Hms t = fixedParts(time);
    // This zero test comes before the range check in setLastWrite, so an unreadable time also
    // takes the current time of day.
    if (t.h == 0 && t.m == 0 && t.s == 0) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        t = {local.tm_hour, local.tm_min, local.tm_sec};
    }
    return setLastWrite(file, date, t);
}

}  // namespace zorloader
