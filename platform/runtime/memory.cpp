/*
 * Wraps the C allocator for every driver: allocation zero-fills, reallocation zero-fills any
 * growth, and DynLock uses one process-wide recursive mutex.
 */
#include "platform/runtime/memory.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace rt {

void* MemAlloc(size_t size) { return std::calloc(1, size ? size : 1); }

void* MemRealloc(void* p, size_t size) {
    if (!p) return MemAlloc(size);
    size_t old = malloc_usable_size(p);
    void* n = std::realloc(p, size ? size : 1);
    if (!n) return nullptr;
    size_t now = malloc_usable_size(n);
    // Zeroes from the old usable size up, not from the old requested size, so every byte past the
    // old block reads as zero.
    if (now > old) std::memset(static_cast<char*>(n) + old, 0, now - old);
    return n;
}

void MemFree(void* p) { std::free(p); }

size_t MemSize(const void* p) { return p ? malloc_usable_size(const_cast<void*>(p)) : 0; }

MemWalkInfo MemWalk() {
    ::malloc_trim(0);
    struct mallinfo2 info = ::mallinfo2();
    return MemWalkInfo{info.uordblks + info.hblkhd, info.fordblks};
}

namespace {
std::recursive_mutex& dynMutex() {
    // Allocated on first use and never deleted, so the mutex stays valid during static
    // destruction.
    static std::recursive_mutex* m = new std::recursive_mutex;
    return *m;
}
}  // namespace

void DynLock() { dynMutex().lock(); }
void DynUnLock() { dynMutex().unlock(); }

}  // namespace rt
