// The on-disk layout of a compound compact index bag (.cdx), as xBase tools
// share it. Every number in the file is little-endian except the record number
// and child pointer of an interior entry, which are big-endian. The page codecs
// (header_page, leaf_page, interior_page) read and write these fields; the tree
// and bag code use the sizes, marks and option bits. Constants only; thread-safe.
#pragma once
#include <cstdint>

namespace rdd::cdx::layout {

// Pages are 512 bytes at 512-aligned offsets. A header (the bag's at offset 0,
// each tag's anywhere) takes two pages: the fields, then the expression pool.
inline constexpr uint32_t kPageSize = 512;
inline constexpr uint32_t kHeaderSize = 1024;
// "No page": sibling pointers at the ends of a level.
inline constexpr uint32_t kNoPage = 0xFFFFFFFFu;

// Header page (the bag's directory header and each tag header).
inline constexpr uint32_t kHdrRoot = 0;          // u32: offset of the root node
inline constexpr uint32_t kHdrFreeList = 4;      // u32: first free page of the bag, 0 = none (bag header only)
inline constexpr uint32_t kHdrChangeCount = 8;   // u32: bumped by every flush that changed the bag (ours)
inline constexpr uint32_t kHdrKeyLength = 12;    // u16: bytes per key
inline constexpr uint32_t kHdrOptions = 14;      // u8: option bits below
inline constexpr uint32_t kHdrSignature = 15;    // u8: always kSignature
inline constexpr uint32_t kHdrOwnMarks = 16;     // 16..23: writer's private bytes, zeros or our writer mark
inline constexpr uint32_t kHdrOwnMarksSize = 8;
inline constexpr uint32_t kHdrDescending = 502;  // u16: 1 = descending order, keys still stored ascending
inline constexpr uint32_t kHdrKeyExprLen2 = 504; // u16: key expression length with its NUL (copy of 510)
inline constexpr uint32_t kHdrForExprLen = 506;  // u16: FOR expression length with its NUL (1 when none)
inline constexpr uint32_t kHdrReserved508 = 508; // u16: 0
inline constexpr uint32_t kHdrKeyExprLen = 510;  // u16: key expression length with its NUL
inline constexpr uint32_t kHdrExprPool = 512;    // key expression, NUL, FOR expression, NUL
inline constexpr uint32_t kHdrExprPoolSize = 512;

// Our writer mark in the private bytes of the bag header (offset 0): set while
// an update of the bag is on its way to the file, zeros otherwise. Other
// writers keep their own values there; the signature tells ours apart.
inline constexpr uint32_t kMarkSignatureAt = kHdrOwnMarks;      // u16: kMarkSignature
inline constexpr uint32_t kMarkPidAt = kHdrOwnMarks + 2;        // u24: the writer's process id
inline constexpr uint32_t kMarkStartAt = kHdrOwnMarks + 5;      // u24: low bits of its start time
inline constexpr uint16_t kMarkSignature = 0xC35A;
inline constexpr uint32_t kMarkFieldMask = 0xFFFFFF;

inline constexpr uint8_t kSignature = 0x01;
inline constexpr uint8_t kOptUnique = 0x01;
inline constexpr uint8_t kOptHasFor = 0x08;
inline constexpr uint8_t kOptCompact = 0x20;
inline constexpr uint8_t kOptCompound = 0x40;
inline constexpr uint8_t kOptDirectory = 0x80;   // the bag header: its keys are tag names
inline constexpr uint8_t kTagOptions = kOptCompact | kOptCompound;
inline constexpr uint8_t kBagOptions = kOptCompact | kOptCompound | kOptDirectory;

// Tag directory: a compact tag of tag names (blank-padded) whose record
// numbers are the offsets of the tags' header pages.
inline constexpr uint16_t kTagNameLength = 10;

// Longest key a compact tag holds.
inline constexpr uint16_t kMaxKeyLength = 240;

// Node page, common part.
inline constexpr uint32_t kNodeAttributes = 0;   // u16: kAttr* bits (others may be set, and are kept)
inline constexpr uint32_t kNodeKeyCount = 2;     // u16
inline constexpr uint32_t kNodeLeft = 4;         // u32: left sibling or kNoPage
inline constexpr uint32_t kNodeRight = 8;        // u32: right sibling or kNoPage
inline constexpr uint16_t kAttrRoot = 0x01;
inline constexpr uint16_t kAttrLeaf = 0x02;

// Interior node: entries of key + record number (BE) + child offset (BE), from
// byte 12; the rest of the page is zero. Each entry holds the last key of its child.
inline constexpr uint32_t kInteriorEntries = 12;
inline constexpr uint32_t kInteriorSpace = kPageSize - kInteriorEntries;
inline constexpr uint32_t kInteriorEntryExtra = 8;

// Leaf node.
inline constexpr uint32_t kLeafFreeSpace = 12;   // u16: bytes unused between the entry table and the keys
inline constexpr uint32_t kLeafRecMask = 14;     // u32: (1 << record bits) - 1
inline constexpr uint32_t kLeafDupMask = 18;     // u8:  (1 << duplicate bits) - 1
inline constexpr uint32_t kLeafTrailMask = 19;   // u8:  (1 << trail bits) - 1
inline constexpr uint32_t kLeafRecBits = 20;     // u8
inline constexpr uint32_t kLeafDupBits = 21;     // u8
inline constexpr uint32_t kLeafTrailBits = 22;   // u8
inline constexpr uint32_t kLeafEntryBytes = 23;  // u8: bytes per entry in the table
// From byte 24: one little-endian bit field per key (record number in the low
// bits, then the count of leading bytes shared with the previous key, then the
// count of trailing pad bytes dropped); the keys' remaining bytes are packed from
// the end of the page backwards, first key last in the page.
inline constexpr uint32_t kLeafEntries = 24;
inline constexpr uint32_t kLeafSpace = kPageSize - kLeafEntries;
inline constexpr uint32_t kLeafMinEntryBytes = 3;
inline constexpr uint32_t kLeafMaxEntryBytes = 8;

// Pad bytes dropped as the trail: blanks for character and logical keys, zero
// bytes for the 8-byte numeric and date keys.
inline constexpr uint8_t kPadCharacter = 0x20;
inline constexpr uint8_t kPadBinary = 0x00;

}  // namespace rdd::cdx::layout
