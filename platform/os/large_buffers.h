// Allocator settings for programs that move multi-megabyte blocks (the loader,
// the engine server): such buffers are taken from and given back to the heap
// instead of being mapped and unmapped each time, and freed memory stays for
// the next block up to a bound. Without this every block pays fresh zeroed
// pages, which more than halves a large transfer. Process-wide; call once at
// start-up, before threads start.
#pragma once

namespace os {

inline constexpr unsigned long kHeapBlockBytes = 64ul << 20;   // larger blocks are still mapped
inline constexpr unsigned long kHeapKeepBytes = 256ul << 20;   // free heap kept before giving back

void useHeapForLargeBuffers();

}  // namespace os
