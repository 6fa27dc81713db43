// Filters, record and file locks, pack and zap on a remote table. The server
// keeps the filter and the locks of the table object; the area mirrors them
// (its filter flag, its file-lock flag and lock list). A filter change empties
// the skip cache and leaves the area on its record; a granted lock makes the
// locked record fresh; pack and zap empty the caches of every area of the
// process showing the table. A method whose reply is refused answers FAILURE
// (a lock's result stays in its description). Methods of the driver's table;
// on the area's thread.
#pragma once
#include "platform/rdd/core/work_area.h"

namespace zorcdx {

int zorSetFilter(rdd::WorkArea* a, rdd::DbFilterInfo* info);
int zorClearFilter(rdd::WorkArea* a);
// Leaves the item as the runtime passed it.
int zorFilterText(rdd::WorkArea* a, rt::Usual* item);
// The result is in the description; SUCCESS also when the lock is refused,
// FAILURE when the reply cannot be applied.
int zorLock(rdd::WorkArea* a, rdd::DbLockInfo* info);
// `id` NIL: every lock; else that record's lock.
int zorUnLock(rdd::WorkArea* a, const rt::Usual& id);
int zorPack(rdd::WorkArea* a);
int zorZap(rdd::WorkArea* a);

}  // namespace zorcdx
