#include "zorcdx/records/writes.h"

#include <algorithm>
#include <cstring>

#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/driver_error.h"
#include "platform/rdd/core/lock_list.h"
#include "platform/runtime/callstack.h"
#include "platform/runtime/error.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/typefuncs.h"
#include "zor40/diag/client_log.h"
#include "zor40/diag/value_text.h"
#include "zor40/wire/value_blob.h"
#include "zorcdx/cache/internal.h"
#include "zorcdx/cache/record_cache.h"
#include "zorcdx/cache/skip_cache.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/utilities.h"
#include "zorcdx/records/field_values.h"
#include "zorcdx/records/local_locks.h"
#include "zorcdx/records/relations.h"
#include "zorcdx/remote/calls.h"
#include "zorcdx/replies/record_reader.h"

namespace zorcdx {
namespace {

void clientLog(std::string_view line) { zor40::writeLogLine(std::string(line) + "\r\n" + GetCallStackString()); }

// {field number, value} of every field written since the record went hot, as
// the record buffer or the BLOB block now holds it; the fields not written stay
// on the server as they are. While an append is pending the empty ones stay
// behind too.
rt::Array changedFields(rdd::WorkArea* a, const AreaInfo& info) {
    rt::Array changes;
    const uint32_t count = std::min<uint32_t>(a->uiFieldCount, uint32_t(info.writtenFields.size()));
    for (uint32_t i = 0; i < count; ++i) {
        if (!info.writtenFields[i]) continue;
        rt::Usual v;
        if (a->lpFields[i].uiType == rdd::VT_MEMO)
            v = currentBlobValue(info, i);
        else if (zorGetValue(a, i, &v) != rdd::SUCCESS)
            continue;
        if (v.isNil() || (a->fAppend && rt::Empty(v))) continue;
        changes.push_back(rt::Usual(rt::Array{u32Usual(i + 1), v}));
    }
    return changes;
}

// After the server set or cleared a deletion mark: no area keeps the record's
// old image, and the positions of this area's order may have changed for every
// record behind it (SET DELETED, a filter, an order's condition or key may see
// the mark).
void afterMark(rdd::WorkArea* a) {
    __InvalidateCachedBuff(a);
    _ZorDiscardSkipCache(a, 0);
}

}  // namespace

int zorGoCold(rdd::WorkArea* a) {
    if (!a->fHot) return rdd::SUCCESS;
    if (zorFlush(a) != rdd::SUCCESS) {
        XQOut(std::string_view("ZORGOCOLD FAILURE 1"));
        return rdd::FAILURE;
    }
    a->fHot = false;
    if (AreaInfo* info = areaInfo(a)) info->writtenFields.clear();
    return rdd::SUCCESS;
}

int zorFlush(rdd::WorkArea* a) {
    rt::CallFrame frame("ZORFLUSH");
    AreaInfo* info = areaInfo(a);
    if (!info || !a->fHot) return rdd::SUCCESS;
    const bool appending = a->fAppend;
    rt::Usual r = invokeTable(a, tableCommand("COMMIT", {rt::Usual(""), u32Usual(a->lRecno), rt::Usual(appending),
                                                          rt::Usual(changedFields(a, *info)),
                                                          rt::Usual(driver().deferBlobGet)}));
    int64_t written = r.isNumeric() ? r.toInt64() : 0;
    if (written == 0) {
        clientLog("ZORFLUSH FAILURE: 0 " + std::to_string(a->lRecno) + " " + zor40::valueText(rt::Usual(appending)));
        dropReply(a);
        return rdd::FAILURE;
    }
    __InvalidateCachedBuff(a);
    if (a->fFilter) __RemoveFromCache(a, a->lRecno);
    // A record that moved in the order, a new one, or one a filter may now hide
    // renumbers the records between its old and new place: no cached position
    // of the order holds any more.
    if (written < 0 || appending || a->fFilter) _ZorDiscardSkipCache(a, 0);
    // The reply is the record as the server wrote it: it lands on a cold record.
    a->fAppend = false;
    a->fHot = false;
    info->writtenFields.clear();
    if (appending) info->lAppendRecno = 0;
    return applyReplyInPlace(a) ? rdd::SUCCESS : rdd::FAILURE;
}

int zorAppend(rdd::WorkArea* a, bool unlockAll) {
    rt::CallFrame frame("ZORAPPEND");
    AreaInfo* info = areaInfo(a);
    if (!info) return rdd::FAILURE;
    XQOut(std::string_view("ZORAPPEND"));
    // A hot record is written first, a local append that holds changes too:
    // the new blank record must not take its place unsent.
    if (info->lServerAppend || a->fHot) {
        if (zorGoCold(a) != rdd::SUCCESS) {
            clientLog("ZORAPPEND !zorGoCold");
            return rdd::FAILURE;
        }
    } else if (a->fAppend && info->lAppendRecno > 0) {
        __CANCELAPPEND(a);
        unlockAll = false;
    }
    if (a->lpdbPendingRel && zorForceRel(a) != rdd::SUCCESS) {
        clientLog("ZORAPPEND !zorForceRel");
        return rdd::FAILURE;
    }
    if (!info->lServerAppend) {
        if (unlockAll && a->ulRlockCount) rdd::dispatch<rdd::Slot::Unlock>(a, rt::Usual());
        a->fAppend = true;
        info->lAppendRecno = a->lRecCount + 1;
        a->lRecCount = a->lRecno = info->lAppendRecno;
        a->fEof = a->fBof = a->fFound = a->fDeleted = false;
        a->fValidBuffer = true;
        if (a->lpRecord) std::memset(a->lpRecord, 0, a->uiRecSize);
        if (info->nBlobFields) {
            rt::Array empty;
            for (uint32_t i = 0; i < info->nBlobFields; ++i) empty.push_back(rt::Usual());
            uint32_t length = 0;
            uint8_t* blob = zor40::array2Bin(empty, length);
            cache::freeCurrentBlob(*info);
            info->hbCurrentBlob = blob;
            info->dwCurrentBlobLen = blob ? length : 0;
        }
        return rdd::SUCCESS;
    }
    // The server keeps a file lock over an append: so does the area.
    if (unlockAll && a->ulRlockCount) rdd::clearLockList(a);
    if (!isTrue(invokeTable(a, tableCommand("APPEND", {rt::Usual(unlockAll)})))) {
        clientLog("ZORAPPEND !invoke append");
        dropReply(a);
        // The program learns that nothing was appended, as from the local
        // driver: its append lock error, the server's words when it gave any.
        rt::Usual error;
        lastCallFailed(a, &error);
        rt::Usual text = error.isObject() ? rt::errGet(error.objectRef(), "DESCRIPTION") : rt::Usual();
        std::string description = text.isString() && !text.str().empty() ? text.string() : "Append lock failed";
        if (a->fReadOnly)
            return rdd::raiseRddError(a, {rt::EG_READONLY, rdd::EDB_READONLY, "Table is read-only", {}, "APPEND"});
        return rdd::raiseRddError(a, {rt::EG_APPENDLOCK, rdd::EDB_APPENDLOCK, description, {}, "APPEND"});
    }
    // The new record takes a place in the order: the positions behind it move.
    a->fFound = false;
    _ZorDiscardSkipCache(a, 0);
    info->nAppendState = 1;
    bool applied = _Zor_ReadRecordData(a);
    if (applied) LocalRecLock(a, true, a->lRecno);
    info->nAppendState = 0;
    return applied ? rdd::SUCCESS : rdd::FAILURE;
}

void __CANCELAPPEND(rdd::WorkArea* a) {
    AreaInfo* info = areaInfo(a);
    XQOut(std::string_view("!!!"));
    XQOut(GetCallStackString());
    a->fAppend = false;
    a->fHot = false;
    a->fDeleted = true;
    a->fEof = true;
    if (info) {
        a->lRecCount = info->lAppendRecno > 0 ? info->lAppendRecno - 1 : a->lRecCount;
        info->lAppendRecno = 0;
        info->writtenFields.clear();
    }
}

void dropPendingChange(rdd::WorkArea* a) {
    AreaInfo* info = areaInfo(a);
    if (!info || !a->fHot) return;
    if (a->fAppend && info->lAppendRecno > 0) {
        __CANCELAPPEND(a);
        return;
    }
    a->fHot = false;
    info->writtenFields.clear();
    // The buffer and the BLOB block hold the dropped values: both are read again.
    a->fValidBuffer = false;
    __RemoveFromCache(a, a->lRecno);
    cache::freeCurrentBlob(*info);
}

int zorDelete(rdd::WorkArea* a) {
    rt::CallFrame frame("ZORDELETE");
    if (!areaInfo(a)) return rdd::FAILURE;
    // A record only appended here never reached the server: dropping it is the delete.
    if (a->fAppend) {
        __CANCELAPPEND(a);
        return rdd::SUCCESS;
    }
    if (a->lpdbPendingRel && zorForceRel(a) != rdd::SUCCESS) return rdd::FAILURE;
    // Past the last record there is no record to mark, as on the local driver.
    if (a->fEof) return rdd::SUCCESS;
    if (!a->fValidBuffer && _zorReadFieldsEx2(a, false) != rdd::SUCCESS) return rdd::FAILURE;
    if (zorGoCold(a) != rdd::SUCCESS) return rdd::FAILURE;
    if (!isTrue(invokeTable(a, tableCommand("DELETE", {u32Usual(a->lRecno)})))) {
        dropReply(a);
        return rdd::FAILURE;
    }
    afterMark(a);
    return applyReplyInPlace(a) ? rdd::SUCCESS : rdd::FAILURE;
}

int zorRecall(rdd::WorkArea* a) {
    rt::CallFrame frame("ZORRECALL");
    if (!areaInfo(a)) return rdd::FAILURE;
    if (a->lpdbPendingRel && zorForceRel(a) != rdd::SUCCESS) return rdd::FAILURE;
    if (a->fEof && !a->fAppend) return rdd::SUCCESS;
    if (!a->fValidBuffer && _zorReadFieldsEx2(a, false) != rdd::SUCCESS) return rdd::FAILURE;
    if (zorGoCold(a) != rdd::SUCCESS) return rdd::FAILURE;
    if (!isTrue(invokeTable(a, tableCommand("RECALL", {u32Usual(a->lRecno)})))) {
        dropReply(a);
        return rdd::FAILURE;
    }
    __RemoveFromCache(a, a->lRecno);
    afterMark(a);
    return applyReplyInPlace(a) ? rdd::SUCCESS : rdd::FAILURE;
}

int zorDeleted(rdd::WorkArea* a, bool* result) {
    if (a->lpdbPendingRel) zorForceRel(a);
    if (result) *result = a->fDeleted;
    return rdd::SUCCESS;
}

}  // namespace zorcdx
