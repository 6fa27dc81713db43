// The FPT memo file: a header with the next free block and the block size, then
// blocks. A memo starts at a block boundary: its type, its length, its bytes.
// Numbers are big-endian. Only the memo reader and writer include this header.
#pragma once
#include <cstdint>

namespace rdd::fpt {

inline constexpr uint32_t kNextFree = 0;         // u32: first free block number
inline constexpr uint32_t kBlockSize = 6;        // u16: bytes per block
inline constexpr uint32_t kHeaderSize = 512;     // what we write; readers take any
inline constexpr uint32_t kDefaultBlockSize = 64;

// Memo block.
inline constexpr uint32_t kMemoType = 0;         // u32
inline constexpr uint32_t kMemoLength = 4;       // u32: bytes of data
inline constexpr uint32_t kMemoData = 8;
inline constexpr uint32_t kTypePicture = 0;      // binary data ("O" fields)
inline constexpr uint32_t kTypeText = 1;         // "M" fields

// Allocation lock on the memo file when the table is shared: 1 byte.
inline constexpr uint64_t kAllocLockOffset = 0x40000000;
inline constexpr uint32_t kAllocLockWaitMs = 30000;

}  // namespace rdd::fpt
