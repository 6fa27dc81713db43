// A compound index bag (.cdx): the bag header at offset 0 with its tag
// directory, and the tags in the order they were created (the order of their
// header pages). The bag owns its page file, its tags and a cache of decoded
// nodes; changes stay in the cache until flush(). Tag pointers stay valid until
// the tag is removed, refresh() finds it gone, or the bag is destroyed.
//
// Sharing a bag between processes: take the driver's lock, call refresh()
// (it drops the cache when another process flushed since), read or change,
// flush(), release the lock. Every flush that wrote something bumps the change
// count in the bag header, which is how refresh() notices.
//
// Updates that a killed process may leave half written: markUpdate() writes
// the writer's mark into the bag header before anything of the update reaches
// a file, endUpdate() writes the last pages and then clears it. A bag read
// with a mark in it (interruptedBy()) holds an update that never finished.
//
// Errors throw CdxError: a damaged page, a bad argument, a failed read or
// write. Not thread-safe: one thread uses a bag at a time.
#pragma once
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/rdd/cdx/cdx_error.h"
#include "platform/rdd/cdx/header_page.h"
#include "platform/rdd/cdx/key_codec.h"
#include "platform/rdd/cdx/key_list.h"
#include "platform/rdd/cdx/node.h"
#include "platform/rdd/cdx/page_file.h"
#include "platform/rdd/cdx/tag.h"

namespace rdd::cdx {

// What a new tag is: its name (up to 10 bytes, stored upper-case), key and FOR
// expression texts, key length and type, unique and descending flags.
struct TagSpec {
    std::string name;
    std::string keyExpression;
    std::string forExpression;
    uint16_t keyLength = 0;
    KeyType keyType = KeyType::Character;
    bool unique = false;
    bool descending = false;
};

class Bag {
public:
    // Opens an existing bag and checks its header, free list, directory and the
    // header and root page of every tag (of a marked bag only its directory and
    // the tags' headers, which are all a rebuild needs). Tags start with
    // character keys: set each tag's key type (Tag::setKeyType) before reading
    // numeric or date keys.
    static std::unique_ptr<Bag> open(std::unique_ptr<PageFile> file);
    // Empties the file and writes a bag without tags (marked when a mark is given).
    static std::unique_ptr<Bag> create(std::unique_ptr<PageFile> file, std::optional<WriterMark> mark = {});
    // Writes the file anew with these tags under `mark`, so that a process
    // killed at any moment leaves a bag that opens and names every tag: the
    // bag the file held (the new tags are laid out past its end first, then at
    // the start, each time named by a marked header written after them, and
    // the file is cut after them), then the new tags, marked until endUpdate().
    // The bag stays marked: call endUpdate().
    struct BuiltTag {
        TagSpec spec;
        KeyList keys;
    };
    static std::unique_ptr<Bag> rebuild(std::unique_ptr<PageFile> file, std::vector<BuiltTag> tags,
                                        const WriterMark& mark);

    // Writes what is left unflushed; errors are lost here, so call flush() first.
    ~Bag();
    Bag(const Bag&) = delete;
    Bag& operator=(const Bag&) = delete;

    // Tags in creation order.
    const std::vector<Tag*>& tags() const { return tagList_; }
    // The tag of this name (any case), or nullptr.
    Tag* tag(std::string_view name) const;
    // 1-based creation-order number of a tag, 0 when there is none.
    int tagNumber(std::string_view name) const;

    // Builds a tag in bulk from (key, record) pairs in any order and adds it;
    // a tag of the same name is replaced. A unique tag keeps the lowest record
    // of each key.
    Tag& addTag(const TagSpec& spec, KeyList keys);
    // Removes a tag and returns its pages to the free list.
    void removeTag(std::string_view name);

    // Writes every changed page and header: the changed nodes as the bag
    // listed them while they changed, ascending, then the freed pages, the
    // tags' headers and the bag header. After a change that failed half way
    // (see ChangeGuard) it writes nothing and throws until refresh().
    void flush();
    // flush() and the file's own flush to disk.
    void sync();
    // Re-reads the bag when another process flushed since we last did, or
    // after a change failed half way; answers whether it did. Otherwise
    // unflushed changes are an error here.
    bool refresh();
    // Checks every tag's tree in depth (order, parent keys, sibling chains,
    // levels, counts); throws CdxError naming the first fault.
    void verify();

