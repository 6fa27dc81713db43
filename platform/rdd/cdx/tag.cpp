/*
 * Implements one tag's B+ tree: lookups, cursor walks, inserts and removals over nodes that the
 * bag caches and writes back. Each interior entry holds the last key and record number of its
 * child, so every lookup descends from the root with a binary search per node and then follows the
 * leaves' sibling chain. While walking, entry order and step counts are checked against the file's
 * page count to catch damage. Each change marks the nodes it alters with bag_.touch and keeps the
 * subtree counts up to date. Balance is restored by splitting overfull nodes, shifting entries to
 * or merging with siblings, and collapsing a root that has one child.
 */
#include "platform/rdd/cdx/tag.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/rdd/cdx/bag.h"
#include "platform/rdd/cdx/cdx_error.h"
#include "platform/rdd/cdx/interior_page.h"
#include "platform/rdd/cdx/leaf_page.h"

namespace rdd::cdx {

using namespace layout;

namespace {

const uint8_t* bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Compares only value.size() bytes, so callers must keep value no longer than the key; an empty
// value equals every key, so seeking "" matches the first entry.
int comparePrefix(const uint8_t* key, std::string_view value) {
    return value.empty() ? 0 : std::memcmp(key, value.data(), value.size());
}

// Where to split an overfull leaf so that both halves fit and are as even as
// possible in bytes.
size_t chooseLeafSplit(const Node& leaf) {
    // sum[i] is the packed size of the first i keys, each stored against the key before it;
    // prefMax and sufMax hold the largest record number on each side, because that number sets the
    // width of every table entry of a page.
    const size_t n = leaf.count();
    const uint16_t kl = leaf.keyLength;
    std::vector<uint32_t> sum(n + 1, 0), prefMax(n), sufMax(n);
    for (size_t i = 0; i < n; ++i) {
        sum[i + 1] = sum[i] + packedLength(i ? leaf.key(i - 1) : nullptr, leaf.key(i), kl, leaf.pad);
        prefMax[i] = std::max(i ? prefMax[i - 1] : 0u, leaf.recs[i]);
    }
    for (size_t i = n; i-- > 0;) sufMax[i] = std::max(i + 1 < n ? sufMax[i + 1] : 0u, leaf.recs[i]);
    size_t best = 0;
    uint32_t bestCost = std::numeric_limits<uint32_t>::max();
    for (size_t k = 1; k < n; ++k) {
        // Left page: keys [0, k). Right page: key k becomes its first key and is stored whole,
        // followed by keys k+1..n-1 at their current packed sizes. For n=4, k=2 that is
        // packedLength(nullptr, key 2) + sum[4] - sum[3].
        uint32_t left = uint32_t(k) * leafEntryBytes(prefMax[k - 1], kl) + sum[k];
        uint32_t right = uint32_t(n - k) * leafEntryBytes(sufMax[k], kl) +
                         packedLength(nullptr, leaf.key(k), kl, leaf.pad) + (sum[n] - sum[k + 1]);
        // A split where either half overflows is skipped; k=0 is never tried, so best stays 0 only
        // when no split fits.
        if (left > kLeafSpace || right > kLeafSpace) continue;
        uint32_t cost = std::max(left, right);
        if (cost < bestCost) {
            bestCost = cost;
            best = k;
        }
    }
    if (best == 0) throw CdxError("internal: no way to split the leaf at offset " + std::to_string(leaf.offset));
    return best;
}

bool mergedLeafFits(const Node& a, const Node& b) {
    const uint16_t kl = a.keyLength;
    // b's first key was stored whole; after the join it follows a's last key, so its size alone is
    // recomputed. The entry width uses the larger maxRec of the two.
    uint32_t packed = a.packedKeyBytes + b.packedKeyBytes;
    if (!a.empty() && !b.empty())
        packed = packed - packedLength(nullptr, b.key(0), kl, a.pad) + packedLength(a.lastKey(), b.key(0), kl, a.pad);
    size_t n = a.count() + b.count();
    return n * leafEntryBytes(std::max(a.maxRec, b.maxRec), kl) + packed <= kLeafSpace;
}

}  // namespace

Tag::Tag(Bag& bag, uint32_t headerOffset, std::string name, TagHeader header)
    : bag_(bag), headerOffset_(headerOffset), name_(std::move(name)), header_(std::move(header)) {}

void Tag::setKeyType(KeyType type) {
    keyType_ = type;
    uint8_t pad = padByte(type);
    if (pad == pad_) return;
    // Decoded nodes hold keys padded the old way.
    bag_.flush();
    bag_.dropCache();
    pad_ = pad;
    bag_.changed();
}

Node& Tag::root() { return bag_.node(header_.root, *this); }

template <class Cmp>
Tag::Path Tag::descend(Cmp cmp, Bound bound) {
    Path path;
    // One allocation for the trees tables have (a path grows one step a level).
    path.reserve(8);
    uint32_t offset = header_.root;
    for (size_t depth = 0;; ++depth) {
        // Long keys leave interior nodes with a single child, so only the
        // file bounds the depth: a deeper path repeats a page.
        if (depth > bag_.pageCount()) throwDamaged(offset, "tree of tag " + name_ + " deeper than the file has pages");
        Node& n = bag_.node(offset, *this);
        size_t lo = 0, hi = n.count();
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            int c = cmp(n, mid);
            if (bound == Bound::FirstNotLess ? c >= 0 : c > 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        if (n.isLeaf()) {
            path.push_back({&n, lo});
            return path;
        }
        // A target above every key of an interior node still belongs in its last subtree, so lo =
        // count is clamped; for 3 entries it follows child 2.
        if (lo == n.count()) lo = n.count() - 1;
        path.push_back({&n, lo});
        offset = n.children[lo];
    }
}

Tag::Path Tag::descendEntry(const uint8_t* key, uint32_t recno) {
    return descend([&](const Node& n, size_t i) { return compareEntry(n, i, key, recno); }, Bound::FirstNotLess);
}

Tag::Path Tag::descendEdge(bool rightmost) {
    // A constant -1 makes every entry compare less, so the search ends past the last entry of each
    // node (rightmost leaf, index = count); +1 ends at index 0 (leftmost leaf).
    return descend([rightmost](const Node&, size_t) { return rightmost ? -1 : 1; }, Bound::FirstNotLess);
}

Node& Tag::leftmostLeaf() { return *descendEdge(false).back().node; }

// Turns a position into a real entry, moving right past the end of a leaf and past empty leaves;
// returns an empty Pos once the chain ends.
Tag::Pos Tag::forwardFrom(Pos pos) {
    if (!pos.leaf) return {};
    Node* leaf = pos.leaf;
    size_t i = pos.index;
    const Node* lastFull = leaf->empty() ? nullptr : leaf;
    for (uint32_t steps = 0; i >= leaf->count(); ++steps) {
        if (leaf->right == kNoPage) return {};
        if (steps > bag_.pageCount()) throwDamaged(leaf->offset, "sibling chain of tag " + name_ + " loops");
        const uint32_t from = leaf->offset;
        leaf = &bag_.node(leaf->right, *this);
        if (!leaf->isLeaf()) throwDamaged(leaf->offset, "the right sibling of leaf " + std::to_string(from) + " is no leaf");
        // Entries only grow along the chain, so a loop shows as a step back.
        if (lastFull && !leaf->empty() && compareEntry(*leaf, 0, lastFull->lastKey(), lastFull->lastRec()) <= 0)
            throwDamaged(leaf->offset, "leaf out of order in the sibling chain of tag " + name_);
        if (!leaf->empty()) lastFull = leaf;
        i = 0;
    }
    return {leaf, i};
}

// Returns the entry before pos, so pos works as an exclusive bound; index 0 in a leaf whose left
// sibling holds 5 entries yields {left, 4}.
Tag::Pos Tag::backwardFrom(Pos pos) {
    if (!pos.leaf) return {};
    Node* leaf = pos.leaf;
    size_t i = std::min(pos.index, leaf->count());
    const Node* lastFull = leaf->empty() ? nullptr : leaf;
    for (uint32_t steps = 0; i == 0; ++steps) {
        if (leaf->left == kNoPage) return {};
        if (steps > bag_.pageCount()) throwDamaged(leaf->offset, "sibling chain of tag " + name_ + " loops");
        const uint32_t from = leaf->offset;
        leaf = &bag_.node(leaf->left, *this);
        if (!leaf->isLeaf()) throwDamaged(leaf->offset, "the left sibling of leaf " + std::to_string(from) + " is no leaf");
        if (lastFull && !leaf->empty() && compareEntry(*leaf, leaf->count() - 1, lastFull->key(0), lastFull->recs[0]) >= 0)
            throwDamaged(leaf->offset, "leaf out of order in the sibling chain of tag " + name_);
        if (!leaf->empty()) lastFull = leaf;
        i = leaf->count();
    }
    return {leaf, i - 1};
}

// The stamp records the bag's state at placing time; relocate trusts leaf and index only while the
// stamp is unchanged.
bool Tag::place(Cursor& c, Pos pos) {
    if (!pos.leaf) {
        c.clear();
        return false;
    }
    // A walk overwrites a key of the same length in place.
    if (c.key.size() == keyLength())
        std::memcpy(c.key.data(), pos.leaf->key(pos.index), keyLength());
    else
        c.key.assign(reinterpret_cast<const char*>(pos.leaf->key(pos.index)), keyLength());
    c.recno = pos.leaf->recs[pos.index];
    c.leaf = pos.leaf->offset;
    c.index = uint32_t(pos.index);
    c.stamp = bag_.stamp();
    return true;
}

// Returns true when the cursor's exact entry still exists; otherwise pos is where that entry would
// be, at the first greater entry.
bool Tag::relocate(Cursor& c, Pos& pos) {
    if (c.key.size() != keyLength()) throw CdxError("cursor does not belong to tag " + name_);
    if (c.stamp == bag_.stamp()) {
        Node& leaf = bag_.node(c.leaf, *this);
        // Cached leaf and index are reused only when the page is still a leaf and still holds the
        // same key and record at that index.
        if (leaf.isLeaf() && c.index < leaf.count() && compareEntry(leaf, c.index, bytes(c.key), c.recno) == 0) {
            pos = {&leaf, c.index};
            return true;
        }
    }
    Path path = descendEntry(bytes(c.key), c.recno);
    pos = {path.back().node, path.back().index};
    return pos.index < pos.leaf->count() && compareEntry(*pos.leaf, pos.index, bytes(c.key), c.recno) == 0;
}

bool Tag::first(Cursor& c) {
    bag_.beginOperation();
    if (!descending()) return place(c, forwardFrom({descendEdge(false).back().node, 0}));
    Node& leaf = *descendEdge(true).back().node;
    return place(c, backwardFrom({&leaf, leaf.count()}));
}

bool Tag::last(Cursor& c) {
    bag_.beginOperation();
    if (descending()) return place(c, forwardFrom({descendEdge(false).back().node, 0}));
    Node& leaf = *descendEdge(true).back().node;
    return place(c, backwardFrom({&leaf, leaf.count()}));
}

bool Tag::next(Cursor& c) {
    bag_.beginOperation();
    if (!c.positioned()) return false;
    Pos pos;
    bool exact = relocate(c, pos);
    if (descending()) return place(c, backwardFrom(pos));
    // In ascending order an exact hit must be stepped past; when the entry is gone, pos already
    // points at the next one. In descending order backwardFrom takes the entry before pos in both
    // cases.
    if (exact) ++pos.index;
    return place(c, forwardFrom(pos));
}

bool Tag::prev(Cursor& c) {
    bag_.beginOperation();
    if (!c.positioned()) return false;
    Pos pos;
    bool exact = relocate(c, pos);
    if (!descending()) return place(c, backwardFrom(pos));
    if (exact) ++pos.index;
    return place(c, forwardFrom(pos));
}

bool Tag::seek(Cursor& c, std::string_view value, bool last) {
    bag_.beginOperation();
    // Keys longer than the tag's key length are cut, so comparePrefix never reads past a key.
    value = value.substr(0, keyLength());
    auto cmp = [value](const Node& n, size_t i) { return comparePrefix(n.key(i), value); };
    Pos pos;
    // The seek lands on the lowest matching entry in stored order either when the first match of
    // an ascending tag is wanted or the last match of a descending tag; otherwise it takes the
    // entry before the first greater key. The cursor is still placed on the neighbouring entry
    // when nothing matches, but false is returned.
    if (descending() == last) {
        Step s = descend(cmp, Bound::FirstNotLess).back();
        pos = forwardFrom({s.node, s.index});
    } else {
        Step s = descend(cmp, Bound::FirstGreater).back();
        pos = backwardFrom({s.node, s.index});
    }
    return place(c, pos) && comparePrefix(bytes(c.key), value) == 0;
}

bool Tag::gotoKey(Cursor& c, std::string_view key, uint32_t recno) {
    bag_.beginOperation();
    if (key.size() != keyLength()) throw CdxError("key length does not match tag " + name_);
    Step s = descendEntry(bytes(key), recno).back();
    bool exact = s.index < s.node->count() && compareEntry(*s.node, s.index, bytes(key), recno) == 0;
    // The cursor always moves to the entry or the next one in stored order, whatever the tag's
    // direction; the result only tells whether the hit was exact.
    place(c, forwardFrom({s.node, s.index}));
    return exact;
}

bool Tag::skipUnique(Cursor& c, bool forward) {
    bag_.beginOperation();
    if (!c.positioned()) return false;
    if (c.key.size() != keyLength()) throw CdxError("cursor does not belong to tag " + name_);
    // Copied because place overwrites c.key while the lambda still reads it.
    const std::string key = c.key;
    auto cmp = [&key](const Node& n, size_t i) { return comparePrefix(n.key(i), key); };
    // Moving up in stored order starts at the first key greater than the current one; moving down
    // starts before the first key not less, so every record of the current key is skipped.
    if (forward != descending()) {
        Step s = descend(cmp, Bound::FirstGreater).back();
        return place(c, forwardFrom({s.node, s.index}));
    }
    Step s = descend(cmp, Bound::FirstNotLess).back();
    return place(c, backwardFrom({s.node, s.index}));
}

bool Tag::contains(std::string_view key) {
    bag_.beginOperation();
    if (key.size() != keyLength()) throw CdxError("key length does not match tag " + name_);
    auto cmp = [key](const Node& n, size_t i) { return comparePrefix(n.key(i), key); };
    Step s = descend(cmp, Bound::FirstNotLess).back();
    Pos pos = forwardFrom({s.node, s.index});
    return pos.leaf && comparePrefix(pos.leaf->key(pos.index), key) == 0;
}

bool Tag::insert(std::string_view key, uint32_t recno) {
    if (key.size() != keyLength()) throw CdxError("key length does not match tag " + name_);
    // In a unique tag any record for the key blocks the insert, not only the same (key, record)
    // pair.
    if (unique() && contains(key)) return false;
    Bag::ChangeGuard guard(bag_);
    CountGuard countGuard(*this);
    bag_.beginOperation();
    Path path = descendEntry(bytes(key), recno);
    Node& leaf = *path.back().node;
    const size_t i = path.back().index;
    // The same key and record already present returns false without changing anything.
    if (i < leaf.count() && compareEntry(leaf, i, bytes(key), recno) == 0) return false;
    leafInsert(leaf, i, bytes(key), recno);
    bag_.touch(leaf);
    bag_.changed();
    countChange(path, +1);
    // A split updates the parent's keys itself; without one, only an entry that became the leaf's
    // last changes the key stored above.
    if (!leafFits(leaf))
        splitLeaf(path, i);
    else if (i + 1 == leaf.count())
        fixParentKeys(path, path.size() - 1);
    return true;
}

bool Tag::remove(std::string_view key, uint32_t recno) {
    if (key.size() != keyLength()) throw CdxError("key length does not match tag " + name_);
    Bag::ChangeGuard guard(bag_);
    CountGuard countGuard(*this);
    bag_.beginOperation();
    Path path = descendEntry(bytes(key), recno);
    Node& leaf = *path.back().node;
    const size_t i = path.back().index;
    if (i >= leaf.count() || compareEntry(leaf, i, bytes(key), recno) != 0) return false;
    leafErase(leaf, i);
    bag_.touch(leaf);
    bag_.changed();
    countChange(path, -1);
    // level 0 means the leaf is the root, which is kept even when empty.
    const size_t level = path.size() - 1;
    if (leaf.empty()) {
        if (level > 0) removeChild(path, level);
    } else if (!leafFits(leaf)) {
        // The key after the removed one shares less with the key before it now
        // and stores more bytes: a full leaf can grow past its page.
        splitLeaf(path, kNotAppended);
    } else {
        // The leaf's last entry was removed, so the keys above take its new last key before any
        // merge is tried.
        if (i == leaf.count()) fixParentKeys(path, level);
        mergeNode(path, level);
    }
    // Runs after every removal, since merges and child removals can leave the root with a single
    // child.
    collapseRoot();
    return true;
}

// An updated entry changes the key one level higher only when it is its parent's last entry; e.g.
// updating entry 1 of a 3-entry parent stops there.
void Tag::fixParentKeys(Path& path, size_t level) {
    for (size_t l = level; l > 0; --l) {
        const Node& child = *path[l].node;
        Step& up = path[l - 1];
        interiorSetKey(*up.node, up.index, child.lastKey(), child.lastRec());
        bag_.touch(*up.node);
        if (up.index + 1 != up.node->count()) break;
    }
}

void Tag::freeNode(uint32_t offset) {
    bag_.freePage(offset);
    under_.erase(offset);
}

void Tag::setRoot(uint32_t offset) {
    header_.root = offset;
    headerDirty_ = true;
}

// Inserts right directly after left in the sibling chain and touches every node whose links
// change.
void Tag::linkRight(Node& left, Node& right) {
    right.left = left.offset;
    right.right = left.right;
    if (left.right != kNoPage) {
        Node& after = bag_.node(left.right, *this);
        after.left = right.offset;
        bag_.touch(after);
    }
    left.right = right.offset;
    bag_.touch(left);
    bag_.touch(right);
}

// Only the neighbours are relinked; the node keeps its own stale links, so callers free or reuse
// it afterwards.
void Tag::unlink(Node& node) {
    if (node.left != kNoPage) {
        Node& before = bag_.node(node.left, *this);
        before.right = node.right;
        bag_.touch(before);
    }
    if (node.right != kNoPage) {
        Node& after = bag_.node(node.right, *this);
        after.left = node.left;
        bag_.touch(after);
    }
}

void Tag::splitLeaf(Path& path, size_t inserted) {
    Node& leaf = *path.back().node;
    const size_t n = leaf.count();
    // Appending at the right end leaves the old page full, as a bulk build would.
    size_t k = (inserted != kNotAppended && inserted + 1 == n && leaf.right == kNoPage) ? n - 1 : chooseLeafSplit(leaf);
    Node& right = bag_.newNode(bag_.allocPage(), *this, kAttrLeaf);
    leafMoveTail(leaf, k, right);
    countNode(leaf);
    countNode(right);
    linkRight(leaf, right);
    insertIntoParent(path, path.size() - 1, leaf, right);
}

void Tag::insertIntoParent(Path& path, size_t level, Node& left, Node& right) {
    // Level 0 means the split node was the root, so a new root is made with one entry for each
    // half.
    if (level == 0) {
        Node& root = bag_.newNode(bag_.allocPage(), *this, kAttrRoot);
        left.setRoot(false);
        right.setRoot(false);
        bag_.touch(left);
        bag_.touch(right);
        interiorInsert(root, 0, left.lastKey(), left.lastRec(), left.offset);
        interiorInsert(root, 1, right.lastKey(), right.lastRec(), right.offset);
        countNode(root);
        setRoot(root.offset);
        return;
    }
    Step& up = path[level - 1];
    Node& parent = *up.node;
    // The left half's entry in the parent now takes the left half's new last key, and the right
    // half goes in directly after it.
    interiorSetKey(parent, up.index, left.lastKey(), left.lastRec());
    const size_t inserted = up.index + 1;
    interiorInsert(parent, inserted, right.lastKey(), right.lastRec(), right.offset);
    bag_.touch(parent);
    const size_t n = parent.count();
    if (n <= interiorCapacity(keyLength())) {
        // The parent's last key changes only when the right half became its last entry.
        if (inserted + 1 == n) fixParentKeys(path, level - 1);
        return;
    }
    if (shiftToSibling(path, level - 1)) return;
    // When the split was at the right end, the new sibling takes only the last entry, as in
    // splitLeaf; otherwise the node is cut in half.
    size_t k = (inserted + 1 == n && parent.right == kNoPage) ? n - 1 : n / 2;
    Node& sibling = bag_.newNode(bag_.allocPage(), *this, 0);
    interiorMoveTail(parent, k, sibling);
    splitCounts(parent, sibling);
    linkRight(parent, sibling);
    insertIntoParent(path, level - 1, parent, sibling);
}

// An overfull interior node hands an edge entry to a sibling under the same
// parent that has room, rather than splitting: with long keys a page holds two
// or three entries, and splits alone would leave chains of one-child nodes.
bool Tag::shiftToSibling(Path& path, size_t level) {
    // The root has no siblings. Siblings that are leaves are skipped, so entries only move between
    // interior nodes at the same level.
    if (level == 0) return false;
    Node& node = *path[level].node;
    Step& up = path[level - 1];
    Node& parent = *up.node;
    const size_t capacity = interiorCapacity(keyLength());
    if (up.index > 0) {
        Node& left = bag_.node(parent.children[up.index - 1], *this);
        if (!left.isLeaf() && left.count() < capacity) {
            // The subtree count of the moved child goes with it, so the totals of both nodes stay
            // correct.
            moveCount(node, left, knownCount(node.children[0]));
            interiorInsert(left, left.count(), node.key(0), node.recs[0], node.children[0]);
            interiorErase(node, 0);
            interiorSetKey(parent, up.index - 1, left.lastKey(), left.lastRec());
            bag_.touch(left);
            bag_.touch(node);
            bag_.touch(parent);
            // The node's last key may be the one just inserted.
            fixParentKeys(path, level);
            return true;
        }
    }
    if (up.index + 1 < parent.count()) {
        Node& right = bag_.node(parent.children[up.index + 1], *this);
        if (!right.isLeaf() && right.count() < capacity) {
            const size_t last = node.count() - 1;
            moveCount(node, right, knownCount(node.children[last]));
            // Moving the node's last entry to the front of the right sibling keeps that sibling's
            // last key, so only the node's own key in the parent changes.
            interiorInsert(right, 0, node.key(last), node.recs[last], node.children[last]);
            interiorErase(node, last);
            interiorSetKey(parent, up.index, node.lastKey(), node.lastRec());
            bag_.touch(right);
            bag_.touch(node);
            bag_.touch(parent);
            return true;
        }
    }
    return false;
}

// Removes an empty node from its parent, going up while parents empty; when the root empties it is
// turned into an empty leaf.
void Tag::removeChild(Path& path, size_t level) {
    Node& node = *path[level].node;
    unlink(node);
    const uint32_t offset = node.offset;
    Step& up = path[level - 1];
    Node& parent = *up.node;
    interiorErase(parent, up.index);
    bag_.touch(parent);
    freeNode(offset);
    if (parent.empty()) {
        if (level - 1 > 0) {
            removeChild(path, level - 1);
            return;
        }
        // The tree's last key went: the root becomes an empty leaf.
        parent.attributes = kAttrRoot | kAttrLeaf;
        parent.children.clear();
        parent.left = parent.right = kNoPage;
        leafRecount(parent);
        countNode(parent);
        return;
    }
    // The erased entry was the parent's last, so its new last key goes upward before the parent is
    // tried for a merge.
    if (up.index == parent.count()) fixParentKeys(path, level - 1);
    mergeNode(path, level - 1);
}

// Joins an underfull node with a sibling under the same parent when the two fit
// one page; the right one of the pair goes to the free list.
void Tag::mergeNode(Path& path, size_t level) {
    if (level == 0) return;
    Node& node = *path[level].node;
    const bool leaf = node.isLeaf();
    const size_t capacity = interiorCapacity(keyLength());
    // Leaves merge only below half of kLeafSpace in bytes; interior nodes only at or below half of
    // capacity, e.g. 5 entries with capacity 10 may merge, 6 may not.
    if (leaf ? leafUsedBytes(node) * 2 >= kLeafSpace : node.count() * 2 > capacity) return;
    auto fits = [&](const Node& a, const Node& b) {
        // A sibling of the other kind (leaf against interior) is never joined.
        if (a.isLeaf() != leaf || b.isLeaf() != leaf) return false;
        return leaf ? mergedLeafFits(a, b) : a.count() + b.count() <= capacity;
    };
    Step& up = path[level - 1];
    Node& parent = *up.node;
    Node* into = nullptr;
    Node* from = nullptr;
    size_t intoIndex = 0;
    // The right sibling is tried first, then the left; in both cases `from` is the right one of
    // the pair, so the parent entry after intoIndex is the one erased.
    if (up.index + 1 < parent.count()) {
        Node& right = bag_.node(parent.children[up.index + 1], *this);
        if (fits(node, right)) into = &node, from = &right, intoIndex = up.index;
    }
    if (!into && up.index > 0) {
        Node& left = bag_.node(parent.children[up.index - 1], *this);
        if (fits(left, node)) into = &left, from = &node, intoIndex = up.index - 1;
    }
    if (!into) return;
    if (leaf) {
        leafMoveTail(*from, 0, *into);
        countNode(*into);
    } else {
        moveCount(*from, *into, knownCount(from->offset));
        interiorMoveTail(*from, 0, *into);
    }
    unlink(*from);
    bag_.touch(*into);
    interiorErase(parent, intoIndex + 1);
    interiorSetKey(parent, intoIndex, into->lastKey(), into->lastRec());
    bag_.touch(parent);
    freeNode(from->offset);
    // The parent lost an entry, so it may now be underfull too.
    mergeNode(path, level - 1);
}

void Tag::collapseRoot() {
    // Lowers the root while it is interior with one child; the loop bound stops a damaged cycle of
    // one-child pages.
    for (size_t guard = 0; guard <= bag_.pageCount(); ++guard) {
        Node& r = root();
        if (r.isLeaf() || r.count() != 1) return;
        Node& child = bag_.node(r.children[0], *this);
        child.setRoot(true);
        // A root has no siblings, so the links the child had as an inner node are cleared.
        child.left = child.right = kNoPage;
        bag_.touch(child);
        freeNode(r.offset);
        setRoot(child.offset);
    }
}

std::vector<std::pair<std::string, uint32_t>> Tag::entries() {
    bag_.beginOperation();
    std::vector<std::pair<std::string, uint32_t>> out;
    // Walks the leaf chain in stored order; descending tags get the list reversed at the end.
    for (Pos pos = forwardFrom({&leftmostLeaf(), 0}); pos.leaf; pos = forwardFrom({pos.leaf, pos.index + 1}))
        out.emplace_back(std::string(reinterpret_cast<const char*>(pos.leaf->key(pos.index)), keyLength()),
                         pos.leaf->recs[pos.index]);
    if (descending()) std::reverse(out.begin(), out.end());
    return out;
}

std::vector<uint32_t> Tag::treePages() {
    bag_.beginOperation();
    std::vector<uint32_t> pages;
    struct Entry {
        uint32_t offset;
        size_t depth;
        bool leaf;
    };
    // Depth-first walk with an explicit stack; the root is marked as not a leaf so that it is
    // always read as a node.
    std::vector<Entry> stack{{header_.root, 0, false}};
    while (!stack.empty()) {
        Entry e = stack.back();
        stack.pop_back();
        if (e.depth > bag_.pageCount() || pages.size() > bag_.pageCount())
            throwDamaged(e.offset, "tree of tag " + name_ + " has more pages than the file");
        pages.push_back(e.offset);
        // Leaves name no pages: only their attributes are read, a node's
        // children together.
        if (e.leaf) continue;
        Node& n = bag_.node(e.offset, *this);
        // A root that is a leaf has no children to push.
        if (n.isLeaf()) continue;
        const std::vector<uint32_t> children = n.children;
        // Leaf flags come from the page heads, so child leaves are listed without being decoded as
        // nodes.
        const std::vector<Bag::PageHead> heads = bag_.pageHeads(children);
        for (size_t i = 0; i < children.size(); ++i) stack.push_back({children[i], e.depth + 1, heads[i].leaf});
    }
    return pages;
}

}  // namespace rdd::cdx
