// A table driver in a library of its own, found by name beside the program: it
// answers SysName "ZTMODULE" and inherits every other method.
#include <string>

#include "platform/rdd/core/method_table.h"

namespace {

int sysName(rdd::WorkArea*, std::string* out) {
    *out = "ZTMODULE";
    return rdd::SUCCESS;
}

}  // namespace

extern "C" int RDDINIT(void*, rdd::MethodTable* table, void*, uint32_t, rdd::DbErrorInfo*) {
    rdd::MethodTable own{};
    own.set<rdd::Slot::SysName>(sysName);
    return rdd::RddInherit(table, table, &own, rdd::kSlotCount);
}
