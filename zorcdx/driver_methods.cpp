/*
 * Builds the driver's method table once and wires it into each work area that the runtime hands to
 * RDDINIT. RDDINIT keeps a private copy of the area's parent table in the shared driver state. On
 * its first call it makes the driver table through driverMethodTable, which runs
 * fillDriverMethods, and it starts the driver once through LoadFuncsPtr. RddInherit then lays the
 * driver's slots over the area's table. The driver table and the runtime error information are
 * shared by all areas, while the parent copies are kept one per area.
 */
#include "zorcdx/driver_methods.h"

#include "zorcdx/driver/frame.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/navigation/navigation.h"
#include "zorcdx/navigation/seek.h"
#include "zorcdx/records/field_values.h"
#include "zorcdx/records/relations.h"
#include "zorcdx/records/writes.h"
#include "zorcdx/startup.h"
#include "zorcdx/table/db_eval.h"
#include "zorcdx/table/filters_locks.h"
#include "zorcdx/table/info.h"
#include "zorcdx/table/methods.h"
#include "zorcdx/table/orders.h"

namespace zorcdx {

const rdd::MethodTable& driverMethodTable() {
    DriverState& d = driver();
    // Built on the first request and kept in the driver state for the process; later calls answer
    // the same table.
    if (!d.driverMethods) {
        d.driverMethods = std::make_unique<rdd::MethodTable>();
        fillDriverMethods(*d.driverMethods);
    }
    return *d.driverMethods;
}

int RDDINIT(void*, rdd::MethodTable* table, void*, uint32_t area, rdd::DbErrorInfo* errorInfo) {
    // Areas run from 1 to kMaxAreas and the parent copy of area n sits at index n-1, so area 0 or
    // a larger number fails before any state changes.
    if (!table || area < 1 || area > kMaxAreas) return rdd::FAILURE;
    DriverState& d = driver();
    std::unique_ptr<rdd::MethodTable>& parent = d.parents[area - 1];
    if (!parent) parent = std::make_unique<rdd::MethodTable>();
    // Refreshed on every call, so that a repeated RDDINIT takes the new parent.
    *parent = *table;
    // Only the call that builds the table records the runtime's error information; later RDDINITs
    // keep the first pointer.
    if (!d.driverMethods) {
        driverMethodTable();
        d.runtimeErrorInfo = errorInfo;
    }
    // The driver file starts once, when the runtime first uses the driver.
    if (!d.started) LoadFuncsPtr();
    // The area's table is both the base and the target, so its own methods stay in every slot that
    // the driver's table leaves empty.
    return rdd::RddInherit(table, table, d.driverMethods.get(), rdd::kSlotCount);
}

// Only the slots named here are set; the rest of a fresh table stay as constructed, so RddInherit
// leaves the parent's methods in them.
void fillDriverMethods(rdd::MethodTable& t) {
    using rdd::Slot;
    t.set<Slot::FieldCount>(zorFCount);
    t.set<Slot::FieldInfo>(zorFieldInfo);
    t.set<Slot::Close>(zorClose);
    t.set<Slot::Create>(zorCreateTable);
    t.set<Slot::Open>(zorOpenTable);
    t.set<Slot::Release>(zorRelease);
    t.set<Slot::SysName>(zorSysName);
    t.set<Slot::Bof>(zorBof);
    t.set<Slot::Eof>(zorEof);
    t.set<Slot::Found>(zorFound);
    t.set<Slot::GoBottom>(zorGoBottom);
    t.set<Slot::GoTo>(zorGoTo);
    t.set<Slot::GoToId>(zorGoToId);
    t.set<Slot::GoTop>(zorGoTop);
    t.set<Slot::Seek>(zorSeek);
    t.set<Slot::Skip>(zorSkip);
    t.set<Slot::Reccount>(zorReccount);
    t.set<Slot::Recinfo>(zorRecinfo);
    t.set<Slot::Recno>(zorRecno);
    t.set<Slot::Append>(zorAppend);
    t.set<Slot::DeleteRecord>(zorDelete);
    t.set<Slot::Deleted>(zorDeleted);
    t.set<Slot::Flush>(zorFlush);
    t.set<Slot::GetRec>(zorGetRec);
    t.set<Slot::GetValue>(zorGetValue);
    t.set<Slot::GoCold>(zorGoCold);
    t.set<Slot::GoHot>(zorGoHot);
    t.set<Slot::PutRec>(zorPutRec);
    t.set<Slot::PutValue>(zorPutValue);
    t.set<Slot::Recall>(zorRecall);
    t.set<Slot::GetValueFile>(zorGetValueFile);
    t.set<Slot::PutValueFile>(zorPutValueFile);
    t.set<Slot::ForceRel>(zorForceRel);
    t.set<Slot::ChildSync>(zorChildSync);
    t.set<Slot::OrderListAdd>(zorOrderListAdd);
    t.set<Slot::OrderListDelete>(zorOrderListDelete);
    t.set<Slot::OrderListFocus>(zorOrderListFocus);
    t.set<Slot::OrderListRebuild>(zorOrderListRebuild);
    t.set<Slot::OrderCondition>(zorOrderCondition);
    t.set<Slot::OrderCreate>(zorOrderCreate);
    t.set<Slot::OrderDestroy>(zorOrderDestroy);
    t.set<Slot::OrderInfo>(zorOrderInfo);
    t.set<Slot::SetFilter>(zorSetFilter);
    t.set<Slot::ClearFilter>(zorClearFilter);
    t.set<Slot::FilterText>(zorFilterText);
    t.set<Slot::Lock>(zorLock);
    t.set<Slot::Unlock>(zorUnLock);
    t.set<Slot::Pack>(zorPack);
    t.set<Slot::Zap>(zorZap);
    t.set<Slot::DbEval>(zorDbEval);
    t.set<Slot::Info>(zorInfo);
    t.set<Slot::Trans>(zorTrans);
    t.set<Slot::TransRec>(zorTransRec);
}

}  // namespace zorcdx
