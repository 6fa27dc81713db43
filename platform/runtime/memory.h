// Static memory shared by all drivers (one allocator: a block grown by one driver
// is freed by another), and the dynamic-memory lock held across serialisation.
#pragma once
#include <cstddef>

namespace rt {

void* MemAlloc(size_t size);                 // zero-filled; null on failure
void* MemRealloc(void* p, size_t size);      // bytes past the old size are zero-filled
void MemFree(void* p);
size_t MemSize(const void* p);               // usable size of a block from MemAlloc

// Walks the allocator's memory: gives the free pages back to the system, so that
// an allocation that failed may succeed when tried again, and answers the bytes
// in use and the free bytes the allocator keeps (0 and 0 under an instrumented
// allocator that keeps no such figures).
struct MemWalkInfo {
    size_t bytesInUse = 0;
    size_t bytesFree = 0;
};
MemWalkInfo MemWalk();

// Recursive, process-wide.
void DynLock();
void DynUnLock();

class DynLockGuard {
public:
    DynLockGuard() { DynLock(); }
    ~DynLockGuard() { DynUnLock(); }
    DynLockGuard(const DynLockGuard&) = delete;
    DynLockGuard& operator=(const DynLockGuard&) = delete;
};

}  // namespace rt
