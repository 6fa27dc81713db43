// One tag of a bag: a B+ tree of (key, record number) entries kept in key
// byte order, then record order. Descending tags store the same ascending tree
// and are walked backwards. Owned by its Bag; not thread-safe.
//
// Keys are the tree's bytes (see key_codec.h): insert and remove take keys of
// exactly keyLength() bytes; seek takes up to keyLength() bytes and matches
// every key that starts with them (an empty value matches every key).
// Positions live in a Cursor, so several cursors can walk one tag.
//
// Ordinal questions (keyCount, keyPosition, gotoPosition) cost one descent of
// the tree once the tag knows how many keys lie under the pages beside the
// path: it keeps these counts in memory beside the bag's node cache, learning
// a page's count when a question first needs it (an interior page's from its
// children's, a leaf's from its page header, read in runs) and keeping every
// count it learnt current through inserts and removes. A position near either
// end of the order, or near one asked before, costs a descent; the first key
// count reads the headers of every leaf. The counts are dropped when the bag
// is read again (another process changed it) or the tree is built anew. They
// take a few dozen bytes per page of the tree, whatever the cache keeps. The
// file holds no counts; a bag that closes leaves what it learnt to the next
// bag of the same file in the process, which takes them only if the file, its
// change count, its size, its last change and the tree's root are all as they
// were (keptCountsTaken() tells how often that happened).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rdd/cdx/header_page.h"
#include "platform/rdd/cdx/key_codec.h"
#include "platform/rdd/cdx/node.h"
#include "platform/rdd/cdx/page_file.h"

namespace rdd::cdx {

class Bag;

// A position in a tag: the entry's key and record, and where it was found.
// Not positioned = off either end (end of file for the driver).
struct Cursor {
    std::string key;
    uint32_t recno = 0;
    uint32_t leaf = layout::kNoPage;
    uint32_t index = 0;
    uint64_t stamp = 0;
    bool positioned() const { return leaf != layout::kNoPage; }
    void clear() {
        leaf = layout::kNoPage;
        key.clear();
        recno = 0;
    }
};

class Tag {
public:
    Tag(Bag& bag, uint32_t headerOffset, std::string name, TagHeader header);

    const std::string& name() const { return name_; }
    const std::string& keyExpression() const { return header_.keyExpression; }
    const std::string& forExpression() const { return header_.forExpression; }
    uint16_t keyLength() const { return header_.keyLength; }
    bool unique() const { return header_.unique(); }
    bool descending() const { return header_.descending; }
    bool hasFor() const { return header_.hasFor(); }
    uint8_t options() const { return header_.options; }
    uint32_t headerOffset() const { return headerOffset_; }
    uint32_t rootOffset() const { return header_.root; }
    // How many times, in this process, a tag took the key counts a closed bag
    // of its file had left (tests).
    static uint64_t keptCountsTaken();
    // What the process knows of one bag file: how many batches of writes its
    // bags made to it, and how many trees closed bags left of it. A bag holds
    // its file's record from the time it read the file.
    struct KeptFile {
        std::atomic<uint64_t> writes{0};
        std::atomic<uint32_t> trees{0};
        std::atomic<uint32_t> nodeSets{0};  // decoded pages closed bags left (Bag::keepNodes)
    };
    static std::shared_ptr<KeptFile> keptFile(const FileIdentity& file);
    // Before a batch of writes: counts it (`epoch`, the new count), drops what
    // closed bags left of the file, and tells whether the count still was
    // `seen` (the writer was in step). The bag's change count tells other
    // processes' writes.
    static bool fileWriting(const FileIdentity& file, KeptFile& record, uint64_t seen, uint64_t& epoch);
    KeyType keyType() const { return keyType_; }
    uint8_t pad() const { return pad_; }
    // The key type decides the pad byte that leaves drop; the bag cannot tell
    // it from the file, the driver knows it from the key expression.
    void setKeyType(KeyType type);

    // Walks in the tag's order; each answers whether the cursor is positioned.
    bool first(Cursor& c);
    bool last(Cursor& c);
    bool next(Cursor& c);
    bool prev(Cursor& c);
    // Without `last`: the first entry whose key is not before `value` in the
    // tag's order; with `last`: the last entry whose key is not after it. Answers
    // whether that entry's key starts with `value` (found); the cursor is left
    // on the entry, or not positioned when there is none.
    bool seek(Cursor& c, std::string_view value, bool last = false);
    // Positions on the entry (key, record); answers whether it exists (if not,
    // the cursor is on the next entry in key order, or not positioned).
    bool gotoKey(Cursor& c, std::string_view key, uint32_t recno);
    // Moves to the nearest entry in the tag's order (forward or back) whose
    // key differs from the cursor's: the next key's first record, or the
    // previous key's last one.
    bool skipUnique(Cursor& c, bool forward = true);
    // Entries in the tag.
    uint64_t keyCount();
    // 1-based position of the cursor's entry in the tag's order (of the entry
    // after it in key order when it has gone); 0 when not positioned or there
    // is none.
    uint64_t keyPosition(Cursor& c);
    // Puts the cursor on the entry at a 1-based position in the tag's order;
    // false (cursor cleared) outside 1..keyCount().
    bool gotoPosition(Cursor& c, uint64_t position);

