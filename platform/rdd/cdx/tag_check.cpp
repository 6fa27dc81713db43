// The deep check of one tag's tree: every fault it finds is a CdxError that
// names the page.
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/rdd/cdx/bag.h"
#include "platform/rdd/cdx/cdx_error.h"
#include "platform/rdd/cdx/leaf_page.h"
#include "platform/rdd/cdx/tag.h"

namespace rdd::cdx {

using namespace layout;

namespace {

// Walks the tree depth-first, left to right. It marks each page once, records pages per depth for
// the sibling check, keeps the last entry seen so order is checked across leaf borders, and totals
// the leaf entries in `count`.
struct TreeWalk {
    Bag& bag;
    const Tag& tag;
    std::unordered_set<uint32_t> seen;
    std::vector<std::vector<uint32_t>> levels;
    // SIZE_MAX until the first (leftmost) leaf is reached. From then on every leaf must sit at
    // that depth and every interior node above it.
    size_t leafDepth = SIZE_MAX;
    std::string lastKey;
    uint32_t lastRec = 0;
    bool any = false;
    uint64_t count = 0;
    // The key counts the tag knows, per page: each must be what the walk finds
    // under the page.
    const std::unordered_map<uint32_t, uint32_t>* counts = nullptr;

    // Pages whose count the tag does not know pass. For a leaf, `found` is its entry count; for an
    // interior page, it is how far `count` grew while its subtree was walked.
    void checkCount(uint32_t offset, uint64_t found) {
        auto it = counts->find(offset);
        if (it != counts->end() && it->second != found)
            throw CdxError("internal: kept key count of page " + std::to_string(offset) + " of tag " + tag.name() +
                           " is " + std::to_string(it->second) + ", the tree holds " + std::to_string(found));
    }

    [[noreturn]] void fail(uint32_t offset, const std::string& what) {
        throwDamaged(offset, "tag " + tag.name() + ": " + what);
    }

    // Checks the subtree at `offset`; answers the node so that the parent can
    // compare its entry with the subtree's last key.
    const Node& walk(uint32_t offset, size_t depth) {
        // Bounds the recursion on a damaged tree, since no sound path visits more levels than the
        // file has pages.
        if (depth > bag.pageCount()) fail(offset, "tree deeper than the file has pages");
        if (!seen.insert(offset).second) fail(offset, "page reached twice");
        const Node& n = bag.node(offset, tag);
        const uint64_t countBefore = count;
        if (n.isRoot() != (depth == 0)) fail(offset, depth ? "inner node marked as root" : "root not marked as root");
        if (levels.size() <= depth) levels.resize(depth + 1);
        levels[depth].push_back(offset);
        if (n.isLeaf()) {
            if (leafDepth == SIZE_MAX) leafDepth = depth;
            if (depth != leafDepth) fail(offset, "leaves at different depths");
            // Only the root of an empty tag may be an empty leaf.
            if (n.empty() && depth > 0) fail(offset, "empty leaf");
            if (!leafFits(n)) fail(offset, "leaf holds more than its page");
            for (size_t i = 0; i < n.count(); ++i) {
                if (any) {
                    // compareEntry is entry minus target, so c <= 0 means this (key, record) is
                    // not strictly after the previous one.
                    int c = compareEntry(n, i, reinterpret_cast<const uint8_t*>(lastKey.data()), lastRec);
                    if (c <= 0) fail(offset, "keys out of order at entry " + std::to_string(i));
                    // In a unique tag the same key with a higher record still passes the order
                    // check, so the key bytes alone are compared here.
                    if (tag.unique() && std::memcmp(n.key(i), lastKey.data(), n.keyLength) == 0)
                        fail(offset, "duplicate key in a unique tag");
                }
                lastKey.assign(reinterpret_cast<const char*>(n.key(i)), n.keyLength);
                lastRec = n.recs[i];
                any = true;
            }
            count += n.count();
            checkCount(offset, n.count());
            return n;
        }
        if (depth >= leafDepth) fail(offset, "interior node at leaf depth");
        for (size_t i = 0; i < n.count(); ++i) {
            const Node& child = walk(n.children[i], depth + 1);
            if (child.empty()) fail(child.offset, "empty child");
            // Descents rely on interior entry i being exactly the last (key, record) of child i.
            if (std::memcmp(child.lastKey(), n.key(i), n.keyLength) != 0 || child.lastRec() != n.recs[i])
                fail(offset, "entry " + std::to_string(i) + " is not the last key of its child " +
                                 std::to_string(child.offset));
        }
        // For example, `count` 40 before this subtree and 65 after gives 25 keys under this page.
        checkCount(offset, count - countBefore);
        return n;
    }

    // Each level's pages are in left-to-right order across all parents, so the chain must link
    // neighbours and end in kNoPage at both ends.
    void checkChains() {
        for (const auto& level : levels) {
            for (size_t i = 0; i < level.size(); ++i) {
                const Node& n = bag.node(level[i], tag);
                uint32_t left = i ? level[i - 1] : kNoPage;
                uint32_t right = i + 1 < level.size() ? level[i + 1] : kNoPage;
                if (n.left != left || n.right != right) fail(n.offset, "sibling pointers do not match the tree");
            }
        }
    }
};

}  // namespace

void Tag::verify() {
    bag_.beginOperation();
    TreeWalk walk{bag_, *this, {}, {}, SIZE_MAX, {}, 0, false, 0, &under_};
    walk.walk(header_.root, 0);
    walk.checkChains();
    // A count kept for a page this walk never reached, such as a freed page, is an internal fault.
    for (const auto& [page, count] : under_)
        if (!walk.seen.count(page))
            throw CdxError("internal: tag " + name_ + " keeps the key count of page " + std::to_string(page) +
                           ", outside its tree");
    // keyCount answers from the root's count, learning it from the leaves' headers when it is not
    // known. This compares that total with the entries the walk read.
    if (walk.count != keyCount()) throwDamaged(header_.root, "tag " + name_ + ": key count does not match its leaves");
}

}  // namespace rdd::cdx
