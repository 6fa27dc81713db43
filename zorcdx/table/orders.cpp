#include "zorcdx/table/orders.h"

#include <utility>

#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "zor40/diag/value_text.h"
#include "zor40/wire/table_format.h"
#include "zorcdx/cache/record_cache.h"
#include "zorcdx/cache/skip_cache.h"
#include "zorcdx/driver/frame.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/utilities.h"
#include "zorcdx/navigation/client_filter.h"
#include "zorcdx/navigation/navigation.h"
#include "zorcdx/records/relations.h"
#include "zorcdx/records/writes.h"
#include "zorcdx/remote/calls.h"
#include "zorcdx/replies/order_infos.h"
#include "zorcdx/replies/record_reader.h"

namespace zorcdx {
namespace {

namespace tf = zor40::table;

// The bag symbol as text; NIL when there is none.
rt::Usual bagText(rt::Symbol bag) {
    if (!bag || rt::trimView(bag.name()).empty()) return rt::Usual();
    return rt::Usual(std::string(bag.name()));
}

// After a change of the order list: the descriptions, the skip cache and the
// reply, in that order.
void orderListChanged(rdd::WorkArea* a, const rt::Usual& bag, bool reloadAll) {
    __ZapOrderInfos(a);
    if (reloadAll) {
        // The command's reply waits to be applied; the descriptions' call must not replace it.
        rt::Array reply = lastReply(a->uiArea);
        _Zor_GetOrderInfoAll(a, bag);
        lastReply(a->uiArea) = reply;
    }
    _ZorDiscardSkipCache(a, 0);
}

std::string nameOf(const rt::Usual& order) {
    if (order.isString()) return rt::lower(rt::trimView(order.str()));
    return rt::lower(rt::trimView(order.asSymbol().name()));
}

// The reply of #SETORDEREX: the positions of the old order go, the record is
// read again where the area stands.
bool focusReplied(rdd::WorkArea* a) {
    AreaInfo* ai = areaInfo(a);
    _ZorDiscardSkipCache(a, 0);
    // Past the last record the reply names no record to read, but its order
    // is the area's controlling order from now on.
    const bool atEnd = a->fEof && !a->fAppend;
    const rt::Array reply = lastReply(a->uiArea);
    if (!applyReplyInPlace(a)) return false;
    const rt::Usual order = reply.size() > tf::kReplyOrder ? reply.at(tf::kReplyOrder) : rt::Usual();
    if (atEnd && order.isNumeric() && order.toInt64() >= 0 && order.toInt64() <= kMaxOrders) {
        ai->nCurrentOrder = uint32_t(order.toInt64());
        if (ai->nCurrentOrder != 0 && !ai->lpOrderInfo[ai->nCurrentOrder - 1])
            _Zor_GetOrderInfo(a, ai->nCurrentOrder, rt::Usual(), rt::Usual());
    }
    return true;
}

}  // namespace

uint32_t __GetOrderNo(rdd::WorkArea* a, const rt::Usual& order) {
    AreaInfo* info = areaInfo(a);
    if (!info) return 0;
    if (order.isNil()) return info->nCurrentOrder;
    if (order.isString() || order.isSymbol()) {
        std::string name = nameOf(order);
        for (uint32_t n = 1; n <= kMaxOrders && info->lpOrderInfo[n - 1]; ++n)
            if (rt::lower(rt::trimView(info->lpOrderInfo[n - 1]->cName)) == name) return n;
        return 0;
    }
    int64_t n = order.isNumeric() ? order.toInt64() : 0;
    return n > 0 && n <= 0xFFFF ? uint32_t(n) : 0;
}

int _Zor_SetOrder(rdd::WorkArea* a, const rt::Usual& order, const rt::Usual& bag) {
    AreaInfo* info = areaInfo(a);
    if (!info) return 0;
    int result = 0;
    guarded([&] {
        uint32_t old = info->nCurrentOrder;
        uint32_t wanted = __GetOrderNo(a, order);
        bool empty = order.isNil() || (order.isString() && rt::trimView(order.str()).empty());
        if (wanted == old && (wanted != 0 || empty)) {
            result = 1;
            return;
        }
        invokeTable(a, tableCommand("SETORDEREX", {order, bag, u32Usual(a->lRecno)}));
        result = -1;
    });
    return result;
}

int zorOrderListFocus(rdd::WorkArea* a, rdd::DbOrderInfo* info) {
    AreaInfo* ai = areaInfo(a);
    if (!ai || !info) return rdd::FAILURE;
    if (zorGoCold(a) != rdd::SUCCESS) return rdd::FAILURE;
    const uint32_t previous = ai->nCurrentOrder;
    const OrderDescription* d = previous ? ai->lpOrderInfo[previous - 1].get() : nullptr;
    if (previous && !d) d = _Zor_GetOrderInfo(a, previous, rt::Usual(), rt::Usual());
    info->itmResult = rt::Usual(d ? d->cName : std::string());
    int r = _Zor_SetOrder(a, info->itmOrder, bagText(info->atomBagName));
    if (r == 0) return rdd::FAILURE;
    if (r == -1 && !focusReplied(a)) return rdd::FAILURE;
    return rdd::SUCCESS;
}

int zorOrderListAdd(rdd::WorkArea* a, rdd::DbOrderInfo* info, std::string_view bagArgument) {
    if (!areaInfo(a)) return rdd::FAILURE;
    int result = rdd::FAILURE;
    guarded([&] {
        if (zorGoCold(a) != rdd::SUCCESS) return;
        rt::Usual bag = info ? bagText(info->atomBagName) : rt::Usual();
        if (bag.isNil() && !rt::trimView(bagArgument).empty()) bag = rt::Usual(std::string(bagArgument));
        if (!isTrue(invokeTable(a, tableCommand("SETINDEX", {bag})))) {
            dropReply(a);
            return;
        }
        orderListChanged(a, bag, true);
        if (_Zor_ReadRecordData(a)) result = rdd::SUCCESS;
    });
    return result;
}

int zorOrderListDelete(rdd::WorkArea* a, rdd::DbOrderInfo* info) {
    AreaInfo* ai = areaInfo(a);
    if (!ai || !info) return rdd::FAILURE;
    if (ai->nCurrentOrder == 0) return rdd::SUCCESS;
    if (zorGoCold(a) != rdd::SUCCESS) return rdd::FAILURE;
    rt::Usual bag = bagText(info->atomBagName);
    if (!isTrue(invokeTable(a, tableCommand("CLEARINDEX", {info->itmOrder, bag})))) {
        dropReply(a);
        return rdd::FAILURE;
    }
    orderListChanged(a, bag, true);
    return _Zor_ReadRecordData(a) ? rdd::SUCCESS : rdd::FAILURE;
}

int zorOrderListRebuild(rdd::WorkArea* a) {
    if (!areaInfo(a)) return rdd::FAILURE;
    zorGoCold(a);
    bool ok = isTrue(invokeTable(a, tableCommand("REINDEX")));
    dropReply(a);
    return ok ? rdd::SUCCESS : rdd::FAILURE;
}

bool _Zor_SetOrderCondition(rdd::WorkArea* a, const rdd::DbOrderCondInfo& c, const rt::Usual& conditionText) {
    AreaInfo* info = areaInfo(a);
    if (!info) return false;
    rt::Usual forText = rt::trimView(c.abFor).empty() ? rt::Usual() : rt::Usual(c.abFor);
    rt::Array command = tableCommand("SETORDERCONDITION",
                                     {forText, rt::Usual(c.fAll), rt::Usual(c.lStep), rt::Usual(c.lStartRecno),
                                      rt::Usual(c.lNextCount), rt::Usual(c.lRecno), rt::Usual(c.fRest),
                                      rt::Usual(c.fDescending), rt::Usual(c.fAdditive), conditionText});
    bool ok = isTrue(RddRemoteObject_InvokeEx(info->pConn, a, command, kCallWaits, c.itmCobEval, 0));
    info->uOrderProgress = ok ? c.itmCobEval : rt::Usual();
    return ok;
}

int zorOrderCondition(rdd::WorkArea* a, rdd::DbOrderCondInfo* c) {
    if (!areaInfo(a) || !c) return rdd::FAILURE;
    rt::Usual text;
    if (!c->itmCobWhile.isNil()) {
        rt::Usual v = c->itmCobWhile.isBlock() ? __Eval(a, c->itmCobWhile) : c->itmCobWhile;
        if (v.isString()) text = v;
    }
    bool ok = _Zor_SetOrderCondition(a, *c, text);
    dropReply(a);
    return ok ? rdd::SUCCESS : rdd::FAILURE;
}

int zorOrderCreate(rdd::WorkArea* a, rdd::DbOrderCreateInfo* c) {
    if (!areaInfo(a) || !c) return rdd::FAILURE;
    int result = rdd::FAILURE;
    guarded([&] {
        if (zorGoCold(a) != rdd::SUCCESS) return;
        if (rt::trimView(c->abExpr).empty()) return;
        rt::Usual bag = !rt::trimView(c->abBagName).empty() ? rt::Usual(c->abBagName) : bagText(c->atomBagName);
        rt::Usual name(c->abOrder);
        rt::Array command = tableCommand("CREATEORDER", {name, bag, rt::Usual(c->abExpr), rt::Usual(c->fUnique)});
        // The condition's progress block runs with the server's events while the tag is built.
        rt::Usual progress = std::exchange(areaInfo(a)->uOrderProgress, rt::Usual());
        rt::Usual r = progress.isNil() ? invokeTable(a, command)
                                       : RddRemoteObject_InvokeEx(areaInfo(a)->pConn, a, command, kCallWaits, progress, 0);
        if (!isTrue(r)) {
            XQOut("ORDERCREATE FAILURE: " + c->abOrder + " e:" + c->abExpr);
            dropReply(a);
            return;
        }
        orderListChanged(a, bag, false);
        // The new order is the controlling one, at its top: the server went there.
        a->fFound = false;
        if (!_Zor_ReadRecordData(a)) return;
        // A filter given as a block alone passes over the records it refuses;
        // the children follow the move.
        result = clientFiltered(a) ? zorGoTop(a) : zorSyncChildren(a);
    });
    return result;
}

int zorOrderDestroy(rdd::WorkArea* a, rdd::DbOrderInfo* info) {
    if (!areaInfo(a) || !info) return rdd::FAILURE;
    if (zorGoCold(a) != rdd::SUCCESS) return rdd::FAILURE;
    XQOut(zor40::valueText(info->itmOrder) + " " + std::string(info->atomBagName.name()));
    // Without a bag name the server finds the order in the table's bags, as
    // the local driver does.
    rt::Usual bag = bagText(info->atomBagName);
    if (!isTrue(invokeTable(a, tableCommand("DELETEORDER", {info->itmOrder, bag})))) {
        dropReply(a);
        return rdd::FAILURE;
    }
    // The reply stands where the server's table object stood; the area stays
    // on its record, as the local driver does, and takes the controlling
    // order the server names (natural order when it was the one destroyed).
    const rt::Array reply = lastReply(a->uiArea);
    if (!dropCheckedReply(a)) return rdd::FAILURE;
    __ZapOrderInfos(a);
    _ZorDiscardSkipCache(a, 0);
    _ZorZapCache(a->uiArea);
    const rt::Usual order = reply.size() > tf::kReplyOrder ? reply.at(tf::kReplyOrder) : rt::Usual();
    if (order.isNumeric() && order.toInt64() >= 0 && order.toInt64() <= kMaxOrders)
        areaInfo(a)->nCurrentOrder = uint32_t(order.toInt64());
    const bool applied = readRecordAgain(a) == rdd::SUCCESS;
    XQOut("Destroy: " + std::to_string(a->lRecno));
    return applied ? rdd::SUCCESS : rdd::FAILURE;
}

}  // namespace zorcdx
