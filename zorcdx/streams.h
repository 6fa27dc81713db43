// A string written as a whole file and a whole file read as a string, the
// driver's exported helpers for the main program and for memo transfers. Paths
// go through the platform's path mapping. Thread-safe: no shared state.
#pragma once
#include <string>
#include <string_view>

namespace zorcdx {

// Creates (or empties) the file and writes the data; FALSE when the file
// cannot be created or a write stores nothing (the file then holds what was written).
bool stream2File(std::string_view data, const std::string& file);
// The file's bytes, read in blocks of 10,000; "" when it cannot be opened.
std::string File2Stream(const std::string& file);

}  // namespace zorcdx
