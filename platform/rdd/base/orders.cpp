// Order methods of the base driver: a table without an index layer has no
// orders. It answers the natural order's questions (no order, record number as
// position, record count as key count) and refuses to seek or to build one.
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
        case DBOI_RECNO: info->itmResult = rt::Usual(int32_t(a->fEof ? 0 : a->lRecno)); return SUCCESS;
        case DBOI_KEYCOUNT: {
            uint32_t n = 0;
            dispatch<Slot::Reccount>(a, &n);
            info->itmResult = rt::Usual(int32_t(n));
            return SUCCESS;
        }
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
