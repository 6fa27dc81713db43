// zorOrderInfo: most questions are answered from the cached description of
// the order; the others, and every change, go to the server with
// #ORDERINFOEX. A name the cache does not hold refreshes the descriptions
// once; a name still unknown answers the code's empty value, never another
// order's.
#include "platform/rdd/core/driver_error.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "zor40/diag/client_log.h"
#include "zor40/diag/value_text.h"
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
#include "zorcdx/table/orders.h"

namespace zorcdx {
namespace {

using namespace rdd;

std::string alias(const WorkArea* a) { return std::string(a->symAlias.name()); }

bool isName(const rt::Usual& order) { return order.isString() || order.isSymbol(); }

bool named(const rt::Usual& order) {
    return isName(order) && !rt::trimView(order.isString() ? order.str() : order.asSymbol().name()).empty();
}

// The answer of a code for the natural order (or an unknown order), when the
// cache can give it; `served` false sends the question to the server.
rt::Usual emptyAnswer(uint32_t code, const AreaInfo& info, const OrderDescription* first, bool* served) {
    *served = true;
    switch (code) {
        case DBOI_CONDITION:
        case DBOI_EXPRESSION:
        case DBOI_NAME:
        case DBOI_BAGNAME:
        case DBOI_BAGEXT: return rt::Usual("");
        case DBOI_NUMBER: return rt::Usual(int32_t(0));
        case DBOI_FULLPATH: return rt::Usual(first ? first->cFullPath : std::string());
        case DBOI_ISDESC:
        case DBOI_CUSTOM:
        case DBOI_ISCOND: return rt::Usual(false);
        case DBOI_SCOPETOP:
        case DBOI_SCOPEBOTTOM: return rt::Usual();
        case DBOI_ORDERCOUNT: return rt::Usual(int32_t(info.nOrderCount));
        default: *served = false; return rt::Usual();
    }
}

rt::Usual describedAnswer(uint32_t code, uint32_t n, const AreaInfo& info, const OrderDescription& d, bool* served) {
    *served = true;
    switch (code) {
        case DBOI_CONDITION: return rt::Usual(d.cCondition);
        case DBOI_EXPRESSION: return rt::Usual(d.cExpression);
        case DBOI_NAME: return rt::Usual(d.cName);
        case DBOI_NUMBER: return rt::Usual(int32_t(n));
        case DBOI_BAGNAME: return rt::Usual(d.cBagName);
        case DBOI_BAGEXT: {
            size_t dot = d.cFullPath.rfind('.');
            return rt::Usual(dot == std::string::npos ? std::string() : d.cFullPath.substr(dot));
        }
        case DBOI_FULLPATH: return rt::Usual(d.cFullPath);
        case DBOI_ISDESC: return rt::Usual(d.lDescending);
        case DBOI_SCOPETOP: return d.uScopeTop;
        case DBOI_SCOPEBOTTOM: return d.uScopeBottom;
        case DBOI_CUSTOM: return rt::Usual(d.lInfo43);
        case DBOI_ORDERCOUNT: return rt::Usual(int32_t(info.nOrderCount));
        case DBOI_ISCOND: return rt::Usual(d.lInfo45);
        default: *served = false; return rt::Usual();
    }
}

// Code 3 from the skip cache; `served` false when the record has no cached
// position. Past the last record there is no position, as on the local driver.
rt::Usual cachedPosition(WorkArea* a, const AreaInfo& info, bool* served) {
    *served = true;
    if (a->lRecno > a->lRecCount) {
        a->fEof = true;
        return rt::Usual(int32_t(0));
    }
    if (a->lRecno == 0) {
        zor40::writeLogLine("pAreaInfo.lAreaReccount>=lpa.lRecno " + std::to_string(a->lRecno) + ":" +
                            std::to_string(a->lRecCount) + ":" + std::to_string(a->uiRecSize) + ":" +
                            std::to_string(a->uiArea) + "\r\n" + GetCallStackString());
        return rt::Usual(int32_t(0));
    }
    uint32_t p = AreaPipeGetRecnoPos(info, a->lRecno);
    if (!p) *served = false;
    return rt::Usual(int32_t(p));
}

// A go to the n-th key of the view (OrdKeyGoto) is a movement: the server
// stands on it and the area reads on from there.
int goToKey(WorkArea* a, DbOrderInfo* oi) {
    if (zorGoCold(a) != SUCCESS) return FAILURE;
    followSetDeleted(a);
    rt::Usual moved = invokeTable(a, tableCommand("ORDERINFOEX", {u32Usual(a->lRecno), rt::Usual(int32_t(DBOI_POSITION)),
                                                                  rt::Usual(), rt::Usual(int32_t(0)), oi->itmNewVal}));
    if (lastCallFailed(a)) return failMove(a, "ORDERINFO");
    a->fFound = false;
    if (!_Zor_ReadRecordData(a)) return FAILURE;
    oi->itmResult = moved;
    return zorSyncChildren(a);
}

// The key position, count and go-to of the view the area moves in (the
// controlling order, or natural order), where the client answers them:
// under a filter given as a block alone they are walked here; past the last
// record there is no position, and in natural order without a filter the
// position is the record number (SET DELETED alone renumbers nothing), as on
// the local driver. False: the question goes on as any other.
bool viewKeys(WorkArea* a, const AreaInfo& info, uint32_t code, DbOrderInfo* oi, int* result) {
    if (!oi->itmOrder.isNil() || (code != DBOI_POSITION && code != DBOI_KEYCOUNT)) return false;
    // Positions cached under the other SET DELETED number other records.
    followSetDeleted(a);
    const bool go = code == DBOI_POSITION && !oi->itmNewVal.isNil();
    if (clientFiltered(a)) {
        rt::Usual answer;
        *result = zorGoCold(a);
        if (*result == SUCCESS)
            *result = code == DBOI_KEYCOUNT ? clientKeyCount(a, answer)
                      : go                  ? clientKeyGoto(a, oi->itmNewVal, answer)
                                            : clientKeyPosition(a, answer);
        oi->itmResult = answer;
        return true;
    }
    if (go) {
        *result = goToKey(a, oi);
        return true;
    }
    // In an order, or under a filter, the answer is for the keys as the moves
    // see them: a change of the record is written first, as on the local driver.
    if ((info.nCurrentOrder != 0 || a->fFilter) && zorGoCold(a) != SUCCESS) {
        *result = FAILURE;
        return true;
    }
    if (code == DBOI_POSITION && (a->fEof || (info.nCurrentOrder == 0 && !a->fFilter))) {
        oi->itmResult = rt::Usual(int32_t(a->fEof ? 0 : a->lRecno));
        *result = SUCCESS;
        return true;
    }
    return false;
}

}  // namespace

int zorOrderInfo(WorkArea* a, uint32_t code, DbOrderInfo* oi) {
    AreaInfo* info = areaInfo(a);
    if (!info || !oi) return FAILURE;
    if (code == DBOI_FILEHANDLE) {
        oi->itmResult = rt::Usual();
        return SUCCESS;
    }
    if (int viewResult = SUCCESS; viewKeys(a, *info, code, oi, &viewResult)) return viewResult;
    // A scope of another kind than the order's keys is refused before
    // anything is sent: the order keeps its scope, as on the local driver.
    if ((code == DBOI_SCOPETOP || code == DBOI_SCOPEBOTTOM) && !oi->itmNewVal.isNil()) {
        uint32_t n = 0;
        guarded([&] { n = __GetOrderNo(a, oi->itmOrder); });
        if (!keyKindAccepts(a, n ? n : info->nCurrentOrder, oi->itmNewVal))
            return raiseRddError(a, {rt::EG_DATATYPE, EDB_DATATYPE, "Data type error", {}, "ORDERINFO"});
    }
    rt::Usual answer;
    bool reload = false;
    // A scope moves nothing: a change of the record stays pending until the
    // next move writes it, as on the local driver, and the record read again
    // does not land on it.
    bool keepChange = false;
    const bool ok = guarded([&] {
        const rt::Usual order = oi->itmOrder;
        const rt::Usual value = oi->itmNewVal;
        const rt::Usual bag = oi->atomBagName && !rt::trimView(oi->atomBagName.name()).empty()
                                  ? rt::Usual(std::string(oi->atomBagName.name()))
                                  : rt::Usual();
        if (!value.isNil() && tracing())
            XQOut("ORDERINFO " + alias(a) + " " + zor40::valueText(value) + " " + std::to_string(code));
        if (code == DBOI_SCOPETOPCLEAR || code == DBOI_SCOPEBOTTOMCLEAR ||
            ((code == DBOI_SCOPETOP || code == DBOI_SCOPEBOTTOM) && !value.isNil())) {
            reload = true;
            // The visible records change: positions and links too, not only the window.
            _ZorDiscardSkipCache(a, 0);
            freeSkipWindow(*info);
            info->lGoTopReload = true;
            keepChange = a->fHot;
        } else {
            reload = !value.isNil() || code == DBOI_SKIPUNIQUE;
        }
        // A hot record is written before a reply can land on the buffer.
        if (reload && !keepChange) zorGoCold(a);
        uint32_t n = __GetOrderNo(a, order);
        if (n == 0 && named(order)) {
            _Zor_GetOrderInfoAll(a, bag);
            dropReply(a);
            n = __GetOrderNo(a, order);
            if (n == 0 && value.isNil()) {
                bool served = false;
                answer = code == DBOI_POSITION ? rt::Usual(int32_t(0)) : emptyAnswer(code, *info, nullptr, &served);
                return;
            }
        }
        bool served = false;
        if (value.isNil() && n > 0) {
            const OrderDescription* d = n <= info->nOrderCount ? info->lpOrderInfo[n - 1].get() : nullptr;
            if (!d) d = _Zor_GetOrderInfo(a, n, bag, rt::Usual());
            if (d) {
                if (code == DBOI_POSITION) {
                    answer = cachedPosition(a, *info, &served);
                    if (tracing()) XQOut("DBOI_POSITION " + alias(a) + " " + std::to_string(a->lRecno) + " $" +
                                         std::to_string(a->lRecCount));
                } else {
                    answer = describedAnswer(code, n, *info, *d, &served);
                }
            }
        } else if (value.isNil() && info->lpOrderInfo[0]) {
            if (code == DBOI_POSITION) answer = cachedPosition(a, *info, &served);
            else answer = emptyAnswer(code, *info, info->lpOrderInfo[0].get(), &served);
        }
        if (served) return;
        answer = invokeTable(a, tableCommand("ORDERINFOEX", {u32Usual(a->lRecno), rt::Usual(int32_t(code)), bag,
                                                              rt::Usual(int32_t(n)), value}));
        // The description holds the scopes: it is asked again when next needed.
        const uint32_t described = n ? n : info->nCurrentOrder;
        if (reload && code >= DBOI_SCOPETOP && code <= DBOI_SCOPEBOTTOMCLEAR && described && described <= kMaxOrders)
            info->lpOrderInfo[described - 1].reset();
    });
    if (!ok) {
        XQOut("RDD EXCEPTION ORDERINFO " + std::to_string(code) + " " + zor40::valueText(answer));
        dropReply(a);
        return FAILURE;
    }
    if (!(oi->itmResult.isNil() && answer.isNil())) oi->itmResult = answer;
    if (reload) {
        _ZorZapCache(a->uiArea);
        if (keepChange) {
            if (!dropCheckedReply(a)) return FAILURE;
        } else if (!applyReplyInPlace(a)) {
            return FAILURE;
        }
    } else {
        dropReply(a);
    }
    return SUCCESS;
}

}  // namespace zorcdx
