// The arguments of table commands, checked before the table is touched: record
// numbers, skip counts, field numbers and order numbers must be whole numbers in
// their range, else the command fails with kErrBadArgument naming the command.
// Stateless; thread-safe.
#pragma once
#include <cstdint>

#include "platform/rdd/core/work_area.h"
#include "platform/runtime/array.h"

namespace engine {

// A record number (0 and numbers past the last record name the phantom record).
uint32_t recnoArg(const rt::Array& args, size_t i, rt::Symbol method);
// A signed count.
int32_t countArg(const rt::Array& args, size_t i, rt::Symbol method);
// A 1-based field number of the area's table.
uint32_t fieldArg(const rdd::WorkArea& a, const rt::Array& args, size_t i, rt::Symbol method);
// An order number from 0 (natural order) to `orders`; NIL counts as 0.
uint32_t orderArg(const rt::Array& args, size_t i, uint32_t orders, rt::Symbol method);
// A logic; NIL counts as FALSE.
bool logicArg(const rt::Array& args, size_t i);

}  // namespace engine
