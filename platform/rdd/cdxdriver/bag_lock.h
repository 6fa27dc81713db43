// The lock that processes sharing an index bag agree on: one byte of the bag
// file past the largest size a bag can reach, so that it never covers a page.
// Whoever reads or changes a shared bag holds it: lock, re-read what others
// flushed, use, flush, unlock. Readers hold it shared, side by side; a change
// holds it exclusive. The turnstile, the byte after it, keeps readers from
// starving a writer: each passes it on the way in (a reader shared, a writer
// exclusive, held until it has the bag's lock), so that while a writer waits
// no new reader comes in. Constants only; thread-safe.
#pragma once
#include <cstdint>

namespace rdd::cdxdrv {

inline constexpr uint64_t kBagLockOffset = 0xFFFFFFFFull;
inline constexpr uint64_t kBagLockLength = 1;
inline constexpr uint64_t kBagTurnstileOffset = kBagLockOffset + 1;
// Another process holds a bag only for one change or one look-up: waits this long.
inline constexpr uint32_t kBagLockWaitMs = 30000;

}  // namespace rdd::cdxdrv
