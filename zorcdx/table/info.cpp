/*
 * Answers the runtime's table-information requests for a remote table. zorInfo answers some codes
 * itself: the lock count, the client object, snapshots, and the two stamps decoded from a string
 * the caller passes. It hands every other code to _Zor_Info, whose work is done in remoteInfo.
 * With a new value, remoteInfo first writes a hot record. localAnswer then serves what the area
 * already knows, and anything else goes to the table object as INFOEX together with the current
 * record number. A server-answered new value re-applies the reply to the area, a question drops
 * it, and child relations are synced after any new value.
 */
#include "zorcdx/table/info.h"

#include <optional>

#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/text.h"
#include "zorcdx/cache/record_cache.h"
#include "zorcdx/driver/frame.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/utilities.h"
#include "zorcdx/extensions/queries.h"
#include "zorcdx/extensions/snapshots.h"
#include "zorcdx/records/relations.h"
#include "zorcdx/records/writes.h"
#include "zorcdx/remote/calls.h"
#include "zorcdx/replies/record_reader.h"

namespace zorcdx {
namespace {

inline constexpr uint32_t kInfoClientObject = 2001;
inline constexpr uint32_t kInfoSnapshot = 2010, kInfoSnapshotLocal = 2011;
inline constexpr uint32_t kInfoQueryRefresh = 2101;
inline constexpr uint32_t kInfoStampDate = 2282, kInfoStampNumber = 2283;

// Four bytes of a value's text from `offset`, in reversed byte order; nullopt
// when they are blank or missing.
std::optional<uint32_t> stampBytes(const rt::Usual& v, size_t offset) {
    // Fewer than offset + 4 bytes, or a value that is not a string, gives nullopt.
    if (!v.isString() || v.str().size() < offset + 4) return std::nullopt;
    std::string_view bytes = v.str().substr(offset, 4);
    // Four bytes that are all NUL or blank count as no stamp.
    if (bytes.find_first_not_of(std::string_view("\0 ", 2)) == std::string_view::npos) return std::nullopt;
    return IBin2Dw(reinterpret_cast<const uint8_t*>(bytes.data()));
}

// `served` is set first and cleared only when no code below matches, so the caller knows whether
// to ask the server.
rt::Usual localAnswer(rdd::WorkArea* a, AreaInfo& info, uint32_t code, bool* served) {
    *served = true;
    switch (code) {
        case rdd::DBI_FILEHANDLE: return rt::Usual(int32_t(1));
        // The area's driver is this one, whatever driver serves the table.
        case rdd::DBI_RDD_NAME: return rt::Usual(kDriverName);
        case rdd::DBI_DBFILTER: {
            rt::Usual text("");
            // The parent supplies the text only while a filter is on; without one the answer stays
            // the empty string.
            if (a->fFilter) callParent<rdd::Slot::FilterText>(a, &text);
            return text;
        }
        // Records can be put whole only when buildFields counted no BLOB field.
        case rdd::DBI_CANPUTREC: return rt::Usual(info.nBlobFields == 0);
        case rdd::DBI_MEMOHANDLE: return rt::Usual::pointer(nullptr);
        case rdd::DBI_LOCKCOUNT: return rt::Usual(int32_t(a->ulRlockCount));
        case rdd::DBI_GETLOCKARRAY: return rt::Usual::pointer(a->lplRlock);
        case rdd::DBI_GETRECSIZE: return rt::Usual(int32_t(a->uiRecSize));
        case rdd::DBI_ISFLOCK: return rt::Usual(a->fFLocked);
        case rdd::DBI_SHARED: return rt::Usual(a->fShared);
        case rdd::DBI_ISANSI: return rt::Usual(info.lTableAnsi);
        case 39: return rt::Usual(int32_t(info.dwTableInfo));
        default: break;
    }
    // The path is known only after the open's init values or an earlier INFOEX reply stored it
    // (see remoteInfo); until then the code goes to the server.
    if (code == rdd::DBI_FULLPATH && info.symTableInfo) return rt::Usual(std::string(info.symTableInfo.name()));
    *served = false;
    return rt::Usual();
}

// A query table asks the server to run its query again, with the parameters
// collected since (a query given no text is named by its table).
rt::Usual queryRefresh(rdd::WorkArea* a, AreaInfo& info, rt::Usual value, bool& refused) {
    const std::string table(a->symTable.name());
    // A query-table refresh given no value builds one from the collected parameters and the table
    // name. For example, parameters "A=1;" on table X.QRY give "A=1;TABLE=X.QRY;". The parameters
    // are cleared so that they serve one refresh only.
    if (value.isNil() && rt::upper(table).find(".QRY") != std::string::npos) {
        value = rt::Usual(__ZorQryGetParams() + "TABLE=" + table + ";");
        __ZorQryClearParams();
    }
    info.nQryRefreshState = 0;
    // The record cache is emptied before the call, so the record read afterwards comes from the
    // reply and not from stale cached data.
    _ZorZapCache(a->uiArea);
    rt::Usual answer = invokeTable(a, tableCommand("INFOEX", {rt::Usual(int32_t(kInfoQueryRefresh)), value,
                                                              u32Usual(a->lRecno)}));
    // A reply that cannot be read as record data marks the call refused; remoteInfo then answers
    // -1 instead of the server's answer.
    refused = !_Zor_ReadRecordData(a);
    return answer;
}

// _Zor_Info; `notApplied` set when the server's reply was refused.
rt::Usual remoteInfo(rdd::WorkArea* a, uint32_t code, const rt::Usual& value, bool& notApplied) {
    AreaInfo* info = areaInfo(a);
    if (!info) return rt::Usual();
    // Only a new value can change what the server holds, so only then are child relations synced
    // afterwards.
    bool syncAfter = !value.isNil();
    if (!value.isNil() && a->fHot) {
        // A hot record is written before a new value is sent, except for GETRECSIZE, which
        // localAnswer serves and which neither writes nor syncs.
        if (code == rdd::DBI_GETRECSIZE) syncAfter = false;
        else if (zorGoCold(a) != rdd::SUCCESS) return rt::Usual(int32_t(-1));
    }
    if (code == kInfoQueryRefresh) {
        rt::Usual answer = queryRefresh(a, *info, value, notApplied);
        if (notApplied) return rt::Usual(int32_t(-1));
        if (syncAfter && a->uiRelations && zorSyncChildren(a) != rdd::SUCCESS) return rt::Usual(int32_t(-1));
        return answer;
    }
    bool served = false;
    rt::Usual answer = localAnswer(a, *info, code, &served);
    if (!served) {
        // The record number goes with every remote question, so the reply can stand on the area's
        // record.
        answer = invokeTable(a, tableCommand("INFOEX", {rt::Usual(int32_t(code)), value, u32Usual(a->lRecno)}));
        if (code == rdd::DBI_FULLPATH && answer.isString() && !answer.str().empty())
            info->symTableInfo = rt::Symbol(answer.str());
    }
    // A new value the server handled changes the record, so its reply is applied in place. Local
    // answers and plain questions just discard the reply.
    if (!served && !value.isNil()) {
        notApplied = !applyReplyInPlace(a);
        if (notApplied) return rt::Usual(int32_t(-1));
    } else {
        dropReply(a);
    }
    if (syncAfter && a->uiRelations && zorSyncChildren(a) != rdd::SUCCESS) return rt::Usual(int32_t(-1));
    return answer;
}

}  // namespace

// Wraps remoteInfo so that callers that pass no flag still get the answer; -1 with `refused` set
// means the reply was refused.
rt::Usual _Zor_Info(rdd::WorkArea* a, uint32_t code, const rt::Usual& value, bool* refused) {
    bool notApplied = false;
    rt::Usual answer = remoteInfo(a, code, value, notApplied);
    if (refused) *refused = notApplied;
    return answer;
}

int zorInfo(rdd::WorkArea* a, uint32_t code, rt::Usual* item) {
    AreaInfo* info = areaInfo(a);
    if (!info || !item) return rdd::FAILURE;
    // The incoming item is the value to set (NIL for a question); the answer later overwrites it.
    rt::Usual value = *item;
    switch (code) {
        // The parent knows the child relations, so the count comes from it unchanged.
        case rdd::DBI_CHILDCOUNT: return callParent<rdd::Slot::Info>(a, code, item);
        // The path is always treated as a question, even if the caller passed a value.
        case rdd::DBI_FULLPATH: value = rt::Usual(); break;
        case rdd::DBI_USER: *item = rt::Usual(); return rdd::SUCCESS;
        case kInfoSnapshot:
        case kInfoSnapshotLocal: *item = rt::Usual(snapshotRequest(a, code, value)); return rdd::SUCCESS;
        case rdd::DBI_LOCKCOUNT: *item = rt::Usual(int32_t(a->ulRlockCount)); return rdd::SUCCESS;
        case kInfoStampDate: {
            // A stamp code without a string breaks out to the NIL answer further down; nothing is
            // sent.
            if (value.isNil()) break;
            // The date comes from bytes 0 to 3 and the number from bytes 4 to 7 of the same
            // string; blank bytes give date 0 or number 0.
            std::optional<uint32_t> julian = stampBytes(value, 0);
            *item = rt::Usual::date(julian ? int32_t(*julian) : 0);
            return rdd::SUCCESS;
        }
        case kInfoStampNumber: {
            if (value.isNil()) break;
            std::optional<uint32_t> n = stampBytes(value, 4);
            *item = rt::Usual(double(n ? *n : 0));
            return rdd::SUCCESS;
        }
        case kInfoClientObject: *item = rt::Usual(int32_t(info->nZorClient)); return rdd::SUCCESS;
        default: break;
    }
    // Only stamp codes with a NIL value reach here; they answer NIL without asking the server.
    if ((code == kInfoStampDate || code == kInfoStampNumber)) {
        *item = rt::Usual();
        return rdd::SUCCESS;
    }
    bool refused = false;
    *item = _Zor_Info(a, code, value, &refused);
    // Only a refused reply fails the slot; a -1 answer from a failed write or sync still returns
    // SUCCESS with -1 in the item.
    return refused ? rdd::FAILURE : rdd::SUCCESS;
}

}  // namespace zorcdx
