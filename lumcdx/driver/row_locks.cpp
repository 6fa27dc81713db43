// Lock and UnLock of the local driver, lock tracking in __ROW_LOCK, and the
// locks of commit and rollback.
#include "lumcdx/driver/row_locks.h"

#include <cstdio>
#include <vector>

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

// Inside a transaction a lock is taken for real, as outside one, so that
// another session or process is refused the row until the transaction ends;
// but no trigger runs and the lock column is not written (commit does both),
// and the lock releases none of the area's other locks. The transaction keeps
// what it took until commit or rollback.
int transactionLock(rdd::WorkArea* a, rdd::DbLockInfo* info) {
    Journal& j = currentJournal();
    if (info->uiMethod == rdd::DBLM_FILE) {
        if (a->fFLocked) {
            info->fResult = true;
            return rdd::SUCCESS;
        }
        if (parent<rdd::Slot::Lock>(a, info) != rdd::SUCCESS) return rdd::FAILURE;
        if (info->fResult) {
            // The file lock took the place of the area's record locks, the transaction's among them.
            j.recordedLocks.erase(a->uiArea);
            j.fileLocks.insert(a->uiArea);
        }
        return rdd::SUCCESS;
    }
    const uint32_t recno = lockTarget(a, info);
    info->fResult = true;
    if (recno == 0 || a->fFLocked || rdd::isRecordLocked(a, recno)) return rdd::SUCCESS;
    rdd::DbLockInfo one = *info;
    one.itmRecID = rt::Usual(int32_t(recno));
    one.uiMethod = rdd::DBLM_MULTIPLE;
    const int result = parent<rdd::Slot::Lock>(a, &one);
    info->fResult = one.fResult;
    if (result == rdd::SUCCESS && one.fResult) j.recordedLocks[a->uiArea].insert(recno);
    return result;
}

// Inside a transaction the locks it took stay until it ends; the others go.
int transactionUnlock(rdd::WorkArea* a, const rt::Usual& record, bool one) {
    Journal& j = currentJournal();
    if (j.fileLocks.count(a->uiArea)) return rdd::SUCCESS;
    if (one) {
        const uint32_t recno = record.toInt64() <= 0xFFFFFFFFll ? uint32_t(record.toInt64()) : 0;
        return j.recorded(a->uiArea, recno) ? rdd::SUCCESS : parent<rdd::Slot::Unlock>(a, record);
    }
    auto kept = j.recordedLocks.find(a->uiArea);
    if (kept == j.recordedLocks.end() || kept->second.empty()) return parent<rdd::Slot::Unlock>(a, record);
    // Every listed record the transaction did not take, one by one, and a file lock.
    std::vector<uint32_t> others;
    for (uint32_t i = 0; a->lplRlock && i < a->ulRlockCount; ++i)
        if (!kept->second.count(a->lplRlock[i])) others.push_back(a->lplRlock[i]);
    int result = rdd::SUCCESS;
    for (uint32_t recno : others)
        if (parent<rdd::Slot::Unlock>(a, rt::Usual(int32_t(recno))) != rdd::SUCCESS) result = rdd::FAILURE;
    return result;
}

}  // namespace

std::string lockOwnerText() {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", unsigned(os::GetCurrentProcessId()));
    return text;
}

int lumLock(rdd::WorkArea* a, rdd::DbLockInfo* info) {
    if (!info) return parent<rdd::Slot::Lock>(a, info);
    if (inTransaction()) return transactionLock(a, info);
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
    if (inTransaction()) return transactionUnlock(a, record, one);
    int result = parent<rdd::Slot::Unlock>(a, record);
    forgetRecordedLocks(a->uiArea, one && record.toInt64() <= 0xFFFFFFFFll ? uint32_t(record.toInt64()) : 0);
    return result;
}

RowLock lockForTransaction(rdd::WorkArea* a, uint32_t recno) {
    Journal& j = currentJournal();
    auto recorded = j.recordedLocks.find(a->uiArea);
    if ((recorded != j.recordedLocks.end() && recorded->second.count(recno)) || j.fileLocks.count(a->uiArea)) {
        // Taken inside the transaction, which lets it go at its end: commit's
        // lock is the BeforeEdit trigger's and the tracking's.
        const AreaWatch watch(a);
        if (editVetoed(a, watch) || !watch.open()) return RowLock::Refused;
        trackLock(a, recno);
        return RowLock::Held;
    }
    if (a->fFLocked || rdd::isRecordLocked(a, recno)) return RowLock::Held;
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

void releaseTakenLocks(TakenLocks& taken) {
    // Latest first: the parent's list holds them at its end.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        if (rdd::AreaState* st = rdd::usedArea(it->first)) parent<rdd::Slot::Unlock>(&st->wa, rt::Usual(int32_t(it->second)));
    taken.clear();
}

void releaseTransactionLocks(TakenLocks& taken) {
    releaseTakenLocks(taken);
    Journal& j = currentJournal();
    for (const auto& [area, records] : j.recordedLocks)
        if (rdd::AreaState* st = rdd::usedArea(area))
            for (uint32_t recno : records) parent<rdd::Slot::Unlock>(&st->wa, rt::Usual(int32_t(recno)));
    j.recordedLocks.clear();
    for (uint32_t area : j.fileLocks)
        if (rdd::AreaState* st = rdd::usedArea(area)) parent<rdd::Slot::Unlock>(&st->wa, rt::Usual());
    j.fileLocks.clear();
}

void forgetRecordedLocks(uint32_t area, uint32_t recno) {
    Journal& j = currentJournal();
    if (recno == 0) j.fileLocks.erase(area);
    auto it = j.recordedLocks.find(area);
    if (it == j.recordedLocks.end()) return;
    if (recno == 0)
        j.recordedLocks.erase(it);
    else
        it->second.erase(recno);
}

}  // namespace lumcdx::driver
