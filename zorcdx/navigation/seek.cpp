#include "zorcdx/navigation/seek.h"

#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/driver_error.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/callstack.h"
#include "platform/runtime/error.h"
#include "platform/runtime/ops.h"
#include "platform/runtime/settings.h"
#include "zor40/diag/value_text.h"
#include "zor40/wire/table_format.h"
#include "zorcdx/cache/skip_cache.h"
#include "zorcdx/driver/frame.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/utilities.h"
#include "zorcdx/navigation/client_filter.h"
#include "zorcdx/navigation/navigation.h"
#include "zorcdx/navigation/seek_buffer.h"
#include "zorcdx/records/relations.h"
#include "zorcdx/records/writes.h"
#include "zorcdx/remote/calls.h"
#include "zorcdx/replies/order_infos.h"
#include "zorcdx/replies/record_reader.h"

namespace zorcdx {
namespace {

namespace tf = zor40::table;

rt::Usual keyOf(const rt::Usual& pair) { return pair.isArray() ? pair.array().at(tf::kWindowKey) : rt::Usual(); }

uint32_t recnoOf(const rt::Usual& pair) {
    rt::Usual r = pair.isArray() ? pair.array().at(tf::kWindowRecno) : rt::Usual();
    return r.isNumeric() && r.toInt64() > 0 ? uint32_t(r.toInt64()) : 0;
}

// The order's lowest key begins with a shorter string key: a partial key that
// matches records although it sorts below them.
bool beginsWith(const rt::Usual& key, const rt::Usual& first) {
    return key.isString() && first.isString() && key.str().size() < first.str().size() &&
           rt::looseEquals(first, key, false);
}

// -1, 0, 1 by the runtime's ordering; `ok` false when the kinds do not order.
int compare(const rt::Usual& x, const rt::Usual& y, bool& ok) { return rt::compareUsual(x, y, rt::setExact(), ok); }

bool below(const rt::Usual& key, const rt::Usual& limit) {
    bool ok = false;
    return compare(key, limit, ok) < 0 && ok;
}

bool above(const rt::Usual& key, const rt::Usual& limit) {
    bool ok = false;
    return compare(key, limit, ok) > 0 && ok;
}

}  // namespace

int zorSeek(rdd::WorkArea* a, rdd::DbSeekInfo* info) {
    if (!info) return rdd::FAILURE;
    return zorSeekUsual(a, info->itmKey, info->fSoft, info->fLast);
}

int zorSeekUsual(rdd::WorkArea* a, const rt::Usual& key, bool soft, bool last) {
    rt::CallFrame frame("ZORSEEKUSUAL");
    AreaInfo* info = areaInfo(a);
    if (!info) return rdd::FAILURE;
    // Without a controlling order there is nothing to seek in: refused where
    // the area stands, as on the local driver.
    if (info->nCurrentOrder == 0)
        return rdd::raiseRddError(a, {rt::EG_NOORDER, rdd::EDB_NOORDER, "Workarea not indexed", {}, "SEEK"});
    if (zorGoCold(a) != rdd::SUCCESS) {
        XQOut(std::string_view("RETURN FAILURE 1"));
        return rdd::FAILURE;
    }
    // A key of another kind finds nothing anywhere: refused where the area
    // stands, as on the local driver.
    if (!keyKindAccepts(a, info->nCurrentOrder, key))
        return rdd::raiseRddError(a, {rt::EG_DATATYPE, rdd::EDB_DATATYPE, "Data type error", {}, "SEEK"});
    if (a->lpdbPendingRel && zorForceRel(a) != rdd::SUCCESS) {
        XQOut(std::string_view("RETURN FAILURE 2"));
        return rdd::FAILURE;
    }
    followSetDeleted(a);
    bool askServer = true;
    a->fFound = false;
    const bool window = hasSkipWindow(*info);
    const rt::Usual low = keyOf(skipWindowEnd(*info, false)), high = keyOf(skipWindowEnd(*info, true));
    auto askBuffer = [&] {
        bool found = false;
        askServer = !__RecSeekBuffer(a, key, soft, last, found);
        if (!askServer) {
            a->fFound = found;
            a->fEof = !found;
        }
    };
    bool completed = guarded([&] {
        if (soft) {
            // Below an ascending order's lowest key the seek stands on its first
            // record; a partial key of that record's key finds it, in a
            // descending order such a key lies past the end, and a find-last
            // seek lands on the last key not above it, which is none: all go to
            // the server.
            if (!last && window && rt::valType(key) == rt::valType(low) && !currentOrderDescending(*info) &&
                skipWindowFresh(*info) && below(key, low) && !beginsWith(key, low)) {
                askServer = zorGoTo(a, recnoOf(skipWindowEnd(*info, false))) != rdd::SUCCESS;
                a->fFound = false;
            }
            return;
        }
        bool emptyText = key.isString() && key.str().empty();
        if (window && !emptyText && rt::valType(key) == rt::valType(low) && (below(key, low) || above(key, high))) {
            if (beginsWith(key, low)) {
                askBuffer();
            } else if (skipWindowFresh(*info)) {
                askServer = false;
                _GotoPhantom(a);
            }
            return;
        }
        askBuffer();
    });
    if (!completed) {
        XQOut("Error " + rt::ProcName(0));
        askServer = true;
    }
    bool refused = false;
    MoveFailure unanswered;
    if (askServer) {
        bool asked = guarded([&] {
            rt::Usual found = invokeTable(a, tableCommand("SEEK", {key, rt::Usual(soft), rt::Usual(last)}));
            // FALSE is "not found"; no answer at all leaves nothing to stand on.
            if (lastCallFailed(a)) {
                unanswered.take(a, "SEEK");
                return;
            }
            a->fFound = isTrue(found);
            refused = !_Zor_ReadRecordData(a);
            if (tracing()) {
                XQOut("SEEK INVOKE " + zor40::valueText(rt::Usual(soft)) + " " + zor40::valueText(rt::Usual(bool(a->fFound))) +
                      " " + zor40::valueText(rt::Usual(bool(a->fEof))));
                XQOut("[" + zor40::valueText(key) + "]");
            }
            if (!soft && !a->fFound) dropReply(a);
            if (!soft && !a->fEof && !refused) __RecSeekBufferAdd(a, key, a->fFound, last);
        });
        if (!asked) XQOut("ErrorR " + rt::ProcName(0));
        if (unanswered.happened) return unanswered.raise(a);
        // A seek that a runtime error ended has no answer to give.
        refused = refused || !asked;
    }
    // A filter given as a block alone passes over the records it refuses.
    if (!refused && clientFiltered(a)) refused = settleClientSeek(a, key, soft, last) != rdd::SUCCESS;
    int synced = zorSyncChildren(a);
    return refused ? rdd::FAILURE : synced;
}

uint32_t ValueSeek(const rt::Array& pairs, const rt::Usual& key, bool soft, bool last) {
    const int64_t n = int64_t(pairs.size());
    const rt::Usual first = keyOf(pairs.at(0));
    if (n > 0 && rt::valType(first) != rt::valType(key)) {
        XQOut(std::string_view("VALUESEEK"));
        XQOut(rdd::Used() ? rdd::Alias() : std::string());
        XQOut(rdd::Used() ? rdd::DbInfo(rdd::DBI_FULLPATH) : rt::Usual());
        XQOut("Index value: " + zor40::valueText(first));
        XQOut("Seek value: " + zor40::valueText(key));
    }
    auto keyAt = [&](int64_t i) { return keyOf(pairs.at(size_t(i - 1))); };
    auto equal = [&](int64_t i) { return rt::looseEquals(keyAt(i), key, rt::setExact()); };
    bool ok = false;
    // Keys that do not order against the pairs' keys find nothing.
    compare(key, first, ok);
    if (n == 0 || !ok || below(key, first) || above(key, keyAt(n))) return 0;
    int64_t lo = 0, hi = n;
    while (hi >= lo) {
        int64_t mid = lo + (hi - lo + 1) / 2;
        if (mid == 0 || mid > n) return 0;
        if (equal(mid)) {
            if (last)
                while (mid < n && equal(mid + 1)) ++mid;
            else
                while (mid > 1 && equal(mid - 1)) --mid;
            return recnoOf(pairs.at(size_t(mid - 1)));
        }
        if (hi == lo) return soft && lo >= 1 ? recnoOf(pairs.at(size_t(lo - 1))) : 0;
        if (above(keyAt(mid), key)) {
            hi = mid - 1;
            if (hi < lo) return 0;
        } else {
            lo = mid + 1;
            if (lo > hi) return 0;
        }
    }
    return 0;
}

int zorChildSync(rdd::WorkArea* a, rdd::DbRelInfo* rel) {
    zorGoCold(a);
    a->lpdbPendingRel = rel;
    int r = zorSyncChildren(a);
    if (r != rdd::SUCCESS) XQOut(std::string_view("ZORCHILDSYNC\t\tzorSyncChildren"));
    return r;
}

int zorForceRel(rdd::WorkArea* a) {
    rdd::DbRelInfo* rel = a->lpdbPendingRel;
    if (!rel) return rdd::SUCCESS;
    a->lpdbPendingRel = nullptr;
    AreaInfo* info = areaInfo(a);
    if (!info || zorGoCold(a) != rdd::SUCCESS) return rdd::FAILURE;
    rdd::WorkArea* parent = rdd::areaRecord(rel->uiParent);
    if (!parent) return rdd::FAILURE;
    // A parent past its last record has no key: the child has no record either.
    if (parent->fEof) return _GotoPhantom(a);
    // The key is the parent's: it is evaluated there and left in its result item.
    if (rdd::dispatch<rdd::Slot::RelEval>(parent, rel) != rdd::SUCCESS) return rdd::FAILURE;
    rt::Usual key = rdd::resultItem(parent);
    // In natural order the key is a record number.
    int moved = info->nCurrentOrder != 0 ? zorSeekUsual(a, key, false, false) : zorGoToId(a, key);
    if (moved != rdd::SUCCESS) return rdd::FAILURE;
    if (!_Zor_ReadRecordData(a)) return rdd::FAILURE;
    return zorSyncChildren(a);
}

}  // namespace zorcdx
