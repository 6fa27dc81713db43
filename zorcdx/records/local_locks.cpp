/*
 * Appends a record number to the area's local lock list, storing its absolute value.
 */
#include "zorcdx/records/local_locks.h"

#include "platform/rdd/core/lock_list.h"
#include "platform/runtime/callstack.h"
#include "zorcdx/driver/utilities.h"

namespace zorcdx {

void LocalRecLock(rdd::WorkArea* a, bool add, int64_t recno) {
    if (!a || !add) return;
    // A count above zero with no list is reset to zero before the add.
    if (a->ulRlockCount > 0 && !a->lplRlock) {
        AddLog(rt::Usual(rt::ProcName(1) + " new alloc on lpa.lplRlock - prevent old 5333 GPF"));
        a->ulRlockCount = 0;
    }
    rdd::addLockedRecord(a, uint32_t(recno < 0 ? -recno : recno));
}

}  // namespace zorcdx
