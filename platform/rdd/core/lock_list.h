// The area's lock list (lplRlock and ulRlockCount): the record numbers the area
// holds locked, in locking order, in a block of the runtime's shared allocator
// that drivers also grow directly. "Is this record locked" answers from it, and
// unlock-all walks it. One thread works on an area at a time.
#pragma once
#include <cstdint>

#include "platform/rdd/core/work_area.h"

namespace rdd {

bool isRecordLocked(const WorkArea* area, uint32_t recno);
// Appends the record; false when the block cannot grow.
bool addLockedRecord(WorkArea* area, uint32_t recno);
// Removes the first entry of the record; false when it is not listed.
bool removeLockedRecord(WorkArea* area, uint32_t recno);
// Frees the list.
void clearLockList(WorkArea* area);

}  // namespace rdd
