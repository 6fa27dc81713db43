// Folder zorcdx/replies: the server's replies read into a work area: the
// checks a navigation reply passes, the record block into the record buffer and
// the caches, the order descriptions the area caches. Uses cache/, remote/ and
// driver/.
//
// Applying a navigation reply to a work area: the record number, flags and
// controlling order, the record count when the reply carries records; the
// record block into the record buffer, the record cache and the skip cache (the
// BLOB block always the buffer's record's own, empty when none came); the skip
// window. The reply is the area's
// last reply (driver/state.h) and is applied once. Every index a reply carries
// (record numbers, positions, links, order numbers, image lengths, BLOB counts)
// is checked first: a reply that breaks one is logged and not applied at all.
// Also the reading of one field from the record buffer or the current BLOB
// block. On the area's thread.
#pragma once
#include <cstdint>
#include <string>

#include "platform/rdd/core/work_area.h"
#include "platform/runtime/array.h"

namespace zorcdx {

inline constexpr uint32_t kSkipWindowLifeMs = 120000;

// Applies the area's last reply; false when it was refused (malformed, or the
// area has no usable connection), in which case nothing of it was applied.
bool _Zor_ReadRecordData(rdd::WorkArea* a);
// _Zor_ReadRecordData for the reply of a command that reads the area's record
// again without moving it (a lock, a commit, a mark, an order or scope change):
// landing on the same record keeps the BOF flag, as the local driver does, and
// an area at end of file stays there (the reply is only checked).
bool applyReplyInPlace(rdd::WorkArea* a);
// Checks the area's last reply as _Zor_ReadRecordData does and forgets it
// without applying it, for commands whose reply stands where the server's table
// object stood rather than where the area does; false (logged) when refused.
bool dropCheckedReply(rdd::WorkArea* a);
// Makes the record buffer valid: decodes the reply's record block, or loads the
// record from the record cache; answers SUCCESS.
int _zorReadFieldsEx2(rdd::WorkArea* a, bool force);
// A new zero-filled value blob of no elements, 9 + 4 n bytes long (MemFree it).
uint8_t* EmptyArrayStream(uint32_t n, uint32_t& length);
// The value of field `index` (0-based) of the current record.
rt::Usual __ReadPtrValue(rdd::WorkArea* a, uint32_t index);

// Why a reply cannot be applied to the area ("" when it can).
std::string replyFault(const rdd::WorkArea& a, const rt::Array& reply);

}  // namespace zorcdx
