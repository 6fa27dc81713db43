// Folder lumcdx/driver: the local table driver "LUMCDX", layered on the
// runtime's DBF/CDX drivers ("CAVODBF", "_DBFCDX", "DBFCDX"). It installs 25
// methods that add row identities and stamps in hidden columns, the row-id
// counter and the automatic tags, record encipherment, ".VTB" redirect files
// and the settings file beside the table, trigger scripts, the transaction
// journal and record-lock tracking. Uses lumcdx/common, lumcdx/script (the
// triggers), platform/rdd, platform/os and the scrambler of
// zor40/wire/pg_crypt.h (header only).
//
// The library registers the driver under "LUMCDX" (and "LUMCDX.RDD") and its
// exported functions in the module "LUMCDX" when it loads.
#pragma once
#include <cstdint>

#include "platform/rdd/core/method_table.h"

namespace lumcdx::driver {

inline constexpr const char* kDriverName = "LUMCDX";

// The driver's entry point: installs the parents when the handed table has
// none (slot 91 empty), keeps a copy of the parent's table for the area and
// inherits the 25 methods over it. FAILURE for an area outside 1..1023 or a
// parent that cannot be loaded or initialised.
int RDDINIT(void* arg1, rdd::MethodTable* table, void* arg3, uint32_t area, rdd::DbErrorInfo* errorInfo);

// The driver's own 92-slot table (25 filled).
const rdd::MethodTable& ownMethods();

void registerDriverExports();

}  // namespace lumcdx::driver
