// Keyed seeks on a remote table. A seek is answered on the client when it can
// be: from the seek buffer (seek_buffer.h), from a fresh skip window (a hard
// seek of a key outside the order's key range ends not found on the phantom
// record; a soft seek, not find-last, of a key below an ascending order's
// lowest key stands on its first record), else one #SEEK goes to the table
// object. ValueSeek is the
// binary search over {record number, key} pairs that the window's shape shares.
// A child area's pending relation is resolved here too (relations.h): the
// parent's key sought, or gone to as a record number in natural order. On the
// area's thread.
#pragma once
#include <cstdint>

#include "platform/rdd/core/work_area.h"
#include "platform/runtime/array.h"

namespace zorcdx {

// The runtime's seek slot.
int zorSeek(rdd::WorkArea* a, rdd::DbSeekInfo* info);
// Leaves the found flag, the EOF flag and the position; SUCCESS unless going
// cold, a pending relation, a refused reply or the children's sync failed.
int zorSeekUsual(rdd::WorkArea* a, const rt::Usual& key, bool soft, bool last);
// The record number of the key's pair (the first, or the last with `last`);
// with `soft` the pair where the search ended; 0 when not found.
uint32_t ValueSeek(const rt::Array& pairs, const rt::Usual& key, bool soft, bool last);

}  // namespace zorcdx
