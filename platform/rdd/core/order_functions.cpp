// The order functions: requests to the index layer of the selected area's chain
// through the order slots. Without an index layer the base driver answers that
// the table has no orders.
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"

namespace rdd {
namespace {

// Builds the order and bag part of a request: a string order is trimmed, other orders (numbers,
// NIL) pass as they are; a string bag becomes a symbol only when non-blank, and a symbol bag is
// taken directly.
DbOrderInfo orderRequest(const rt::Usual& order, const rt::Usual& bag) {
    DbOrderInfo info;
    info.itmOrder = order.isString() ? rt::Usual(rt::trimView(order.str())) : order;
    if (bag.isString() && !rt::trimView(bag.str()).empty()) info.atomBagName = rt::Symbol(rt::trimView(bag.str()));
    if (bag.isSymbol()) info.atomBagName = bag.asSymbol();
    return info;
}

// Shared path of the informational functions: the code and optional new value go to the OrderInfo
// slot, and NIL comes back when no area is selected or the slot fails, otherwise whatever the
// driver put in itmResult.
rt::Usual orderInfo(const char* function, uint32_t code, const rt::Usual& order, const rt::Usual& bag,
                    const rt::Usual& newValue = {}) {
    WorkArea* a = selectedWorkArea(function);
    if (!a) return rt::Usual();
    DbOrderInfo info = orderRequest(order, bag);
    info.itmNewVal = newValue;
    if (dispatch<Slot::OrderInfo>(a, code, &info) != SUCCESS) return rt::Usual();
    return info.itmResult;
}

}  // namespace

bool DbSeek(const rt::Usual& key, const rt::Usual& soft, bool last) {
    WorkArea* a = selectedWorkArea("DBSEEK");
    if (!a) return false;
    DbSeekInfo info;
    info.itmKey = key;
    // A logical argument decides soft seeking; anything else falls back to the SET SOFTSEEK
    // setting.
    info.fSoft = soft.isLogic() ? soft.asLogic() : rt::setSoftSeek();
    info.fLast = last;
    // GoCold runs before Seek moves the record; if either fails the answer is false rather than a
    // stale fFound.
    if (dispatch<Slot::GoCold>(a) != SUCCESS || dispatch<Slot::Seek>(a, &info) != SUCCESS) return false;
    return a->fFound;
}

rt::Usual OrdSetFocus(const rt::Usual& order, const rt::Usual& bag) {
    WorkArea* a = selectedWorkArea("ORDSETFOCUS");
    if (!a) return rt::Usual("");
    DbOrderInfo info = orderRequest(order, bag);
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return rt::Usual("");
    // The status is not checked; only a string in itmResult is passed on, any other result gives
    // an empty string.
    dispatch<Slot::OrderListFocus>(a, &info);
    return info.itmResult.isString() ? info.itmResult : rt::Usual("");
}

uint32_t IndexOrd() {
    // Without a working area the answer is 0 before selectedWorkArea is asked.
    if (!workingArea(currentAreaNumber())) return 0;
    rt::Usual n = orderInfo("INDEXORD", DBOI_NUMBER, rt::Usual(), rt::Usual());
    return n.isNumeric() ? uint32_t(n.toInt64()) : 0;
}

bool OrdCreate(const rt::Usual& bag, const rt::Usual& order, const rt::Usual& keyText, const rt::Usual& keyBlock,
               bool unique) {
    WorkArea* a = selectedWorkArea("ORDCREATE");
    if (!a) return false;
    AreaState* st = areaState(a->uiArea);
    DbOrderCreateInfo info;
    if (bag.isString()) {
        info.abBagName = std::string(rt::trimView(bag.str()));
        if (!info.abBagName.empty()) info.atomBagName = rt::Symbol(info.abBagName);
    }
    if (order.isString()) info.abOrder = rt::upper(rt::trimView(order.str()));
    // Unique when the caller asks or the SET UNIQUE setting is on.
    info.fUnique = unique || rt::Set(rt::SET_UNIQUE).asLogic();
    info.abExpr = keyText.isString() ? std::string(rt::trimView(keyText.str())) : std::string();
    info.itmCobExpr = keyBlock;
    // Without a block, a non-empty key text is compiled through the Compile slot and the area's
    // result item becomes the key block; a compile failure returns before the pending condition is
    // touched.
    if (keyBlock.isNil() && !info.abExpr.empty()) {
        if (dispatch<Slot::Compile>(a, info.abExpr) != SUCCESS) return false;
        info.itmCobExpr = resultItem(a);
    }
    // Takes the condition left by OrdCondSet out of the area state, so it serves this one create
    // whether or not creation succeeds; it lives until this function returns.
    std::unique_ptr<DbOrderCondInfo> condition = std::move(st->pendingCondition);
    info.lpdbOrdCondInfo = condition.get();
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return false;
    return dispatch<Slot::OrderCreate>(a, &info) == SUCCESS;
}

bool OrdDestroy(const rt::Usual& order, const rt::Usual& bag) {
    WorkArea* a = selectedWorkArea("ORDDESTROY");
    if (!a) return false;
    DbOrderInfo info = orderRequest(order, bag);
    return dispatch<Slot::OrderDestroy>(a, &info) == SUCCESS;
}

bool OrdListAdd(const rt::Usual& bag, const rt::Usual& order) {
    WorkArea* a = selectedWorkArea("ORDLISTADD");
    if (!a) return false;
    DbOrderInfo info = orderRequest(order, bag);
    // The bag text handed to OrderListAdd: a string bag trimmed, otherwise the symbol's name from
    // orderRequest.
    std::string text = bag.isString() ? std::string(rt::trimView(bag.str())) : std::string(info.atomBagName.name());
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return false;
    return dispatch<Slot::OrderListAdd>(a, &info, text) == SUCCESS;
}

bool OrdListClear() {
    WorkArea* a = selectedWorkArea("ORDLISTCLEAR");
    if (!a) return false;
    DbOrderInfo info;
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return false;
    return dispatch<Slot::OrderListDelete>(a, &info) == SUCCESS;
}

rt::Usual OrdKeyCount(const rt::Usual& order, const rt::Usual& bag) {
    return orderInfo("ORDKEYCOUNT", DBOI_KEYCOUNT, order, bag);
}

rt::Usual OrdKeyNo(const rt::Usual& order, const rt::Usual& bag) {
    return orderInfo("ORDKEYNO", DBOI_POSITION, order, bag);
}

rt::Usual OrdScope(uint32_t scope, const rt::Usual& value) {
    // Scope 0 is the top; any other number is the bottom. A NIL value clears, so OrdScope(1, NIL)
    // sends DBOI_SCOPEBOTTOMCLEAR.
    bool top = scope == 0;
    uint32_t code = value.isNil() ? (top ? DBOI_SCOPETOPCLEAR : DBOI_SCOPEBOTTOMCLEAR)
                                  : (top ? DBOI_SCOPETOP : DBOI_SCOPEBOTTOM);
    return orderInfo("ORDSCOPE", code, rt::Usual(), rt::Usual(), value);
}

uint32_t OrdNumber(const rt::Usual& order, const rt::Usual& bag) {
    rt::Usual n = orderInfo("ORDNUMBER", DBOI_NUMBER, order, bag);
    return n.isNumeric() ? uint32_t(n.toInt64()) : 0;
}

std::string OrdName(const rt::Usual& order, const rt::Usual& bag) {
    rt::Usual n = orderInfo("ORDNAME", DBOI_NAME, order, bag);
    return n.isString() ? n.string() : std::string();
}

bool OrdCondSet(const DbOrderCondInfo& condition) {
    WorkArea* a = selectedWorkArea("ORDCONDSET");
    if (!a) return false;
    AreaState* st = areaState(a->uiArea);
    // Works on a copy marked active; the caller's condition is left as it was.
    auto copy = std::make_unique<DbOrderCondInfo>(condition);
    copy->fActive = true;
    // A FOR text without a block is compiled, as the key is in OrdCreate.
    if (copy->itmCobFor.isNil() && !copy->abFor.empty()) {
        if (dispatch<Slot::Compile>(a, copy->abFor) != SUCCESS) return false;
        copy->itmCobFor = resultItem(a);
    }
    if (dispatch<Slot::OrderCondition>(a, copy.get()) != SUCCESS) return false;
    // Stored only after the driver accepts it, replacing any earlier pending condition, for the
    // next OrdCreate.
    st->pendingCondition = std::move(copy);
    return true;
}

bool OrdListRebuild() {
    WorkArea* a = selectedWorkArea("ORDLISTREBUILD");
    if (!a) return false;
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return false;
    return dispatch<Slot::OrderListRebuild>(a) == SUCCESS;
}

rt::Usual OrdInfo(uint32_t code, const rt::Usual& bag, const rt::Usual& order, const rt::Usual& newValue) {
    // Takes bag before order, unlike orderInfo, which is called with them swapped back.
    return orderInfo("DBORDERINFO", code, order, bag, newValue);
}

std::string OrdKey(const rt::Usual& order, const rt::Usual& bag) {
    rt::Usual v = orderInfo("ORDKEY", DBOI_EXPRESSION, order, bag);
    return v.isString() ? v.string() : std::string();
}

std::string OrdFor(const rt::Usual& order, const rt::Usual& bag) {
    rt::Usual v = orderInfo("ORDFOR", DBOI_CONDITION, order, bag);
    return v.isString() ? v.string() : std::string();
}

std::string OrdBagName(const rt::Usual& order) {
    // Only the order selects; no bag is named.
    rt::Usual v = orderInfo("ORDBAGNAME", DBOI_BAGNAME, order, rt::Usual());
    return v.isString() ? v.string() : std::string();
}

rt::Usual OrdKeyVal(const rt::Usual& order, const rt::Usual& bag) {
    return orderInfo("ORDKEYVAL", DBOI_KEYVAL, order, bag);
}

bool OrdKeyGoto(uint32_t position) {
    // The position goes as the new value of DBOI_POSITION; only a logical true result counts as
    // moved.
    rt::Usual moved = orderInfo("ORDKEYGOTO", DBOI_POSITION, rt::Usual(), rt::Usual(), rt::Usual(int32_t(position)));
    return moved.isLogic() && moved.asLogic();
}

bool OrdSkipUnique(int32_t direction) {
    WorkArea* a = selectedWorkArea("ORDSKIPUNIQUE");
    if (!a) return false;
    DbOrderInfo info;
    // Any negative direction becomes -1, zero and positive become 1.
    info.itmNewVal = rt::Usual(direction < 0 ? -1 : 1);
    return dispatch<Slot::OrderInfo>(a, DBOI_SKIPUNIQUE, &info) == SUCCESS;
}

}  // namespace rdd
