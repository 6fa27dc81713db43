/*
 * Keeps an area's locked record numbers as a packed array grown in the runtime allocator; entries
 * stay in locking order because removal shifts the tail down.
 */
#include "platform/rdd/core/lock_list.h"

#include <cstring>

#include "platform/runtime/memory.h"

namespace rdd {

bool isRecordLocked(const WorkArea* a, uint32_t recno) {
    if (!a->lplRlock) return false;
    for (uint32_t i = 0; i < a->ulRlockCount; ++i)
        if (a->lplRlock[i] == recno) return true;
    return false;
}

bool addLockedRecord(WorkArea* a, uint32_t recno) {
    // A missing block means no entries, whatever count was left.
    if (!a->lplRlock) a->ulRlockCount = 0;
    size_t need = (size_t(a->ulRlockCount) + 1) * sizeof(uint32_t);
    if (rt::MemSize(a->lplRlock) < need) {
        // Grows to twice the needed size: appending the 4th entry needs 16 bytes and asks for 32,
        // room for 8.
        void* grown = rt::MemRealloc(a->lplRlock, need * 2);
        if (!grown) return false;
        a->lplRlock = static_cast<uint32_t*>(grown);
    }
    a->lplRlock[a->ulRlockCount++] = recno;
    return true;
}

bool removeLockedRecord(WorkArea* a, uint32_t recno) {
    if (!a->lplRlock) return false;
    for (uint32_t i = 0; i < a->ulRlockCount; ++i) {
        if (a->lplRlock[i] != recno) continue;
        std::memmove(a->lplRlock + i, a->lplRlock + i + 1, (a->ulRlockCount - i - 1) * sizeof(uint32_t));
        --a->ulRlockCount;
        return true;
    }
    return false;
}

void clearLockList(WorkArea* a) {
    rt::MemFree(a->lplRlock);
    a->lplRlock = nullptr;
    a->ulRlockCount = 0;
}

}  // namespace rdd
