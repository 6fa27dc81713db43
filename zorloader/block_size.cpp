#include "zorloader/block_size.h"

#include <atomic>

namespace zorloader {
namespace {

std::atomic<int32_t> g_blockSize{0};

}  // namespace

int32_t requestedBlockSize(int32_t current) { return current <= 0 ? kFirstBlockSize : current; }

int32_t nextBlockSize(int32_t old, uint32_t elapsedMs) {
    int64_t size = requestedBlockSize(old);
    uint32_t seconds = elapsedMs / 1000;
    if (size < kUndampedLimit) size = seconds > 0 ? size / seconds : size * 2;
    // The floor comes before the damping too: a read slower than the block has
    // bytes would otherwise leave 0 and divide by it below.
    if (size < kMinBlockSize) size = kMinBlockSize;
    if (old > 0) {
        int64_t change = (size - old) * 100 / size;
        if (change >= 35 && change <= 100) size = int64_t(old) * 6 / 5;
        else if (change <= -35) size = int64_t(old) * 4 / 5;
        if (size < kMinBlockSize) size = kMinBlockSize;
    }
    if (size > INT32_MAX) size = INT32_MAX;
    return int32_t(size);
}

int32_t currentBlockSize() { return g_blockSize.load(std::memory_order_relaxed); }
void setCurrentBlockSize(int32_t size) { g_blockSize.store(size, std::memory_order_relaxed); }

}  // namespace zorloader
