// LUMCDX's file access, in one place on top of the OS layer: whole-file reads and
// writes, exclusive appends, file times as the FileSpec
// class gives them. Paths are the system's Windows texts
// (through the OS layer's mapping). Results are values owned by the caller.
// Thread-safe as far as the file system is.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumcdx::host {

// A file (not a folder) exists.
bool fileExists(std::string_view path);
std::optional<std::string> readFile(std::string_view path);
// The first bytes of a file, up to n (fewer when it is shorter).
std::optional<std::string> readHead(std::string_view path, size_t n);
bool writeFile(std::string_view path, std::string_view content);
// Appends to a file opened for exclusive read and write (created when missing).
bool appendExclusive(std::string_view path, std::string_view content);
// Last-write date (Julian) and time ("HH:MM:SS"); false when the file is missing.
bool fileTime(std::string_view path, int32_t& date, std::string& time);
bool eraseFile(std::string_view path);

}  // namespace lumcdx::host
