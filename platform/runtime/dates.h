// Dates: Julian day numbers, 0 being the empty date, and the xBase date
// functions. Texts follow SET DATE FORMAT ("MM/DD/YYYY": runs of D, M and Y, any
// other character kept), with the year in four digits under SET CENTURY ON and in
// two otherwise; a two-digit year read from a text lies in the hundred years that
// start at SET EPOCH. Dates from 0001-01-01 to 9999-12-31 (Gregorian); anything
// else reads and prints as the empty date. A wrong argument kind raises EG_ARG
// through the error block. Thread-safe; results belong to the caller.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/usual.h"

namespace rt {

// 0 when the parts make no valid date.
int32_t julianFromYmd(int year, int month, int day);
// false (and zeros) for the empty date and for days outside the supported range.
bool ymdFromJulian(int32_t julian, int& year, int& month, int& day);
// Writes the date's eight digits "YYYYMMDD" (as DTOS and a stored date field
// show it) into `out`; false, and nothing written, for the empty date.
bool putDateDigits(int32_t julian, char* out);
// A two-digit year placed by SET EPOCH.
int expandYear(int twoDigitYear);
// The length of a format's run of Y (0 when it has none), and the format with
// that run made `digits` long.
size_t yearRunLength(std::string_view format);
std::string withYearDigits(std::string format, size_t digits);
// SET DATE FORMAT with its year run as SET CENTURY says.
std::string effectiveDateFormat();
// DToC and CToD under a given format or the current one; the empty date prints
// as the format with blanks for its digits, and an unreadable text reads as 0.
std::string dateText(int32_t julian, std::string_view format);
std::string dateText(int32_t julian);
int32_t dateFromText(std::string_view text, std::string_view format);
int32_t dateFromText(std::string_view text);
int32_t today();

Usual Date();
Usual Today();
Usual DToC(const Usual& d);
Usual CToD(const Usual& text);
Usual DToS(const Usual& d);  // "YYYYMMDD", eight blanks for the empty date
Usual SToD(const Usual& text);
// ConDate(year, month, day); a year below 100 is placed by SET EPOCH.
Usual ConDate(const Usual& year, const Usual& month, const Usual& day);
Usual Day(const Usual& d);
Usual Month(const Usual& d);
Usual Year(const Usual& d);
Usual DoW(const Usual& d);  // 1 Sunday .. 7 Saturday, 0 for the empty date
Usual CMonth(const Usual& d);
Usual CDoW(const Usual& d);

}  // namespace rt
