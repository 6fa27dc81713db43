// The runtime's order slots on a remote table (add and delete order bags,
// focus, rebuild, condition, create, destroy, order information) over the
// area's cached order descriptions (order_infos.h), and the resolution of an
// order given by name or number. Every change of the order list or of the
// controlling order empties the skip cache; a record that is hot is written
// before any reply is applied. Methods of the driver's table; on the area's thread.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/rdd/core/work_area.h"

namespace zorcdx {

int zorOrderListAdd(rdd::WorkArea* a, rdd::DbOrderInfo* info, std::string_view bag);
int zorOrderListDelete(rdd::WorkArea* a, rdd::DbOrderInfo* info);
// The result item gets the name of the order that controlled before ("" natural).
int zorOrderListFocus(rdd::WorkArea* a, rdd::DbOrderInfo* info);
int zorOrderListRebuild(rdd::WorkArea* a);
int zorOrderCondition(rdd::WorkArea* a, rdd::DbOrderCondInfo* info);
int zorOrderCreate(rdd::WorkArea* a, rdd::DbOrderCreateInfo* info);
int zorOrderDestroy(rdd::WorkArea* a, rdd::DbOrderInfo* info);
int zorOrderInfo(rdd::WorkArea* a, uint32_t code, rdd::DbOrderInfo* info);

// The order's number: NIL gives the controlling order; a name (string or
// symbol) is trimmed and matched without regard to case against the cached
// names (0 when none matches); any other value is taken as the number.
uint32_t __GetOrderNo(rdd::WorkArea* a, const rt::Usual& order);
// 1: the controlling order stays (nothing sent); -1: #SETORDEREX was sent and
// its reply waits to be applied; 0: a runtime error ended it.
int _Zor_SetOrder(rdd::WorkArea* a, const rt::Usual& order, const rt::Usual& bag);
// {#SETORDERCONDITION, ...} with the progress callback; the server's logical answer.
bool _Zor_SetOrderCondition(rdd::WorkArea* a, const rdd::DbOrderCondInfo& c, const rt::Usual& conditionText);

}  // namespace zorcdx
