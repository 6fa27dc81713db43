#include "platform/rdd/cdx/key_list.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/rdd/cdx/byte_order.h"
#include "platform/rdd/cdx/cdx_error.h"

namespace rdd::cdx {

void KeyList::add(std::string_view key, uint32_t rec) {
    if (key.size() != keyLength_)
        throw CdxError("key of " + std::to_string(key.size()) + " bytes for a tag of " + std::to_string(keyLength_));
    std::memcpy(add(rec), key.data(), keyLength_);
}

uint8_t* KeyList::add(uint32_t rec) {
    const size_t at = used_;
    if (!order_.empty()) order_.push_back(uint32_t(at / keyLength_));
    // The bytes grow in steps (all the reserved room at once), not per key.
    if (at + keyLength_ > keys_.size()) keys_.resize(std::max({at + keyLength_, keys_.capacity(), keys_.size() * 2}));
    used_ = at + keyLength_;
    recs_.push_back(rec);
    return keys_.data() + at;
}

void KeyList::reserve(size_t n) {
    keys_.reserve(n * keyLength_);
    recs_.reserve(n);
}

namespace {

// One entry while sorting: eight key bytes from the current depth as a
// big-endian number, the record number and where the key is.
struct Item {
    uint64_t head;
    uint32_t rec;
    uint32_t index;
};

// Below this many items an insertion sort beats counting passes.
constexpr size_t kSmallRun = 64;

// Key bytes depth..depth+7 (zeros past the key's end) as a big-endian number.
uint64_t headAt(const uint8_t* key, size_t depth, size_t keyLength) {
    if (depth + 8 <= keyLength) return getBe64(key + depth);
    uint64_t h = 0;
    for (size_t b = depth; b < depth + 8; ++b) h = (h << 8) | (b < keyLength ? key[b] : 0);
    return h;
}

// Stable least-significant-digit-first passes over `bytes` bytes of a number
// that `value` takes from an item; a byte all items share costs no pass. The
// items end in `items` (the spare room holds as many).
template <class Value>
void lsdSort(Item* items, Item* spare, size_t n, size_t bytes, const Value& value) {
    uint32_t count[8 * 256] = {};
    for (size_t i = 0; i < n; ++i) {
        uint64_t v = value(items[i]);
        for (size_t d = 0; d < bytes; ++d) ++count[d * 256 + ((v >> (8 * d)) & 0xFF)];
    }
    Item* from = items;
    Item* to = spare;
    for (size_t d = 0; d < bytes; ++d) {
        uint32_t* c = count + d * 256;
        if (c[(value(from[0]) >> (8 * d)) & 0xFF] == n) continue;
        uint32_t at = 0;
        for (size_t b = 0; b < 256; ++b) {
            uint32_t k = c[b];
            c[b] = at;
            at += k;
        }
        for (size_t i = 0; i < n; ++i) to[c[(value(from[i]) >> (8 * d)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != items) std::copy(from, from + n, items);
}

// Eight key bytes at a time from `depth`: a stable sort by those bytes, and
// the same again within each run of items that share them. Stability keeps
// the order the items came in among equal keys.
void sortRun(const uint8_t* base, size_t kl, Item* items, Item* spare, size_t n, size_t depth) {
    if (n < kSmallRun) {
        // Insertion: stable, and nothing to allocate.
        auto less = [&](const Item& a, const Item& b) {
            return std::memcmp(base + size_t(a.index) * kl + depth, base + size_t(b.index) * kl + depth, kl - depth) < 0;
        };
        for (size_t i = 1; i < n; ++i) {
            Item item = items[i];
            size_t j = i;
            for (; j > 0 && less(item, items[j - 1]); --j) items[j] = items[j - 1];
            items[j] = item;
        }
        return;
    }
    if (depth > 0)
        for (size_t i = 0; i < n; ++i) items[i].head = headAt(base + size_t(items[i].index) * kl, depth, kl);
    const size_t bytes = std::min<size_t>(8, kl - depth);
    lsdSort(items, spare, n, bytes, [&](const Item& it) { return it.head >> (8 * (8 - bytes)); });
    if (depth + 8 >= kl) return;
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && items[j].head == items[i].head) ++j;
        if (j - i > 1) sortRun(base, kl, items + i, spare, j - i, depth + 8);
        i = j;
    }
}

// The sort's working room, kept per thread between builds: fresh pages of a
// large block cost a fault each, which a build of a large tag pays per key
// otherwise. Room beyond kKeptBytes goes back when the sort ends.
class SortRoom {
public:
    static constexpr size_t kKeptBytes = size_t(16) << 20;
    // Two blocks of n items each, contents unset.
    Item* take(size_t n) {
        if (n * 2 > capacity_) {
            block_.reset();
            block_ = std::make_unique_for_overwrite<Item[]>(n * 2);
            capacity_ = n * 2;
        }
        return block_.get();
    }
    void release() {
        if (capacity_ * sizeof(Item) <= kKeptBytes) return;
        block_.reset();
        capacity_ = 0;
    }

private:
    std::unique_ptr<Item[]> block_;
    size_t capacity_ = 0;
};

thread_local SortRoom sortRoom;

}  // namespace

// Items in record order first (they mostly come so), then by key bytes.
void KeyList::sort(bool unique) {
    const size_t n = size(), kl = keyLength_;
    if (n > UINT32_MAX) throw CdxError("too many keys for one tag");
    if (n == 0) return;
    Item* items = sortRoom.take(n);
    Item* spare = items + n;
    struct Release {
        ~Release() { sortRoom.release(); }
    } release;
    bool inRecordOrder = true;
    for (size_t i = 0; i < n; ++i) {
        Item& item = items[i];
        item.index = order_.empty() ? uint32_t(i) : order_[i];
        item.head = headAt(keys_.data() + size_t(item.index) * kl, 0, kl);
        item.rec = recs_[i];
        if (i > 0 && item.rec < items[i - 1].rec) inRecordOrder = false;
    }
    if (!inRecordOrder) lsdSort(items, spare, n, 4, [](const Item& it) { return uint64_t(it.rec); });
    sortRun(keys_.data(), kl, items, spare, n, 0);
    std::vector<uint32_t> order;
    order.reserve(n);
    size_t kept = 0;
    const uint8_t* base = keys_.data();
    for (size_t i = 0; i < n; ++i) {
        if (unique && i > 0 && items[i - 1].head == items[i].head &&
            std::memcmp(base + size_t(items[i - 1].index) * kl, base + size_t(items[i].index) * kl, kl) == 0)
            continue;
        order.push_back(items[i].index);
        recs_[kept++] = items[i].rec;
    }
    recs_.resize(kept);
    order_.swap(order);
}

}  // namespace rdd::cdx
