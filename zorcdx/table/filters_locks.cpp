#include "zorcdx/table/filters_locks.h"

#include "platform/rdd/core/driver_error.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/core/lock_list.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "zor40/connection/connection_table.h"
#include "zor40/diag/client_log.h"
#include "zorcdx/cache/record_cache.h"
#include "zorcdx/cache/skip_cache.h"
#include "zorcdx/driver/frame.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/utilities.h"
#include "zorcdx/navigation/navigation.h"
#include "zorcdx/records/local_locks.h"
#include "zorcdx/records/relations.h"
#include "zorcdx/records/writes.h"
#include "zorcdx/remote/calls.h"
#include "zorcdx/replies/record_reader.h"

namespace zorcdx {
namespace {

void filterFailed(rdd::WorkArea* a, const char* which) {
    XQOut(which);
    XQOut(std::string(a->symAlias.name()));
    XQOut(std::string(a->symTable.name()));
}

// After a filter change the visible records differ: positions, links and the
// window go, and the next go-top asks the server. The area keeps its record and
// its flags (found, BOF), as the local driver does: the reply stands where the
// server's table object last stood, which is not where the area does once the
// caches served its movements.
bool filterChanged(rdd::WorkArea* a, AreaInfo& info) {
    _ZorDiscardSkipCache(a, 0);
    info.lGoTopReload = true;
    if (!dropCheckedReply(a)) return false;
    // A record the buffer no longer holds is read again where it is.
    if (!a->fValidBuffer && !a->fEof) return readRecordAgain(a) == rdd::SUCCESS;
    return true;
}

// A filter given as a codeblock alone: the server runs texts only, so the area
// applies the block as it moves (client_filter.h). A filter the server ran lets go there first.
int setClientFilter(rdd::WorkArea* a, AreaInfo& info, rdd::DbFilterInfo* fi) {
    if (a->fFilter && info.uClientFilter.isNil()) {
        if (!isTrue(invokeTable(a, tableCommand("CLEARFILTER")))) {
            dropReply(a);
            return rdd::FAILURE;
        }
        dropReply(a);
    }
    if (callParent<rdd::Slot::SetFilter>(a, fi) != rdd::SUCCESS) {
        filterFailed(a, "ZORSETFILTER FAIL 1");
        return rdd::FAILURE;
    }
    info.uClientFilter = fi->itmCobExpr;
    return filterChanged(a, info) ? rdd::SUCCESS : rdd::FAILURE;
}

// Every area of the process showing the table of `a` forgets its records and
// positions (pack and zap renumber or remove them); after a zap each knows the
// table empty (the reply at end of file carries no count).
void forgetTableEverywhere(rdd::WorkArea* a, bool emptied) {
    CacheDescriptor* own = cacheOf(a);
    if (!own) return;
    rt::Symbol key = own->tableKey;
    for (uint32_t n = 1; n <= kMaxAreas; ++n) {
        AreaInfo* other = areaInfo(n);
        CacheDescriptor* c = cacheOf(n);
        if (!other || !c || c->tableKey != key || !other->lpArea) continue;
        _ZorDiscardSkipCache(other->lpArea, 0);
        _ZorZapCache(n);
        if (!other->lpArea->fHot) other->lpArea->fValidBuffer = false;
        if (emptied) other->lpArea->lRecCount = 0;
        other->lGoTopReload = true;
    }
}

}  // namespace

int zorSetFilter(rdd::WorkArea* a, rdd::DbFilterInfo* fi) {
    AreaInfo* info = areaInfo(a);
    if (!info || !fi) return rdd::FAILURE;
    if (zorGoCold(a) != rdd::SUCCESS) return rdd::FAILURE;
    std::string text = fi->abFilterText.isString() ? std::string(rt::trimView(fi->abFilterText.str())) : std::string();
    if (text.empty() || text == "UNKNOWN")
        return fi->itmCobExpr.isBlock() ? setClientFilter(a, *info, fi) : zorClearFilter(a);
    if (callParent<rdd::Slot::SetFilter>(a, fi) != rdd::SUCCESS) {
        filterFailed(a, "ZORSETFILTER FAIL 1");
        return rdd::FAILURE;
    }
    const bool hadClientFilter = !info->uClientFilter.isNil();
    info->uClientFilter = rt::Usual();
    if (isTrue(invokeTable(a, tableCommand("SETFILTER", {rt::Usual(text)})))) {
        a->fFilter = true;
        return filterChanged(a, *info) ? rdd::SUCCESS : rdd::FAILURE;
    }
    // The server could not run the text (a name that is no field, a function
    // it does not allow): the program learns of it by the error.
    rt::Usual error;
    const bool failed = lastCallFailed(a, &error);
    dropReply(a);
    callParent<rdd::Slot::ClearFilter>(a);
    filterFailed(a, "ZORSETFILTER FAIL 3");
    if (hadClientFilter) filterChanged(a, *info);
    if (failed) raiseCallError(a, error, "The server did not take the filter " + text, "SETFILTER");
    return rdd::FAILURE;
}

int zorClearFilter(rdd::WorkArea* a) {
    AreaInfo* info = areaInfo(a);
    if (!info) return rdd::FAILURE;
    if (!a->fFilter) return rdd::SUCCESS;
    // A change of the record stays pending until the next move writes it, as
    // on the local driver: the area keeps its record and buffer.
    if (callParent<rdd::Slot::ClearFilter>(a) != rdd::SUCCESS) return rdd::FAILURE;
    if (!info->uClientFilter.isNil()) {
        // The server never had it.
        info->uClientFilter = rt::Usual();
        dropReply(a);
        return filterChanged(a, *info) ? rdd::SUCCESS : rdd::FAILURE;
    }
    if (!isTrue(invokeTable(a, tableCommand("CLEARFILTER")))) {
        dropReply(a);
        return rdd::FAILURE;
    }
    return filterChanged(a, *info) ? rdd::SUCCESS : rdd::FAILURE;
}

int zorFilterText(rdd::WorkArea*, rt::Usual*) { return rdd::SUCCESS; }

int zorLock(rdd::WorkArea* a, rdd::DbLockInfo* li) {
    AreaInfo* info = areaInfo(a);
    if (!info || !li) return rdd::FAILURE;
    if (a->fAppend && info->lAppendRecno) {
        if (a->lRecno == a->lRecCount) {
            li->fResult = true;
            return rdd::SUCCESS;
        }
        __CANCELAPPEND(a);
    }
    // A change of the record is written before its lock is asked for, as the
    // local driver writes it: the record read under the lock would lose it.
    // The write moves nothing either.
    if (a->fHot) {
        const bool found = a->fFound, bof = a->fBof;
        li->fResult = false;
        if (zorGoCold(a) != rdd::SUCCESS) return rdd::FAILURE;
        a->fFound = found;
        a->fBof = bof;
    }
    // At end of file the record to lock is the one past the last, as on the
    // local driver: the server is asked, and another's lock of that record or
    // of the file refuses it.
    int64_t id = 0;
    guarded([&] {
        id = li->itmRecID.isNumeric() ? li->itmRecID.toInt64() : 0;
        if (id == 0) id = -int64_t(a->lRecno);
        li->fResult = a->fFLocked;
        if (li->uiMethod != rdd::DBLM_MULTIPLE && a->ulRlockCount) {
            rdd::clearLockList(a);
            li->fResult = false;
        }
    });
    if (li->fResult) return rdd::SUCCESS;
    // A lock moves nothing: the record read again under it keeps the area's
    // found and BOF flags, as on the local driver.
    const uint32_t at = a->lRecno;
    const bool found = a->fFound, bof = a->fBof;
    bool applied = true;
    guarded([&] {
        const uint32_t recno = uint32_t(id < 0 ? -id : id);
        if (li->uiMethod == rdd::DBLM_FILE) {
            li->fResult = isTrue(invokeTable(a, tableCommand("FLOCK")));
            a->fFLocked = li->fResult;
            applied = dropCheckedReply(a);
            if (li->fResult && applied) {
                // What others wrote before the lock must not be served from the caches.
                _ZorDiscardSkipCache(a, 0);
                _ZorZapCache(a->uiArea);
                applied = readRecordAgain(a) == rdd::SUCCESS;
            }
            return;
        }
        rt::Usual r = invokeTable(a, tableCommand("RLOCK", {rt::Usual(double(id)), rt::Usual(li->uiMethod == rdd::DBLM_EXCLUSIVE)}));
        li->fResult = isTrue(r);
        if (li->fResult) LocalRecLock(a, true, recno);
        if (recno == a->lRecno) {
            applied = applyReplyInPlace(a);
        } else {
            // The reply stands on the locked record; the area stays where it is.
            applied = dropCheckedReply(a);
            if (li->fResult) __RemoveFromCache(a, recno);
        }
    });
    if (applied && a->lRecno == at) {
        a->fFound = found;
        a->fBof = bof;
    }
    // The result is in the description; a reply that could not be applied fails.
    return applied ? rdd::SUCCESS : rdd::FAILURE;
}

int zorUnLock(rdd::WorkArea* a, const rt::Usual& id) {
    AreaInfo* info = areaInfo(a);
    if (!a || a->uiArea == 0) {
        zor40::writeLogLine("zorUnLock on empty area\r\n" + GetCallStackString());
        return rdd::SUCCESS;
    }
    if (!info || !zor40::isConnected(info->pConn)) {
        zor40::writeLogLine("zorUnLock on empty area\r\n" + GetCallStackString());
        return rdd::FAILURE;
    }
    // The locks go on the server whatever became of a pending change: a change
    // the server refused cannot be written without them, and it goes with them
    // (the unlock then answers its failure).
    const bool written = zorGoCold(a) == rdd::SUCCESS;
    if (!written) dropPendingChange(a);
    const bool given = id.isNumeric() && id.toInt64() > 0;
    rt::Usual wire = given ? rt::Usual(double(id.toInt64())) : rt::Usual();
    if (!isTrue(invokeTable(a, tableCommand("UNLOCK", {wire, u32Usual(a->lRecno)})))) {
        dropReply(a);
        return rdd::FAILURE;
    }
    a->fFLocked = false;
    if (given) rdd::removeLockedRecord(a, uint32_t(id.toInt64()));
    if (!given || a->ulRlockCount == 0) rdd::clearLockList(a);
    return applyReplyInPlace(a) && written ? rdd::SUCCESS : rdd::FAILURE;
}

namespace {

// Pack and zap need the table to themselves: a shared area without the file
// lock, or a read-only one, is refused with the error the local driver raises,
// before anything is sent. A refusal of the server raises its error.
bool maySendRewrite(rdd::WorkArea* a, const char* operation) {
    if (a->fReadOnly) {
        rdd::raiseRddError(a, {rt::EG_READONLY, rdd::EDB_READONLY, "Table is read-only", {}, operation});
        return false;
    }
    if (a->fShared && !a->fFLocked) {
        rdd::raiseRddError(a, {rt::EG_SHARED, rdd::EDB_SHARED, "Exclusive access required", {}, operation});
        return false;
    }
    return true;
}

int rewriteRefused(rdd::WorkArea* a, const char* operation) {
    rt::Usual error;
    const bool failed = lastCallFailed(a, &error);
    dropReply(a);
    if (failed) raiseCallError(a, error, std::string("The server did not run ") + operation, operation);
    return rdd::FAILURE;
}

}  // namespace

int zorPack(rdd::WorkArea* a) {
    if (!areaInfo(a)) return rdd::FAILURE;
    if (zorGoCold(a) != rdd::SUCCESS) return rdd::FAILURE;
    if (!maySendRewrite(a, "PACK")) return rdd::FAILURE;
    if (!isTrue(invokeTable(a, tableCommand("PACK")))) return rewriteRefused(a, "PACK");
    rt::Array reply = lastReply(a->uiArea);
    if (zorSyncChildren(a) != rdd::SUCCESS) return rdd::FAILURE;
    lastReply(a->uiArea) = reply;
    forgetTableEverywhere(a, false);
    return _Zor_ReadRecordData(a) ? rdd::SUCCESS : rdd::FAILURE;
}

int zorZap(rdd::WorkArea* a) {
    if (!areaInfo(a)) return rdd::FAILURE;
    if (zorGoCold(a) != rdd::SUCCESS) return rdd::FAILURE;
    if (!maySendRewrite(a, "ZAP")) return rdd::FAILURE;
    if (!isTrue(invokeTable(a, tableCommand("ZAP")))) return rewriteRefused(a, "ZAP");
    forgetTableEverywhere(a, true);
    if (!_Zor_ReadRecordData(a)) return rdd::FAILURE;
    return zorSyncChildren(a);
}

}  // namespace zorcdx
