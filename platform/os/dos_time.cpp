/*
 * Converts between calendar dates, Julian day numbers, DOS date and time words and POSIX times,
 * and reads and sets file times through them. File paths go through mapPath to host paths, and
 * each file call records its outcome with setFError, 0 on success. DOS words are local time, so
 * conversions go through mktime and localtime_r.
 */
#include "platform/os/dos_time.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/os/file_confinement.h"
#include "platform/os/file_error.h"
#include "platform/os/file_handles.h"
#include "platform/os/path_map.h"

namespace os {

// Julian day numbers of the proleptic Gregorian calendar (2451545 is 2000-01-01).
int32_t julianFromCivil(int year, int month, int day) {
    // Counts years from March so the leap day falls at the end of the year; a is 1 for January and
    // February, which belong to the previous such year.
    int a = (14 - month) / 12;
    int y = year + 4800 - a;
    int m = month + 12 * a - 3;
    return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

CivilDate civilFromJulian(int32_t julian) {
    // 0 and negative numbers are the empty date and give year, month and day 0.
    if (julian <= 0) return {};
    int a = julian + 32044;
    int b = (4 * a + 3) / 146097;
    int c = a - 146097 * b / 4;
    int d = (4 * c + 3) / 1461;
    int e = c - 1461 * d / 4;
    int m = (5 * e + 2) / 153;
    CivilDate r;
    r.day = e - (153 * m + 2) / 5 + 1;
    r.month = m + 3 - 12 * (m / 10);
    r.year = 100 * b + d - 4800 + m / 10;
    return r;
}

// The year takes the top seven bits, so only years 1980 to 2107 fit.
uint16_t dosDate(int year, int month, int day) { return uint16_t((year - 1980) * 512 + month * 32 + day); }

// Seconds are stored halved: 13:45:31 gives 13 * 2048 + 45 * 32 + 15 = 28079, and the odd second
// is lost.
uint16_t dosTime(int hours, int minutes, int seconds) { return uint16_t(hours * 2048 + minutes * 32 + seconds / 2); }

CivilDate civilFromDosDate(uint16_t date) { return {1980 + (date >> 9), (date >> 5) & 15, date & 31}; }

bool dosToUnixTime(uint16_t date, uint16_t time, std::time_t& out) {
    CivilDate c = civilFromDosDate(date);
    // Unpacked fields can hold month 0 to 15, day 0 to 31, hours up to 31 and minutes up to 63, so
    // they are checked before mktime.
    int hours = time >> 11, minutes = (time >> 5) & 63, seconds = (time & 31) * 2;
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 || hours > 23 || minutes > 59 || seconds > 59)
        return false;
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = hours;
    tm.tm_min = minutes;
    tm.tm_sec = seconds;
    // -1 lets mktime decide whether daylight saving applies to that local time.
    tm.tm_isdst = -1;
    out = std::mktime(&tm);
    // mktime moves a day past the month's end into the next month: not a date.
    return out != std::time_t(-1) && tm.tm_mday == c.day && tm.tm_mon == c.month - 1;
}

bool unixTimeToDos(std::time_t t, uint16_t& date, uint16_t& time) {
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return false;
    int year = tm.tm_year + 1900;
    // Outside this range the year does not fit the seven-bit field.
    if (year < 1980 || year > 2107) return false;
    date = dosDate(year, tm.tm_mon + 1, tm.tm_mday);
    time = dosTime(tm.tm_hour, tm.tm_min, tm.tm_sec);
    return true;
}

bool FGetDateTime(std::string_view path, uint16_t& date, uint16_t& time) {
    struct stat st;
    if (::stat(mapPath(path).c_str(), &st) != 0) {
        setFError(fileErrorFromErrno(errno));
        return false;
    }
    // Cleared once stat succeeds, even if the time then does not fit the DOS words.
    setFError(0);
    return unixTimeToDos(st.st_mtime, date, time);
}

bool SetFDateTime(std::string_view path, uint16_t date, uint16_t time) {
    std::time_t t;
    if (!dosToUnixTime(date, time, t)) {
        setFError(FERR_INVALID_PARAMETER);
        return false;
    }
    // Opening for writing makes a file without write access fail here.
    int fd = openPath(mapPath(path), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        setFError(fileErrorFromErrno(errno));
        return false;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT keeps the access time; only the modification time is set, in whole seconds.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = t;
    times[1].tv_nsec = 0;
    bool ok = ::futimens(fd, times) == 0;
    // The error is taken from errno before close can change it.
    setFError(ok ? 0 : fileErrorFromErrno(errno));
    ::close(fd);
    return ok;
}

std::string timeOfDayText(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    // Two digits per field keep the text at eight characters plus the terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

}  // namespace os
