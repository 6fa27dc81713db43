// Whole files as byte strings, for field values kept in files: stream2File
// writes a new file (an existing one is emptied first), File2Stream reads one
// in blocks of 10,000 bytes. Paths go through the platform's mapping. Thread-safe.
#pragma once
#include <string>
#include <string_view>

namespace zorcdx {

inline constexpr size_t kStreamBlock = 10000;

// TRUE when every byte was written; FALSE when the file cannot be created or a
// write stores nothing.
bool stream2File(std::string_view data, std::string_view file);
// The file's bytes; "" when it cannot be opened.
std::string File2Stream(std::string_view file);
// The file's bytes into `out`; false when it cannot be opened or read to its end.
bool readWholeFile(std::string_view file, std::string& out);

}  // namespace zorcdx
