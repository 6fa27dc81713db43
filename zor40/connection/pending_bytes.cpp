#include "zor40/connection/pending_bytes.h"

#include <array>
#include <mutex>

#include "zor40/connection/connection_table.h"
#include "zor40/connection/thread_locks.h"

namespace zor40 {
namespace {

std::array<std::vector<uint8_t>, kMaxStackConn + 1>& buffers() {
    static auto* b = new std::array<std::vector<uint8_t>, kMaxStackConn + 1>;
    return *b;
}

bool valid(uint32_t slot) { return slot >= 1 && slot <= kMaxStackConn; }

}  // namespace

std::vector<uint8_t> takePendingBytes(uint32_t slot) {
    if (!valid(slot)) return {};
    std::lock_guard lk(thBLock());
    std::vector<uint8_t> out;
    out.swap(buffers()[slot]);
    return out;
}

void addPendingBytes(uint32_t slot, const uint8_t* p, size_t n) {
    if (!valid(slot) || n == 0) return;
    std::lock_guard lk(thBLock());
    auto& b = buffers()[slot];
    b.insert(b.end(), p, p + n);
}

void restorePendingBytes(uint32_t slot, std::vector<uint8_t> bytes) {
    if (!valid(slot) || bytes.empty()) return;
    std::lock_guard lk(thBLock());
    auto& b = buffers()[slot];
    bytes.insert(bytes.end(), b.begin(), b.end());
    b.swap(bytes);
}

size_t pendingByteCount(uint32_t slot) {
    if (!valid(slot)) return 0;
    std::lock_guard lk(thBLock());
    return buffers()[slot].size();
}

void clearPendingBytes(uint32_t slot) {
    if (!valid(slot)) return;
    std::lock_guard lk(thBLock());
    std::vector<uint8_t>().swap(buffers()[slot]);
}

}  // namespace zor40
