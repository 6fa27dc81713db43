// Order methods of the base driver: a table without an index layer has no
// orders. It answers the natural order's questions (no order, record number as
// position, record count as key count) and refuses to seek or to build one.
// A filter numbers the natural order as it numbers an order: the records it
// shows (SET DELETED too) count from the top, one it hides has no position,
// and a go to the n-th key goes to the n-th of them. SET DELETED alone
// renumbers nothing.
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/base/methods.h"
#include "platform/rdd/core/driver_error.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/error.h"

namespace rdd::base {
namespace {

int noOrder(WorkArea* a, const char* operation) {
    return raiseRddError(a, {rt::EG_NOORDER, EDB_NOORDER, "Workarea not indexed", {}, operation});
}

bool namesNoOrder(const rt::Usual& order) {
    return order.isNil() || (order.isNumeric() && order.toInt64() == 0) || (order.isString() && order.str().empty());
}

// Runs `body` over the records the filter shows, in record number order
// (the body answers false to stop), then puts the area back where it stood.
template <class F>
int eachShown(WorkArea* a, F&& body) {
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
    KeptChildren kept(a);
    const uint32_t back = a->lRecno;
    const bool bof = a->fBof, eof = a->fEof, found = a->fFound;
    uint32_t count = 0;
    if (dispatch<Slot::Reccount>(a, &count) != SUCCESS) return FAILURE;
    for (uint32_t recno = 1; recno <= count; ++recno) {
        if (dispatch<Slot::GoTo>(a, recno) != SUCCESS) return FAILURE;
        if (a->fEof) break;
        if (recordVisible(a) && !body(recno)) break;
    }
    // Past the end the area keeps the record number it stood on (another
    // user's append may have made a record of it).
    if (dispatch<Slot::GoTo>(a, eof ? 0u : back) != SUCCESS) return FAILURE;
    if (eof) a->lRecno = back;
    a->fBof = bof;
    a->fEof = eof;
    a->fFound = found;
    return SUCCESS;
}

int naturalPosition(WorkArea* a, rt::Usual& result) {
    if (a->fEof) {
        result = rt::Usual(int32_t(0));
        return SUCCESS;
    }
    if (!a->fFilter) {
        result = rt::Usual(int32_t(a->lRecno));
        return SUCCESS;
    }
    const uint32_t current = a->lRecno;
    uint32_t n = 0, position = 0;
    int r = eachShown(a, [&](uint32_t recno) {
        ++n;
        if (recno == current) position = n;
        return recno != current;
    });
    result = rt::Usual(int32_t(position));
    return r;
}

int naturalKeyCount(WorkArea* a, rt::Usual& result) {
    uint32_t n = 0;
    int r = a->fFilter ? eachShown(a, [&](uint32_t) { return ++n, true; }) : dispatch<Slot::Reccount>(a, &n);
    result = rt::Usual(int32_t(n));
    return r;
}

int naturalGoToPosition(WorkArea* a, const rt::Usual& wanted, rt::Usual& result) {
    const long long n = wanted.toInt64();
    uint32_t target = n > 0 && n <= 0xFFFFFFFFll ? uint32_t(n) : 0;
    if (a->fFilter && target) {
        uint32_t seen = 0, at = 0;
        if (eachShown(a, [&](uint32_t recno) {
                if (++seen == target) at = recno;
                return at == 0;
            }) != SUCCESS)
            return FAILURE;
        target = at;
    }
    if (dispatch<Slot::GoTo>(a, target) != SUCCESS) return FAILURE;
    result = rt::Usual(!a->fEof);
    return SUCCESS;
}

}  // namespace

int seek(WorkArea* a, DbSeekInfo*) { return noOrder(a, "SEEK"); }

int orderListAdd(WorkArea* a, DbOrderInfo*, std::string_view) { return unsupported(a); }

int orderListDelete(WorkArea*, DbOrderInfo*) { return SUCCESS; }

int orderListFocus(WorkArea* a, DbOrderInfo* info) {
    if (!info) return FAILURE;
    info->itmResult = rt::Usual("");
    return namesNoOrder(info->itmOrder) ? SUCCESS : noOrder(a, "ORDERLISTFOCUS");
}

int orderListRebuild(WorkArea*) { return SUCCESS; }

int orderCondition(WorkArea*, DbOrderCondInfo*) { return SUCCESS; }

int orderCreate(WorkArea* a, DbOrderCreateInfo*) { return unsupported(a); }

int orderDestroy(WorkArea* a, DbOrderInfo*) { return noOrder(a, "ORDERDESTROY"); }

int orderInfo(WorkArea* a, uint32_t code, DbOrderInfo* info) {
    if (!info) return FAILURE;
    switch (code) {
        case DBOI_CONDITION:
        case DBOI_EXPRESSION:
        case DBOI_NAME:
        case DBOI_BAGNAME:
        case DBOI_BAGEXT:
        case DBOI_FULLPATH: info->itmResult = rt::Usual(""); return SUCCESS;
        case DBOI_NUMBER:
        case DBOI_ORDERCOUNT: info->itmResult = rt::Usual(0); return SUCCESS;
        case DBOI_POSITION:
            if (info->itmNewVal.isNumeric()) return naturalGoToPosition(a, info->itmNewVal, info->itmResult);
            return naturalPosition(a, info->itmResult);
        case DBOI_RECNO: info->itmResult = rt::Usual(int32_t(a->fEof ? 0 : a->lRecno)); return SUCCESS;
        case DBOI_KEYCOUNT: return naturalKeyCount(a, info->itmResult);
        case DBOI_ISDESC:
        case DBOI_UNIQUE:
        case DBOI_ISCOND:
        case DBOI_CUSTOM: info->itmResult = rt::Usual(false); return SUCCESS;
        case DBOI_SKIPUNIQUE: {
            int32_t dir = info->itmNewVal.isNumeric() && info->itmNewVal.toInt64() < 0 ? -1 : 1;
            return dispatch<Slot::Skip>(a, dir);
        }
        default: info->itmResult = rt::Usual(); return SUCCESS;
    }
}

int clearScope(WorkArea*) { return SUCCESS; }

int setScope(WorkArea* a, DbScopeInfo*) { return noOrder(a, "SETSCOPE"); }

int scopeInfo(WorkArea*, uint32_t, rt::Usual* item) {
    if (item) *item = rt::Usual();
    return SUCCESS;
}

}  // namespace rdd::base
