// Lock and UnLock of the local driver, lock tracking in __ROW_LOCK, and the
// locks of commit and rollback.
#include "lumcdx/driver/row_locks.h"

#include <cstdio>

#include "lumcdx/driver/area_state.h"
#include "lumcdx/driver/journal.h"
#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/support.h"
#include "lumcdx/driver/transaction.h"
#include "lumcdx/driver/triggers.h"
#include "platform/os/process.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/lock_list.h"

namespace lumcdx::driver {
namespace {

uint32_t lockTarget(const rdd::WorkArea* a, const rdd::DbLockInfo* info) {
    const rt::Usual& id = info->itmRecID;
    if (id.isNumeric() && id.toInt64() > 0 && id.toInt64() <= 0xFFFFFFFFll) return uint32_t(id.toInt64());
    return a->lRecno;
}

// The BeforeEdit trigger's veto; a trigger that closed the area vetoes too.
bool editVetoed(rdd::WorkArea* a, const AreaWatch& watch) {
    if (!hasTrigger(a, TriggerEvent::BeforeEdit)) return false;
    const rt::Usual result = runTrigger(a, TriggerEvent::BeforeEdit);
    return !watch.open() || vetoes(result);
}

// The process id into __ROW_LOCK of the locked record. The current record
// stays hot, so that the next GoCold writes it with its update stamp; another
// record is written at once and the area goes back where it was.
void trackLock(rdd::WorkArea* a, uint32_t recno) {
    LumArea* st = lumArea(a);
    if (!st || !moduleState().trackLocks || !hasColumn(a, st->UIFLDLOCK)) return;
    const rt::Usual owner(lockOwnerText());
    if (recno == a->lRecno) {
        if (lumGoHot(a) == rdd::SUCCESS) lumPutValue(a, st->UIFLDLOCK - 1, owner);
        return;
    }
    const uint32_t back = a->lRecno;
    if (lumGoto(a, recno) == rdd::SUCCESS && !a->fEof && lumGoHot(a) == rdd::SUCCESS &&
        lumPutValue(a, st->UIFLDLOCK - 1, owner) == rdd::SUCCESS)
        lumGoCold(a);
    lumGoto(a, back);
}

// Inside a transaction: listed, granted, not taken.
int recordLock(rdd::WorkArea* a, rdd::DbLockInfo* info) {
    info->fResult = true;
    if (info->uiMethod == rdd::DBLM_FILE) return rdd::SUCCESS;
    const uint32_t recno = lockTarget(a, info);
    Journal& j = currentJournal();
    if (recno == 0 || a->fFLocked || j.recorded(a->uiArea, recno) || rdd::isRecordLocked(a, recno))
        return rdd::SUCCESS;
    if (!rdd::addLockedRecord(a, recno)) {
        info->fResult = false;
        return rdd::FAILURE;
    }
    j.recordedLocks[a->uiArea].insert(recno);
    return rdd::SUCCESS;
}

}  // namespace

std::string lockOwnerText() {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", unsigned(os::GetCurrentProcessId()));
    return text;
}

int lumLock(rdd::WorkArea* a, rdd::DbLockInfo* info) {
    if (!info) return parent<rdd::Slot::Lock>(a, info);
    if (inTransaction()) return recordLock(a, info);
    const AreaWatch watch(a);
    if (editVetoed(a, watch)) {
        info->fResult = false;
        return watch.open() ? rdd::FAILURE : watch.closed("LOCK");
    }
    const uint32_t target = lockTarget(a, info);
    if (parent<rdd::Slot::Lock>(a, info) != rdd::SUCCESS) return rdd::FAILURE;
    // A refused lock writes nothing: the row is another process's.
    if (info->fResult && info->uiMethod != rdd::DBLM_FILE) trackLock(a, target);
    return rdd::SUCCESS;
}

int lumUnlock(rdd::WorkArea* a, const rt::Usual& record) {
    const bool one = record.isNumeric() && record.toInt64() > 0;
    if (one && hasTrigger(a, TriggerEvent::AfterEdit)) {
        const AreaWatch watch(a);
        const rt::Usual result = runTrigger(a, TriggerEvent::AfterEdit);
        if (!watch.open()) return watch.closed("UNLOCK");
        if (vetoes(result)) return rdd::FAILURE;
    }
    int result = parent<rdd::Slot::Unlock>(a, record);
    forgetRecordedLocks(a->uiArea, one && record.toInt64() <= 0xFFFFFFFFll ? uint32_t(record.toInt64()) : 0);
    return result;
}

RowLock lockForTransaction(rdd::WorkArea* a, uint32_t recno) {
    Journal& j = currentJournal();
    auto recorded = j.recordedLocks.find(a->uiArea);
    if (recorded != j.recordedLocks.end() && recorded->second.erase(recno) > 0)
        rdd::removeLockedRecord(a, recno);
    else if (a->fFLocked || rdd::isRecordLocked(a, recno))
        return RowLock::Held;
    if (!a->fShared) {
        // Nobody else can reach the table: the lock is the trigger's and the tracking's only.
        const AreaWatch watch(a);
        if (editVetoed(a, watch) || !watch.open()) return RowLock::Refused;
        trackLock(a, recno);
        return RowLock::Held;
    }
    rdd::DbLockInfo info;
    info.itmRecID = rt::Usual(int32_t(recno));
    info.uiMethod = rdd::DBLM_MULTIPLE;
    int result = rdd::FAILURE;
    trapped([&] { result = rdd::dispatch<rdd::Slot::Lock>(a, &info); });
    return result == rdd::SUCCESS && info.fResult ? RowLock::Taken : RowLock::Refused;
}

void releaseTransactionLocks(TakenLocks& taken) {
    // Latest first: the parent's list holds them at its end.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        if (rdd::AreaState* st = rdd::usedArea(it->first)) parent<rdd::Slot::Unlock>(&st->wa, rt::Usual(int32_t(it->second)));
    taken.clear();
    Journal& j = currentJournal();
    for (const auto& [area, records] : j.recordedLocks)
        if (rdd::AreaState* st = rdd::usedArea(area))
            for (uint32_t recno : records) rdd::removeLockedRecord(&st->wa, recno);
    j.recordedLocks.clear();
}

void forgetRecordedLocks(uint32_t area, uint32_t recno) {
    Journal& j = currentJournal();
    auto it = j.recordedLocks.find(area);
    if (it == j.recordedLocks.end()) return;
    if (recno == 0)
        j.recordedLocks.erase(it);
    else
        it->second.erase(recno);
}

}  // namespace lumcdx::driver
