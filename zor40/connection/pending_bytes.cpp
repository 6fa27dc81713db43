/*
 * Keeps, for each connection slot 1 to kMaxStackConn, a pending-byte buffer, its unread byte count
 * and one kept frame buffer, in arrays indexed directly by slot number so index 0 is never used.
 * The IPtr functions move a 1-based read position over a buffer and pack away what was read. The
 * slot functions take the ThB lock, work through those IPtr functions and then refresh the slot's
 * unread count, which pendingByteCount reads without the lock. A slot outside 1 to kMaxStackConn
 * is ignored and answers empty, 0 or false.
 */
#include "zor40/connection/pending_bytes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "zor40/connection/connection_table.h"
#include "zor40/connection/thread_locks.h"

namespace zor40 {
namespace {

// Created on first use and never freed, so the arrays stay usable by any thread up to process
// exit.
std::array<PendingBuffer, kMaxStackConn + 1>& buffers() {
    static auto* b = new std::array<PendingBuffer, kMaxStackConn + 1>;
    return *b;
}

// Each slot's unread byte count, set under the ThB lock whenever its buffer
// changes: a look at the count takes no lock.
std::array<std::atomic<size_t>, kMaxStackConn + 1>& unreadCounts() {
    static auto* n = new std::array<std::atomic<size_t>, kMaxStackConn + 1>{};
    return *n;
}

// Must follow every change to a buffer while ThB is still held; the release store pairs with the
// acquire load in pendingByteCount.
void noteUnread(uint32_t slot, const PendingBuffer& b) { unreadCounts()[slot].store(ipUnread(b), std::memory_order_release); }

std::array<std::vector<uint8_t>, kMaxStackConn + 1>& keptFrames() {
    static auto* k = new std::array<std::vector<uint8_t>, kMaxStackConn + 1>;
    return *k;
}

// Slot 0, the index of a retired record, falls outside this range, so calls for it do nothing.
bool valid(uint32_t slot) { return slot >= 1 && slot <= kMaxStackConn; }

// Position 0 counts as 1; position 5 gives index 4.
size_t readIndex(const PendingBuffer& b) { return b.position == 0 ? 0 : size_t(b.position) - 1; }

const uint8_t* byteAt(const PendingBuffer& b) {
    size_t i = readIndex(b);
    // Null for an empty buffer or a position past the last byte.
    return i < b.data.size() ? b.data.data() + i : nullptr;
}

}  // namespace

void ipAddData(PendingBuffer& b, const uint8_t* p, size_t n) {
    if (p && n) b.data.insert(b.data.end(), p, p + n);
}

const uint8_t* ipRead(PendingBuffer& b, uint32_t position) {
    // The position is stored unchecked; a position past the end stays set and the answer is null.
    b.position = position;
    return byteAt(b);
}

const uint8_t* ipGet(PendingBuffer& b) {
    if (b.position == 0 && !b.data.empty()) b.position = 1;
    return byteAt(b);
}

const uint8_t* ipMove(PendingBuffer& b, uint32_t count) {
    // Summed in 64 bits so a large count cannot wrap. With 10 bytes at position 8, a count of 2
    // gives position 10 and byte index 9. A count of 3 gives 11, which is past the end, so the
    // buffer is packed to empty.
    uint64_t next = uint64_t(b.position == 0 ? 1 : b.position) + count;
    if (next > b.data.size()) {
        b.position = uint32_t(std::min<uint64_t>(next, b.data.size() + 1));
        ipPack(b);
        return nullptr;
    }
    b.position = uint32_t(next);
    return byteAt(b);
}

void ipPack(PendingBuffer& b) {
    // With 10 bytes at position 4, `from` is 3 and 7 bytes are kept; the swap also drops the spare
    // capacity.
    size_t from = std::min(readIndex(b), b.data.size());
    // Nothing read yet: the bytes stay where they are, uncopied.
    if (from) std::vector<uint8_t>(b.data.begin() + std::ptrdiff_t(from), b.data.end()).swap(b.data);
    b.position = 1;
}

void ipClear(PendingBuffer& b) {
    // Swapping with an empty vector releases the storage, which clear() would keep.
    std::vector<uint8_t>().swap(b.data);
    b.position = 1;
}

size_t ipUnread(const PendingBuffer& b) { return b.data.size() - std::min(readIndex(b), b.data.size()); }

std::vector<uint8_t> takePendingBytes(uint32_t slot) {
    if (!valid(slot)) return {};
    std::lock_guard lk(thBLock());
    PendingBuffer& b = buffers()[slot];
    // Packing first means the caller gets only the unread bytes, and the buffer is left at
    // position 1.
    ipPack(b);
    std::vector<uint8_t> out;
    out.swap(b.data);
    noteUnread(slot, b);
    return out;
}

void addPendingBytes(uint32_t slot, const uint8_t* p, size_t n) {
    if (!valid(slot) || n == 0) return;
    std::lock_guard lk(thBLock());
    ipAddData(buffers()[slot], p, n);
    noteUnread(slot, buffers()[slot]);
}

void restorePendingBytes(uint32_t slot, std::vector<uint8_t> bytes) {
    if (!valid(slot) || bytes.empty()) return;
    std::lock_guard lk(thBLock());
    PendingBuffer& b = buffers()[slot];
    ipPack(b);
    // The given bytes go first, then whatever was still unread; after the swap, `bytes` holds the
    // old storage, which is freed once the lock is gone.
    bytes.insert(bytes.end(), b.data.begin(), b.data.end());
    b.data.swap(bytes);
    noteUnread(slot, b);
}

size_t pendingByteCount(uint32_t slot) {
    if (!valid(slot)) return 0;
    // Lock-free, so the count may already be stale when the caller acts on it.
    return unreadCounts()[slot].load(std::memory_order_acquire);
}

void clearPendingBytes(uint32_t slot) {
    if (!valid(slot)) return;
    // Declared before the lock so the kept frame buffer taken below is freed after the lock is
    // released.
    std::vector<uint8_t> kept;
    std::lock_guard lk(thBLock());
    ipClear(buffers()[slot]);
    noteUnread(slot, buffers()[slot]);
    kept.swap(keptFrames()[slot]);
}

void keepFrameBuffer(uint32_t slot, std::vector<uint8_t> buffer) {
    // The size and the capacity are checked separately: a 64 KiB buffer with 40 MiB of capacity is
    // refused.
    if (!valid(slot) || buffer.size() < kMinKeptFrame || buffer.capacity() > kMaxKeptFrame) return;
    std::lock_guard lk(thBLock());
    // The buffer replaced is freed when `buffer` goes, after the lock.
    keptFrames()[slot].swap(buffer);
}

std::vector<uint8_t> takeFrameBuffer(uint32_t slot) {
    std::vector<uint8_t> out;
    if (!valid(slot)) return out;
    std::lock_guard lk(thBLock());
    out.swap(keptFrames()[slot]);
    return out;
}

size_t keptFrameBytes(uint32_t slot) {
    if (!valid(slot)) return 0;
    std::lock_guard lk(thBLock());
    return keptFrames()[slot].size();
}

bool withPendingBuffer(uint32_t slot, const std::function<void(PendingBuffer&)>& body) {
    if (!valid(slot)) return false;
    std::lock_guard lk(thBLock());
    // ThB is recursive, so `body` may call the slot functions; the count is refreshed afterwards
    // to cover what `body` changed.
    body(buffers()[slot]);
    noteUnread(slot, buffers()[slot]);
    return true;
}

}  // namespace zor40
