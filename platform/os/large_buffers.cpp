#include "platform/os/large_buffers.h"

#include <malloc.h>

namespace os {

void useHeapForLargeBuffers() {
    mallopt(M_MMAP_THRESHOLD, int(kHeapBlockBytes));
    mallopt(M_TRIM_THRESHOLD, int(kHeapKeepBytes));
}

void giveBackFreeHeap() { ::malloc_trim(0); }

namespace {
const bool appliedAtLoad = (useHeapForLargeBuffers(), true);
}  // namespace

}  // namespace os
