// The driver's entry point and its own method table: RDDINIT keeps the
// parent's table of the area, builds the driver's table on first use, starts
// the driver file once (startup.h) and lays the driver's methods over the
// parent's. The driver fills only the slots it serves; the others stay empty,
// so that RddInherit leaves the parent's methods there. On the runtime's
// thread of each area.
#pragma once
#include <cstdint>

#include "platform/rdd/core/method_table.h"

namespace zorcdx {

// The driver's entry point for each work area that uses it (see method_table.h).
int RDDINIT(void* arg1, rdd::MethodTable* table, void* arg3, uint32_t area, rdd::DbErrorInfo* errorInfo);
// The driver's own 92-slot table: the slots it fills, the others empty.
const rdd::MethodTable& driverMethodTable();
// Stores the driver's methods into their slots (driver_methods.cpp).
void fillDriverMethods(rdd::MethodTable& table);

}  // namespace zorcdx
