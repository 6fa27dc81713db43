#include "platform/rdd/cdx/bag.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "platform/os/later_drops.h"
#include "platform/rdd/cdx/byte_order.h"
#include "platform/rdd/cdx/cdx_error.h"
#include "platform/rdd/cdx/tree_builder.h"

namespace rdd::cdx {

using namespace layout;

namespace {

// Decoded nodes kept between operations, in pages and in bytes: a bag of a few
// hundred thousand keys per tag stays in memory whole, and nodes of long keys
// that compress well cannot take more than the byte bound. Past either bound
// the least recently used nodes go, down to three quarters of it.
constexpr size_t kCachePages = 65536;
constexpr size_t kCacheBytes = size_t(48) << 20;
// What a decoded node costs besides its vectors' contents (the node, the map
// entry, the allocations).
constexpr size_t kNodeOverhead = 192;

size_t nodeBytes(const Node& n) {
    return kNodeOverhead + n.keys.capacity() + (n.recs.capacity() + n.children.capacity()) * sizeof(uint32_t);
}
constexpr uint64_t kMaxFileSize = 0xFFFFFE00ull;

uint64_t roundUpToPage(uint64_t size) { return (size + kPageSize - 1) / kPageSize * kPageSize; }

std::string upperName(std::string_view name) {
    std::string out(name);
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    return out;
}

std::string trimRight(std::string s, char pad) {
    while (!s.empty() && s.back() == pad) s.pop_back();
    return s;
}

bool isNoPage(uint32_t offset) { return offset == 0 || offset == kNoPage; }

// The change count that a bag written anew over a file starts from: the one
// after the count of the bag the file held. Another opener knows the file by
// its count alone (a refresh never asks its size), and must never find the
// count it knew in a file written anew.
uint32_t changeCountAfter(PageFile& file) {
    if (file.size() < kHeaderSize) return 0;
    std::vector<uint8_t> old(kHeaderSize);
    try {
        file.readPages(0, old.data(), kHeaderSize / kPageSize);
        return getLe32(old.data() + kHdrChangeCount) + 1;
    } catch (const CdxError&) {
        return 0;
    }
}

// Pages held in memory: a bag laid out before it is written.
class MemoryPageFile final : public PageFile {
public:
    void readPage(uint64_t offset, uint8_t* page) override {
        if (offset + kPageSize > bytes.size()) throwDamaged(offset, "page past the end of the file");
        std::memcpy(page, bytes.data() + offset, kPageSize);
    }
    void writePage(uint64_t offset, const uint8_t* page) override {
        if (offset + kPageSize > bytes.size()) bytes.resize(offset + kPageSize);
        std::memcpy(bytes.data() + offset, page, kPageSize);
    }
    uint64_t size() override { return bytes.size(); }
    void truncate(uint64_t size) override { bytes.resize(size); }
    void flush() override {}
    std::vector<uint8_t> bytes;
};

// Another bag's file, used for a while.
class BorrowedPageFile final : public PageFile {
public:
    explicit BorrowedPageFile(PageFile& file) : file_(file) {}
    bool identity(FileIdentity& out) override { return file_.identity(out); }
    void readPage(uint64_t offset, uint8_t* page) override { file_.readPage(offset, page); }
    void readPages(uint64_t offset, uint8_t* pages, size_t count) override { file_.readPages(offset, pages, count); }
    void writePage(uint64_t offset, const uint8_t* page) override { file_.writePage(offset, page); }
    void writePages(uint64_t offset, const uint8_t* pages, size_t count) override {
        file_.writePages(offset, pages, count);
    }
    uint64_t size() override { return file_.size(); }
    void truncate(uint64_t size) override { file_.truncate(size); }
    void flush() override { file_.flush(); }

private:
    PageFile& file_;
};

}  // namespace

namespace {

struct CacheBounds {
    std::atomic<size_t> pages{kCachePages}, bytes{kCacheBytes};
};

CacheBounds& cacheBounds() {
    static CacheBounds b;
    return b;
}

// ZOR_INDEX_CACHE_KB: the bytes of decoded nodes a bag keeps, from the
// environment (read once; 0 or missing: the process's own bound).
size_t configuredCacheBytes() {
    static const size_t bytes = [] {
        const char* v = std::getenv("ZOR_INDEX_CACHE_KB");
        if (!v || !*v) return size_t(0);
        char* end = nullptr;
        const unsigned long long kb = std::strtoull(v, &end, 10);
        return end && *end == '\0' && kb <= (1ull << 30) ? size_t(kb) << 10 : size_t(0);
    }();
    return bytes;
}

}  // namespace

void Bag::setDefaultCacheBounds(size_t pages, size_t bytes) {
    cacheBounds().pages.store(std::max<size_t>(pages, 1));
    cacheBounds().bytes.store(bytes);
}

Bag::Bag(std::unique_ptr<PageFile> file)
    : file_(std::move(file)),
      cachePages_(cacheBounds().pages.load()),
      cacheBytes_(configuredCacheBytes() ? configuredCacheBytes() : cacheBounds().bytes.load()) {}

Bag::~Bag() {
    try {
        flush();
        // The next bag of the file counts its tags' keys without reading them,
        // as long as the file has not changed since.
        for (auto& t : ownedTags_) t->keepCounts();
        if (!cache_.empty() && kept_) keepNodes(diskState());
        // The decoded pages are only memory: a server frees them once it has
        // answered the close.
        if (!cache_.empty()) os::dropLater(std::make_shared<decltype(cache_)>(std::move(cache_)));
    } catch (...) {
        // Destructors must not throw; callers that care flush first.
    }
}

Bag::WriteBatch::WriteBatch(Bag& bag) : bag_(bag), exceptions_(std::uncaught_exceptions()) {
    if (bag_.writeDepth_++ > 0) return;
    bag_.batchInStep_ = false;
    // A bag that read the file knows it; one that never did (made, rebuilt) asks.
    if (!bag_.kept_ && bag_.file_->identity(bag_.seen_)) bag_.kept_ = Tag::keptFile(bag_.seen_);
    if (bag_.kept_)
        bag_.batchInStep_ =
            Tag::fileWriting(bag_.seen_, *bag_.kept_, bag_.seenEpoch_, bag_.batchEpoch_) && bag_.seenKnown_;
    bag_.seenKnown_ = false;
}

Bag::WriteBatch::~WriteBatch() {
    if (--bag_.writeDepth_ > 0 || std::uncaught_exceptions() > exceptions_ || !bag_.batchInStep_) return;
    bag_.seenKnown_ = true;
    bag_.seenEpoch_ = bag_.batchEpoch_;
}

std::optional<Bag::DiskState> Bag::diskState() {
    if (broken_ || mark_ || interrupted_ || hasDirtyData() || !seenKnown_) return std::nullopt;
    DiskState state;
    if (!kept_ || !file_->identity(state.file) || state.file.device != seen_.device ||
        state.file.inode != seen_.inode || seenEpoch_ != kept_->writes.load())
        return std::nullopt;
    state.changeCount = directory_->header_.changeCount;
    state.fileEnd = fileEnd_;
    return state;
}

std::unique_ptr<Bag> Bag::open(std::unique_ptr<PageFile> file) {
    std::unique_ptr<Bag> bag(new Bag(std::move(file)));
    bag->load();
    return bag;
}

std::unique_ptr<Bag> Bag::create(std::unique_ptr<PageFile> file, std::optional<WriterMark> mark) {
    const uint32_t changes = changeCountAfter(*file);
    file->truncate(0);
    return layOut(std::move(file), {}, mark, changes, kHeaderSize);
}

std::unique_ptr<Bag> Bag::layOut(std::unique_ptr<PageFile> file, const std::vector<TagSpec>& specs,
                                 std::optional<WriterMark> mark, uint32_t changeCount, uint64_t start) {
    std::unique_ptr<Bag> bag(new Bag(std::move(file)));
    bag->mark_ = mark;
    bag->fileEnd_ = start;
    TagHeader header;
    header.keyLength = kTagNameLength;
    header.options = kBagOptions;
    header.changeCount = changeCount;
    bag->directory_ = std::make_unique<Tag>(*bag, 0, std::string(), header);
    Node& root = bag->newNode(bag->allocPage(), *bag->directory_, kAttrRoot | kAttrLeaf);
    bag->directory_->setRoot(root.offset);
    for (const TagSpec& spec : specs) bag->addTag(spec, KeyList(spec.keyLength));
    // The bag header is the flush's last write.
    bag->flush();
    return bag;
}

std::unique_ptr<Bag> Bag::rebuild(std::unique_ptr<PageFile> file, std::vector<BuiltTag> tags, const WriterMark& mark) {
    const uint32_t changes = changeCountAfter(*file);
    std::vector<TagSpec> specs;
    for (const BuiltTag& t : tags) specs.push_back(t.spec);
    // The tags laid out in memory: what the file will hold from its start.
    std::unique_ptr<Bag> bag = layOut(std::make_unique<MemoryPageFile>(), specs, mark, changes, kHeaderSize);
    const std::vector<uint8_t> image = std::move(static_cast<MemoryPageFile&>(*bag->file_).bytes);
    // Past the end of the bag the file holds, and past the image, so that
    // neither is touched until the header names this copy instead.
    const uint64_t end = roundUpToPage(file->size());
    if (end > kHeaderSize)
        layOut(std::make_unique<BorrowedPageFile>(*file), specs, mark, changes, std::max<uint64_t>(end, image.size()));
    bag->file_ = std::move(file);
    {
        WriteBatch batch(*bag);
        bag->file_->writePages(kHeaderSize, image.data() + kHeaderSize, (image.size() - kHeaderSize) / kPageSize);
        bag->file_->writePages(0, image.data(), kHeaderSize / kPageSize);
        bag->file_->truncate(image.size());
    }
    for (BuiltTag& t : tags) bag->fillTag(*bag->tag(t.spec.name), std::move(t.keys));
    bag->flush();
    return bag;
}

void Bag::fillTag(Tag& tag, KeyList keys) {
    beginOperation();
    if (keys.keyLength() != tag.keyLength()) throw CdxError("keys do not match the key length of tag " + tag.name());
    ChangeGuard guard(*this);
    keys.sort(tag.unique());
    std::vector<uint32_t> emptyTree = tag.treePages();
    TreeBuilder builder(*this, tag);
    for (size_t i = 0; i < keys.size(); ++i) builder.add(keys.key(i), keys.rec(i));
    tag.header_.root = builder.finish();
    tag.dropCounts();
    // The header names the new tree before the old pages can be reused.
    writeHeader(tag.headerOffset_, tag.header_);
    for (uint32_t page : emptyTree) freePage(page);
    changed();
}

void Bag::load() {
    uint64_t size = file_->size();
    if (size < kHeaderSize + kPageSize)
        throw CdxError("index file too short to be a compound index (" + std::to_string(size) + " bytes)");
    if (size > kMaxFileSize) throw CdxError("index file larger than 4 GB");
    fileEnd_ = roundUpToPage(size);
    TagHeader header = readHeader(0);
    if (!(header.options & kOptCompound)) throwDamaged(0, "not a compound index");
    checkPageOffset(header.root, "directory root");
    interrupted_ = header.writer;
    if (directory_) {
        directory_->header_ = header;
        directory_->dropCounts();
    } else
        directory_ = std::make_unique<Tag>(*this, 0, std::string(), header);
    // A bag marked by an update that never finished may hold a free list and
    // trees half way between two states: only its tags' headers are read, so
    // that they can be built again.
    if (!interrupted_) checkFreeList();
    loadTags();
    // Which file this is and how many batches of this process wrote it, as
    // read now: the counts a closed bag left are this bag's only in step.
    kept_.reset();
    seenKnown_ = file_->identity(seen_);
    if (seenKnown_) {
        kept_ = Tag::keptFile(seen_);
        seenEpoch_ = kept_->writes.load();
    }
}

void Bag::loadTags() {
    std::vector<std::pair<uint32_t, std::string>> found;
    Cursor c;
    for (bool ok = directory_->first(c); ok; ok = directory_->next(c))
        found.emplace_back(c.recno, trimRight(c.key, char(kPadCharacter)));
    std::sort(found.begin(), found.end());
    // Everything is checked before any tag object changes, so that a damaged
    // bag leaves the tags as they were.
    struct Loaded {
        Tag* existing;
        std::unique_ptr<Tag> tag;
    };
    std::vector<Loaded> loaded;
    for (size_t i = 0; i < found.size(); ++i) {
        auto& [offset, name] = found[i];
        if (i > 0 && found[i - 1].first == offset) throwDamaged(offset, "two tags share a header");
        if (offset % kPageSize != 0 || offset < kHeaderSize || uint64_t(offset) + kHeaderSize > fileEnd_)
            throwDamaged(offset, "header of tag " + name + " outside the file");
        TagHeader header = readHeader(offset);
        if (!interrupted_) checkPageOffset(header.root, "tag root");
        Tag* existing = nullptr;
        for (auto& old : ownedTags_)
            if (old->headerOffset_ == offset) existing = old.get();
        auto tag = std::make_unique<Tag>(*this, offset, name, header);
        if (existing) {
            tag->keyType_ = existing->keyType_;
            tag->pad_ = existing->pad_;
        }
        if (!interrupted_) node(header.root, *tag);
        loaded.push_back({existing, std::move(tag)});
    }
    std::vector<std::unique_ptr<Tag>> tags;
    for (Loaded& l : loaded) {
        if (!l.existing) {
            tags.push_back(std::move(l.tag));
            continue;
        }
        l.existing->name_ = l.tag->name_;
        l.existing->header_ = l.tag->header_;
        l.existing->headerDirty_ = false;
        l.existing->dropCounts();
        auto it = std::find_if(ownedTags_.begin(), ownedTags_.end(), [&](auto& p) { return p.get() == l.existing; });
        tags.push_back(std::move(*it));
    }
    ownedTags_ = std::move(tags);
    tagList_.clear();
    for (auto& t : ownedTags_) tagList_.push_back(t.get());
}

void Bag::checkPageOffset(uint32_t offset, const char* what) const {
    if (offset % kPageSize != 0 || offset < kHeaderSize || uint64_t(offset) + kPageSize > fileEnd_)
        throwDamaged(offset, std::string(what) + " points outside the file");
}

void Bag::checkFreeList() { freePageCount(); }

uint32_t Bag::freePageCount() { return uint32_t(freePages().size()); }

std::vector<uint32_t> Bag::freePages() {
    std::vector<uint32_t> pages;
    uint8_t page[kPageSize];
    for (uint32_t offset = directory_->header_.freeList; !isNoPage(offset);) {
        if (pages.size() > pageCount()) throwDamaged(offset, "free page list loops");
        checkPageOffset(offset, "free page list");
        pages.push_back(offset);
        auto it = freedPages_.find(offset);
        if (it != freedPages_.end()) {
            offset = it->second;
        } else {
            file_->readPage(offset, page);
            offset = getLe32(page);
        }
    }
    return pages;
}

TagHeader Bag::readHeader(uint32_t offset) {
    uint8_t bytes[kHeaderSize];
    file_->readPages(offset, bytes, kHeaderSize / kPageSize);
    return decodeHeader(bytes, offset);
}

void Bag::writeHeader(uint32_t offset, const TagHeader& header) {
    uint8_t bytes[kHeaderSize];
    encodeHeader(header, bytes);
    WriteBatch batch(*this);
    file_->writePages(offset, bytes, kHeaderSize / kPageSize);
}

Tag* Bag::tag(std::string_view name) const {
    std::string wanted = upperName(name);
    for (Tag* t : tagList_)
        if (upperName(t->name()) == wanted) return t;
    return nullptr;
}

int Bag::tagNumber(std::string_view name) const {
    Tag* t = tag(name);
    if (!t) return 0;
    return int(std::find(tagList_.begin(), tagList_.end(), t) - tagList_.begin()) + 1;
}

Node& Bag::cacheNode(uint32_t offset, std::unique_ptr<Node> n) {
    Node& ref = *n;
    CachedNode entry{std::move(n), ++useClock_, 0};
    entry.bytes = nodeBytes(ref);
    cachedBytes_ += entry.bytes;
    auto [it, fresh] = cache_.try_emplace(offset);
    if (!fresh) {
        cachedBytes_ -= it->second.bytes;
        if (it->second.node->dirty) --dirtyCount_;
        released_.push_back(std::move(it->second.node));
    }
    it->second = std::move(entry);
    lastOffset_ = offset;
    lastEntry_ = &it->second;
    return ref;
}

Node& Bag::node(uint32_t offset, const Tag& tag) {
    CachedNode* entry = lastEntry_ && lastOffset_ == offset ? lastEntry_ : nullptr;
    if (!entry) {
        auto it = cache_.find(offset);
        if (it != cache_.end()) entry = &it->second;
    }
    if (entry && entry->kept && (entry->node->keyLength != tag.keyLength() || entry->node->pad != tag.pad())) {
        // Decoded for a tag whose key type was not yet known here: read again.
        evict(cache_.find(offset));
        entry = nullptr;
    }
    if (!entry && adoptKeptNodes()) return node(offset, tag);
    if (entry) {
        Node& n = *entry->node;
        if (n.keyLength != tag.keyLength() || n.pad != tag.pad())
            throwDamaged(offset, "page shared by two tags");
        entry->lastUse = ++useClock_;
        lastOffset_ = offset;
        lastEntry_ = entry;
        return n;
    }
    checkPageOffset(offset, "node pointer");
    if (freedPages_.count(offset)) throwDamaged(offset, "tree points to a free page");
    uint8_t page[kPageSize];
    file_->readPage(offset, page);
    auto n = std::make_unique<Node>(decodeNode(page, offset, tag.keyLength(), tag.pad()));
    if (!isNoPage(n->left)) checkPageOffset(n->left, "left sibling");
    if (!isNoPage(n->right)) checkPageOffset(n->right, "right sibling");
    // Some writers end a level with 0 rather than -1.
    if (n->left == 0) n->left = kNoPage;
    if (n->right == 0) n->right = kNoPage;
    for (uint32_t child : n->children) checkPageOffset(child, "child pointer");
    return cacheNode(offset, std::move(n));
}

std::vector<Bag::PageHead> Bag::pageHeads(const std::vector<uint32_t>& offsets) {
    std::vector<PageHead> heads(offsets.size());
    std::vector<std::pair<uint32_t, size_t>> unread;  // page, index
    for (size_t i = 0; i < offsets.size(); ++i) {
        const uint32_t offset = offsets[i];
        auto it = cache_.find(offset);
        if (it != cache_.end()) {
            const Node& n = *it->second.node;
            heads[i] = {n.isLeaf(), uint32_t(n.count())};
            continue;
        }
        checkPageOffset(offset, "node pointer");
        if (freedPages_.count(offset)) throwDamaged(offset, "tree points to a free page");
        unread.emplace_back(offset, i);
    }
    std::sort(unread.begin(), unread.end());
    constexpr size_t kRunPages = 64;
    std::vector<uint8_t> pages;
    for (size_t from = 0; from < unread.size();) {
        size_t to = from + 1;
        while (to < unread.size() && to - from < kRunPages &&
               unread[to].first == unread[to - 1].first + kPageSize)
            ++to;
        // A page named twice is read once.
        while (to < unread.size() && unread[to].first == unread[to - 1].first) ++to;
        const uint32_t first = unread[from].first;
        const size_t count = (unread[to - 1].first - first) / kPageSize + 1;
        pages.resize(count * kPageSize);
        file_->readPages(first, pages.data(), count);
        for (size_t k = from; k < to; ++k) {
            const uint8_t* page = pages.data() + (unread[k].first - first);
            PageHead& head = heads[unread[k].second];
            head.leaf = getLe16(page + kNodeAttributes) & kAttrLeaf;
            head.keyCount = getLe16(page + kNodeKeyCount);
            // More keys than the page has room for: decoding it would fail.
            if (head.leaf && head.keyCount > kLeafSpace / kLeafMinEntryBytes)
                throwDamaged(unread[k].first, "leaf claims " + std::to_string(head.keyCount) + " keys");
        }
        from = to;
    }
    return heads;
}

Node& Bag::newNode(uint32_t offset, const Tag& tag, uint16_t attributes) {
    auto n = std::make_unique<Node>();
    n->offset = offset;
    n->attributes = attributes;
    n->keyLength = tag.keyLength();
    n->pad = tag.pad();
    Node& ref = cacheNode(offset, std::move(n));
    touch(ref);
    return ref;
}

uint32_t Bag::allocPage() {
    uint32_t head = directory_->header_.freeList;
    if (!isNoPage(head)) {
        checkPageOffset(head, "free page list");
        uint32_t next;
        auto it = freedPages_.find(head);
        if (it != freedPages_.end()) {
            next = it->second;
            freedPages_.erase(it);
        } else {
            uint8_t page[kPageSize];
            file_->readPage(head, page);
            next = getLe32(page);
        }
        if (cache_.count(head)) throwDamaged(head, "free page list holds a page in use");
        directory_->header_.freeList = isNoPage(next) ? 0 : next;
        directory_->headerDirty_ = true;
        return head;
    }
    if (fileEnd_ + kPageSize > kMaxFileSize) throw CdxError("index file would grow past 4 GB");
    uint32_t offset = uint32_t(fileEnd_);
    fileEnd_ += kPageSize;
    return offset;
}

uint32_t Bag::allocHeaderPages() {
    if (fileEnd_ + kHeaderSize > kMaxFileSize) throw CdxError("index file would grow past 4 GB");
    uint32_t offset = uint32_t(fileEnd_);
    fileEnd_ += kHeaderSize;
    return offset;
}

void Bag::evict(std::unordered_map<uint32_t, CachedNode>::iterator it) {
    cachedBytes_ -= it->second.bytes;
    if (it->second.node->dirty) --dirtyCount_;
    released_.push_back(std::move(it->second.node));
    cache_.erase(it);
    lastEntry_ = nullptr;
}

void Bag::freePage(uint32_t offset) {
    auto it = cache_.find(offset);
    if (it != cache_.end()) evict(it);
    freedPages_[offset] = directory_->header_.freeList;
    directory_->header_.freeList = offset;
    directory_->headerDirty_ = true;
}

void Bag::writeNewPages(uint32_t offset, const uint8_t* pages, size_t count) {
    WriteBatch batch(*this);
    file_->writePages(offset, pages, count);
}

void Bag::dropCache() {
    if (dirtyCount_) throw CdxError("internal: dropping unflushed index pages");
    cache_.clear();
    forgetDirty();
    lastEntry_ = nullptr;
    cachedBytes_ = 0;
}

void Bag::forgetDirty() {
    dirtyPages_.clear();
    dirtyCount_ = 0;
}

void Bag::beginOperation() {
    released_.clear();
    if (cache_.size() > cachePages_ || cachedBytes_ > cacheBytes_) trimCache();
}

void Bag::setCacheBounds(size_t pages, size_t bytes) {
    cachePages_ = std::max<size_t>(pages, 1);
    cacheBytes_ = bytes;
}

void Bag::trimCache() {
    const size_t pageGoal = cachePages_ / 4 * 3, byteGoal = cacheBytes_ / 4 * 3;
    auto over = [&] { return cache_.size() > pageGoal || cachedBytes_ > byteGoal; };
    for (int pass = 0; pass < 2 && over(); ++pass) {
        // Changed nodes can only go once written; that happens when they
        // alone keep the cache over its bounds.
        if (pass == 1) flush();
        std::vector<std::pair<uint64_t, uint32_t>> clean;  // last use, page
        for (auto& [offset, entry] : cache_)
            if (!entry.node->dirty) clean.emplace_back(entry.lastUse, offset);
        std::sort(clean.begin(), clean.end());
        for (size_t i = 0; i < clean.size() && over(); ++i) {
            auto it = cache_.find(clean[i].second);
            cachedBytes_ -= it->second.bytes;
            cache_.erase(it);
        }
    }
    lastEntry_ = nullptr;
}

bool Bag::hasDirtyData() const {
    if (dirtyCount_ || !freedPages_.empty() || directory_->headerDirty_) return true;
    for (auto& t : ownedTags_)
        if (t->headerDirty_) return true;
    return false;
}

std::vector<uint32_t> Bag::dirtyPages() {
    std::vector<uint32_t> pages;
    for (uint32_t offset : dirtyPages_) {
        auto it = cache_.find(offset);
        if (it != cache_.end() && it->second.node->dirty) pages.push_back(offset);
    }
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

// The changed nodes go out in ascending page order, consecutive pages in one
// write. A write that fails leaves the nodes not yet written dirty and listed.
void Bag::writeDirtyNodes() {
    WriteBatch batch(*this);
    const std::vector<uint32_t> pages = dirtyPages();
    constexpr size_t kRunPages = 64;
    std::vector<uint8_t> run;
    size_t written = 0;
    try {
        for (size_t from = 0; from < pages.size();) {
            size_t to = from + 1;
            while (to < pages.size() && to - from < kRunPages && pages[to] == pages[to - 1] + kPageSize) ++to;
            run.resize((to - from) * kPageSize);
            for (size_t k = from; k < to; ++k)
                encodeNode(*cache_.find(pages[k])->second.node, run.data() + (k - from) * kPageSize);
            file_->writePages(pages[from], run.data(), to - from);
            for (size_t k = from; k < to; ++k) cache_.find(pages[k])->second.node->dirty = false;
            written = to;
            from = to;
        }
    } catch (...) {
        dirtyPages_.assign(pages.begin() + written, pages.end());
        dirtyCount_ = dirtyPages_.size();
        throw;
    }
    forgetDirty();
}

void Bag::flush() {
    if (!directory_) return;
    if (broken_) throw CdxError("index not written: a change failed half way; read it again or rebuild it");
    if (!hasDirtyData()) return;
    WriteBatch batch(*this);
    bool wrote = dirtyCount_ > 0;
    uint8_t page[kPageSize];
    if (wrote) writeDirtyNodes();
    for (auto& [offset, next] : freedPages_) {
        std::memset(page, 0, kPageSize);
        putLe32(page, next);
        file_->writePage(offset, page);
        wrote = true;
    }
    freedPages_.clear();
    for (auto& t : ownedTags_) {
        if (!t->headerDirty_) continue;
        writeHeader(t->headerOffset_, t->header_);
        t->headerDirty_ = false;
        wrote = true;
    }
    if (wrote || directory_->headerDirty_) {
        ++directory_->header_.changeCount;
        writeBagHeader();
    }
}

void Bag::writeBagHeader() {
    directory_->header_.writer = mark_;
    writeHeader(0, directory_->header_);
    directory_->headerDirty_ = false;
}

void Bag::markUpdate(const WriterMark& mark) {
    WriteBatch batch(*this);
    mark_ = mark;
    writeBagHeader();
}

void Bag::endUpdate() {
    WriteBatch batch(*this);
    if (mark_) {
        // The header that clears the mark is the flush's own, written after
        // the pages with the new change count: one write, not two.
        mark_.reset();
        directory_->headerDirty_ = true;
    }
    flush();
}

void Bag::sync() {
    flush();
    file_->flush();
}

bool Bag::refresh() {
    if (!broken_) {
        if (hasDirtyData()) throw CdxError("index refreshed with unflushed changes");
        TagHeader header = readHeader(0);
        // A mark means pages were written without a change count: read it all.
        // Every batch of writes moves the count, and a bag written anew goes
        // on from the count it replaced (create), so an unmarked header with
        // the count known here describes the file as read.
        if (!header.writer && header.changeCount == directory_->header_.changeCount) return false;
    }
    // Whatever was changed in memory goes: the file is the truth.
    cache_.clear();
    forgetDirty();
    lastEntry_ = nullptr;
    cachedBytes_ = 0;
    released_.clear();
    freedPages_.clear();
    directory_->headerDirty_ = false;
    try {
        load();
    } catch (...) {
        broken_ = true;
        throw;
    }
    broken_ = false;
    ++stamp_;
    return true;
}

Tag& Bag::addTag(const TagSpec& spec, KeyList keys) {
    beginOperation();
    const std::string name = upperName(spec.name);
    const uint16_t nameLength = directory_->keyLength();
    if (name.empty() || name.size() > nameLength || name.find_first_of(std::string(" \0", 2)) != std::string::npos)
        throw CdxError("bad tag name \"" + spec.name + "\"");
    if (spec.keyLength == 0 || spec.keyLength > kMaxKeyLength)
        throw CdxError("key length " + std::to_string(spec.keyLength) + " out of range for tag " + name);
    if (keys.keyLength() != spec.keyLength) throw CdxError("keys do not match the key length of tag " + name);
    if (spec.keyExpression.size() + spec.forExpression.size() + 2 > kHdrExprPoolSize)
        throw CdxError("key and FOR expressions are too long for tag " + name);
    ChangeGuard guard(*this);
    if (tag(name)) removeTag(name);
    keys.sort(spec.unique);

    TagHeader header;
    header.keyLength = spec.keyLength;
    header.options = uint8_t(kTagOptions | (spec.unique ? kOptUnique : 0) | (spec.forExpression.empty() ? 0 : kOptHasFor));
    header.descending = spec.descending;
    header.keyExpression = spec.keyExpression;
    header.forExpression = spec.forExpression;
    auto tag = std::make_unique<Tag>(*this, allocHeaderPages(), name, header);
    tag->keyType_ = spec.keyType;
    tag->pad_ = padByte(spec.keyType);
    TreeBuilder builder(*this, *tag);
    for (size_t i = 0; i < keys.size(); ++i) builder.add(keys.key(i), keys.rec(i));
    tag->header_.root = builder.finish();
    writeHeader(tag->headerOffset_, tag->header_);
    directory_->insert(encodeCharacter(name, nameLength), tag->headerOffset_);
    Tag& ref = *tag;
    ownedTags_.push_back(std::move(tag));
    tagList_.push_back(&ref);
    changed();
    return ref;
}

void Bag::removeTag(std::string_view name) {
    Tag* t = tag(name);
    if (!t) throw CdxError("no tag " + std::string(name) + " in the index");
    ChangeGuard guard(*this);
    std::vector<uint32_t> pages = t->treePages();
    if (!directory_->remove(encodeCharacter(t->name(), directory_->keyLength()), t->headerOffset_))
        throwDamaged(0, "tag " + t->name() + " missing from the directory");
    for (uint32_t page : pages) freePage(page);
    freePage(t->headerOffset_);
    freePage(t->headerOffset_ + kPageSize);
    tagList_.erase(std::find(tagList_.begin(), tagList_.end(), t));
    ownedTags_.erase(std::find_if(ownedTags_.begin(), ownedTags_.end(), [t](auto& p) { return p.get() == t; }));
    changed();
}

void Bag::verify() {
    // What the next flush writes must be every changed node in the cache.
    const std::unordered_set<uint32_t> listed(dirtyPages_.begin(), dirtyPages_.end());
    size_t dirtyNodes = 0;
    for (auto& [offset, entry] : cache_) {
        if (!entry.node->dirty) continue;
        ++dirtyNodes;
        if (!listed.count(offset))
            throw CdxError("internal: changed page " + std::to_string(offset) + " is not among the pages to write");
    }
    if (dirtyNodes != dirtyCount_) throw CdxError("internal: count of changed pages does not match the cache");
    directory_->verify();
    std::unordered_set<uint32_t> used{0, kPageSize};
    auto claim = [&](uint32_t page, const std::string& owner) {
        if (!used.insert(page).second) throwDamaged(page, "page used twice (" + owner + ")");
    };
    for (uint32_t page : directory_->treePages()) claim(page, "directory");
    for (Tag* t : tagList_) {
        t->verify();
        claim(t->headerOffset_, "header of tag " + t->name());
        claim(t->headerOffset_ + kPageSize, "header of tag " + t->name());
        for (uint32_t page : t->treePages()) claim(page, "tag " + t->name());
    }
    for (uint32_t page : freePages()) claim(page, "free list");
}

}  // namespace rdd::cdx
