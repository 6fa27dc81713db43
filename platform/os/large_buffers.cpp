/*
 * Tunes glibc's allocator through mallopt. The mmap and trim thresholds are set during static
 * initialization; the arena limit is set only when called.
 */
#include "platform/os/large_buffers.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/os/thread.h"

namespace os {

void useHeapForLargeBuffers() {
    mallopt(M_MMAP_THRESHOLD, int(kHeapBlockBytes));
    mallopt(M_TRIM_THRESHOLD, int(kHeapKeepBytes));
}

void giveBackFreeHeap() { ::malloc_trim(0); }

void useOneArenaPerCore() {
    if (const char* t = std::getenv("GLIBC_TUNABLES"); t && std::strstr(t, "arena_max")) return;
    // At least two arenas, even when one core is reported.
    mallopt(M_ARENA_MAX, std::max(2, coresToRunOn()));
}

namespace {
const bool appliedAtLoad = (useHeapForLargeBuffers(), true);
}  // namespace

}  // namespace os
