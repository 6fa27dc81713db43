#include "zorcdx/relations.h"

#include "platform/rdd/core/area_table.h"
#include "zorcdx/driver_frame.h"
#include "zorcdx/driver_state.h"
#include "zorcdx/navigation.h"
#include "zorcdx/record_reader.h"
#include "zorcdx/record_writes.h"
#include "zorcdx/seek.h"
#include "zorcdx/utilities.h"

namespace zorcdx {

int zorSyncChildren(rdd::WorkArea* a) { return callParent<rdd::Slot::SyncChildren>(a); }

int zorRelEval(rdd::WorkArea* a, rdd::DbRelInfo* rel) { return callParent<rdd::Slot::RelEval>(a, rel); }

int zorChildSync(rdd::WorkArea* a, rdd::DbRelInfo* rel) {
    zorGoCold(a);
    a->lpdbPendingRel = rel;
    int r = zorSyncChildren(a);
    if (r != rdd::SUCCESS) XQOut(std::string_view("ZORCHILDSYNC\t\tzorSyncChildren"));
    return r;
}

int zorForceRel(rdd::WorkArea* a) {
    rdd::DbRelInfo* rel = a->lpdbPendingRel;
    if (!rel) return rdd::SUCCESS;
    a->lpdbPendingRel = nullptr;
    AreaInfo* info = areaInfo(a);
    if (!info || zorGoCold(a) != rdd::SUCCESS) return rdd::FAILURE;
    rdd::WorkArea* parent = rdd::areaRecord(rel->uiParent);
    if (!parent) return rdd::FAILURE;
    // A parent past its last record has no key: the child has no record either.
    if (parent->fEof) return _GotoPhantom(a);
    // The key is the parent's: it is evaluated there and left in its result item.
    if (rdd::dispatch<rdd::Slot::RelEval>(parent, rel) != rdd::SUCCESS) return rdd::FAILURE;
    rt::Usual key = rdd::resultItem(parent);
    // In natural order the key is a record number.
    int moved = info->nCurrentOrder != 0 ? zorSeekUsual(a, key, false, false) : zorGoToId(a, key);
    if (moved != rdd::SUCCESS) return rdd::FAILURE;
    if (!_Zor_ReadRecordData(a)) return rdd::FAILURE;
    return zorSyncChildren(a);
}

}  // namespace zorcdx
