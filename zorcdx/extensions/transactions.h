// Transactions over whatever driver the current work area uses (the runtime's
// information request: on a remote area the server's, on a local copy the
// local driver's journal), and control of the record caches: after a begin,
// commit or rollback every remote area is refreshed, so that no cached record
// outlives what the transaction changed. A change a remote area has not written
// yet belongs to the transaction it was made in: it is written before a begin
// (and stays whatever the transaction does) and before a commit (and is
// committed with it), and dropped with a rollback. A refresh writes a pending
// change, drops the area's caches, and then re-applies an active filter on the
// server or selects its order again, and re-reads the current record; both go
// through the area's own methods. On the caller's thread; the switches are
// driver-wide and not locked.
#pragma once
#include <cstdint>

#include "platform/rdd/core/work_area.h"

namespace zorcdx {

inline constexpr uint32_t kInfoBegin = 2500, kInfoCommit = 2501, kInfoRollBack = 2502, kInfoLevel = 2503;

void StBegin();
// The commit's result; FALSE when no area is in use.
bool StCommit();
void StRollBack();
// The transaction level; 0 when no area is in use.
int64_t StCount();
// n = 0: every remote area, 1023 down to 1; else area n, when the current area is in use.
void ZorDbCacheRefreshEx(uint32_t n);
// SUCCESS or FAILURE.
int rddDbCacheRefresh(rdd::WorkArea* a);
void ZorDbCacheRefresh();
// rddDbCacheRefresh of the current area; 0 when it is not remote.
int ZorDbSkipCacheRefresh();
// Records caches keep using the temporary-file store.
void ZorInMemoryCache();

}  // namespace zorcdx
