// The row-id counter, its lock and the ids of rows.
#include "lumcdx/driver/row_id.h"

#include <cstring>
#include <string>
#include <thread>

#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/record_cipher.h"
#include "lumcdx/driver/support.h"
#include "lumcdx/driver/transaction.h"
#include "platform/os/clock.h"
#include "platform/os/environment.h"
#include "platform/os/file_error.h"
#include "platform/os/file_handles.h"
#include "platform/os/region_lock.h"
#include "platform/rdd/cdx/byte_order.h"
#include "platform/rdd/core/driver_error.h"
#include "platform/rdd/core/field_codec.h"

namespace lumcdx::driver {
namespace {

constexpr uint32_t kDefaultWaitMs = 30000;
constexpr uint32_t kReadPauseMs = 100;
constexpr uint32_t kWritePauseMs = 1;
// Tries of the lock before waiting through the clock: a holder keeps it for
// one append.
constexpr int kSpinTries = 2000;

std::string tableName(const rdd::WorkArea* a) { return std::string(a->symTable.name()); }

// Retries `attempt` until it succeeds or the wait is over, pausing between tries.
template <class F>
bool retried(uint32_t pauseMs, F&& attempt) {
    const uint64_t start = os::nowMs();
    for (;;) {
        if (attempt()) return true;
        if (os::nowMs() - start >= counterWaitMs()) return false;
        os::Sleep(pauseMs);
    }
}

bool lockCounter(int handle) {
    const uint64_t start = os::nowMs();
    for (int tries = 0;; ++tries) {
        if (os::FFLock(handle, kCounterOffset, kCounterLength)) return true;
        if (os::FError() != os::FERR_LOCK_VIOLATION) return false;
        if (os::nowMs() - start >= counterWaitMs()) return false;
        if (tries < kSpinTries)
            std::this_thread::yield();
        else
            os::Sleep(1);
    }
}

// Writes an id into the __ROW_UID bytes of the current record: into the
// deciphered copy when there is one, else into the buffer, which a row that
// gets its first id holds in clear and which is enciphered from it at once.
int writeRowId(rdd::WorkArea* a, LumArea& st, uint32_t id) {
    const rdd::FieldDesc& f = column(a, st.UIFLDUID);
    const uint32_t offset = columnOffset(a, st.UIFLDUID);
    const rt::Usual value{int32_t(id)};
    if (st.LISENCRYPTED) {
        switch (__DecryptRec(a)) {
            case Decrypt::Made: return rdd::encodeField(f, value, st.LPDECRYPTEDREC.data() + offset) == 0 ? rdd::SUCCESS : rdd::FAILURE;
            case Decrypt::NotNeeded:
                if (rdd::encodeField(f, value, a->lpRecord + offset) != 0) return rdd::FAILURE;
                encipherImage(a, st, a->lpRecord, id);
                return rdd::SUCCESS;
            case Decrypt::Failed: return rdd::FAILURE;
        }
    }
    return rdd::encodeField(f, value, a->lpRecord + offset) == 0 ? rdd::SUCCESS : rdd::FAILURE;
}

// Pack and zap would renumber or drop the rows the journal names.
int refuseInTransaction(rdd::WorkArea* a, const char* operation) {
    rdd::DbErrorInfo info;
    info.dwGenCode = rt::EG_UNSUPPORTED;
    info.dwSubCode = rdd::EDB_UNSUPPORTED;
    info.pszDescription = "not allowed inside a transaction";
    info.pszOperation = operation;
    info.pszFileName = tableName(a);
    lumError(a, &info, 0);
    return rdd::FAILURE;
}

// The next id under the counter lock: the counter read, checked and advanced.
bool drawRowId(rdd::WorkArea* a, uint32_t& id) {
    uint32_t counter = 0;
    if (!readRowIdCounter(a, counter)) return false;
    if (counter >= kMaxRowId) {
        AddLog(rt::Usual("LUMCDX row id counter at its end (" + std::to_string(counter) + "): " + tableName(a)));
        return false;
    }
    id = counter + 1;
    return writeRowIdCounter(a, id);
}

}  // namespace

uint32_t counterWaitMs() {
    std::string text = os::GetEnv("LUMCDX_WAIT_MS", "");
    if (text.empty()) return kDefaultWaitMs;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 10);
    return end && *end == '\0' && v <= 0x7FFFFFFFul ? uint32_t(v) : kDefaultWaitMs;
}

bool CounterLock::acquire() {
    if (held_) return true;
    LumArea* st = lumArea(area_);
    if (!st) return false;
    if (!area_->fShared || st->counterLocks > 0) {
        ++st->counterLocks;
        held_ = true;
        return true;
    }
    if (!lockCounter(area_->hFile)) {
        AddLog(rt::Usual("LUMCDX row id counter lock failed: " + tableName(area_)));
        return false;
    }
    st->counterLocks = 1;
    held_ = true;
    return true;
}

void CounterLock::release() {
    if (!held_) return;
    held_ = false;
    LumArea* st = lumArea(area_);
    if (!st || st->counterLocks == 0) return;
    if (--st->counterLocks == 0 && area_->fShared) os::FFUnLock(area_->hFile, kCounterOffset, kCounterLength);
}

bool readRowIdCounter(rdd::WorkArea* a, uint32_t& value) {
    value = 0;
    LumArea* st = lumArea(a);
    if (!st || !st->UIFLDUID) return true;
    value = rdd::cdx::getLe32(a->abHeader + kCounterOffset);
    if (!a->fShared) return true;
    uint8_t b[kCounterLength];
    bool ok = retried(kReadPauseMs, [&] { return os::FReadAt(a->hFile, kCounterOffset, b, kCounterLength) == kCounterLength; });
    if (!ok) {
        AddLog(rt::Usual("LUMCDX row id counter cannot be read: " + tableName(a)));
        return false;
    }
    value = rdd::cdx::getLe32(b);
    return true;
}

