// The compressed leaf page: per key a packed bit field (record number,
// duplicate count, trailing count) in a table after the 24-byte leaf header,
// and the key bytes left after dropping the leading bytes shared with the
// previous key and the trailing pad bytes, stored from the end of the page
// backwards. Also the size arithmetic that decides whether keys fit a page.
// Pure functions over Node; thread-safe on distinct nodes.
#pragma once
#include <cstdint>

#include "platform/rdd/cdx/node.h"

namespace rdd::cdx {

// Bits of the duplicate and of the trailing count for a key length.
uint8_t leafCountBits(uint16_t keyLength);
// Bytes of one entry of the table for the largest record number of a leaf.
uint32_t leafEntryBytes(uint32_t maxRec, uint16_t keyLength);
// Pad bytes at the end of a key.
uint32_t trailCount(const uint8_t* key, uint16_t keyLength, uint8_t pad);
// Leading bytes two keys share, at most `limit`.
uint32_t sharedPrefix(const uint8_t* a, const uint8_t* b, uint32_t limit);
// Bytes a key stores after `prev` (nullptr for a page's first key).
uint32_t packedLength(const uint8_t* prev, const uint8_t* key, uint16_t keyLength, uint8_t pad);

// Bytes of the page the leaf uses after its header, and whether they fit.
uint32_t leafUsedBytes(const Node& leaf);
inline bool leafFits(const Node& leaf) { return leafUsedBytes(leaf) <= layout::kLeafSpace; }

// Editing a leaf keeps packedKeyBytes and maxRec right.
void leafInsert(Node& leaf, size_t i, const uint8_t* key, uint32_t rec);
void leafErase(Node& leaf, size_t i);
// Moves entries [from, count) of `leaf` to the end of `to`.
void leafMoveTail(Node& leaf, size_t from, Node& to);
void leafRecount(Node& leaf);

Node decodeLeaf(const uint8_t* page, uint32_t offset, uint16_t keyLength, uint8_t pad);
void encodeLeaf(const Node& leaf, uint8_t* page);
// The same with each key's shared leading bytes (`dups`) and pad bytes
// (`trails`) already counted, as a builder that counted them to fill the page has.
void encodeLeaf(const Node& leaf, const uint8_t* dups, const uint8_t* trails, uint8_t* page);

}  // namespace rdd::cdx
