// The slots the driver fills in its own method table; the others stay empty,
// so that RddInherit leaves the parent's methods there.
#include "zorcdx/driver_frame.h"
#include "zorcdx/table_methods.h"

namespace zorcdx {

void fillDriverMethods(rdd::MethodTable& t) {
    using rdd::Slot;
    t.set<Slot::FieldCount>(zorFCount);
    t.set<Slot::FieldInfo>(zorFieldInfo);
    t.set<Slot::Close>(zorClose);
    t.set<Slot::Create>(zorCreateTable);
    t.set<Slot::Open>(zorOpenTable);
    t.set<Slot::Release>(zorRelease);
    t.set<Slot::SysName>(zorSysName);
}

}  // namespace zorcdx
