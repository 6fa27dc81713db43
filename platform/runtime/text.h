// Byte-string helpers shared by the runtime: case changes of a-z only (as stored
// index keys assume), trimming, and Windows-1252 to UTF-8 for text meant for a person.
#pragma once
#include <string>
#include <string_view>

namespace rt {

inline char upperChar(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
inline char lowerChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
std::string upper(std::string_view s);
std::string lower(std::string_view s);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
// The xBase trims remove spaces only; stored fixed-width fields rely on that.
std::string_view rtrimView(std::string_view s);
std::string_view ltrimView(std::string_view s);
std::string_view trimView(std::string_view s);
// Windows-1252 bytes to UTF-8 (undefined code points become U+FFFD).
std::string cp1252ToUtf8(std::string_view s);

}  // namespace rt
