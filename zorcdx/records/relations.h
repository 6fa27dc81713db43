// The child side of relations on a remote table: the pending relation is
// resolved before the area is used (the key evaluated in the parent, then
// sought, or gone to as a record number in natural order), and after every
// movement the children of the area follow through the parent driver. Every
// method resolves a pending relation first, so these are declared below them
// all; zorForceRel and zorChildSync are defined with the seeks (seek.cpp),
// whose seek and movements they use. On the area's thread.
#pragma once
#include "platform/rdd/core/work_area.h"

namespace zorcdx {

// The parent driver's SyncChildren; not in the method table.
int zorSyncChildren(rdd::WorkArea* a);
int zorForceRel(rdd::WorkArea* a);
// Keeps the relation as the pending one, then syncs the area's own children.
int zorChildSync(rdd::WorkArea* a, rdd::DbRelInfo* rel);
// The parent driver's RelEval; not in the method table.
int zorRelEval(rdd::WorkArea* a, rdd::DbRelInfo* rel);

}  // namespace zorcdx