    // The mark of a writer whose update never finished, as the bag header held
    // it when the bag was last read; nullopt when there was none.
    const std::optional<WriterMark>& interruptedBy() const { return interrupted_; }
    // Writes the mark into the bag header now; flushes keep it there.
    void markUpdate(const WriterMark& mark);
    bool marked() const { return mark_.has_value(); }
    // flush(), then the header without the mark (a change others notice).
    void endUpdate();

    // Pages on the free list, first to be reused first; the file's logical size.
    std::vector<uint32_t> freePages();
    uint32_t freePageCount();
    uint64_t fileSize() const { return fileEnd_; }
    PageFile& file() { return *file_; }
    Tag& directory() { return *directory_; }
    // The bag as the file holds it: which file, its last change, the bag
    // header's change count and the file's size. Empty when the bag holds what
    // the file does not (unflushed changes, a writer's mark, a change that
    // failed half way) or the file cannot tell its identity.
    struct DiskState {
        FileIdentity file;
        uint32_t changeCount = 0;
        uint64_t fileEnd = 0;
        bool operator==(const DiskState&) const = default;
    };
    std::optional<DiskState> diskState();
    // The process's record of the file, and its write count when this bag
    // last read or wrote the file in step (for the tags' kept counts).
    std::shared_ptr<Tag::KeptFile> keptFile() const { return kept_; }
    uint64_t seenWrites() const { return seenEpoch_; }
    // Bumped by every change of any tag and by a refresh that re-read: a
    // cursor positioned before must find its key again.
    uint64_t stamp() const { return stamp_; }

    // Marks the bag broken when the change it guards ends by an exception:
    // pages changed half way must never reach the file.
    class ChangeGuard {
    public:
        explicit ChangeGuard(Bag& bag) : bag_(bag), exceptions_(std::uncaught_exceptions()) {}
        ~ChangeGuard() {
            if (std::uncaught_exceptions() > exceptions_) bag_.broken_ = true;
        }
        ChangeGuard(const ChangeGuard&) = delete;
        ChangeGuard& operator=(const ChangeGuard&) = delete;

    private:
        Bag& bag_;
        int exceptions_;
    };
    bool broken() const { return broken_; }

    // For the tags and the builder.
    Node& node(uint32_t offset, const Tag& tag);
    // Marks a cached node changed: the next flush writes it. Every change of a
    // node goes through here, so that a flush visits the changed nodes only.
    void touch(Node& n) {
        if (n.dirty) return;
        n.dirty = true;
        dirtyPages_.push_back(n.offset);
        ++dirtyCount_;
    }
    // The changed nodes' pages, ascending: what the next flush writes besides
    // freed pages and headers.
    std::vector<uint32_t> dirtyPages();
    // What the first page of a node says about it: leaf or not, and how many
    // keys it holds. Walks over a whole tree need not decode its leaves. Pages
    // are answered in the order given, from the cache when there, else read in
    // runs of consecutive offsets.
    struct PageHead {
        bool leaf = false;
        uint32_t keyCount = 0;
    };
    std::vector<PageHead> pageHeads(const std::vector<uint32_t>& offsets);
    Node& newNode(uint32_t offset, const Tag& tag, uint16_t attributes);
    uint32_t allocPage();
    void freePage(uint32_t offset);
    // Writes `count` finished pages of a new tree, consecutive from `offset`,
    // straight to the file.
    void writeNewPages(uint32_t offset, const uint8_t* pages, size_t count);
    void changed() { ++stamp_; }
    // Drops decoded nodes; they are read again when needed.
    void dropCache();
    // Starts a public operation: the cache is trimmed here, never in the middle.
    // It keeps the most recently used nodes, up to a number of pages and of
    // bytes; changed nodes are written out (flush) only when they alone fill it.
    void beginOperation();
    // The cache's bounds: pages and bytes of decoded nodes (tests use small ones).
    void setCacheBounds(size_t pages, size_t bytes);
    // The bounds every bag made from now on takes (a server that holds a bag
    // per table of each session keeps them small); the environment's
    // ZOR_INDEX_CACHE_KB, when set, bounds the bytes instead.
    static void setDefaultCacheBounds(size_t pages, size_t bytes);
    size_t cachedPages() const { return cache_.size(); }
    // How many times, in this process, a bag took the decoded pages a closed
    // bag of its file had left (tests).
    static uint64_t keptNodesTaken();
    // The decoded pages closed bags left, of all files, as the process holds
    // them now, and the bytes of their keys and record numbers (tests).
    static size_t keptNodesHeld();
    static size_t keptNodeBytesHeld();
    // Pages the file holds: the bound of every walk.
    uint32_t pageCount() const { return uint32_t(fileEnd_ / layout::kPageSize); }

private:
    explicit Bag(std::unique_ptr<PageFile> file);
    // A bag of these tags with empty trees, its pages from `start` on and its
    // header, written last, at 0; the file is not cut.
    static std::unique_ptr<Bag> layOut(std::unique_ptr<PageFile> file, const std::vector<TagSpec>& specs,
                                       std::optional<WriterMark> mark, uint32_t changeCount, uint64_t start);
    void load();
    void loadTags();
    void checkFreeList();
    uint32_t allocHeaderPages();
    void writeHeader(uint32_t offset, const TagHeader& header);
    void writeBagHeader();
    // Replaces an empty tag's tree by one built from the keys.
    void fillTag(Tag& tag, KeyList keys);
    TagHeader readHeader(uint32_t offset);
    void checkPageOffset(uint32_t offset, const char* what) const;
    bool hasDirtyData() const;
    // Every write of the file is made inside a batch (a flush, a mark, one
    // header or run of new pages); batches nest. The outermost one tells the
    // process that the file changes before the first write, and notes at its
    // end what the bag now knows of the file (for diskState()).
    class WriteBatch {
    public:
        explicit WriteBatch(Bag& bag);
        ~WriteBatch();
        WriteBatch(const WriteBatch&) = delete;
        WriteBatch& operator=(const WriteBatch&) = delete;

