// The adaptive block size of GETFILE: how many bytes the next READBLOCK asks
// for, worked out from the time the previous read took. One value for the
// whole program (not per file or per object), 0 until the first read.
// The rule is a pure function so that a table can drive it; the program-wide
// value is an atomic. Thread-safe.
#pragma once
#include <cstdint>

namespace zorloader {

inline constexpr int32_t kFirstBlockSize = 102400;
inline constexpr int32_t kUndampedLimit = 10 * 1048576;  // no doubling or dividing from here up
inline constexpr int32_t kMinBlockSize = 5000;

// The size a read asks for when the program-wide value is `current`.
int32_t requestedBlockSize(int32_t current);

// The value after a read that asked for requestedBlockSize(old) and took
// `elapsedMs` milliseconds: divided by the whole seconds taken, or doubled
// under a second, below kUndampedLimit; then, from the second read on (old above
// 0), a change of +35 % or more becomes +20 % of old and one of -35 % or less
// becomes -20 % of old. Never below kMinBlockSize, so it never reaches 0.
int32_t nextBlockSize(int32_t old, uint32_t elapsedMs);

// The program-wide value.
int32_t currentBlockSize();
void setCurrentBlockSize(int32_t size);

}  // namespace zorloader
