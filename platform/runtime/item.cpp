/*
 * Implements the item API over Usual values. Every ItemPut goes through put, which writes only
 * into a non-null item and hands the same pointer back. Every ItemGet checks the item, and usually
 * its kind, before reading, and otherwise answers the kind's empty value. ItemCopyUsual dispatches
 * on the value's kind to the matching ItemPut, so the stored value is rebuilt from its parts,
 * except for arrays, which are assigned as they are.
 */
#include "platform/runtime/item.h"

#include <cmath>

#include "platform/runtime/array.h"
#include "platform/runtime/settings.h"

namespace rt {
namespace {

// A null item drops the value and answers null, which every ItemPut then passes on to its caller.
Usual* put(Usual* item, Usual value) {
    if (item) *item = std::move(value);
    return item;
}

}  // namespace

uint32_t ItemType(const Usual* item) { return item ? uint32_t(item->kind()) : 0; }

size_t ItemLen(const Usual* item) {
    if (!item) return 0;
    if (item->isString()) return item->str().size();
    if (item->isArray()) return item->array().size();
    return 0;
}

Usual* ItemPutNil(Usual* item) { return put(item, Usual()); }
Usual* ItemPutNL(Usual* item, int32_t n) { return put(item, Usual(n)); }
// Width 0 gives no display width; the decimals are read from setDecimals() at the moment of the
// call.
Usual* ItemPutND(Usual* item, double d) { return put(item, Usual::flt(d, 0, setDecimals())); }
Usual* ItemPutL(Usual* item, bool b) { return put(item, Usual(b)); }
Usual* ItemPutDL(Usual* item, int32_t julian) { return put(item, Usual::date(julian)); }
Usual* ItemPutC(Usual* item, std::string_view s) { return put(item, Usual(s)); }

Usual* ItemPutCL(Usual* item, const void* p, size_t len) {
    // Checked first so that a null pointer never becomes a string_view: (nullptr, 5) stores ""
    // rather than reading five bytes.
    if (!p || len == 0) return put(item, Usual(""));
    return put(item, Usual(std::string_view(static_cast<const char*>(p), len)));
}

Usual* ItemPutSym(Usual* item, Symbol s) { return put(item, Usual(s)); }
Usual* ItemPutPtr(Usual* item, void* p) { return put(item, Usual::pointer(p)); }

int32_t ItemGetNL(const Usual* item) {
    if (!item || !item->isNumeric()) return 0;
    // Integers come back unchanged; floats are truncated toward zero before clamping, so -2.7
    // gives -2 and 3e10 gives INT32_MAX.
    if (item->isInteger()) return item->asInt();
    double d = std::trunc(item->asDouble());
    // The negated comparison also catches NaN, which fails every comparison; -3e9 gives INT32_MIN.
    if (!(d >= -2147483648.0)) return INT32_MIN;  // NaN too
    if (d > 2147483647.0) return INT32_MAX;
    return int32_t(d);
}

double ItemGetND(const Usual* item) { return item && item->isNumeric() ? item->asDouble() : 0.0; }
// Unlike most getters, the kind is not checked here: whatever asLogic answers for the value is
// returned.
bool ItemGetL(const Usual* item) { return item && item->asLogic(); }
int32_t ItemGetDL(const Usual* item) { return item && item->isDate() ? item->asDate() : 0; }
std::string_view ItemGetC(const Usual* item) { return item ? item->str() : std::string_view(); }
Symbol ItemGetSym(const Usual* item) { return item ? item->asSymbol() : Symbol(); }
void* ItemGetPtr(const Usual* item) { return item && item->isPointer() ? item->asPointer() : nullptr; }

Usual* ItemCopyUsual(Usual* item, const Usual& value) {
    if (!item) return nullptr;
    switch (value.kind()) {
        case Kind::Nil: return item->isNil() ? item : ItemPutNil(item);
        case Kind::String: return ItemPutCL(item, value.str().data(), value.str().size());
        case Kind::Integer: return ItemPutNL(item, value.asInt());
        // Floats bypass ItemPutND, so the value's own width and decimals are kept instead of the
        // SET DECIMALS default.
        case Kind::Float: return put(item, Usual::flt(value.asDouble(), value.width(), value.decimals()));
        case Kind::Date: return ItemPutDL(item, value.asDate());
        case Kind::Logic: return ItemPutL(item, value.asLogic());
        case Kind::Array: return put(item, value);
        default: return nullptr;
    }
}

}  // namespace rt
