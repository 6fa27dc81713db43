// The pending-byte buffers: bytes of a following frame that arrived with the
// current one, kept per connection slot until the next receive takes them over.
// Every access holds the ThB lock. Thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zor40 {

// Takes all pending bytes of a slot (empty when none); the buffer is freed.
std::vector<uint8_t> takePendingBytes(uint32_t slot);
// Appends bytes to a slot's buffer, creating it when the slot has none.
void addPendingBytes(uint32_t slot, const uint8_t* p, size_t n);
// Puts bytes back in front of whatever is pending.
void restorePendingBytes(uint32_t slot, std::vector<uint8_t> bytes);
size_t pendingByteCount(uint32_t slot);
void clearPendingBytes(uint32_t slot);

}  // namespace zor40
