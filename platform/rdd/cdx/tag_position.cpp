// The ordinal questions of a tag (count, position of an entry, entry at a
// position) and the per-page key counts that answer them in one descent.
#include <algorithm>
#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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

struct KeptStore {
    std::mutex mu;
    std::list<KeptCounts> trees;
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
    if (record.trees.load() > 0) {
        KeptStore& store = keptStore();
        std::lock_guard lk(store.mu);
        forgetTrees(store, [&](const KeptCounts& k) { return sameFile(k, file); });
    }
    return before == seen;
}

// The counts move to the tag that takes them (no copy): a second bag open on
// the same file at the same time counts for itself, and the first to close
// leaves its counts again.
bool Tag::adoptKeptCounts() {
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
        counted_ = true;
        return true;
    }
    return false;
}

void Tag::keepCounts() {
    if (!counted_) return;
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
    if (!counted_) return;
    for (const Step& s : path) underOf(s.node->offset) += uint32_t(delta);
}

void Tag::countNode(const Node& node) {
    if (!counted_) return;
    if (node.isLeaf()) {
        under_[node.offset] = uint32_t(node.count());
        return;
    }
    uint64_t sum = 0;
    for (uint32_t child : node.children) sum += underOf(child);
    under_[node.offset] = uint32_t(sum);
}

// One pass from the root: interior pages are decoded (they name the children),
// leaves only give the key count in their page header, read in runs when they
// are not in the cache. Children are counted before their parent.
void Tag::gatherCounts() {
    dropCounts();
    if (adoptKeptCounts()) return;
    struct Visit {
        uint32_t offset;
        size_t depth;
        bool childrenCounted;
    };
    std::vector<Visit> stack{{header_.root, 0, false}};
    size_t visits = 0;
    auto damaged = [&](uint32_t offset, const std::string& what) {
        dropCounts();
        throwDamaged(offset, "tag " + name_ + ": " + what);
    };
    while (!stack.empty()) {
        const Visit v = stack.back();
        stack.pop_back();
        const Node& n = bag_.node(v.offset, *this);
        if (n.isLeaf()) {  // the root only: other leaves are counted from their parent
            under_[v.offset] = uint32_t(n.count());
            continue;
        }
        if (v.childrenCounted) {
            uint64_t sum = 0;
            for (uint32_t child : n.children) sum += under_.at(child);
            if (sum > UINT32_MAX) damaged(v.offset, "more keys than records can have");
            under_[v.offset] = uint32_t(sum);
            continue;
        }
        if (v.depth > bag_.pageCount() || ++visits > bag_.pageCount())
            damaged(v.offset, "tree has more pages than the file");
        if (under_.count(v.offset)) damaged(v.offset, "page reached twice");
        stack.push_back({v.offset, v.depth, true});
        const std::vector<uint32_t> children = n.children;
        const std::vector<Bag::PageHead> heads = bag_.pageHeads(children);
        for (size_t i = 0; i < children.size(); ++i) {
            if (!heads[i].leaf) {
                stack.push_back({children[i], v.depth + 1, false});
                continue;
            }
            if (!under_.emplace(children[i], heads[i].keyCount).second) damaged(children[i], "page reached twice");
        }
    }
    counted_ = true;
}

uint64_t Tag::entriesBefore(const Path& path) {
    uint64_t before = 0;
    for (size_t level = 0; level + 1 < path.size(); ++level) {
        const Node& n = *path[level].node;
        const size_t index = path[level].index;
        // From whichever end is nearer.
        if (index * 2 <= n.count()) {
            for (size_t i = 0; i < index; ++i) before += underOf(n.children[i]);
        } else {
            uint64_t after = 0;
            for (size_t i = index; i < n.count(); ++i) after += underOf(n.children[i]);
            before += underOf(n.offset) - after;
        }
    }
    const Step& leaf = path.back();
    if (underOf(leaf.node->offset) != leaf.node->count())
        throw CdxError("internal: key count of leaf " + std::to_string(leaf.node->offset) + " of tag " + name_ +
                       " out of step");
    return before + leaf.index;
}

uint64_t Tag::keyCount() {
    bag_.beginOperation();
    if (!counted_) gatherCounts();
    return underOf(header_.root);
}

uint64_t Tag::keyPosition(Cursor& c) {
    bag_.beginOperation();
    if (!c.positioned()) return 0;
    if (c.key.size() != keyLength()) throw CdxError("cursor does not belong to tag " + name_);
    if (!counted_) gatherCounts();
    // Entries before the cursor's: those before the place its entry has (or
    // would have) in the ascending tree.
    const uint64_t before =
        entriesBefore(descendEntry(reinterpret_cast<const uint8_t*>(c.key.data()), c.recno));
    const uint64_t total = underOf(header_.root);
    if (before >= total) return 0;
    return descending() ? total - before : before + 1;
}

bool Tag::gotoPosition(Cursor& c, uint64_t position) {
    const uint64_t total = keyCount();
    if (position < 1 || position > total) {
        c.clear();
        return false;
    }
    uint64_t p = descending() ? total - position : position - 1;
    uint32_t offset = header_.root;
    for (size_t depth = 0;; ++depth) {
        if (depth > bag_.pageCount()) throwDamaged(offset, "tree of tag " + name_ + " deeper than the file has pages");
        Node& n = bag_.node(offset, *this);
        if (n.isLeaf()) {
            if (p >= n.count() || underOf(offset) != n.count())
                throwDamaged(offset, "key count of tag " + name_ + " does not match its leaves");
            return place(c, {&n, size_t(p)});
        }
        size_t i = 0;
        for (; i < n.count(); ++i) {
            const uint32_t under = underOf(n.children[i]);
            if (p < under) break;
            p -= under;
        }
        if (i == n.count()) throwDamaged(offset, "key count of tag " + name_ + " does not match its leaves");
        offset = n.children[i];
    }
}

}  // namespace rdd::cdx
