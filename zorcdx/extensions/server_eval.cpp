/*
 * Runs evaluations and a locate on the server side of the current remote work area, each as one
 * waiting call on the area's connection. zorEvalDb and ZorDbLocate first write any pending record
 * change (GoCold), then apply the navigation reply the call left behind through
 * _Zor_ReadRecordData. zorGetLastEvalResult empties that reply instead, so nothing stale is
 * applied later. Without a remote area, zorEvalDb falls back to the runtime's DbEval when an area
 * is in use.
 */
#include "zorcdx/extensions/server_eval.h"

#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/macro.h"
#include "zor40/objects/event_arming.h"
#include "zorcdx/cache/record_cache.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/utilities.h"
#include "zorcdx/remote/calls.h"
#include "zorcdx/replies/record_reader.h"

namespace zorcdx {
namespace {

// A text as a block for the local evaluation; other values as they are.
rt::Usual localBlock(const rt::Usual& v) {
    // Only a non-empty text is compiled, e.g. "FIELD1 > 3" becomes {|| FIELD1 > 3 }; an empty
    // text, NIL or a block passes through unchanged.
    return v.isString() && !v.str().empty() ? rt::MacroCompile("{|| " + v.string() + " }") : v;
}

}  // namespace

rt::Usual zorEvalDb(const rt::Usual& block, const rt::Usual& forCond, const rt::Usual& whileCond,
                    const rt::Usual& next, const rt::Usual& record, const rt::Usual& rest, const rt::Usual& notify) {
    rdd::WorkArea* a = currentRemoteArea();
    if (!a) {
        if (rdd::Used())
            rdd::DbEval(localBlock(block), localBlock(forCond), localBlock(whileCond), next, record,
                        rest.isLogic() && rest.asLogic());
        return rt::Usual();
    }
    if (block.isBlock() || forCond.isBlock() || whileCond.isBlock()) {
        AddLog(rt::Usual("ZOREVALDB a codeblock cannot be sent to the server - alias:" + std::string(a->symAlias.name())));
        return rt::Usual();
    }
    if (rdd::dispatch<rdd::Slot::GoCold>(a) != rdd::SUCCESS) return rt::Usual();
    AreaInfo* info = areaInfo(a);
    // The notify value is armed only when one was given, and is disarmed with a null pointer right
    // after the call.
    if (!notify.isNil()) zor40::zorNotifyEvent(notify, rt::Usual());
    // Without a record argument, the area's current record number is sent as the place to start
    // from.
    rt::Usual at = record.isNil() ? rt::Usual(int32_t(a->lRecno)) : record;
    rt::Usual result = RddRemoteObject_Invoke(
        info->pConn, a, rt::Array{rt::Usual(rt::Symbol("EVALDB")), block, forCond, whileCond, next, at, rest}, kCallWaits);
    if (!notify.isNil()) zor40::zorNotifyEvent(rt::Usual::pointer(nullptr), rt::Usual());
    // Records cached for this area may have changed on the server, so the cache is dropped before
    // the reply is applied.
    _ZorZapCache(a->uiArea);
    // A reply that cannot be applied leaves no result to trust.
    if (!_Zor_ReadRecordData(a)) return rt::Usual();
    return result;
}

rt::Usual zorGetLastEvalResult() {
    rdd::WorkArea* a = currentRemoteArea();
    if (!a) return rt::Usual();
    rt::Usual result = RddRemoteObject_Invoke(areaInfo(a)->pConn, a,
                                              rt::Array{rt::Usual(rt::Symbol("__GETEVALDBRESULT"))}, kCallWaits);
    // No navigation reply: nothing of it is ever applied.
    lastReply(a->uiArea) = rt::Array();
    return result;
}

bool ZorDbLocate(const rt::Usual& condition) {
    rdd::WorkArea* a = currentRemoteArea();
    if (!a) return false;
    if (!condition.isString()) {
        AddLog(rt::Usual("ZORDBLOCATE the condition must be a text - alias:" + std::string(a->symAlias.name())));
        return false;
    }
    // A pending change is written before the server moves the record.
    if (rdd::dispatch<rdd::Slot::GoCold>(a) != rdd::SUCCESS) return false;
    zor40::ConnHandle conn = areaInfo(a)->pConn;
    rt::Usual top = RddRemoteObject_Invoke(conn, a, rt::Array{rt::Usual(rt::Symbol("GOTOP"))}, kCallWaits);
    rt::Usual found;
    // LOCATE is sent only when GOTOP answers TRUE; otherwise found stays NIL and the answer is
    // FALSE.
    if (top.isLogic() && top.asLogic())
        found = RddRemoteObject_Invoke(conn, a, rt::Array{rt::Usual(rt::Symbol("LOCATE")), condition}, kCallWaits);
    // The buffer is invalidated whether or not the search ran, because GOTOP alone has already
    // moved the server's record.
    __ValidateBuff(a, false);
    if (!_Zor_ReadRecordData(a)) return false;
    return found.isLogic() && found.asLogic();
}

}  // namespace zorcdx
