// What LUMCDX needs from the runtime's standard functions and the OS layer, in one
// place: number and date texts, memo lines, the Windows path mapping, whole-file
// reads and writes, file times. Values are returned by value; nothing is cached.
// Thread-safe as far as the file system is.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/usual.h"

namespace lumcdx::host {

// The runtime's default number-to-text conversion (Str with no width).
std::string numberText(const rt::Usual& number);
// Numeric value of a text (Val): leading blanks skipped, "" and junk give 0.
rt::Usual textNumber(std::string_view text);

// The runtime's text of any value (AsString).
std::string asString(const rt::Usual& value);

// Dates as Julian day numbers; 0 is the empty date.
std::string dateToDtos(int32_t julian);      // "YYYYMMDD", 8 blanks for the empty date
int32_t dtosToDate(std::string_view text);   // 0 when not a valid date
std::string dateText(int32_t julian);        // in the current date format
int32_t today();
std::string timeOfDay();                     // "HH:MM:SS", 24-hour

// The memo lines of a text at a line width, numbered from 1 (element 0 is line 1).
std::vector<std::string> memoLines(std::string_view text, size_t width);

// Parts of a file name as the file-specification class sees them.
struct FileName {
    std::string drive;      // "C:" or ""
    std::string folder;     // "\S\" or "" (ends with a separator when set)
    std::string name;
    std::string extension;  // ".VOS" or ""
    std::string full() const { return drive + folder + name + extension; }
};
FileName splitFileName(std::string_view text);

// The one mapping from a Windows path text to a path on this system.
std::string mapPath(std::string_view text);
bool fileExists(std::string_view path);
std::optional<std::string> readFile(std::string_view path);
bool writeFile(std::string_view path, std::string_view content);
// Appends to a file (created when missing).
bool appendFile(std::string_view path, std::string_view content);
// Appends to a file opened for exclusive read and write (created when missing).
bool appendExclusive(std::string_view path, std::string_view content);
// Last-write date (Julian) and time ("HH:MM:SS"); false when the file is missing.
bool fileTime(std::string_view path, int32_t& date, std::string& time);
// Size in bytes, -1 when missing.
long long fileSize(std::string_view path);
bool eraseFile(std::string_view path);
bool renameFile(std::string_view from, std::string_view to);
// Bytes [offset, offset + count) of a file ("" past its end).
std::string readRange(std::string_view path, long long offset, size_t count);

}  // namespace lumcdx::host
