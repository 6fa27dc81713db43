// File times as DOS date and time words, the form the system compares and sets:
//   date = (year - 1980) * 512 + month * 32 + day
//   time = hours * 2048 + minutes * 32 + seconds / 2
// Both are local time. Also the runtime's date numbers (Julian day numbers, 0 the
// empty date) from and to calendar dates. Plain functions; thread-safe.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace os {

struct CivilDate {
    int year = 0, month = 0, day = 0;
};

int32_t julianFromCivil(int year, int month, int day);
CivilDate civilFromJulian(int32_t julian);

uint16_t dosDate(int year, int month, int day);
uint16_t dosTime(int hours, int minutes, int seconds);
CivilDate civilFromDosDate(uint16_t date);

// Local DOS date and time to a POSIX time; false outside what the words can hold.
bool dosToUnixTime(uint16_t date, uint16_t time, std::time_t& out);
// POSIX time to local DOS date and time; false before 1980 or after 2107.
bool unixTimeToDos(std::time_t t, uint16_t& date, uint16_t& time);

// The last-write time of a file (a Windows path text) as DOS words.
bool FGetDateTime(std::string_view path, uint16_t& date, uint16_t& time);
// Sets only the last-write time; false when the file cannot be opened for writing.
bool SetFDateTime(std::string_view path, uint16_t date, uint16_t time);

// Time of day text "HH:MM:SS" of a POSIX time, local.
std::string timeOfDayText(std::time_t t);

}  // namespace os
