// The ordinal questions of a tag (count, position of an entry, entry at a
// position) and the per-page key counts that answer them in one descent,
// learnt as the questions need them.
#include <algorithm>
#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "platform/rdd/cdx/bag.h"
#include "platform/rdd/cdx/cdx_error.h"
#include "platform/rdd/cdx/tag.h"

namespace rdd::cdx {

using namespace layout;

namespace {

// Counts left by closed bags, newest first, a few files' worth: a table that
// is opened and closed again and again (a server's clients) counts its keys
// once rather than at every open.
constexpr size_t kKeptTrees = 32;
// Past this many file records, the least recently used that no bag holds and
// no kept tree names are dropped.
constexpr size_t kFileRecords = 64;

struct KeptCounts {
    Bag::DiskState state;
    uint32_t headerOffset = 0;
    uint32_t root = 0;
    std::shared_ptr<Tag::KeptFile> record;
    std::unordered_map<uint32_t, uint32_t> under;
};

using FileKey = std::pair<uint64_t, uint64_t>;  // (device, inode)

// Decoded pages a closed bag left of its file: the file's interior pages and
// its most recently used leaves, up to kKeptNodes pages and kKeptNodeBytes of
// decoded keys (long keys that the pages store compressed take more), for
// kKeptNodeSets files.
constexpr size_t kKeptNodeSets = 16;
constexpr size_t kKeptNodes = 64;
constexpr size_t kKeptNodeBytes = 256 * 1024;

struct KeptNodes {
    Bag::DiskState state;
    std::shared_ptr<Tag::KeptFile> record;
    std::vector<std::unique_ptr<Node>> nodes;
};

struct KeptStore {
    std::mutex mu;
    std::list<KeptCounts> trees;
    std::list<KeptNodes> nodeSets;  // newest first
    std::atomic<uint64_t> nodesTaken{0};
    // File records, most recently asked for first, and where each stands.
    std::list<std::pair<FileKey, std::shared_ptr<Tag::KeptFile>>> files;
    std::map<FileKey, decltype(files)::iterator> fileIndex;
    std::atomic<uint64_t> taken{0};
};

KeptStore& keptStore() {
    static KeptStore* s = new KeptStore;
    return *s;
}

bool sameTree(const KeptCounts& k, const FileIdentity& file, uint32_t headerOffset) {
    return k.state.file.device == file.device && k.state.file.inode == file.inode && k.headerOffset == headerOffset;
}

bool sameFile(const KeptCounts& k, const FileIdentity& file) {
    return k.state.file.device == file.device && k.state.file.inode == file.inode;
}

// Under the store's lock.
void forgetNodeSets(KeptStore& store, const FileIdentity& file) {
    for (auto it = store.nodeSets.begin(); it != store.nodeSets.end();) {
        if (it->state.file.device != file.device || it->state.file.inode != file.inode) {
            ++it;
            continue;
        }
        --it->record->nodeSets;
        it = store.nodeSets.erase(it);
    }
}

// Under the store's lock.
void forgetTrees(KeptStore& store, const std::function<bool(const KeptCounts&)>& which) {
    for (auto it = store.trees.begin(); it != store.trees.end();) {
        if (!which(*it)) {
            ++it;
            continue;
        }
        --it->record->trees;
        it = store.trees.erase(it);
    }
}

}  // namespace

uint64_t Tag::keptCountsTaken() { return keptStore().taken.load(); }

std::shared_ptr<Tag::KeptFile> Tag::keptFile(const FileIdentity& file) {
    KeptStore& store = keptStore();
    std::lock_guard lk(store.mu);
    const FileKey key{file.device, file.inode};
    if (auto found = store.fileIndex.find(key); found != store.fileIndex.end()) {
        store.files.splice(store.files.begin(), store.files, found->second);
        return found->second->second;
    }
    store.files.emplace_front(key, std::make_shared<KeptFile>());
    store.fileIndex.emplace(key, store.files.begin());
    // A record only the store holds, with no kept tree, tells nothing a new
    // one would not: the oldest such go first, never the one just made.
    for (auto it = std::prev(store.files.end()); store.files.size() > kFileRecords && it != store.files.begin();) {
        auto older = std::prev(it);
        if (it->second.use_count() == 1 && it->second->trees == 0) {
            store.fileIndex.erase(it->first);
            store.files.erase(it);
        }
        it = older;
    }
    return store.files.front().second;
}

// A writer counts its batch first and looks for kept trees after; a keeper
// counts its tree first and looks at the writes after. Whichever comes second
// sees the other: no tree is kept from before a write that went unseen.
bool Tag::fileWriting(const FileIdentity& file, KeptFile& record, uint64_t seen, uint64_t& epoch) {
    const uint64_t before = record.writes.fetch_add(1);
    epoch = before + 1;
    if (record.trees.load() > 0 || record.nodeSets.load() > 0) {
        KeptStore& store = keptStore();
        std::lock_guard lk(store.mu);
        forgetTrees(store, [&](const KeptCounts& k) { return sameFile(k, file); });
        forgetNodeSets(store, file);
    }
    return before == seen;
}

uint64_t Bag::keptNodesTaken() { return keptStore().nodesTaken.load(); }

size_t Bag::keptNodesHeld() {
    KeptStore& store = keptStore();
    std::lock_guard lk(store.mu);
    size_t held = 0;
    for (const KeptNodes& k : store.nodeSets) held += k.nodes.size();
    return held;
}

size_t Bag::keptNodeBytesHeld() {
    KeptStore& store = keptStore();
    std::lock_guard lk(store.mu);
    size_t held = 0;
    for (const KeptNodes& k : store.nodeSets)
        for (const auto& n : k.nodes) held += n->keys.size() + (n->recs.size() + n->children.size()) * sizeof(uint32_t);
    return held;
}

// As keepCounts: the set is counted on the file's record first and the
// writes looked at after, so that a write either sees the set or is seen.
void Bag::keepNodes(const std::optional<DiskState>& state) {
    if (!state || dirtyCount_) return;
    // Interior pages first (every descent passes them), then the leaves used last.
    std::vector<std::tuple<bool, uint64_t, uint32_t>> order;  // leaf, last use, page
    for (auto& [offset, entry] : cache_) order.emplace_back(entry.node->isLeaf(), entry.lastUse, offset);
    std::sort(order.begin(), order.end(), [](const auto& x, const auto& y) {
        return std::get<0>(x) != std::get<0>(y) ? !std::get<0>(x) : std::get<1>(x) > std::get<1>(y);
    });
    std::vector<std::unique_ptr<Node>> nodes;
    size_t bytes = 0;
    for (const auto& [leaf, use, offset] : order) {
        CachedNode& entry = cache_.at(offset);
        if (nodes.size() >= kKeptNodes || bytes + entry.bytes > kKeptNodeBytes) break;
        bytes += entry.bytes;
        nodes.push_back(std::move(entry.node));
    }
    // What was moved out leaves entries without a node: the cache is done
    // with, and goes with the bag.
    lastEntry_ = nullptr;
    cachedBytes_ = 0;
    KeptStore& store = keptStore();
    std::lock_guard lk(store.mu);
    ++kept_->nodeSets;
    if (kept_->writes.load() != seenEpoch_) {
        --kept_->nodeSets;
        return;
    }
    forgetNodeSets(store, state->file);
    store.nodeSets.push_front({*state, kept_, std::move(nodes)});
    if (store.nodeSets.size() > kKeptNodeSets) {
        --store.nodeSets.back().record->nodeSets;
        store.nodeSets.pop_back();
    }
}

// The pages move to the bag that takes them, as the counts do; they are the
// file's as long as its state is the one the closed bag left.
bool Bag::adoptKeptNodes() {
    if (keptLooked_ || !kept_ || kept_->nodeSets.load() == 0) return false;
    if (broken_ || mark_ || interrupted_ || hasDirtyData() || !seenKnown_) return false;
    keptLooked_ = true;
    const std::optional<DiskState> state = diskState();
    if (!state) return false;
    std::vector<std::unique_ptr<Node>> nodes;
    {
        KeptStore& store = keptStore();
        std::lock_guard lk(store.mu);
        for (auto it = store.nodeSets.begin(); it != store.nodeSets.end(); ++it) {
            if (it->state.file.device != state->file.device || it->state.file.inode != state->file.inode) continue;
            if (it->state == *state) {
                nodes = std::move(it->nodes);
                ++store.nodesTaken;
            }
            --it->record->nodeSets;
            store.nodeSets.erase(it);
            break;
        }
    }
    for (auto& n : nodes) {
        const uint32_t offset = n->offset;
        if (cache_.count(offset) || freedPages_.count(offset)) continue;
        cacheNode(offset, std::move(n));
        cache_.at(offset).kept = true;
    }
    lastEntry_ = nullptr;
    return !nodes.empty();
}

// The counts move to the tag that takes them (no copy): a second bag open on
// the same file at the same time counts for itself, and the first to close
// leaves its counts again.
bool Tag::adoptKeptCounts() {
    // A file no closed bag left counts of (a table copied in afresh) is known
    // as such without asking the file's stamp.
    if (const std::shared_ptr<KeptFile>& record = bag_.keptFile(); !record || record->trees.load() == 0) return false;
    std::optional<Bag::DiskState> state = bag_.diskState();
    if (!state) return false;
    KeptStore& store = keptStore();
    std::lock_guard lk(store.mu);
    for (auto it = store.trees.begin(); it != store.trees.end(); ++it) {
        if (!sameTree(*it, state->file, headerOffset_)) continue;
        if (!(it->state == *state && it->root == header_.root)) return false;
        under_ = std::move(it->under);
        --it->record->trees;
        store.trees.erase(it);
        ++store.taken;
        return true;
    }
    return false;
}

void Tag::keepCounts() {
    if (under_.empty()) return;
    std::optional<Bag::DiskState> state = bag_.diskState();
    std::shared_ptr<KeptFile> record = bag_.keptFile();
    if (!state || !record) return;
    KeptStore& store = keptStore();
    std::lock_guard lk(store.mu);
    ++record->trees;
    if (record->writes.load() != bag_.seenWrites()) {
        --record->trees;
        return;
    }
    forgetTrees(store, [&](const KeptCounts& k) { return sameTree(k, state->file, headerOffset_); });
    store.trees.push_front({*state, headerOffset_, header_.root, record, std::move(under_)});
    dropCounts();
    if (store.trees.size() > kKeptTrees) {
        --store.trees.back().record->trees;
        store.trees.pop_back();
    }
}

uint32_t& Tag::underOf(uint32_t offset) {
    auto it = under_.find(offset);
    if (it == under_.end())
        throw CdxError("internal: no key count for page " + std::to_string(offset) + " of tag " + name_);
    return it->second;
}

void Tag::countChange(const Path& path, int delta) {
    for (const Step& s : path)
        if (auto it = under_.find(s.node->offset); it != under_.end()) it->second += uint32_t(delta);
}

void Tag::countNode(const Node& node) {
    if (node.isLeaf()) {
        under_[node.offset] = uint32_t(node.count());
        return;
    }
    uint64_t sum = 0;
    for (uint32_t child : node.children) {
        auto it = under_.find(child);
        if (it == under_.end()) {
            under_.erase(node.offset);
            return;
        }
        sum += it->second;
    }
    under_[node.offset] = uint32_t(sum);
}

void Tag::moveCount(const Node& from, const Node& to, std::optional<uint32_t> moved) {
    if (!moved) {
        under_.erase(from.offset);
        under_.erase(to.offset);
        return;
    }
    if (auto it = under_.find(from.offset); it != under_.end()) it->second -= *moved;
    if (auto it = under_.find(to.offset); it != under_.end()) it->second += *moved;
}

void Tag::splitCounts(const Node& from, const Node& to) {
    const std::optional<uint32_t> whole = knownCount(from.offset);
    countNode(to);
    if (whole && countKnown(to.offset)) {
        under_[from.offset] = *whole - under_[to.offset];
        return;
    }
    countNode(from);
    if (whole && countKnown(from.offset)) under_[to.offset] = *whole - under_[from.offset];
}

// From the pages asked for down: interior pages are decoded (they name the
// children), leaves only give the key count in their page header, read in
// runs when they are not in the cache. Pages whose count is known are not
// entered; children are counted before their parent.
void Tag::learnCounts(const std::vector<uint32_t>& pages) {
    if (!adoptLooked_) {
        adoptLooked_ = true;
        if (under_.empty()) adoptKeptCounts();
    }
    std::vector<uint32_t> unknown;
    for (uint32_t page : pages)
        if (!countKnown(page)) unknown.push_back(page);
    if (unknown.empty()) return;
    struct Visit {
        uint32_t offset;
        size_t depth;
        bool childrenCounted;
    };
    std::vector<Visit> stack;
    std::unordered_set<uint32_t> seen;
    size_t visits = 0;
    auto damaged = [&](uint32_t offset, const std::string& what) {
        dropCounts();
        throwDamaged(offset, "tag " + name_ + ": " + what);
    };
    // Leaves among `offsets` are counted from their headers; interior pages go on the stack.
    auto enter = [&](const std::vector<uint32_t>& offsets, size_t depth) {
        const std::vector<Bag::PageHead> heads = bag_.pageHeads(offsets);
        for (size_t i = 0; i < offsets.size(); ++i) {
            if (!seen.insert(offsets[i]).second) damaged(offsets[i], "page reached twice");
            if (heads[i].leaf)
                under_[offsets[i]] = heads[i].keyCount;
            else
                stack.push_back({offsets[i], depth, false});
        }
    };
    enter(unknown, 0);
    while (!stack.empty()) {
        const Visit v = stack.back();
        stack.pop_back();
        const Node& n = bag_.node(v.offset, *this);
        if (n.isLeaf()) {
            under_[v.offset] = uint32_t(n.count());
            continue;
        }
        if (v.childrenCounted) {
            uint64_t sum = 0;
            for (uint32_t child : n.children) sum += underOf(child);
            if (sum > UINT32_MAX) damaged(v.offset, "more keys than records can have");
            under_[v.offset] = uint32_t(sum);
            continue;
        }
        if (v.depth > bag_.pageCount() || ++visits > bag_.pageCount())
            damaged(v.offset, "tree has more pages than the file");
        stack.push_back({v.offset, v.depth, true});
        std::vector<uint32_t> children;
        for (uint32_t child : n.children)
            if (!countKnown(child)) children.push_back(child);
        enter(children, v.depth + 1);
    }
}

uint32_t Tag::countOf(uint32_t offset) {
    if (auto it = under_.find(offset); it != under_.end()) return it->second;
    learnCounts({offset});
    return underOf(offset);
}

uint64_t Tag::childrenSum(const Node& n, size_t from, size_t to) {
    size_t inside = 0, outside = 0;
    for (size_t i = 0; i < n.count(); ++i)
        if (!countKnown(n.children[i])) ++(i >= from && i < to ? inside : outside);
    // The complement needs the node's own count, and every child's when that is not known.
    const bool direct = inside == 0 || (countKnown(n.offset) ? inside <= outside : true);
    auto wanted = [&](size_t i) { return (i >= from && i < to) == direct; };
    // Counts not known yet are learned in one walk; most positions know them
    // all, and then make no list (this runs at every level of every position).
    if (!adoptLooked_ || (direct ? inside : outside) > 0) {
        std::vector<uint32_t> pages;
        pages.reserve(n.count());
        for (size_t i = 0; i < n.count(); ++i)
            if (wanted(i)) pages.push_back(n.children[i]);
        learnCounts(pages);
    }
    uint64_t sum = 0;
    for (size_t i = 0; i < n.count(); ++i)
        if (wanted(i)) sum += underOf(n.children[i]);
    if (direct) return sum;
    const uint64_t whole = underOf(n.offset);
    if (sum > whole) throwDamaged(n.offset, "key counts of tag " + name_ + " do not add up");
    return whole - sum;
}

uint64_t Tag::entriesBefore(const Path& path) {
    uint64_t before = 0;
    for (size_t level = 0; level + 1 < path.size(); ++level)
        before += childrenSum(*path[level].node, 0, path[level].index);
    const Step& leaf = path.back();
    if (countOf(leaf.node->offset) != leaf.node->count())
        throw CdxError("internal: key count of leaf " + std::to_string(leaf.node->offset) + " of tag " + name_ +
                       " out of step");
    return before + leaf.index;
}

uint64_t Tag::entriesFrom(const Path& path) {
    uint64_t from = 0;
    for (size_t level = 0; level + 1 < path.size(); ++level) {
        const Node& n = *path[level].node;
        from += childrenSum(n, path[level].index + 1, n.count());
    }
    const Step& leaf = path.back();
    if (countOf(leaf.node->offset) != leaf.node->count())
        throw CdxError("internal: key count of leaf " + std::to_string(leaf.node->offset) + " of tag " + name_ +
                       " out of step");
    return from + (leaf.node->count() - leaf.index);
}

uint64_t Tag::keyCount() {
    bag_.beginOperation();
    return countOf(header_.root);
}

uint64_t Tag::keyPosition(Cursor& c) {
    bag_.beginOperation();
    if (!c.positioned()) return 0;
    if (c.key.size() != keyLength()) throw CdxError("cursor does not belong to tag " + name_);
    // The place the cursor's entry has (or would have) in the ascending tree:
    // the entries before it give an ascending position, those at or after it
    // a descending one.
    const Path path = descendEntry(reinterpret_cast<const uint8_t*>(c.key.data()), c.recno);
    if (descending()) return entriesFrom(path);
    // No entry at or after the place: the leaf has none after the index and no
    // leaf follows (leaves are never empty but for an empty root).
    const Step& leaf = path.back();
    if (leaf.index >= leaf.node->count() && leaf.node->right == kNoPage) return 0;
    return entriesBefore(path) + 1;
}

// Descends by the counts of the children, from the left in ascending order,
// from the right in descending. A child whose count is not known is entered
// rather than counted first: only the subtrees passed over whole are counted
// (each leaf-parent's leaves by their headers, in one run), so that a
// position near the start of the order costs a descent.
bool Tag::gotoPosition(Cursor& c, uint64_t position) {
    bag_.beginOperation();
    uint64_t p = position - 1;  // entries to pass over from the order's start
    Pos pos;
    size_t visits = 0;
    if (position < 1 || !locate(header_.root, p, visits, pos)) {
        c.clear();
        return false;
    }
    return place(c, pos);
}

bool Tag::locate(uint32_t offset, uint64_t& p, size_t& visits, Pos& out) {
    if (++visits > bag_.pageCount()) throwDamaged(offset, "tree of tag " + name_ + " has more pages than the file");
    if (auto known = knownCount(offset); known && p >= *known) {
        p -= *known;
        return false;
    }
    const bool fromRight = descending();
    Node& n = bag_.node(offset, *this);
    if (n.isLeaf()) {
        if (countOf(offset) != n.count())
            throwDamaged(offset, "key count of tag " + name_ + " does not match its leaves");
        if (p >= n.count()) {
            p -= n.count();
            return false;
        }
        out = {&n, fromRight ? n.count() - 1 - size_t(p) : size_t(p)};
        return true;
    }
    uint64_t passed = 0;
    for (size_t k = 0; k < n.count(); ++k) {
        const uint32_t child = n.children[fromRight ? n.count() - 1 - k : k];
        const uint64_t before = p;
        const bool wasKnown = countKnown(child);
        if (locate(child, p, visits, out)) return true;
        passed += before - p;
        if (wasKnown || k + 1 == n.count() || !bag_.node(child, *this).isLeaf()) continue;
        // A leaf passed over whole: its siblings are leaves too, whose counts
        // their headers tell, read together.
        std::vector<uint32_t> rest;
        for (size_t j = k + 1; j < n.count(); ++j)
            if (uint32_t sibling = n.children[fromRight ? n.count() - 1 - j : j]; !countKnown(sibling))
                rest.push_back(sibling);
        const std::vector<Bag::PageHead> heads = bag_.pageHeads(rest);
        for (size_t i = 0; i < rest.size(); ++i)
            if (heads[i].leaf) under_[rest[i]] = heads[i].keyCount;
    }
    // Passed over whole: every child's count is known now.
    if (passed > UINT32_MAX) throwDamaged(offset, "tag " + name_ + ": more keys than records can have");
    under_[offset] = uint32_t(passed);
    return false;
}

}  // namespace rdd::cdx
