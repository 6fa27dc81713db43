// The DBT memo file of dBase tables (DBF versions 0x83 for dBase III, 0x8B and
// 0xCB for dBase IV): a header in block 0, then memos, each from the start of a
// block. Numbers are little-endian. Only the memo reader and writer include this
// header.
//
//   header            u32 next free block; dBase IV keeps its block size as u16
//                     at byte 20 (some writers put it as u32 at byte 4)
//   dBase III memo    its bytes, ended by 0x1A 0x1A, in blocks of 512 bytes
//   dBase IV memo     FF FF 08 00, u32 length of the memo with these 8 bytes,
//                     its bytes
#pragma once
#include <cstdint>

namespace rdd::dbt {

inline constexpr uint32_t kNextFree = 0;           // u32
inline constexpr uint32_t kOldBlockSize = 4;       // u32, dBase IV (some writers)
inline constexpr uint32_t kBlockSize = 20;         // u16, dBase IV
inline constexpr uint32_t kHeaderSize = 512;
inline constexpr uint32_t kDbase3BlockSize = 512;  // fixed
inline constexpr uint32_t kMinBlockSize = 16;      // smaller sizes in a header are not believed
inline constexpr uint32_t kMaxBlockSize = 65536;

// dBase III: the end of a memo (two of them written; readers stop at the first).
inline constexpr uint8_t kEndOfMemo = 0x1A;
inline constexpr uint32_t kEndLength = 2;

// dBase IV memo block.
inline constexpr uint8_t kMark[4] = {0xFF, 0xFF, 0x08, 0x00};
inline constexpr uint32_t kMemoLength = 4;         // u32, the 8 bytes of mark and length included
inline constexpr uint32_t kMemoData = 8;

}  // namespace rdd::dbt
