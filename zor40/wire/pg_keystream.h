// Cached keystreams of the scrambler. A key's stream is the same for every
// frame it scrambles, so it is made once and data are combined with it at
// memory speed; a connection scrambles every frame with one key. Up to 4 MiB
// of a key's stream are kept (data beyond that go on with the generator from
// where the cache ends); the cache holds at most 64 MiB in all and drops the
// least recently used keys first. Output equals pgcrypt::apply. Thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zor40::pgcrypt {

// Writes the scrambled bytes of data[0..n) to out (out may be data itself).
// The caller checks leavesAlone first.
void applyCached(const uint8_t* data, size_t n, std::string_view key, uint8_t* out);

// Bytes of keystream the cache holds now, and its bound (tests lower it).
size_t cachedKeystreamBytes();
void setKeystreamCacheLimit(size_t bytes);

}  // namespace zor40::pgcrypt
