// Allocator settings for every program of the platform: multi-megabyte blocks
// (transfers of the loader and the engine server, the scratch of sorts and tag
// builds) are taken from and given back to the heap instead of being mapped and
// unmapped each time, and freed memory stays for the next block up to a bound,
// as the runtime's own memory manager keeps what it frees. Without this every
// such block pays fresh zeroed pages, which more than halves a large transfer
// and makes a sort of a million strings five times slower. Process-wide: set
// when the platform library loads; calling it again changes nothing.
#pragma once

namespace os {

inline constexpr unsigned long kHeapBlockBytes = 64ul << 20;   // larger blocks are still mapped
inline constexpr unsigned long kHeapKeepBytes = 256ul << 20;   // free heap kept before giving back

void useHeapForLargeBuffers();

// One heap arena per core the process may run on, for a server with a thread
// per session: each arena keeps the top of its heap when its blocks are freed,
// and giveBackFreeHeap() cannot return it, so the memory that a server keeps
// after its sessions end grows with the most threads it ever ran (the
// allocator's default: eight arenas per core). A deployment's own setting
// (glibc.malloc.arena_max in GLIBC_TUNABLES) is left as it is.
void useOneArenaPerCore();

// Gives the free memory that the heap keeps for the next blocks (in every
// thread's arena) back to the system: for a server whose last user has gone,
// so that it does not stay at the size its busiest moment left it.
void giveBackFreeHeap();

}  // namespace os
