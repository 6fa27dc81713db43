// The interior page: fixed entries of full key, record number and child page
// (both big-endian), each entry the last key of its child's subtree. Pure
// functions over Node; thread-safe on distinct nodes.
#pragma once
#include <cstdint>

#include "platform/rdd/cdx/node.h"

namespace rdd::cdx {

// Entries an interior page holds for a key length.
uint32_t interiorCapacity(uint16_t keyLength);

void interiorInsert(Node& node, size_t i, const uint8_t* key, uint32_t rec, uint32_t child);
void interiorErase(Node& node, size_t i);
void interiorSetKey(Node& node, size_t i, const uint8_t* key, uint32_t rec);
// Moves entries [from, count) of `node` to the end of `to`.
void interiorMoveTail(Node& node, size_t from, Node& to);

Node decodeInterior(const uint8_t* page, uint32_t offset, uint16_t keyLength, uint8_t pad);
void encodeInterior(const Node& node, uint8_t* page);

}  // namespace rdd::cdx
