// Times and dates of listed files: NORMALIZZAORA (a server's time text in the
// 24-hour form), the newer-than rule of the folder compare, and the two setters
// of a file's last-write time. Plain functions; thread-safe.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace zorloader {

// "HH:MM:SS" (the runtime's time separator between the parts) of a time text
// with one- or two-digit hours, any one-character separator, and an optional
// "AM" / "PM" (upper case): PM adds 12 hours below 12, 12 AM is hour 0. A text
// that holds no time reads as midnight.
std::string NormalizzaOra(std::string_view time);
// Whether the text holds a time at all: hours where NormalizzaOra reads them.
bool holdsTime(std::string_view time);

// The server copy is newer when its date is later, or on the same date when its
// hours and minutes (the first five characters of the normalised times) compare
// greater. Seconds are never compared. Dates are the runtime's date numbers.
bool isServerNewer(int32_t serverDate, std::string_view serverTime, int32_t localDate, std::string_view localTime);

// __SETFDATETIME: the last-write time from a date (the empty date is today) and
// a time text whose characters 1-2, 4-5 and 7-8 are hours, minutes and seconds
// (an empty or zero time gives 00:00:00). False when the file cannot be opened
// for writing or the date has no DOS form.
bool SetFDateTime(std::string_view file, int32_t date, std::string_view time);
// The same for DOWNLOADFILE, except that an empty or zero time is the current
// time of day.
bool SetDownloadDateTime(std::string_view file, int32_t date, std::string_view time);

}  // namespace zorloader