bool writeRowIdCounter(rdd::WorkArea* a, uint32_t value) {
    LumArea* st = lumArea(a);
    if (!st || !st->UIFLDUID || a->fReadOnly) return true;
    uint8_t b[kCounterLength];
    rdd::cdx::putLe32(b, value);
    if (!a->fShared) {
        // Nobody else reads the table: the counter goes out with the header,
        // as the record count does.
        std::memcpy(a->abHeader + kCounterOffset, b, kCounterLength);
        a->fHeaderDirty = true;
        return true;
    }
    bool ok = retried(kWritePauseMs, [&] { return os::FWriteAt(a->hFile, kCounterOffset, b, kCounterLength) == kCounterLength; });
    if (!ok) {
        AddLog(rt::Usual("LUMCDX row id counter cannot be written: " + tableName(a)));
        return false;
    }
    std::memcpy(a->abHeader + kCounterOffset, b, kCounterLength);
    std::memcpy(a->abHeaderOnDisk + kCounterOffset, b, kCounterLength);
    return true;
}

uint32_t __ReadRecordRowIdVal(rdd::WorkArea* a) {
    uint32_t v = 0;
    readRowIdCounter(a, v);
    return v;
}

void __WriteRecordRowIdVal(rdd::WorkArea* a, uint32_t value) { writeRowIdCounter(a, value); }

int __SetRecordRowId(rdd::WorkArea* a) {
    LumArea* st = lumArea(a);
    if (!st) return rdd::FAILURE;
    if (!st->UIFLDUID) {
        traceText("__SETRECORDROWID pArea:uiFldUid = 0");
        return rdd::SUCCESS;
    }
    if (!a->fAppend && lumGoHot(a) != rdd::SUCCESS) return rdd::FAILURE;
    uint32_t id = 0;
    if (!drawRowId(a, id)) return rdd::FAILURE;
    // Inside a transaction the id is journalled too, and the row (stored
    // deleted until commit) carries it at once: an enciphered row is
    // enciphered under it, also when the process ends before commit.
    if (inTransaction()) _T_AddRecFieldValue(a, st->UIFLDUID, rt::Usual(int32_t(id)), false);
    return writeRowId(a, *st, id);
}

void __SetRecordRowGUID(rdd::WorkArea*) {}

void __SetFieldRowId(rdd::WorkArea* a, const rt::Usual& value) {
    LumArea* st = lumArea(a);
    if (!st || st->LAUTOUPDATEFIELDS || !hasColumn(a, st->UIFLDUID) || !a->lpRecord) return;
    rt::Usual id(int32_t(value.toInt64()));
    rdd::encodeField(column(a, st->UIFLDUID), id, a->lpRecord + columnOffset(a, st->UIFLDUID));
}

int __CheckRecordRowId(rdd::WorkArea* a) {
    LumArea* st = lumArea(a);
    if (!st) return rdd::FAILURE;
    if (!st->UIFLDUID) {
        traceText("__CHECKRECORDROWID pArea:uiFldUid = 0");
        return rdd::SUCCESS;
    }
    if (inTransaction()) return rdd::SUCCESS;
    traceText("FORCE CHECK");
    rt::Usual current;
    if (lumGetValue(a, st->UIFLDUID - 1, &current) != rdd::SUCCESS) return rdd::FAILURE;
    if (current.toInt64() != 0 || a->fEof) return rdd::SUCCESS;
    if (lumGoHot(a) != rdd::SUCCESS) return rdd::FAILURE;
    CounterLock lock(a);
    if (!lock.acquire()) return rdd::FAILURE;
    uint32_t id = 0;
    if (!drawRowId(a, id)) return rdd::FAILURE;
    return writeRowId(a, *st, id);
}

int lumWriteDBHeader(rdd::WorkArea* a) {
    LumArea* st = lumArea(a);
    // Without __ROW_UID nobody hands out ids: the counter bytes change only
    // with the header, under the header's own lock.
    if (!st || !st->UIFLDUID || a->fReadOnly || a->hFile <= 0 || !a->fShared) return parent<rdd::Slot::WriteDBHeader>(a);
    // Another process may have handed out ids since this one read the header:
    // the larger counter is written, under the lock that keeps both sides apart.
    // An exclusive table's counter lives in memory until this write.
    CounterLock lock(a);
    if (!lock.acquire()) return rdd::FAILURE;
    uint8_t b[kCounterLength];
    if (os::FReadAt(a->hFile, kCounterOffset, b, kCounterLength) == kCounterLength &&
        rdd::cdx::getLe32(b) > rdd::cdx::getLe32(a->abHeader + kCounterOffset))
        std::memcpy(a->abHeader + kCounterOffset, b, kCounterLength);
    return parent<rdd::Slot::WriteDBHeader>(a);
}

int lumZap(rdd::WorkArea* a) {
    if (inTransaction()) return refuseInTransaction(a, "ZAP");
    if (parent<rdd::Slot::Zap>(a) != rdd::SUCCESS) return rdd::FAILURE;
    if (LumArea* st = lumArea(a)) st->dropCopy();
    rt::Usual zero(int32_t(0));
    return lumINFO(a, 2284, &zero) == rdd::SUCCESS ? rdd::SUCCESS : rdd::FAILURE;
}

int lumPack(rdd::WorkArea* a) {
    if (inTransaction()) return refuseInTransaction(a, "PACK");
    return parent<rdd::Slot::Pack>(a);
}

}  // namespace lumcdx::driver
