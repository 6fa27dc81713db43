#include "zorcdx/extensions/transactions.h"

#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "zorcdx/cache/record_cache.h"
#include "zorcdx/cache/skip_cache.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/records/writes.h"
#include "zorcdx/replies/order_infos.h"
#include "zorcdx/remote/calls.h"

namespace zorcdx {
namespace {

bool inUse() { return rdd::DbGetSelect() != 0 && rdd::Used(); }

void refreshAll() { ZorDbCacheRefreshEx(0); }

// Every open remote area with a change it has not written yet.
template <class F>
void forEachHotArea(F settle) {
    for (uint32_t area = kMaxAreas; area >= 1; --area) {
        AreaInfo* info = areaInfo(area);
        rdd::WorkArea* a = info ? info->lpArea : nullptr;
        if (a && a->fValid && a->fHot) settle(a);
    }
}

// Pending changes are written: before a begin they land outside the
// transaction, before a commit inside it.
void writePendingChanges() {
    forEachHotArea([](rdd::WorkArea* a) { rdd::dispatch<rdd::Slot::GoCold>(a); });
}

}  // namespace

void StBegin() {
    if (!inUse()) return;
    writePendingChanges();
    rdd::DbInfo(kInfoBegin);
    // A begin the server could not journal is an error the program sees: the
    // writes that follow must not run as if a rollback could undo them.
    rdd::WorkArea* a = rdd::areaRecord(rdd::DbGetSelect());
    rt::Usual error;
    const bool refused = areaInfo(a) && lastCallFailed(a, &error);
    refreshAll();
    if (refused) raiseCallError(a, error, "The transaction cannot begin: the server did not answer", "STBEGIN");
}

bool StCommit() {
    if (!inUse()) return false;
    writePendingChanges();
    rt::Usual result = rdd::DbInfo(kInfoCommit);
    // A commit that failed refreshes all the same: part of it may have landed.
    refreshAll();
    return result.isLogic() && result.asLogic();
}

void StRollBack() {
    if (!inUse()) return;
    // A change still pending goes with the transaction it was made in.
    forEachHotArea(dropPendingChange);
    rdd::DbInfo(kInfoRollBack);
    refreshAll();
}

int64_t StCount() {
    if (!inUse()) return 0;
    rt::Usual level = rdd::DbInfo(kInfoLevel);
    return level.isNumeric() ? level.toInt64() : 0;
}

void ZorDbCacheRefreshEx(uint32_t n) {
    if (n != 0) {
        if (inUse() && areaInfo(n)) rddDbCacheRefresh(rdd::areaRecord(n));
        return;
    }
    for (uint32_t area = kMaxAreas; area >= 1; --area)
        if (areaInfo(area)) rddDbCacheRefresh(rdd::areaRecord(area));
}

int rddDbCacheRefresh(rdd::WorkArea* a) {
    AreaInfo* info = areaInfo(a);
    if (!info || !a->fValid) return rdd::FAILURE;
    // A pending change is written before the caches go.
    if (rdd::dispatch<rdd::Slot::GoCold>(a) != rdd::SUCCESS) return rdd::FAILURE;
    const uint32_t order = info->nCurrentOrder;
    // The order by its name: tags that another user made or removed since
    // may have renumbered the orders.
    const OrderDescription* described = order && order <= kMaxOrders ? info->lpOrderInfo[order - 1].get() : nullptr;
    if (order && !described) described = _Zor_GetOrderInfo(a, order, rt::Usual(), rt::Usual());
    const std::string orderName = described ? described->cName : std::string();
    // Past the last record the area stays there: the record number past the
    // end it stands on may be another user's new record by now.
    const bool atEnd = a->fEof && !a->fAppend;
    // A refresh moves nothing: the flags of the record it stands on stay, as
    // they do where the local driver has nothing to refresh.
    const uint32_t at = a->lRecno;
    const bool found = a->fFound, bof = a->fBof;
    __InvalidateCachedBuff(a);
    _ZorZapCache(a->uiArea);
    // What others wrote may have moved the ends of the order and its positions.
    _ZorDiscardSkipCache(a, 0);
    __ZapOrderInfos(a);
    info->lGoTopReload = true;
    lastReply(a->uiArea) = rt::Array();
    // By its name the order is focused again (the descriptions are gone): the
    // server tells its place now, natural order when another user removed it.
    rdd::DbOrderInfo focus;
    focus.itmOrder = orderName.empty() ? rt::Usual(int32_t(0)) : rt::Usual(orderName);
    int result = rdd::dispatch<rdd::Slot::OrderListFocus>(a, &focus);
    if (result == rdd::SUCCESS && a->fFilter && info->uClientFilter.isNil()) {
        // The server applies the filter again; the area keeps its record, read
        // again since no cached image of it may be trusted.
        const rdd::AreaState* st = rdd::areaState(a->uiArea);
        rdd::DbFilterInfo filter;
        if (st) {
            filter.itmCobExpr = st->filterBlock;
            filter.abFilterText = st->filterText;
        }
        filter.fFilter = true;
        result = rdd::dispatch<rdd::Slot::SetFilter>(a, &filter);
        // The record read again is the parent's key now: the children follow,
        // as after the go-to below.
        if (result == rdd::SUCCESS && !a->fEof && a->uiRelations) result = rdd::dispatch<rdd::Slot::SyncChildren>(a);
    } else if (result == rdd::SUCCESS && !atEnd) {
        // The record itself is read again: with the caches gone it comes from the server.
        result = rdd::dispatch<rdd::Slot::GoTo>(a, a->lRecno);
    }
    if (result != rdd::SUCCESS) return rdd::FAILURE;
    if (a->lRecno == at && !a->fEof) {
        a->fFound = found;
        a->fBof = bof;
    }
    return rdd::SUCCESS;
}

void ZorDbCacheRefresh() { ZorDbCacheRefreshEx(rdd::DbGetSelect()); }

int ZorDbSkipCacheRefresh() {
    rdd::WorkArea* a = rdd::areaRecord(rdd::DbGetSelect());
    return areaInfo(a) ? rddDbCacheRefresh(a) : 0;
}

void ZorInMemoryCache() { driver().inMemoryCache = false; }

}  // namespace zorcdx
