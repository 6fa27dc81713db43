// "_DBFCDX" and "DBFCDX": the index layers of the DBF driver chain
// "CAVODBF" -> "_DBFCDX" -> "DBFCDX". "_DBFCDX" lays the compound index over the
// DBF layer: it keeps a copy of the table it is handed per area (its parent)
// and installs the movement, seek, key maintenance and order slots.
// "DBFCDX" adds nothing of its own, so that a table opened with "DBFCDX"
// (alone or under an additional driver) is served by the layers below.
#include "platform/rdd/core/builtin_drivers.h"
#include "platform/rdd/cdxdriver/layer.h"
#include "platform/rdd/core/driver_registry.h"

namespace rdd {
namespace {

int cdxSysName(WorkArea*, std::string* out) {
    if (out) *out = std::string(kCdxDriver);
    return SUCCESS;
}

MethodTable makeCdxTable() {
    using namespace cdxdrv;
    MethodTable t{};
    t.set<Slot::SysName>(cdxSysName);
    t.set<Slot::Open>(open);
    t.set<Slot::Create>(create);
    t.set<Slot::Close>(close);
    t.set<Slot::Release>(release);
    t.set<Slot::GoTop>(goTop);
    t.set<Slot::GoBottom>(goBottom);
    t.set<Slot::SkipRaw>(skipRaw);
    t.set<Slot::Seek>(seek);
    t.set<Slot::GoHot>(goHot);
    t.set<Slot::GoCold>(goCold);
    t.set<Slot::Append>(append);
    t.set<Slot::Flush>(flush);
    t.set<Slot::Pack>(pack);
    t.set<Slot::Zap>(zap);
    t.set<Slot::OrderListAdd>(orderListAdd);
    t.set<Slot::OrderListDelete>(orderListDelete);
    t.set<Slot::OrderListFocus>(orderListFocus);
    t.set<Slot::OrderListRebuild>(orderListRebuild);
    t.set<Slot::OrderCondition>(orderCondition);
    t.set<Slot::OrderCreate>(orderCreate);
    t.set<Slot::OrderDestroy>(orderDestroy);
    t.set<Slot::OrderInfo>(orderInfo);
    t.set<Slot::ClearScope>(clearScope);
    t.set<Slot::ScopeInfo>(scopeInfo);
    return t;
}

int cdxLayerInit(void*, MethodTable* table, void*, uint32_t area, DbErrorInfo*) {
    if (!table || cdxdrv::parentTables().capture(area, *table) != SUCCESS) return FAILURE;
    static const MethodTable own = makeCdxTable();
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
