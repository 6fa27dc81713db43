// Three client-side shortcuts of a work area's seeks and ends. The seek buffer
// remembers recent hard seeks (key and find-last flag -> record and found flag)
// for 60 seconds, in a table of entry slots that grows by 20; the local seek
// runs a binary search over the positions the skip cache holds, evaluating the
// order's key on cached records; the first and last records come from the skip
// window while it is fresh, else from the skip cache. The seek buffer is freed
// with the skip cache (skip_cache.h). On the area's thread.
#pragma once
#include <cstdint>

#include "platform/rdd/core/work_area.h"

namespace zorcdx {

inline constexpr uint32_t kSeekBufferLifeMs = 60000;
inline constexpr uint32_t kSeekBufferStep = 20;

// TRUE when a live entry of the same key and find-last flag stood the area on
// its record; `found` gets that seek's found flag. Expired entries are cleared
// as their time comes. The soft flag is not read (only hard seeks are buffered).
bool __RecSeekBuffer(rdd::WorkArea* a, const rt::Usual& key, bool soft, bool last, bool& found);
// Remembers the seek's landing record; a seek that did not find takes no entry.
bool __RecSeekBufferAdd(rdd::WorkArea* a, const rt::Usual& key, bool found, bool last = false);
// Every entry of record n expires.
void __RecSeekBufferInvalidate(rdd::WorkArea* a, uint32_t n);
// A binary search of the controlling order over the cached positions: TRUE on
// the first (last) record of the key; not found, or a position the skip cache
// lacks, ends on the phantom record. FALSE at once without an order or for a
// soft seek.
bool __RecSeek(rdd::WorkArea* a, const rt::Usual& key, bool soft, bool last);

}  // namespace zorcdx
