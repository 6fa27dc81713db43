// The order descriptions a work area caches (64 per area, entry n describing
// order n), filled from the server's description arrays (table_format.h): one
// order at a time (#_ALLORDERINFO) or all at once (#_ALLORDERINFOCOMPLETE),
// and dropped together. A description whose order count or shape is out of
// range is logged and not taken. On the area's thread.
#pragma once
#include <cstdint>

#include "platform/rdd/core/work_area.h"
#include "platform/runtime/array.h"
#include "zorcdx/driver/area_info.h"

namespace zorcdx {

// The description of order n: `desc` when given (NIL: asked of the server);
// null for n = 0, n > 64, n above a known order count, or no such order.
OrderDescription* _Zor_GetOrderInfo(rdd::WorkArea* a, uint32_t n, const rt::Usual& bag, const rt::Usual& desc);
// Fills every description from the server's list.
void _Zor_GetOrderInfoAll(rdd::WorkArea* a, const rt::Usual& bag);
// Frees every description; the order count becomes 0.
void __ZapOrderInfos(rdd::WorkArea* a);
// Whether a seek or scope value is of the kind of order n's keys, as the local
// driver demands before it uses one; a key type the server does not tell lets
// the value through (the server judges it).
bool keyKindAccepts(rdd::WorkArea* a, uint32_t n, const rt::Usual& value);

}  // namespace zorcdx
