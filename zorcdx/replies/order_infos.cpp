/*
 * Caches a work area's order descriptions in 64 slots, where entry n describes order n, and the
 * key kind of each order. _Zor_GetOrderInfo checks the order number, asks the server when no
 * description is given, and fills one slot. _Zor_GetOrderInfoAll fetches the full list and changes
 * nothing unless every description passes the shape check. __ZapOrderInfos clears slots, key kinds
 * and count together. keyKindAccepts asks the server for an order's key type once and keeps the
 * answer until the next zap.
 */
#include "zorcdx/replies/order_infos.h"

#include <cctype>

#include "platform/rdd/core/info_codes.h"
#include "zor40/wire/table_format.h"
#include "zorcdx/driver/frame.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/utilities.h"
#include "zorcdx/remote/calls.h"

namespace zorcdx {
namespace {

namespace tf = zor40::table;

// NIL, an empty array or an empty expression stands for no order; such entries are skipped without
// a log line.
bool describesAnOrder(const rt::Usual& desc) {
    if (!desc.isArray()) return false;
    rt::Array d = desc.array();
    return !d.empty() && d.at(tf::kOrderExpression).isString() && !d.at(tf::kOrderExpression).str().empty();
}

// The order count a description carries, or -1 when it is not one we can take.
int64_t countOf(const rt::Array& d) {
    if (d.size() < tf::kOrderMinLength) return -1;
    rt::Usual count = d.at(tf::kOrderCount);
    // A description shorter than kOrderMinLength lacks fields; the count must lie in
    // 0..kMaxOrders.
    if (!count.isNumeric() || count.toInt64() < 0 || count.toInt64() > kMaxOrders) return -1;
    return count.toInt64();
}

// Entry n filled from a description that was checked; answers it.
OrderDescription* fill(AreaInfo& info, uint32_t n, const rt::Array& d) {
    // Callers keep n within 1..kMaxOrders. A new description replaces the slot's old one, which
    // frees any pointer handed out earlier.
    std::unique_ptr<OrderDescription>& slot = info.lpOrderInfo[n - 1];
    slot = std::make_unique<OrderDescription>();
    slot->cExpression = d.at(tf::kOrderExpression).string();
    slot->cName = d.at(tf::kOrderName).string();
    slot->lInfo45 = d.at(tf::kOrderIsCond).asLogic();
    slot->cCondition = d.at(tf::kOrderCondition).string();
    slot->cBagName = d.at(tf::kOrderBag).string();
    slot->lDescending = d.at(tf::kOrderDescending).asLogic();
    slot->lInfo43 = d.at(tf::kOrderCustom).asLogic();
    slot->cFullPath = d.at(tf::kOrderFullPath).string();
    // Scope top and bottom come only with a description longer than the minimum; otherwise both
    // are NIL.
    bool scopes = d.size() > tf::kOrderMinLength;
    slot->uScopeTop = scopes ? d.at(tf::kOrderScopeTop) : rt::Usual();
    slot->uScopeBottom = scopes ? d.at(tf::kOrderScopeBottom) : rt::Usual();
    // Each fill sets the area's order count to the count this description carries.
    info.nOrderCount = uint32_t(countOf(d));
    return slot.get();
}

void refused(const rdd::WorkArea* a, const char* what) {
    AddLog(rt::Usual(std::string("ORDERINFO refused: ") + what + " - alias:" + std::string(a->symAlias.name())));
}

}  // namespace

OrderDescription* _Zor_GetOrderInfo(rdd::WorkArea* a, uint32_t n, const rt::Usual& bag, const rt::Usual& desc) {
    AreaInfo* info = areaInfo(a);
    if (!info || n == 0 || n > kMaxOrders) return nullptr;
    // A count of 0 means the count is unknown, so any order up to 64 is asked. With a count of 3,
    // order 5 is refused with a trace.
    if (info->nOrderCount != 0 && n > info->nOrderCount) {
        XQOut("OrderInfo over limit " + std::to_string(n) + ";" + std::to_string(info->nOrderCount));
        return nullptr;
    }
    rt::Usual d = desc;
    if (d.isNil())
        d = RddRemoteObject_Invoke(info->pConn, a,
                                   rt::Array{rt::Usual(rt::Symbol("_ALLORDERINFO")), rt::Usual(int32_t(n)), bag},
                                   kCallWaits);
    if (!describesAnOrder(d)) return nullptr;
    // Only a real description with a bad count or too few fields is logged.
    if (countOf(d.array()) < 0) {
        refused(a, "a description of another shape");
        return nullptr;
    }
    return fill(*info, n, d.array());
}

void _Zor_GetOrderInfoAll(rdd::WorkArea* a, const rt::Usual& bag) {
    AreaInfo* info = areaInfo(a);
    if (!info) return;
    rt::Usual all = RddRemoteObject_Invoke(info->pConn, a,
                                           rt::Array{rt::Usual(rt::Symbol("_ALLORDERINFOCOMPLETE")), bag}, kCallWaits);
    if (!all.isArray()) return;
    rt::Array list = all.array();
    // An over-long list is refused before any slot changes.
    if (list.size() > kMaxOrders) {
        refused(a, "more than 64 orders");
        return;
    }
    // This check runs before any change, so one bad description leaves the whole cache as it was.
    for (const rt::Usual& d : list) {
        if (describesAnOrder(d) && countOf(d.array()) < 0) {
            refused(a, "a description of another shape");
            return;
        }
    }
    info->nOrderCount = uint32_t(list.size());
    for (uint32_t i = 1; i <= info->nOrderCount && i <= list.size(); ++i) {
        // An entry that describes no order leaves its slot as it was.
        if (!describesAnOrder(list[i - 1])) continue;
        fill(*info, i, list[i - 1].array());
    }
}

void __ZapOrderInfos(rdd::WorkArea* a) {
    AreaInfo* info = areaInfo(a);
    if (!info) return;
    for (auto& slot : info->lpOrderInfo) slot.reset();
    // Key kinds are cleared with the descriptions, so each is asked of the server again.
    info->cKeyTypes.fill(0);
    info->nOrderCount = 0;
}

bool keyKindAccepts(rdd::WorkArea* a, uint32_t n, const rt::Usual& value) {
    AreaInfo* info = areaInfo(a);
    // With no table or an out-of-range order, the value is let through.
    if (!info || n == 0 || n > kMaxOrders) return true;
    char& type = info->cKeyTypes[n - 1];
    // A type of 0 marks an unknown key type. It is asked with the current record number,
    // DBOI_KEYTYPE and order n.
    if (type == 0) {
        rt::Usual answer;
        guarded([&] {
            answer = invokeTable(a, tableCommand("ORDERINFOEX", {u32Usual(a->lRecno), rt::Usual(int32_t(rdd::DBOI_KEYTYPE)),
                                                                  rt::Usual(), rt::Usual(int32_t(n)), rt::Usual()}));
        });
        // This reply only tells a key type and must not be applied by a later movement.
        dropReply(a);
        // A non-text or empty answer leaves the type at 0, so the next call asks again.
        if (!answer.isString() || answer.str().empty()) return true;
        // Only the first letter counts, upper-cased: "c..." becomes 'C'.
        type = char(std::toupper(uint8_t(answer.str()[0])));
    }
    switch (type) {
        case 'C': return value.isString();
        case 'N': return value.isNumeric();
        case 'D': return value.isDate();
        case 'L': return value.isLogic();
        // Any other letter lets the value through.
        default: return true;
    }
}

}  // namespace zorcdx
