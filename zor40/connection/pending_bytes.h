// The pending-byte buffers: bytes of a following frame that arrived with the
// current one, kept per connection slot until the next receive takes them over.
// A buffer is its bytes and a 1-based read position; the bytes before the
// position have been read and are no longer pending. The IPtr operations work on
// one buffer (its owner holds the lock); the slot functions hold the ThB lock,
// but for pendingByteCount, which reads a count kept with each slot's buffer.
// Thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zor40 {

struct PendingBuffer {
    std::vector<uint8_t> data;
    uint32_t position = 1;  // of the next byte to read; 0 is taken as 1
};

// IPtr_AddData: appends n bytes.
void ipAddData(PendingBuffer& b, const uint8_t* p, size_t n);
// IPtr_Read: sets the read position; the byte there, or null past the bytes.
const uint8_t* ipRead(PendingBuffer& b, uint32_t position);
// IPtr_Get: the byte at the read position (0 becomes 1 when there are bytes), or null.
const uint8_t* ipGet(PendingBuffer& b);
// IPtr_Move: advances the read position; past the end the buffer is packed (so
// emptied) and the result is null, else the byte at the new position.
const uint8_t* ipMove(PendingBuffer& b, uint32_t count);
// IPtr_Pack: keeps only the unread bytes, from position 1.
void ipPack(PendingBuffer& b);
// IPtr_Clear: no bytes, position 1.
void ipClear(PendingBuffer& b);
// The unread bytes.
size_t ipUnread(const PendingBuffer& b);

// Takes all pending bytes of a slot (empty when none); the buffer is freed.
std::vector<uint8_t> takePendingBytes(uint32_t slot);
// Appends bytes to a slot's buffer, creating it when the slot has none.
void addPendingBytes(uint32_t slot, const uint8_t* p, size_t n);
// Puts bytes back in front of whatever is pending.
void restorePendingBytes(uint32_t slot, std::vector<uint8_t> bytes);
size_t pendingByteCount(uint32_t slot);
// Drops the slot's pending bytes and its kept frame buffer.
void clearPendingBytes(uint32_t slot);

// Frame buffers kept: only those of kMinKeptFrame to kMaxKeptFrame bytes, one
// per slot (a later one replaces it). A kept buffer keeps its size (its bytes
// are stale), so that taking it for a frame of no more bytes clears nothing.
inline constexpr size_t kMinKeptFrame = 64 * 1024;
inline constexpr size_t kMaxKeptFrame = 32 * 1024 * 1024;
void keepFrameBuffer(uint32_t slot, std::vector<uint8_t> buffer);
// The slot's kept buffer (empty when none), which leaves the slot.
std::vector<uint8_t> takeFrameBuffer(uint32_t slot);
// The bytes of the slot's kept buffer (0 when none).
size_t keptFrameBytes(uint32_t slot);
// Runs `body` on a slot's buffer under the ThB lock; false for a slot out of range.
bool withPendingBuffer(uint32_t slot, const std::function<void(PendingBuffer&)>& body);

}  // namespace zor40
