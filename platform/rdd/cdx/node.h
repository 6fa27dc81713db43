// A decoded tree node of one tag: full fixed-length keys (pad bytes restored),
// their record numbers and, in an interior node, the child page of each entry.
// Leaves also keep the packed size of their keys so that an insert knows
// whether the page still fits. Nodes live in the bag's node cache, which owns
// them. Not thread-safe.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/rdd/cdx/cdx_format.h"

namespace rdd::cdx {

struct Node {
    uint32_t offset = 0;
    uint16_t attributes = 0;
    uint32_t left = layout::kNoPage;
    uint32_t right = layout::kNoPage;
    uint16_t keyLength = 0;
    uint8_t pad = layout::kPadCharacter;
    std::vector<uint8_t> keys;        // count() * keyLength bytes
    std::vector<uint32_t> recs;       // record number of each entry
    std::vector<uint32_t> children;   // interior: child page of each entry
    uint32_t packedKeyBytes = 0;      // leaf: key bytes the page stores
    uint32_t maxRec = 0;              // leaf: largest record number
    bool dirty = false;               // set by Bag::touch only, which lists the page for the flush

    bool isLeaf() const { return attributes & layout::kAttrLeaf; }
    bool isRoot() const { return attributes & layout::kAttrRoot; }
    void setRoot(bool root) {
        attributes = uint16_t(root ? attributes | layout::kAttrRoot : attributes & ~layout::kAttrRoot);
    }
    size_t count() const { return recs.size(); }
    bool empty() const { return recs.empty(); }
    const uint8_t* key(size_t i) const { return keys.data() + i * keyLength; }
    uint8_t* key(size_t i) { return keys.data() + i * keyLength; }
    const uint8_t* lastKey() const { return key(count() - 1); }
    uint32_t lastRec() const { return recs.back(); }
};

// Compares entry i of `node` with (key, rec) as the tree orders them: by key
// bytes, then by record number.
inline int compareEntry(const Node& node, size_t i, const uint8_t* key, uint32_t rec) {
    int c = std::memcmp(node.key(i), key, node.keyLength);
    if (c != 0) return c;
    return node.recs[i] < rec ? -1 : node.recs[i] > rec ? 1 : 0;
}

// The fields every node page starts with (attributes, siblings) and the
// tag's key length and pad; the key count is the caller's.
Node decodeNodeHeader(const uint8_t* page, uint32_t offset, uint16_t keyLength, uint8_t pad);
void encodeNodeHeader(const Node& node, uint8_t* page);

// Decodes a page of a tag with this key length and pad byte; throws CdxError
// for a damaged page.
Node decodeNode(const uint8_t* page, uint32_t offset, uint16_t keyLength, uint8_t pad);
// Encodes a node into a 512-byte page.
void encodeNode(const Node& node, uint8_t* page);

}  // namespace rdd::cdx
