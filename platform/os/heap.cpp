/*
 * Imitates the Windows heap calls on top of the runtime allocator: a process-wide table maps
 * handle values to Heap records, and each record lists its blocks with their requested sizes and
 * the bytes in use. Every call but HeapCreate and GetProcessHeap finds its heap through the table,
 * holding the table's lock only for that lookup, and then works under the heap's own mutex; the
 * shared_ptr keeps a heap alive while HeapDestroy removes it. The process heap exists from the
 * table's construction and cannot be destroyed; a maximum of zero means no bound.
 */
#include "platform/os/heap.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/os/last_error.h"
#include "platform/runtime/memory.h"

namespace os {
namespace {

// Heap handles live in a range of their own, so that no other handle of the
// layer is ever taken for a heap.
constexpr uintptr_t kHeapHandleBase = 0x48500000;
// The process heap takes the first id after the base; HeapCreate hands out the ids above it, one
// per call.
constexpr uintptr_t kProcessHeapId = kHeapHandleBase + 1;

struct Heap {
    std::mutex mu;
    std::unordered_map<void*, size_t> blocks;  // block -> size asked for
    // The sum of the sizes in blocks.
    size_t used = 0;
    size_t maximum = 0;  // 0: growable
};

struct HeapTable {
    std::mutex mu;
    std::map<uintptr_t, std::shared_ptr<Heap>> heaps;
    uintptr_t next = kProcessHeapId + 1;
    HeapTable() { heaps.emplace(kProcessHeapId, std::make_shared<Heap>()); }
};

HeapTable& heapTable() {
    // Allocated once and never deleted, so it stays usable during static destruction.
    static HeapTable* t = new HeapTable;
    return *t;
}

std::shared_ptr<Heap> findHeap(HANDLE h) {
    HeapTable& t = heapTable();
    std::lock_guard lk(t.mu);
    auto it = t.heaps.find(reinterpret_cast<uintptr_t>(h));
    if (it != t.heaps.end()) return it->second;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

// Shrinking always fits. With maximum 100 and 80 used, growing a 10-byte block to 30 gives 80 - 10
// + 30 = 100 and fits; growing it to 31 fails.
bool fits(const Heap& heap, size_t oldSize, size_t newSize) {
    if (newSize > size_t(PTRDIFF_MAX)) return false;
    return heap.maximum == 0 || newSize <= oldSize || heap.used - oldSize + newSize <= heap.maximum;
}

void* heapFail(DWORD code) {
    SetLastError(code);
    return nullptr;
}

}  // namespace

HANDLE GetProcessHeap() { return reinterpret_cast<HANDLE>(kProcessHeapId); }

// Flags are ignored, and initialSize is only checked against the maximum, not set aside.
HANDLE HeapCreate(DWORD, size_t initialSize, size_t maximumSize) {
    if (maximumSize != 0 && initialSize > maximumSize) return static_cast<HANDLE>(heapFail(ERROR_INVALID_PARAMETER));
    auto heap = std::make_shared<Heap>();
    heap->maximum = maximumSize;
    HeapTable& t = heapTable();
    std::lock_guard lk(t.mu);
    uintptr_t id = t.next++;
    t.heaps.emplace(id, std::move(heap));
    return reinterpret_cast<HANDLE>(id);
}

BOOL HeapDestroy(HANDLE h) {
    if (reinterpret_cast<uintptr_t>(h) == kProcessHeapId) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::shared_ptr<Heap> heap;
    {
        HeapTable& t = heapTable();
        std::lock_guard lk(t.mu);
        auto it = t.heaps.find(reinterpret_cast<uintptr_t>(h));
        if (it == t.heaps.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Taken out of the table first, so later lookups fail, then its blocks are freed under the
        // heap's own lock.
        heap = std::move(it->second);
        t.heaps.erase(it);
    }
    std::lock_guard lk(heap->mu);
    for (auto& [block, size] : heap->blocks) rt::MemFree(block);
    heap->blocks.clear();
    heap->used = 0;
    return TRUE;
}

void* HeapAlloc(HANDLE h, DWORD, size_t bytes) {
    std::shared_ptr<Heap> heap = findHeap(h);
    if (!heap) return nullptr;
    std::lock_guard lk(heap->mu);
    if (!fits(*heap, 0, bytes)) return heapFail(ERROR_NOT_ENOUGH_MEMORY);
    void* p = rt::MemAlloc(bytes);
    if (!p) return heapFail(ERROR_NOT_ENOUGH_MEMORY);
    heap->blocks.emplace(p, bytes);
    heap->used += bytes;
    return p;
}

void* HeapReAlloc(HANDLE h, DWORD flags, void* block, size_t bytes) {
    std::shared_ptr<Heap> heap = findHeap(h);
    if (!heap) return nullptr;
    std::lock_guard lk(heap->mu);
    // A null block, or one this heap did not hand out, is an invalid parameter.
    auto it = block ? heap->blocks.find(block) : heap->blocks.end();
    if (it == heap->blocks.end()) return heapFail(ERROR_INVALID_PARAMETER);
    size_t oldSize = it->second;
    if (!fits(*heap, oldSize, bytes)) return heapFail(ERROR_NOT_ENOUGH_MEMORY);
    void* p = block;
    // In place, the block must already have room, as rt::MemSize reports; the pointer stays the
    // same.
    if (flags & HEAP_REALLOC_IN_PLACE_ONLY) {
        if (bytes > rt::MemSize(block)) return heapFail(ERROR_NOT_ENOUGH_MEMORY);
    } else {
        p = rt::MemRealloc(block, bytes);
        if (!p) return heapFail(ERROR_NOT_ENOUGH_MEMORY);
    }
    // A block shrunk and grown again must not show its old bytes.
    if (bytes > oldSize) std::memset(static_cast<char*>(p) + oldSize, 0, bytes - oldSize);
    // Erased and inserted again because MemRealloc may move the block to a new address.
    heap->blocks.erase(it);
    heap->blocks.emplace(p, bytes);
    heap->used = heap->used - oldSize + bytes;
    return p;
}

BOOL HeapFree(HANDLE h, DWORD, void* block) {
    std::shared_ptr<Heap> heap = findHeap(h);
    if (!heap) return FALSE;
    // A null block is accepted once the handle is known.
    if (!block) return TRUE;
    std::lock_guard lk(heap->mu);
    auto it = heap->blocks.find(block);
    if (it == heap->blocks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    heap->used -= it->second;
    heap->blocks.erase(it);
    rt::MemFree(block);
    return TRUE;
}

size_t HeapSize(HANDLE h, DWORD, const void* block) {
    std::shared_ptr<Heap> heap = findHeap(h);
    // size_t(-1) marks a failure, for an unknown heap or an unknown block.
    if (!heap) return size_t(-1);
    std::lock_guard lk(heap->mu);
    auto it = heap->blocks.find(const_cast<void*>(block));
    if (it == heap->blocks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return size_t(-1);
    }
    return it->second;
}

BOOL HeapValidate(HANDLE h, DWORD, const void* block) {
    std::shared_ptr<Heap> heap = findHeap(h);
    if (!heap) return FALSE;
    // With a null block only the handle is checked.
    if (!block) return TRUE;
    std::lock_guard lk(heap->mu);
    return heap->blocks.count(const_cast<void*>(block)) ? TRUE : FALSE;
}

size_t HeapCompact(HANDLE h, DWORD) {
    std::shared_ptr<Heap> heap = findHeap(h);
    if (!heap) return 0;
    size_t room = 0;
    bool bounded;
    {
        std::lock_guard lk(heap->mu);
        bounded = heap->maximum != 0;
        if (bounded) room = heap->maximum - heap->used;
    }
    // A growable heap reports the free bytes from the runtime's memory walk; a bounded one reports
    // the room left below its maximum.
    if (!bounded) room = rt::MemWalk().bytesFree;
    // Zero room sets ERROR_SUCCESS, telling it apart from a failed lookup, which leaves
    // ERROR_INVALID_HANDLE.
    if (!room) SetLastError(ERROR_SUCCESS);
    return room;
}

}  // namespace os
