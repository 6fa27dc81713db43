#include "platform/os/large_buffers.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace os {

void useHeapForLargeBuffers() {
    mallopt(M_MMAP_THRESHOLD, int(kHeapBlockBytes));
    mallopt(M_TRIM_THRESHOLD, int(kHeapKeepBytes));
}

void giveBackFreeHeap() { ::malloc_trim(0); }

void useOneArenaPerCore() {
    if (const char* t = std::getenv("GLIBC_TUNABLES"); t && std::strstr(t, "arena_max")) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    mallopt(M_ARENA_MAX, std::max(2, cores));
}

namespace {
const bool appliedAtLoad = (useHeapForLargeBuffers(), true);
}  // namespace

}  // namespace os
