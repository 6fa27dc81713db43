// Length-prefixed text blobs in an open file: 4 bytes N (unsigned,
// little-endian, the blob's whole length, these 4 bytes included) followed by
// N - 4 payload bytes, at any offset. A blob stored again at its offset
// overwrites the old one when it fits, and goes to the end of the file when it
// does not. The caller's data is copied, never taken over. Thread-safe as far
// as the file handle is.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace lumcdx::driver {

// Writes the blob at `offset` (0: the end of the file) and answers where it
// starts; -1 when the handle cannot be positioned or the data is too long for
// its prefix. A short write traces "CacheStore error!".
int64_t _TLOGStore(int handle, std::string_view data, int64_t offset);
// The payload of the blob at `offset`; "" when there is none: a prefix below 4
// or one that promises more bytes than the file holds.
std::string _TLOGRead(int handle, int64_t offset);

}  // namespace lumcdx::driver
