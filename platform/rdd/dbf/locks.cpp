// "CAVODBF": record, file and header locks on the table's handle. The area's lock
// list is the truth about record locks: other layers add to it directly, and
// unlocking all releases every listed record (a record listed without a region
// lock is simply dropped).
#include "platform/os/region_lock.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/dbf/format.h"
#include "platform/rdd/dbf/methods.h"
#include "platform/rdd/dbf/read_run.h"
#include "platform/rdd/core/lock_list.h"

namespace rdd::dbf {
namespace {

uint32_t lockTarget(const WorkArea* a, const rt::Usual& id) {
    return id.isNumeric() && id.toInt64() > 0 && id.toInt64() <= 0xFFFFFFFFll ? uint32_t(id.toInt64()) : a->lRecno;
}

void releaseFileLock(WorkArea* a) {
    if (a->fFLocked && a->fShared) os::FFUnLock(a->hFile, kFileLockOffset, kFileLockLength);
    a->fFLocked = false;
}

// After a lock the table is seen as other processes left it.
void refreshAfterLock(WorkArea* a, uint32_t recno) {
    refreshRecordCount(a);
    if (recno == a->lRecno && !a->fHot) a->fValidBuffer = false;
}

}  // namespace

void releaseRecordLocks(WorkArea* a) {
    for (uint32_t i = 0; a->lplRlock && i < a->ulRlockCount; ++i)
        if (a->fShared) os::FFUnLock(a->hFile, recordLockOffset(a->lplRlock[i]), 1);
    clearLockList(a);
}

int lock(WorkArea* a, DbLockInfo* info) {
    if (!info) return FAILURE;
    info->fResult = false;
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
    // What a run read before the lock may be older than the locked record.
    ReadRun::forget(a);
    if (info->uiMethod == DBLM_FILE) {
        if (!a->fFLocked) {
            releaseRecordLocks(a);
            if (a->fShared && !os::FFLock(a->hFile, kFileLockOffset, kFileLockLength)) return SUCCESS;
            a->fFLocked = true;
            refreshRecordCount(a);
            if (!a->fHot) a->fValidBuffer = false;
        }
        info->fResult = true;
        return SUCCESS;
    }
    uint32_t recno = lockTarget(a, info->itmRecID);
    if (info->uiMethod == DBLM_EXCLUSIVE) {
        // Keep the one asked for when it is held already.
        bool held = isRecordLocked(a, recno);
        releaseRecordLocks(a);
        if (held) {
            if (a->fShared && !os::FFLock(a->hFile, recordLockOffset(recno), 1)) return SUCCESS;
            addLockedRecord(a, recno);
            info->fResult = true;
            return SUCCESS;
        }
    }
    if (a->fFLocked || isRecordLocked(a, recno)) {
        info->fResult = true;
        return SUCCESS;
    }
    if (a->fShared && !os::FFLock(a->hFile, recordLockOffset(recno), 1)) return SUCCESS;
    if (!addLockedRecord(a, recno)) {
        if (a->fShared) os::FFUnLock(a->hFile, recordLockOffset(recno), 1);
        return FAILURE;
    }
    refreshAfterLock(a, recno);
    info->fResult = true;
    return SUCCESS;
}

int unlock(WorkArea* a, const rt::Usual& id) {
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
    if (id.isNumeric() && id.toInt64() > 0) {
        uint32_t recno = lockTarget(a, id);
        if (removeLockedRecord(a, recno) && a->fShared) os::FFUnLock(a->hFile, recordLockOffset(recno), 1);
        return SUCCESS;
    }
    releaseRecordLocks(a);
    releaseFileLock(a);
    return SUCCESS;
}

int headerLock(WorkArea* a, uint32_t mode) {
    if (mode != 0) {
        if (a->fShared && a->uiHeaderLocks == 0 &&
            !os::lockRegion(a->hFile, kHeaderLockOffset, 1, kLockWaitMs))
            return FAILURE;
        ++a->uiHeaderLocks;
        return SUCCESS;
    }
    if (a->uiHeaderLocks == 0) return FAILURE;
    if (--a->uiHeaderLocks == 0) {
        if (AreaState* st = areaState(a->uiArea)) st->headerKnown = false;
        if (a->fShared) os::FFUnLock(a->hFile, kHeaderLockOffset, 1);
    }
    return SUCCESS;
}

}  // namespace rdd::dbf
