/*
 * Builds a tag's tree bottom up from keys added in key order. add fills the leaf on level 0; when
 * the next key would overflow it, complete writes the node and passes its last key, record and
 * page offset to the level above, which fills and completes the same way. finish writes each open
 * node upward and marks the topmost one as root. Pages are staged by write and sent by
 * writePending in runs of adjacent offsets.
 */
#include "platform/rdd/cdx/tree_builder.h"

#include <algorithm>

#include "platform/rdd/cdx/bag.h"
#include "platform/rdd/cdx/interior_page.h"
#include "platform/rdd/cdx/leaf_page.h"
#include "platform/rdd/cdx/tag.h"

namespace rdd::cdx {

using namespace layout;

TreeBuilder::TreeBuilder(Bag& bag, const Tag& tag)
    : bag_(bag), keyLength_(tag.keyLength()), pad_(tag.pad()), capacity_(interiorCapacity(tag.keyLength())) {}

Node TreeBuilder::startNode(uint16_t attributes, uint32_t left) {
    Node n;
    n.offset = bag_.allocPage();
    n.attributes = attributes;
    n.left = left;
    n.keyLength = keyLength_;
    n.pad = pad_;
    return n;
}

void TreeBuilder::add(const uint8_t* key, uint32_t rec) {
    if (levels_.empty()) levels_.push_back(startNode(kAttrLeaf, kNoPage));
    const uint32_t trail = trailCount(key, keyLength_, pad_);
    uint32_t dup = 0;
    if (!levels_[0].empty()) {
        const Node& leaf = levels_[0];
        // Only the key's bytes before its pad are compared: with keyLength_ 10 and trail 3, at
        // most 7 leading bytes count as shared.
        dup = sharedPrefix(leaf.lastKey(), key, keyLength_ - trail);
        uint32_t packed = leaf.packedKeyBytes + keyLength_ - trail - dup;
        // Every entry's width follows the largest record number in the leaf, so one large rec can
        // widen all earlier entries and force the split.
        uint32_t used = uint32_t(leaf.count() + 1) * leafEntryBytes(std::max(leaf.maxRec, rec), keyLength_) + packed;
        if (used > kLeafSpace) {
            complete(0);
            // After the split the key opens an empty sibling, so it shares nothing with a previous
            // key.
            dup = 0;
        }
    }
    Node& leaf = levels_[0];
    leaf.packedKeyBytes += keyLength_ - trail - dup;
    leaf.keys.insert(leaf.keys.end(), key, key + keyLength_);
    leaf.recs.push_back(rec);
    leaf.maxRec = std::max(leaf.maxRec, rec);
    dups_.push_back(uint8_t(dup));
    trails_.push_back(uint8_t(trail));
}

void TreeBuilder::push(size_t level, const uint8_t* key, uint32_t rec, uint32_t child) {
    if (level == levels_.size()) levels_.push_back(startNode(0, kNoPage));
    // A full node is completed first, so the new entry becomes the first one of the sibling.
    if (levels_[level].count() == capacity_) complete(level);
    Node& n = levels_[level];
    interiorInsert(n, n.count(), key, rec, child);
}

// The node on `level` is full: its right sibling gets a page, the node is
// written, and its last key goes up to the parent. The sibling takes the
// node's place and its memory.
void TreeBuilder::complete(size_t level) {
    // The sibling's page is taken before the parent's, which push may allocate next, so done.right
    // can be filled in before encoding.
    const uint32_t next = bag_.allocPage();
    Node& done = levels_[level];
    done.right = next;
    write(done);
    const uint32_t offset = done.offset, rec = done.lastRec();
    uint8_t up[kMaxKeyLength];
    std::copy_n(done.lastKey(), keyLength_, up);
    done.left = offset;
    done.offset = next;
    done.right = kNoPage;
    done.keys.clear();
    done.recs.clear();
    done.children.clear();
    done.packedKeyBytes = 0;
    done.maxRec = 0;
    // This may complete the parent too, and so on upward, adding a level when the top one splits.
    push(level + 1, up, rec, offset);
}

uint32_t TreeBuilder::finish() {
    // No key was ever added: one empty leaf is the whole tree.
    if (levels_.empty()) {
        Node root = startNode(kAttrRoot | kAttrLeaf, kNoPage);
        write(root);
        writePending();
        return root.offset;
    }
    for (size_t level = 0;; ++level) {
        if (level + 1 == levels_.size()) {
            Node& root = levels_[level];
            root.setRoot(true);
            write(root);
            writePending();
            return root.offset;
        }
        // Taken by value because push may grow levels_ and move its nodes.
        Node done = std::move(levels_[level]);
        write(done);
        push(level + 1, done.lastKey(), done.lastRec(), done.offset);
    }
}

// Pages a batch holds before it goes to the file.
constexpr size_t kBatchPages = 1024;

void TreeBuilder::write(const Node& node) {
    if (pendingOffsets_.size() == kBatchPages) writePending();
    const size_t at = pendingOffsets_.size() * kPageSize;
    if (pending_.empty()) pending_.reserve(kBatchPages * kPageSize);
    // The buffer keeps its size after a flush, so later batches reuse it.
    if (pending_.size() < at + kPageSize) pending_.resize(at + kPageSize);
    if (node.isLeaf()) {
        // Leaves are written as they fill: the counts are this leaf's.
        encodeLeaf(node, dups_.data(), trails_.data(), pending_.data() + at);
        dups_.clear();
        trails_.clear();
    } else {
        encodeNode(node, pending_.data() + at);
    }
    pendingOffsets_.push_back(node.offset);
}

void TreeBuilder::writePending() {
    const size_t n = pendingOffsets_.size();
    if (n == 0) return;
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = uint32_t(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return pendingOffsets_[a] < pendingOffsets_[b]; });
    std::vector<uint8_t> run(n * kPageSize);
    for (size_t i = 0; i < n;) {
        size_t j = i;
        const uint32_t start = pendingOffsets_[order[i]];
        // With offsets start, start+kPageSize and start+3*kPageSize, the first two go out as one
        // run and the third as another.
        for (; j < n && pendingOffsets_[order[j]] == start + (j - i) * kPageSize; ++j)
            std::copy_n(pending_.data() + size_t(order[j]) * kPageSize, kPageSize, run.data() + (j - i) * kPageSize);
        bag_.writeNewPages(start, run.data(), j - i);
        i = j;
    }
    pendingOffsets_.clear();
}

}  // namespace rdd::cdx
