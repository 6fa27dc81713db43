/*
 * The frame cap is the runtime override when it is non-zero, else a value read once from the
 * environment.
 */
#include "zor40/wire/frame_limits.h"

#include <atomic>
#include <cstdlib>

#include "zor40/wire/frame_format.h"

namespace zor40 {
namespace {

uint32_t configured() {
    static const uint32_t value = [] {
        const char* v = std::getenv("ZOR_MAX_FRAME_BYTES");
        if (!v || !*v) return frame::kDefaultMaxFrame;
        char* end = nullptr;
        unsigned long long n = std::strtoull(v, &end, 10);
        // Only a whole decimal number from 16 to 0x7FFFFFFF is taken; values such as "1000k" or
        // "8" fall back to the default.
        if (*end || n < 16 || n > 0x7FFFFFFFull) return frame::kDefaultMaxFrame;
        return uint32_t(n);
    }();
    return value;
}

std::atomic<uint32_t> overrideBytes{0};

}  // namespace

uint32_t maxFrameBytes() {
    uint32_t o = overrideBytes.load(std::memory_order_relaxed);
    return o ? o : configured();
}

void setMaxFrameBytes(uint32_t bytes) { overrideBytes.store(bytes, std::memory_order_relaxed); }

}  // namespace zor40
