// File-region locks on runtime file handles, as the table drivers take record,
// file and header-counter locks. A lock belongs to the handle that took it (an
// open-file-description lock): two handles of one process exclude each other,
// other processes are excluded too, and closing a handle drops only its own locks.
// As on Windows, a handle cannot lock a range overlapping one it already holds,
// and an unlock must name exactly a range that was locked. Locks are exclusive on
// handles whose file could be opened for writing, shared otherwise.
// Failures leave FERR_LOCK_VIOLATION (or FERR_NOT_LOCKED, FERR_INVALID_HANDLE) in
// FError. Thread-safe.
#pragma once
#include <cstdint>

namespace os {

// One non-blocking try.
bool FFLock(int handle, uint64_t offset, uint64_t length);
bool FFUnLock(int handle, uint64_t offset, uint64_t length);
// Tries until the lock is granted or `retryMs` milliseconds of the clock passed
// (0: a single try); waits between tries through the clock. A region released
// by another handle of this process ends the wait at once (the first waiter
// for it is woken), so threads of one process take turns without sleeping.
bool lockRegion(int handle, uint64_t offset, uint64_t length, uint32_t retryMs);
// The same for a shared lock, whatever the handle's access: shared locks of
// several handles stand together and keep exclusive ones out. Waiters for a
// region it releases are woken as above, the shared ones together.
bool lockRegionShared(int handle, uint64_t offset, uint64_t length, uint32_t retryMs);
// Lets go of the end of a locked region and keeps its start: `offset, length`
// name the region as it was locked, `keep` the bytes kept from its start
// (fewer than `length`). One call where unlocking the region and locking its
// start again would be two, and the start is never let go meanwhile.
bool FFUnLockTail(int handle, uint64_t offset, uint64_t length, uint64_t keep);
// Makes the handle's lock of a region it locked (`offset, length` as locked)
// shared, in one call and without a moment unlocked: nobody can change what
// it covers in between. Shared waiters of this process are woken.
bool FFShareLock(int handle, uint64_t offset, uint64_t length);
// A function that every thread runs before it waits for a region lock that
// its first try did not get (set once; none by default): locks a thread keeps
// only to spare calls are let go there, so that it never waits holding them.
void setBeforeLockWait(void (*fn)());
// Drops every region lock of the handle (the handle stays open).
void unlockAllRegions(int handle);

}  // namespace os
