// "_DBFCDX": the order information requests (OrderInfo) and the scopes of the
// controlling order. An order is named by number, name or NIL (the
// controlling order); questions about no order get the DBF layer's answers.
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/cdxdriver/layer.h"
#include "platform/rdd/core/driver_error.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/error.h"

namespace rdd::cdxdrv {
namespace {

// Maps the order's key type to the one-letter type code that DBOI_KEYTYPE answers; a value outside
// the four listed types gives an empty string.
const char* typeLetter(cdx::KeyType type) {
    switch (type) {
        case cdx::KeyType::Character: return "C";
        case cdx::KeyType::Numeric: return "N";
        case cdx::KeyType::Date: return "D";
        case cdx::KeyType::Logical: return "L";
    }
    return "";
}

// Sets (or with NIL clears) a scope; answers the scope it had.
int setScope(WorkArea* a, Order& o, bool top, const rt::Usual& value, rt::Usual* previous) {
    // The scope value and its key bytes are chosen as a pair and always change together, so the
    // key bytes never belong to a different value than the scope.
    rt::Usual& scope = top ? o.scopeTop : o.scopeBottom;
    std::string& key = top ? o.scopeTopKey : o.scopeBottomKey;
    *previous = scope;
    // NIL clears both halves; an empty key string then stands for no scope at this end.
    if (value.isNil()) {
        scope = rt::Usual();
        key.clear();
        return SUCCESS;
    }
    // valueKey turns the value into the order's key bytes; when it cannot, the data type error is
    // raised and the scope and its key stay as they were.
    std::optional<std::string> bytes = valueKey(o, value, true);
    if (!bytes) return raiseRddError(a, {rt::EG_DATATYPE, EDB_DATATYPE, "Data type error", {}, "ORDERINFO"});
    scope = value;
    key = *bytes;
    return SUCCESS;
}

}  // namespace

// Without the driver's state or an info record, the parent layer answers the whole request.
// resolveOrder gives a 1-based order number, 0 when the request names no order, and then o is
// null.
int orderInfo(WorkArea* a, uint32_t code, DbOrderInfo* info) {
    CdxArea* st = stateOf(a);
    if (!st || !info) return parentTables().call<Slot::OrderInfo>(a, code, info);
    uint32_t n = resolveOrder(a, info->itmOrder, info->atomBagName);
    Order* o = n ? st->orders[n - 1].get() : nullptr;
    rt::Usual& result = info->itmResult;
    // DBOI_NUMBER is answered before the order is checked, so a request naming no order gets 0.
    if (code == DBOI_NUMBER) {
        result = rt::Usual(int32_t(n));
        return SUCCESS;
    }
    if (code == DBOI_ORDERCOUNT) {
        // With a bag name that findBag resolves, only that bag's orders are counted; with no bag
        // name, every order of the area is counted.
        OpenBag* only = info->atomBagName ? findBag(a, info->atomBagName.name()) : nullptr;
        int32_t count = 0;
        for (auto& order : st->orders) count += !only || order->bag == only;
        result = rt::Usual(count);
        return SUCCESS;
    }
    if (code == DBOI_FILEHANDLE) {
        // DBOI_FILEHANDLE always answers NIL.
        result = rt::Usual();
        return SUCCESS;
    }
    if (code == DBOI_SKIPUNIQUE) {
        const rt::Usual& dir = info->itmNewVal;
        // Only a negative number skips backwards; NIL, a non-numeric value or any number of 0 or
        // more skips forwards.
        return skipUnique(a, dir.isNumeric() && dir.toInt64() < 0 ? -1 : 1);
    }
    // Every later code needs an order, so with none the parent layer answers.
    if (!o) return parentTables().call<Slot::OrderInfo>(a, code, info);
    const cdx::Tag& tag = *o->tag;
    return guarded(a, "ORDERINFO", [&] {
        switch (code) {
            case DBOI_CONDITION: result = rt::Usual(tag.forExpression()); return SUCCESS;
            case DBOI_EXPRESSION: result = rt::Usual(tag.keyExpression()); return SUCCESS;
            case DBOI_NAME: result = rt::Usual(tag.name()); return SUCCESS;
            case DBOI_BAGNAME: {
                std::string_view name = fileNameOf(o->bag->path);
                // The bag's file name with the extension that extensionOf finds cut from its end;
                // DBOI_BAGEXT answers that extension alone.
                result = rt::Usual(name.substr(0, name.size() - extensionOf(name).size()));
                return SUCCESS;
            }
            case DBOI_BAGEXT: result = rt::Usual(extensionOf(o->bag->path)); return SUCCESS;
            case DBOI_FULLPATH: result = rt::Usual(o->bag->path); return SUCCESS;
            case DBOI_UNIQUE: result = rt::Usual(tag.unique()); return SUCCESS;
            case DBOI_ISDESC: result = rt::Usual(tag.descending()); return SUCCESS;
            case DBOI_ISCOND: result = rt::Usual(tag.hasFor()); return SUCCESS;
            case DBOI_CUSTOM: result = rt::Usual(false); return SUCCESS;
            case DBOI_KEYTYPE: result = rt::Usual(typeLetter(o->type)); return SUCCESS;
            case DBOI_KEYSIZE: result = rt::Usual(int32_t(tag.keyLength())); return SUCCESS;
            case DBOI_KEYVAL:
                // At EOF there is no record, so the key value is NIL; otherwise the current
                // record's key is evaluated and turned back into a value.
                if (a->fEof) {
                    result = rt::Usual();
                    return SUCCESS;
                }
                result = keyValue(*o, currentKey(a, *o));
                return SUCCESS;
            case DBOI_KEYCOUNT: {
                uint32_t count = 0;
                if (keyCount(a, *o, &count) != SUCCESS) return FAILURE;
                result = rt::Usual(int32_t(count));
                return SUCCESS;
            }
            case DBOI_POSITION: {
                // A numeric new value moves to that key position and answers whether a record was
                // reached (not EOF). Numbers outside 1..0xFFFFFFFF are passed as 0: for example,
                // -5 or 0x100000000 both become 0. Without a number, the current position is read
                // instead.
                if (info->itmNewVal.isNumeric()) {
                    long long want = info->itmNewVal.toInt64();
                    if (goToPosition(a, *o, want > 0 && want <= 0xFFFFFFFFll ? uint32_t(want) : 0) != SUCCESS)
                        return FAILURE;
                    result = rt::Usual(!a->fEof);
                    return SUCCESS;
                }
                uint32_t position = 0;
                if (keyPosition(a, *o, &position) != SUCCESS) return FAILURE;
                result = rt::Usual(int32_t(position));
                return SUCCESS;
            }
            case DBOI_SCOPETOP:
            case DBOI_SCOPEBOTTOM:
                // A NIL new value only reads the scope; any other value sets it and answers the
                // scope it replaced.
                if (info->itmNewVal.isNil()) {
                    result = code == DBOI_SCOPETOP ? o->scopeTop : o->scopeBottom;
                    return SUCCESS;
                }
                return setScope(a, *o, code == DBOI_SCOPETOP, info->itmNewVal, &result);
            case DBOI_SCOPETOPCLEAR:
            case DBOI_SCOPEBOTTOMCLEAR:
                // The clear codes set NIL through setScope, so they also answer the scope that was
                // removed.
                return setScope(a, *o, code == DBOI_SCOPETOPCLEAR, rt::Usual(), &result);
            // Codes this layer does not know go to the parent layer.
            default: return parentTables().call<Slot::OrderInfo>(a, code, info);
        }
    });
}

// Clears the top scope, then the bottom scope, of the controlling order. The results are ignored
// because the NIL path of setScope always succeeds. With no controlling order nothing changes, and
// the answer is still SUCCESS.
int clearScope(WorkArea* a) {
    if (Order* o = controlling(a)) {
        rt::Usual previous;
        setScope(a, *o, true, rt::Usual(), &previous);
        setScope(a, *o, false, rt::Usual(), &previous);
    }
    return SUCCESS;
}

int scopeInfo(WorkArea* a, uint32_t n, rt::Usual* item) {
    if (!item) return FAILURE;
    Order* o = controlling(a);
    *item = !o ? rt::Usual() : n == 0 ? o->scopeTop : o->scopeBottom;
    return SUCCESS;
}

}  // namespace rdd::cdxdrv