    // Adds an entry; false when it is there already, or when the tag is
    // unique and holds the key.
    bool insert(std::string_view key, uint32_t recno);
    // Removes an entry; false when it is not there.
    bool remove(std::string_view key, uint32_t recno);
    // Whether any record has this key.
    bool contains(std::string_view key);

    // Every entry in the tag's order.
    std::vector<std::pair<std::string, uint32_t>> entries();
    // Deep check of the tree and of the key counts kept for it; throws
    // CdxError naming the first fault.
    void verify();
    // Every page of the tree, for freeing a removed tag.
    std::vector<uint32_t> treePages();

private:
    friend class Bag;
    struct Step {
        Node* node;
        size_t index;
    };
    using Path = std::vector<Step>;
    struct Pos {
        Node* leaf = nullptr;
        size_t index = 0;
    };
    enum class Bound { FirstNotLess, FirstGreater };

    Node& root();
    // Descends to the leaf where `cmp(node, i)` (entry minus target) first
    // reaches the bound.
    template <class Cmp>
    Path descend(Cmp cmp, Bound bound);
    Path descendEntry(const uint8_t* key, uint32_t recno);
    Path descendEdge(bool rightmost);
    Pos forwardFrom(Pos pos);   // pos itself, or the first entry after it
    Pos backwardFrom(Pos pos);  // the entry before pos
    bool place(Cursor& c, Pos pos);
    // The cursor's entry, or the first entry after it when it has gone; answers
    // whether it is still there.
    bool relocate(Cursor& c, Pos& pos);
    Node& leftmostLeaf();

    void fixParentKeys(Path& path, size_t level);
    // Splits the path's overfull leaf; `inserted` is the entry that made it
    // overfull, or kNotAppended when a removal did.
    static constexpr size_t kNotAppended = SIZE_MAX;
    void splitLeaf(Path& path, size_t inserted);
    void insertIntoParent(Path& path, size_t level, Node& left, Node& right);
    bool shiftToSibling(Path& path, size_t level);
    void linkRight(Node& left, Node& right);
    void unlink(Node& node);
    void removeChild(Path& path, size_t level);
    void mergeNode(Path& path, size_t level);
    void collapseRoot();
    void setRoot(uint32_t offset);
    // Returns a page of the tree to the free list, and its count with it.
    void freeNode(uint32_t offset);

    // The key counts (see the top of this file).
    bool countKnown(uint32_t offset) const { return under_.count(offset) != 0; }
    // The count of a page, learnt when not known yet.
    uint32_t countOf(uint32_t offset);
    // Learns the counts of the pages (and of what lies under them) that are
    // not known yet, reading the leaves' headers in runs.
    void learnCounts(const std::vector<uint32_t>& pages);
    // The counts of this tree kept by a bag of the same file that closed while
    // the file was as it is now; false when there are none.
    bool adoptKeptCounts();
    // Leaves the counts for the next bag of the file (at the bag's close).
    void keepCounts();
    void dropCounts() {
        under_.clear();
        adoptLooked_ = false;
    }
    // A known count (an internal fault when it is not known).
    uint32_t& underOf(uint32_t offset);
    // The keys under the children [from, to) of an interior node, summed
    // directly or as the node's count less the rest, whichever needs fewer
    // counts learnt.
    uint64_t childrenSum(const Node& node, size_t from, size_t to);
    // Keys before the place a descent ended at, and keys at or after it.
    uint64_t entriesBefore(const Path& path);
    uint64_t entriesFrom(const Path& path);
    // One key more or less under every page of the path whose count is known.
    void countChange(const Path& path, int delta);
    // Counts a node from its keys (leaf) or its children's counts (interior;
    // unknown when one of theirs is).
    void countNode(const Node& node);
    std::optional<uint32_t> knownCount(uint32_t offset) const {
        auto it = under_.find(offset);
        return it == under_.end() ? std::nullopt : std::optional<uint32_t>(it->second);
    }
    // Children moved from one interior node to another: their count follows
    // when known (`moved`), else the two nodes' counts become unknown.
    void moveCount(const Node& from, const Node& to, std::optional<uint32_t> moved);
    // Finds the entry `p` entries from the order's start under the page: true
    // with the leaf position, or false having passed the whole subtree (`p`
    // less its count, which is then known). `visits` bounds the pages entered.
    bool locate(uint32_t offset, uint64_t& p, size_t& visits, Pos& out);
    // An interior node split: `from` kept the head of its children, `to` took the tail.
    void splitCounts(const Node& from, const Node& to);
    // A change that ends by an exception leaves counts nobody can trust.
    class CountGuard {
    public:
        explicit CountGuard(Tag& tag) : tag_(tag), exceptions_(std::uncaught_exceptions()) {}
        ~CountGuard() {
            if (std::uncaught_exceptions() > exceptions_) tag_.dropCounts();
        }
        CountGuard(const CountGuard&) = delete;
        CountGuard& operator=(const CountGuard&) = delete;

    private:
        Tag& tag_;
        int exceptions_;
    };

    Bag& bag_;
    uint32_t headerOffset_;
    std::string name_;
    TagHeader header_;
    bool headerDirty_ = false;
    KeyType keyType_ = KeyType::Character;
    uint8_t pad_ = layout::kPadCharacter;
    bool adoptLooked_ = false;  // the kept counts were looked for since the last drop
    std::unordered_map<uint32_t, uint32_t> under_;  // page -> keys in its subtree, where known
};

}  // namespace rdd::cdx
