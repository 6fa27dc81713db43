// Writing records: appends with row ids, stamps and the reuse of deleted rows,
// deletes, recalls, field and record writes, each around the parent's method.
#include <cstring>
#include <string>
#include <vector>

#include "lumcdx/driver/area_state.h"
#include "lumcdx/driver/journal.h"
#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/record_cipher.h"
#include "lumcdx/driver/row_id.h"
#include "lumcdx/driver/stamps.h"
#include "lumcdx/driver/support.h"
#include "lumcdx/driver/transaction.h"
#include "lumcdx/driver/triggers.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/field_codec.h"
#include "platform/rdd/core/lock_list.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/array.h"

namespace lumcdx::driver {
namespace {

constexpr int kReuseCandidates = 3;

// The area's empty record as its table stores one (binary fields hold zeros),
// spaces where the area keeps none.
std::string blankRecord(const rdd::WorkArea* a) {
    const rdd::AreaState* st = rdd::areaState(a->uiArea);
    return st && st->blankRecord.size() == a->uiRecSize ? st->blankRecord : std::string(a->uiRecSize, ' ');
}

// Puts an image through the runtime's record put in the area.
bool putWholeRecord(rdd::WorkArea* a, const std::string& image) {
    rdd::AreaSelection selected(a->uiArea);
    bool ok = false;
    trapped([&] { ok = rdd::DbPutRec(image); });
    return ok;
}

// Restores the runtime's selected area and the setting that hides deleted rows.
struct ReuseScope {
    uint32_t selected = rdd::currentAreaNumber();
    bool deleted = rdd::SetDeleted(false);
    ~ReuseScope() {
        rdd::SetDeleted(deleted);
        rdd::setCurrentAreaNumber(selected);
    }
};

// Whether the counter has an id left for another row; FALSE (logged) when
// it cannot be read or is at its end. The caller holds the counter lock.
bool counterHasRoom(rdd::WorkArea* a) {
    uint32_t counter = 0;
    if (!readRowIdCounter(a, counter)) return false;
    if (counter < kMaxRowId) return true;
    AddLog(rt::Usual("LUMCDX row id counter at its end (" + std::to_string(counter) +
                     "), append refused: " + std::string(a->symTable.name())));
    return false;
}

// The first rows of LUMROW_DEL order, at most three, to try. A row listed but
// not deleted means a tag out of step with the table, which is dropped (the
// next open builds it again), unless another process recalled the row after
// the tag was read: then the tag, read again, no longer lists it.
std::vector<uint32_t> reuseCandidates(rdd::WorkArea* a, uint32_t savedOrder) {
    std::vector<uint32_t> candidates;
    trapped([&] {
        rdd::DbGoTop();
        for (int examined = 0; examined < kReuseCandidates && !rdd::Eof(); ++examined, rdd::DbSkip(1)) {
            if (!rdd::Deleted()) {
                if (rdd::OrdKeyNo().toInt64() == 0) break;
                traceText("LUMCDX RDD [" + std::string(a->symAlias.name()) + "] RECORD RECYCLE INDEX IS NOT CONSISTENT");
                rdd::OrdSetFocus(rt::Usual(int32_t(savedOrder)));
                rdd::OrdDestroy(rt::Usual(kDeletedOrder));
                candidates.clear();
                break;
            }
            candidates.push_back(a->lRecno);
        }
    });
    return candidates;
}

// One candidate, locked and looked at again under the lock: another process
// may have recalled and filled it since it was listed, and then it is let go.
// A row still deleted is recalled, blanked and given a new id.
bool reuseRow(rdd::WorkArea* a, uint32_t recno, bool releaseLocks, bool& failed) {
    const AreaWatch watch(a);
    bool reused = false;
    trapped([&] {
        if (!rdd::DbGoto(rt::Usual(int32_t(recno))) || a->lRecno != recno) return;
        const bool held = rdd::isRecordLocked(a, recno);
        const bool locked = releaseLocks ? rdd::RLock() : rdd::DbRLock(rt::Usual(int32_t(recno)));
        if (!locked || !watch.open()) return;
        if (!rdd::Deleted()) {
            if (!held) rdd::DbRUnlock(rt::Usual(int32_t(recno)));
            return;
        }
        CounterLock lock(a);
        if (!lock.acquire() || !counterHasRoom(a) || !rdd::DbRecall() || !rdd::DbPutRec(blankRecord(a)) ||
            __SetRecordRowId(a) != rdd::SUCCESS) {
            failed = true;
            return;
        }
        reused = true;
    });
    return reused;
}

// A deleted row among the first rows of LUMROW_DEL, taken for an append.
// Answers whether one was; `failed` when taking it failed half way. A trigger
// run by a lock may close the area: the caller looks before it goes on.
bool reuseDeletedRow(rdd::WorkArea* a, bool releaseLocks, bool& failed) {
    const AreaWatch watch(a);
    ReuseScope scope;
    const uint32_t savedOrder = a->uiOrder;
    uint32_t noted = a->lRecno;
    bool reused = false;
    if (rdd::currentAreaNumber() != a->uiArea) {
        traceText("!!! LUMAPPEND select current alias!!!");
        rdd::setCurrentAreaNumber(a->uiArea);
    }
    bool focused = false;
    trapped([&] {
        rdd::OrdSetFocus(rt::Usual(kDeletedOrder));
        focused = rdd::OrdName() == kDeletedOrder;
    });
    const std::vector<uint32_t> candidates = focused ? reuseCandidates(a, savedOrder) : std::vector<uint32_t>();
    for (uint32_t recno : candidates) {
        if (reuseRow(a, recno, releaseLocks, failed)) {
            noted = recno;
            reused = true;
        }
        if (reused || failed || !watch.open()) break;
    }
    if (!watch.open()) return false;
    trapped([&] { rdd::OrdSetFocus(rt::Usual(int32_t(savedOrder))); });
    if (!failed) lumGoto(a, noted);
    return reused;
}

// What a NIL written to a field becomes: 0, the empty date, FALSE or "".
rt::Usual nilReplacement(const rdd::WorkArea* a, uint32_t index) {
    if (index >= a->uiFieldCount) return rt::Usual();
    switch (a->lpFields[index].uiType) {
        case rdd::VT_LONG: return rt::Usual(int32_t(0));
        case rdd::VT_FLOAT: return rt::Usual(0.0);
        case rdd::VT_DATE: return rt::Usual::date(0);
        case rdd::VT_LOGIC: return rt::Usual(false);
        default: return rt::Usual("");
    }
}

// A whole (clear) record inside a transaction: journalled field by field, as
// PutValue journals one, with its deletion mark; the buffer keeps the record as
// stored. A memo field's bytes name its block, not its text: it is left out.
int journalRecord(rdd::WorkArea* a, const uint8_t* image) {
    for (uint32_t i = 0; i < a->uiFieldCount; ++i) {
        const rdd::FieldDesc& f = a->lpFields[i];
        if (f.uiType == rdd::VT_MEMO) continue;
        if (lumPutValue(a, i, rdd::decodeField(f, image + a->lpuiOffsets[i])) != rdd::SUCCESS) return rdd::FAILURE;
    }
    __T_SetDelete(a, image[0] == '*');
    return rdd::SUCCESS;
}

// An append's row-id state: LISENCRYPTED off and LINAPPEND on while the parent appends.
// An error block that the parent's errors reach may close the area, and its
// state goes with it: it is put back only while the area keeps it.
struct ParentAppend {
    const rdd::WorkArea* a;
    LumArea& st;
    bool encrypted;
    ParentAppend(const rdd::WorkArea* area, LumArea& s) : a(area), st(s), encrypted(s.LISENCRYPTED) {
        st.LINAPPEND = true;
        st.LISENCRYPTED = false;
    }
    ~ParentAppend() {
        if (lumArea(a) != &st) return;
        st.LISENCRYPTED = encrypted;
        st.LINAPPEND = false;
    }
};

}  // namespace

rt::Usual emptyFieldValue(const rdd::WorkArea* a, uint32_t index) {
    if (index >= a->uiFieldCount) return rt::Usual();
    return rdd::emptyValue(a->lpFields[index]);
}

int lumGoHot(rdd::WorkArea* a) {
    if (a->fHot) return rdd::SUCCESS;
    // The parent takes the record's keys as stored.
    StoredView stored;
    return rdd::dispatch<rdd::Slot::GoHot>(a);
}

bool __UpdateRecordStatus(rdd::WorkArea* a, bool insert) {
    LumArea* st = lumArea(a);
    if (!st || !st->LAUTOUPDATEFIELDS) return true;
    const uint32_t col = insert ? st->UIFLDINS : st->UIFLDUPD;
    if (!hasColumn(a, col) || !a->lpRecord) return true;
    const std::string stamp = __DateTimeStamp();
    uint8_t* target = a->lpRecord;
    if (st->LISENCRYPTED) {
        switch (__DecryptRec(a)) {
            case Decrypt::Made: target = st->LPDECRYPTEDREC.data(); break;
            case Decrypt::NotNeeded: break;  // a row without an id is stored in clear
            case Decrypt::Failed: return false;
        }
    }
    std::memcpy(target + columnOffset(a, col), stamp.data(), std::min<size_t>(stamp.size(), column(a, col).uiLen));
    return true;
}

int lumGoCold(rdd::WorkArea* a) {
    if (!a->fHot || a->fEof) return rdd::SUCCESS;
    LumArea* st = lumArea(a);
    if (!st) return rdd::SUCCESS;
    try {
        // The parent writes the record and moves its keys as the buffer holds
        // it, which is what reaches the disk.
        StoredView stored;
        if (inTransaction()) {
            if (a->fAppend) {
                if (!__UpdateRecordStatus(a, true)) return rdd::FAILURE;
                if (st->LISENCRYPTED) __EncryptRec(a);
                return parent<rdd::Slot::GoCold>(a);
            }
            a->fHot = false;
            return rdd::SUCCESS;
        }
        if (!a->fAppend && !(a->fDeleted && st->LRECYCLEDELETED == 2) && !__UpdateRecordStatus(a, false))
            return rdd::FAILURE;
        if (st->LINAPPEND) return rdd::SUCCESS;
        if (st->LISENCRYPTED) __EncryptRec(a);
        return parent<rdd::Slot::GoCold>(a);
    } catch (const std::exception&) {
        traceText("LUMGOCOLD CATCH");
        return rdd::FAILURE;
    }
}

int lumAppend(rdd::WorkArea* a, bool releaseLocks) {
    if (lumGoCold(a) != rdd::SUCCESS) {
        traceText("LUMAPPEND 1st lumGoCold(lpa) = FAILURE");
        return rdd::FAILURE;
    }
    LumArea* st = lumArea(a);
    if (!st) return rdd::FAILURE;
    const AreaWatch watch(a);
    if (hasTrigger(a, TriggerEvent::BeforeInsert)) {
        const rt::Usual result = runTrigger(a, TriggerEvent::BeforeInsert);
        if (!watch.open()) return watch.closed("APPEND");
        if (vetoes(result)) return rdd::FAILURE;
    }
    bool reused = false;
    if (inTransaction()) {
        releaseLocks = false;
    } else if (st->LRECYCLEDELETED == 1 || st->LRECYCLEDELETED == 2) {
        // The search locks rows, and a lock runs the BeforeEdit trigger: no
        // counter lock is held while it runs; a row taken draws its id under it.
        bool failed = false;
        reused = reuseDeletedRow(a, releaseLocks, failed);
        if (!watch.open()) return watch.closed("APPEND");
        if (failed) return rdd::FAILURE;
    }
    // The counter lock covers the draw of a new row's id and its append until
    // its keys are written.
    CounterLock lock(a);
    if (!reused) {
        if (st->UIFLDUID && (!lock.acquire() || !counterHasRoom(a))) return rdd::FAILURE;
        if (st->LISENCRYPTED) st->dropCopy();
        int appended;
        {
            ParentAppend window(a, *st);
            StoredView stored;
            // A transaction's row is stored deleted from its first write: a
            // process that ends before it is marked leaves no blank live row.
            rdd::AreaState* rs = rdd::areaState(a->uiArea);
            struct AppendDeleted {
                rdd::AreaState* rs;
                ~AppendDeleted() {
                    if (rs) rs->appendDeleted = false;
                }
            } deletedAppend{inTransaction() ? rs : nullptr};
            if (deletedAppend.rs) deletedAppend.rs->appendDeleted = true;
            appended = parent<rdd::Slot::Append>(a, releaseLocks);
        }
        if (appended != rdd::SUCCESS) {
            traceText("LUMAPPEND .pAppend= FAILURE");
            return rdd::FAILURE;
        }
        if (inTransaction()) {
            // The journal's row is live; the file's stays deleted until commit
            // (written so by the append): a process that ends inside the
            // transaction leaves a row that recycling takes and SET DELETED
            // hides, not a blank live one.
            const int32_t position = _T_AddRecFieldValue(a, 0, rt::Usual(), true);
            if (position > 0) currentJournal().at(uint32_t(position)).deleted = false;
            if (parent<rdd::Slot::DeleteRecord>(a) != rdd::SUCCESS) return rdd::FAILURE;
        }
        if (__SetRecordRowId(a) != rdd::SUCCESS) return rdd::FAILURE;
        if (lumGoCold(a) != rdd::SUCCESS) {
            traceText("LUMAPPEND lumGoCold(lpa) = FAILURE");
            return rdd::FAILURE;
        }
    }
    if (lumGoHot(a) != rdd::SUCCESS) return rdd::FAILURE;
    __SetRecordRowGUID(a);
    if (!__UpdateRecordStatus(a, true)) return rdd::FAILURE;
    lock.release();
    if (hasTrigger(a, TriggerEvent::AfterInsert)) {
        const rt::Usual result = runTrigger(a, TriggerEvent::AfterInsert);
        if (!watch.open()) return watch.closed("APPEND");
        if (vetoes(result)) return rdd::FAILURE;
    }
    return rdd::SUCCESS;
}

int lumDelete(rdd::WorkArea* a) {
    if (inTransaction()) {
        __T_SetDelete(a, true);
        return rdd::SUCCESS;
    }
    LumArea* st = lumArea(a);
    if (!st) return parent<rdd::Slot::DeleteRecord>(a);
    const AreaWatch watch(a);
    if (hasTrigger(a, TriggerEvent::BeforeDelete)) {
        const rt::Usual result = runTrigger(a, TriggerEvent::BeforeDelete);
        if (!watch.open()) return watch.closed("DELETE");
        if (vetoes(result)) return rdd::FAILURE;
    }
    if (st->LRECYCLEDELETED == 2 && !a->fEof && !putWholeRecord(a, blankRecord(a))) return rdd::FAILURE;
    int result;
    if (st->LISENCRYPTED) {
        WriteSwap swap(a);
        if (swap.failed()) return rdd::FAILURE;
        result = parent<rdd::Slot::DeleteRecord>(a);
        swap.finish(false);
    } else {
        result = parent<rdd::Slot::DeleteRecord>(a);
    }
    if (result != rdd::SUCCESS) return rdd::FAILURE;
    // Only -1 fails the delete: any other result is no failure of the method.
    if (hasTrigger(a, TriggerEvent::AfterDelete)) {
        const rt::Usual after = runTrigger(a, TriggerEvent::AfterDelete);
        if (!watch.open()) return watch.closed("DELETE");
        if (vetoes(after)) return rdd::FAILURE;
    }
    return result;
}

int lumRecall(rdd::WorkArea* a) {
    if (inTransaction()) {
        __T_SetDelete(a, false);
        return rdd::SUCCESS;
    }
    LumArea* st = lumArea(a);
    if (!st || !st->LISENCRYPTED) return parent<rdd::Slot::Recall>(a);
    WriteSwap swap(a);
    if (swap.failed()) return rdd::FAILURE;
    int result = parent<rdd::Slot::Recall>(a);
    swap.finish(false);
    return result;
}

int lumPutValue(rdd::WorkArea* a, uint32_t index, const rt::Usual& value) {
    LumArea* st = lumArea(a);
    if (!st) return rdd::FAILURE;
    const uint32_t n = index + 1;
    const bool ownColumn = n == st->UIFLDINS || n == st->UIFLDUPD || n == st->UIFLDUID;
    // The driver's columns are its own inside a transaction too, and NIL
    // stores the empty value there as well: the journal's NIL means unchanged.
    if (ownColumn && st->LAUTOUPDATEFIELDS) return rdd::SUCCESS;
    if (inTransaction()) {
        _T_AddRecFieldValue(a, n, value.isNil() ? nilReplacement(a, index) : value, false);
        return rdd::SUCCESS;
    }
    rt::Usual v = value;
    bool rowIdWrite = false;
    if (ownColumn) {
        if (lumGoHot(a) != rdd::SUCCESS) return rdd::FAILURE;
        if (n != st->UIFLDUID) {
            std::string stamp;
            if (v.isArray()) {
                rt::Array parts = v.array();
                stamp = __MakeDateTime(parts.at(0), parts.at(1));
            } else if (v.isString()) {
                stamp = v.string();
            } else {
                return rdd::SUCCESS;
            }
            if (!st->LISENCRYPTED) return parent<rdd::Slot::PutValue>(a, index, rt::Usual(stamp));
            WriteSwap swap(a);
            if (swap.failed()) return rdd::FAILURE;
            int result = parent<rdd::Slot::PutValue>(a, index, rt::Usual(stamp));
            swap.finish(true);
            return result;
        }
        v = rt::Usual(int32_t(v.toInt64()));
        rowIdWrite = true;
    }
    if (v.isNil()) {
        traceText("THIS IS NIL!");
        v = nilReplacement(a, index);
    }
    if (!st->LISENCRYPTED) return parent<rdd::Slot::PutValue>(a, index, v);
    WriteSwap swap(a);
    if (swap.failed()) return rdd::FAILURE;
    int result = parent<rdd::Slot::PutValue>(a, index, v);
    swap.finish(rowIdWrite);
    return result;
}

int lumPutRec(rdd::WorkArea* a, const uint8_t* image) {
    LumArea* st = lumArea(a);
    if (st && image && !a->fEof && inTransaction()) return journalRecord(a, image);
    if (!st || !st->LISENCRYPTED || !image || a->fEof) return parent<rdd::Slot::PutRec>(a, image);
    // The caller's image is clear: a copy is enciphered under its own row id and
    // stored; the clear image becomes the area's deciphered copy.
    std::vector<uint8_t> stored(image, image + a->uiRecSize);
    const int64_t id = rowIdOf(a, *st, stored.data());
    if (id != 0) encipherImage(a, *st, stored.data(), id);
    int result = parent<rdd::Slot::PutRec>(a, stored.data());
    st->dropCopy();
    if (result == rdd::SUCCESS && id != 0) {
        st->LPDECRYPTEDREC.assign(image, image + a->uiRecSize);
        st->LDECRYPTEDREC = a->lRecno;
        st->decryptedLoads = a->dwRecordLoads;
        st->decryptedGeneration = a->dwGeneration;
    }
    return result;
}

void __WriteEmptyRecord(rdd::WorkArea* a) {
    for (uint32_t i = 0; i < a->uiFieldCount; ++i) lumPutValue(a, i, rt::Usual());
}

}  // namespace lumcdx::driver
