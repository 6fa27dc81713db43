// The replies of the engine's table objects in the table protocol
// (zor40/wire/table_format.h): the navigation reply that every positioning
// command answers with (the landing record, a list block of it and the next
// visible records in the direction of travel, the skip window of the order),
// the field list and init values, and order descriptions. They read the area
// through the table's run(); the area stays on its record. One session thread
// at a time.
#pragma once
#include <cstdint>

#include "engine/objects/server_object.h"
#include "engine/tables/visible_order.h"

namespace engine {

// A navigation reply: the values before the block as runtime values, the
// block and the skip window written ready (a block of many records is not
// built as arrays to be encoded and freed at once), and what its sender
// reads of it.
struct NavigationReply {
    CallReply reply;
    uint32_t position = 0;   // the landing record's position
    uint32_t lastRecno = 0;  // the record of the block's last entry; 0: the block is empty
};
// The navigation reply of the record the area stands on, `result` as element
// 1; the list block follows the landing record forward (direction 1) or
// backward (-1) for up to `listBlock` visible records.
NavigationReply navigationReply(rdd::WorkArea& a, VisibleOrder& visible, const rt::Usual& result, int direction,
                                uint32_t listBlock);
// The skip window of the area's order ({{record, key}, {record, key}}, lowest
// key first), NIL in natural order or an empty view. Moves the area.
rt::Usual skipWindow(rdd::WorkArea& a, VisibleOrder& visible);
// {{name, type letter, length, decimals}, ...}
rt::Array fieldList(rdd::WorkArea& a);
// {fields, NIL, full path as the client sees it, NIL, ANSI flag, 0}
rt::Array initValues(const CallContext& ctx, ServedTable& table, rdd::WorkArea& a);
// The description of order n; {} when the area has no such order.
rt::Array orderDescription(const CallContext& ctx, rdd::WorkArea& a, uint32_t n);
// One order information code (info_codes.h) of order n (0: the controlling
// one); NIL when the area cannot answer it.
rt::Usual orderInfo(rdd::WorkArea& a, uint32_t code, uint32_t n);
// Every order's description, in order-number order.
rt::Array allOrderDescriptions(const CallContext& ctx, rdd::WorkArea& a);
// Reads a shared table's bags again: tags another user made or removed since
// appear in the area's orders or leave them (their numbers with them).
void readOrdersAgain(rdd::WorkArea& a);
// The table's order count; the orders are read again first when the order
// number `wanted` lies past it (a tag another user made since).
uint32_t orderCount(rdd::WorkArea& a, const rt::Usual& wanted = {});

}  // namespace engine
