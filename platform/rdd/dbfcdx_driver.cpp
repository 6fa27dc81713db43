// "_DBFCDX" and "DBFCDX": the index layers of the DBF driver chain
// "CAVODBF" -> "_DBFCDX" -> "DBFCDX". "_DBFCDX" is where the compound index
// installs its order, seek and movement slots; until then both layers only name
// themselves, so that a table opened with "DBFCDX" (alone or under an additional
// driver) is served by the DBF layer below them.
#include "platform/rdd/builtin_drivers.h"
#include "platform/rdd/driver_registry.h"
#include "platform/rdd/super_tables.h"

namespace rdd {
namespace {

int cdxSysName(WorkArea*, std::string* out) {
    if (out) *out = std::string(kCdxDriver);
    return SUCCESS;
}

int cdxLayerInit(void*, MethodTable* table, void*, uint32_t area, DbErrorInfo*) {
    if (!table || area < 1 || area > kMaxAreas) return FAILURE;
    static const MethodTable own = [] {
        MethodTable t{};
        t.set<Slot::SysName>(cdxSysName);
        return t;
    }();
    return RddInherit(table, table, &own, kSlotCount);
}

int cdxTopInit(void*, MethodTable* table, void*, uint32_t area, DbErrorInfo*) {
    if (!table || area < 1 || area > kMaxAreas) return FAILURE;
    static const MethodTable own{};
    return RddInherit(table, table, &own, kSlotCount);
}

}  // namespace

void registerCdxDrivers() {
    registerDriver(kCdxLayerDriver, cdxLayerInit, kDbfDriver, {"_DBFCDX.RDD"});
    registerDriver(kCdxDriver, cdxTopInit, kCdxLayerDriver, {"DBFCDX.RDD"});
}

}  // namespace rdd
