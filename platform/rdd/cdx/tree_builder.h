// Writes a new tag tree from keys that arrive in tree order: leaves are filled
// as far as each page holds, every finished page is written at once, and the
// interior levels grow above them. Finished pages wait in a batch and go to
// the file in runs of consecutive offsets; finish() writes what is left. Pages come from the bag in the order they
// are needed (a leaf's right sibling before its parent), which is also how the
// fixtures' writer lays out a fresh tag. Not thread-safe.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/rdd/cdx/node.h"

namespace rdd::cdx {

class Bag;
class Tag;

class TreeBuilder {
public:
    TreeBuilder(Bag& bag, const Tag& tag);
    void add(const uint8_t* key, uint32_t rec);
    // Writes the last pages; answers the root's offset.
    uint32_t finish();

private:
    Node startNode(uint16_t attributes, uint32_t left);
    void push(size_t level, const uint8_t* key, uint32_t rec, uint32_t child);
    void complete(size_t level);
    void write(const Node& node);
    void writePending();

    Bag& bag_;
    uint16_t keyLength_;
    uint8_t pad_;
    uint32_t capacity_;
    std::vector<Node> levels_;  // the node being filled on each level, leaves first
    // Per key of the leaf being filled: the leading bytes it shares with the
    // key before it and its pad bytes, counted once for the fit and the page.
    std::vector<uint8_t> dups_, trails_;
    std::vector<uint8_t> pending_;           // room for a batch of encoded pages
    std::vector<uint32_t> pendingOffsets_;   // where each page waiting in it goes
};

}  // namespace rdd::cdx
