// The record states of a remote table: going cold after a change (a record
// goes hot with its first field write, field_values.h), when one #COMMIT sends
// the values of the fields written since (the others are not touched); appends
// (at once on the server, or kept local until the commit while the area's
// lServerAppend is clear), deletes and recalls. A successful commit, delete or
// recall drops the record from the caches of every area showing the table, and
// its reply lands on a cold record; one that may renumber the order (a moved
// key, an append, a deletion mark, any write under a filter) drops the area's
// cached positions. On the area's thread.
#pragma once
#include "platform/rdd/core/work_area.h"

namespace zorcdx {

int zorGoCold(rdd::WorkArea* a);
int zorFlush(rdd::WorkArea* a);
int zorAppend(rdd::WorkArea* a, bool unlockAll);
// Drops a local append: the area stands on the deleted phantom at EOF.
void __CANCELAPPEND(rdd::WorkArea* a);
// Forgets the hot record's unwritten change (a local append is cancelled):
// the area goes cold without a commit; its buffer is no longer valid and the
// caller reads the record again (a rollback's refresh does).
void dropPendingChange(rdd::WorkArea* a);
int zorDelete(rdd::WorkArea* a);
int zorRecall(rdd::WorkArea* a);
int zorDeleted(rdd::WorkArea* a, bool* result);

}  // namespace zorcdx
