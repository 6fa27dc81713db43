/*
 * Passes SyncChildren and RelEval straight through to the parent driver's methods, unchanged.
 */
#include "zorcdx/records/relations.h"

#include "zorcdx/driver/frame.h"

namespace zorcdx {

int zorSyncChildren(rdd::WorkArea* a) { return callParent<rdd::Slot::SyncChildren>(a); }

int zorRelEval(rdd::WorkArea* a, rdd::DbRelInfo* rel) { return callParent<rdd::Slot::RelEval>(a, rel); }

}  // namespace zorcdx
