// Which names from the server's listing the loader may use. A listed name only
// ever becomes a plain file name inside the local program folder, so a name
// that could reach another folder or confuse the file system is refused: empty,
// "." or "..", a path separator, a drive prefix or any colon, control
// characters. Plain function; thread-safe.
#pragma once
#include <string_view>

namespace zorloader {

bool isPlainFileName(std::string_view name);

}  // namespace zorloader
