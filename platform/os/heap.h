// The Windows heap functions over the runtime's allocator (rt::MemAlloc): the
// process heap and private heaps, each keeping the blocks it handed out, so that
// freeing, resizing or validating a block the heap does not hold fails with
// ERROR_INVALID_PARAMETER (GetLastError) instead of corrupting memory, and a heap
// created with a maximum size refuses to grow past it (ERROR_NOT_ENOUGH_MEMORY).
// Blocks are always zero-filled when they are made or grown. Heap handles are
// numbers looked up in the layer's table; a stale or foreign handle fails with
// ERROR_INVALID_HANDLE. Destroying a heap frees its blocks; the process heap is
// never destroyed. Thread-safe (HEAP_NO_SERIALIZE changes nothing).
#pragma once
#include <cstddef>

#include "platform/os/win_types.h"

namespace os {

enum HeapFlag : DWORD {
    HEAP_NO_SERIALIZE = 0x1,
    HEAP_GENERATE_EXCEPTIONS = 0x4,
    HEAP_ZERO_MEMORY = 0x8,
    HEAP_REALLOC_IN_PLACE_ONLY = 0x10,
};

HANDLE GetProcessHeap();
// maximumSize 0: the heap grows as needed. Answers null on failure.
HANDLE HeapCreate(DWORD options, size_t initialSize, size_t maximumSize);
BOOL HeapDestroy(HANDLE heap);

// Null on failure (GetLastError says why).
void* HeapAlloc(HANDLE heap, DWORD flags, size_t bytes);
// A block of the new size holding the old contents; null on failure, and the old
// block then stays valid. HEAP_REALLOC_IN_PLACE_ONLY fails rather than move it.
void* HeapReAlloc(HANDLE heap, DWORD flags, void* block, size_t bytes);
// A null block answers TRUE.
BOOL HeapFree(HANDLE heap, DWORD flags, void* block);
// The size asked for the block; (size_t)-1 when the heap does not hold it.
size_t HeapSize(HANDLE heap, DWORD flags, const void* block);
// TRUE when the heap is valid and holds the block (a null block: the heap alone).
BOOL HeapValidate(HANDLE heap, DWORD flags, const void* block);
// Gives free memory back to the system and answers the bytes the heap can still
// hand out without asking the system for more (0 with ERROR_SUCCESS: none).
size_t HeapCompact(HANDLE heap, DWORD flags);

}  // namespace os
