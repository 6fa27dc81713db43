// Record locks as the local driver keeps them: outside a transaction Lock runs
// the BeforeEdit trigger, takes the parent's lock and, with lock tracking on,
// writes the process id into __ROW_LOCK of the locked row. Inside one it takes
// the parent's lock (record or file) without the trigger or the lock column,
// keeping the area's other locks, and the transaction holds it until commit or
// rollback: another session or process is refused the row meanwhile, as it
// would be outside a transaction, and Unlock inside the transaction lets go
// only of locks the transaction did not take. Commit runs the trigger and the
// tracking for them. Commit and rollback lock through the helpers below and
// release only what the transaction took. One thread works on an area at a time.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/rdd/core/work_area.h"

namespace lumcdx::driver {

// This process's id as __ROW_LOCK holds it: 8 upper-case hexadecimal digits.
std::string lockOwnerText();

// A lock that commit or rollback needs on a row.
enum class RowLock {
    Held,     // the area holds it already (or the file), or the table is the area's alone
    Taken,    // taken now: the transaction releases it
    Refused,  // refused by the file or vetoed by the BeforeEdit trigger
};
// Locks a record for the transaction, keeping the area's other locks. A lock
// the transaction took runs the trigger and the tracking now. On a
// table opened exclusively no record lock is needed; the BeforeEdit trigger and
// lock tracking still run as for a lock.
RowLock lockForTransaction(rdd::WorkArea* area, uint32_t recno);

// {area, record} of the locks a commit or rollback took.
using TakenLocks = std::vector<std::pair<uint32_t, uint32_t>>;
// Releases the locks a commit or rollback took (areas still in use only); the
// areas' other locks stay. A commit that fails keeps the transaction open, and
// with it the locks taken inside it.
void releaseTakenLocks(TakenLocks& taken);
// The same, and the locks taken inside the transaction: it has ended.
void releaseTransactionLocks(TakenLocks& taken);
// Forgets the recorded locks of an area (record 0: all of them) once the parent
// let go of them.
void forgetRecordedLocks(uint32_t area, uint32_t recno = 0);

}  // namespace lumcdx::driver
