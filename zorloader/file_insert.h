// FINSERT: copies one file over another in place and erases the copied one, as
// the loader's helpers always offered (the loader's run does not call it). Paths
// go through the OS layer's path mapping. Thread-safe.
#pragma once
#include <cstddef>
#include <string_view>

namespace zorloader {

inline constexpr size_t kInsertReadBytes = 10000;

// Copies `source` over `target` in reads of kInsertReadBytes (a missing target is
// created), cuts the target to the copied length when it was longer, and erases
// the source once every read was written in full. FALSE when a file cannot be
// opened, a read fails or a write falls short (the source then stays), and when
// both names are the same file, which would be lost.
bool FInsert(std::string_view source, std::string_view target);

}  // namespace zorloader
