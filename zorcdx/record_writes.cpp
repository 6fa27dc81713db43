#include "zorcdx/record_writes.h"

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
#include "zorcdx/cache_internal.h"
#include "zorcdx/driver_state.h"
#include "zorcdx/field_values.h"
#include "zorcdx/local_locks.h"
#include "zorcdx/navigation.h"
#include "zorcdx/record_cache.h"
#include "zorcdx/record_reader.h"
#include "zorcdx/relations.h"
#include "zorcdx/remote_calls.h"
#include "zorcdx/skip_cache.h"
#include "zorcdx/utilities.h"

namespace zorcdx {
namespace {

std::string writeAlias(const rdd::WorkArea* a) { return std::string(a->symAlias.name()); }

void clientLog(std::string_view line) { zor40::writeLogLine(std::string(line) + "\r\n" + GetCallStackString()); }

// {field number, value} of every field that has a value; while an append is
// pending the empty ones, and the texts it never filled, stay behind too.
// Memo values are those of the BLOB block, edited ones included, never fetched
// again from the server.
rt::Array changedFields(rdd::WorkArea* a, const AreaInfo& info) {
    rt::Array changes;
    for (uint32_t i = 0; i < a->uiFieldCount; ++i) {
        rt::Usual v = a->lpFields[i].uiType == rdd::VT_MEMO ? currentBlobValue(info, i) : __ReadPtrValue(a, i);
        // A leading zero byte marks a field an append never filled; in a stored
        // record it is data (binary text) and goes to the server as it stands.
        if (v.isNil() && !a->fAppend && a->lpFields[i].uiType == rdd::VT_STRING) zorGetValue(a, i, &v);
        if (v.isNil() || (a->fAppend && rt::Empty(v))) continue;
        changes.push_back(rt::Usual(rt::Array{u32Usual(i + 1), v}));
    }
    return changes;
}

// After the server set or cleared a deletion mark: no area keeps the record's
// old image, and while deleted records are hidden this area's skip cache no
// longer holds the record where it stood.
void afterMark(rdd::WorkArea* a) {
    __InvalidateCachedBuff(a);
    if (rt::setDeleted()) _ZorDiscardSkipCache(a, a->lRecno);
}

}  // namespace

int zorGoHot(rdd::WorkArea* a) {
    if (a->fHot) return rdd::SUCCESS;
    if (a->fReadOnly) return rdd::FAILURE;
    if (a->fShared && !a->fFLocked && !_Zor_RecordInfo(a, 2).asLogic()) {
        clientLog("ZORGOHOT Record is not locked [" + writeAlias(a) + "]");
        rdd::raiseRddError(a, {rt::EG_UNLOCKED, rdd::EDB_UNLOCKED, "Record is not locked.", {}, "GOHOT"});
        return rdd::FAILURE;
    }
    a->fHot = true;
    return rdd::SUCCESS;
}

int zorGoCold(rdd::WorkArea* a) {
    if (!a->fHot) return rdd::SUCCESS;
    if (zorFlush(a) != rdd::SUCCESS) {
        XQOut(std::string_view("ZORGOCOLD FAILURE 1"));
        return rdd::FAILURE;
    }
    a->fHot = false;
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
    if (written < 0 || appending) _ZorDiscardSkipCache(a, a->lRecno);
    // The reply is the record as the server wrote it: it lands on a cold record.
    a->fAppend = false;
    a->fHot = false;
    if (appending) info->lAppendRecno = 0;
    return _Zor_ReadRecordData(a) ? rdd::SUCCESS : rdd::FAILURE;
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
    a->fFLocked = false;
    if (unlockAll && a->ulRlockCount) rdd::clearLockList(a);
    if (!isTrue(invokeTable(a, tableCommand("APPEND", {rt::Usual(unlockAll)})))) {
        clientLog("ZORAPPEND !invoke append");
        dropReply(a);
        return rdd::FAILURE;
    }
    freeSkipWindow(*info);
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
    }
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
    if (!a->fValidBuffer && _zorReadFieldsEx2(a, false) != rdd::SUCCESS) return rdd::FAILURE;
    if (zorGoCold(a) != rdd::SUCCESS) return rdd::FAILURE;
    if (!isTrue(invokeTable(a, tableCommand("DELETE", {u32Usual(a->lRecno)})))) {
        dropReply(a);
        return rdd::FAILURE;
    }
    afterMark(a);
    return _Zor_ReadRecordData(a) ? rdd::SUCCESS : rdd::FAILURE;
}

int zorRecall(rdd::WorkArea* a) {
    rt::CallFrame frame("ZORRECALL");
    if (!areaInfo(a)) return rdd::FAILURE;
    if (a->lpdbPendingRel && zorForceRel(a) != rdd::SUCCESS) return rdd::FAILURE;
    if (!a->fValidBuffer && _zorReadFieldsEx2(a, false) != rdd::SUCCESS) return rdd::FAILURE;
    if (zorGoCold(a) != rdd::SUCCESS) return rdd::FAILURE;
    if (!isTrue(invokeTable(a, tableCommand("RECALL", {u32Usual(a->lRecno)})))) {
        dropReply(a);
        return rdd::FAILURE;
    }
    __RemoveFromCache(a, a->lRecno);
    afterMark(a);
    return _Zor_ReadRecordData(a) ? rdd::SUCCESS : rdd::FAILURE;
}

int zorDeleted(rdd::WorkArea* a, bool* result) {
    if (a->lpdbPendingRel) zorForceRel(a);
    if (result) *result = a->fDeleted;
    return rdd::SUCCESS;
}

}  // namespace zorcdx