    private:
        Bag& bag_;
        int exceptions_;
    };

    std::unique_ptr<PageFile> file_;
    std::unique_ptr<Tag> directory_;
    std::vector<std::unique_ptr<Tag>> ownedTags_;
    std::vector<Tag*> tagList_;
    // A decoded node, when it was last used, and the memory it took when it
    // came into the cache.
    struct CachedNode {
        std::unique_ptr<Node> node;
        uint64_t lastUse = 0;
        size_t bytes = 0;
        bool kept = false;  // decoded by a closed bag of the file (adoptKeptNodes)
    };
    Node& cacheNode(uint32_t offset, std::unique_ptr<Node> n);
    void trimCache();
    // The decoded pages of a bag closed while the file was as it had read it
    // go to the next bag of the file, which takes them at its first page not
    // in its cache while the file is still so: a table that a server's
    // clients open and close again and again reads its upper levels and
    // its ends once. Bounded: a few pages of a few files (tag_position.cpp).
    void keepNodes(const std::optional<DiskState>& state);
    // Takes them once per bag, at most; answers whether it took any.
    bool adoptKeptNodes();
    bool keptLooked_ = false;

    std::unordered_map<uint32_t, CachedNode> cache_;
    // Pages of nodes touched since the last flush, in the order touched; a
    // page freed or touched again after a free may stand in it twice or for a
    // node gone, which the flush passes over. dirtyCount_ counts the cached
    // nodes marked dirty.
    std::vector<uint32_t> dirtyPages_;
    size_t dirtyCount_ = 0;
    // Takes a node out of the cache: its memory waits in released_ until the
    // next operation, and a dirty one no longer counts.
    void evict(std::unordered_map<uint32_t, CachedNode>::iterator it);
    void forgetDirty();
    void writeDirtyNodes();
    // The entry node() found last: a walk asks for the same leaf again and
    // again. Entries keep their address until erased; every erase clears this.
    uint32_t lastOffset_ = 0;
    CachedNode* lastEntry_ = nullptr;
    size_t cachedBytes_ = 0;
    size_t cachePages_, cacheBytes_;
    uint64_t useClock_ = 0;
    std::vector<std::unique_ptr<Node>> released_;             // freed this operation
    std::unordered_map<uint32_t, uint32_t> freedPages_;        // free page -> next, unwritten
    uint64_t fileEnd_ = 0;
    uint64_t stamp_ = 1;
    bool broken_ = false;
    std::optional<WriterMark> mark_;         // ours, while an update is marked
    std::optional<WriterMark> interrupted_;  // found in the file
    // The file as the bag last read or wrote it, and the process's write
    // count of the file then; not known after a write made out of step.
    FileIdentity seen_;
    bool seenKnown_ = false;
    uint64_t seenEpoch_ = 0;
    std::shared_ptr<Tag::KeptFile> kept_;
    int writeDepth_ = 0;
    bool batchInStep_ = false;
    uint64_t batchEpoch_ = 0;
};

}  // namespace rdd::cdx
