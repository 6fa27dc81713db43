#include "platform/rdd/cdx/key_list.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/rdd/cdx/cdx_error.h"

namespace rdd::cdx {

void KeyList::add(std::string_view key, uint32_t rec) {
    if (key.size() != keyLength_)
        throw CdxError("key of " + std::to_string(key.size()) + " bytes for a tag of " + std::to_string(keyLength_));
    std::memcpy(add(rec), key.data(), keyLength_);
}

uint8_t* KeyList::add(uint32_t rec) {
    if (!order_.empty()) order_.push_back(uint32_t(keys_.size() / keyLength_));
    size_t at = keys_.size();
    keys_.resize(at + keyLength_);
    recs_.push_back(rec);
    return keys_.data() + at;
}

void KeyList::reserve(size_t n) {
    keys_.reserve(n * keyLength_);
    recs_.reserve(n);
}

namespace {

// The first 24 key bytes as three big-endian numbers decide most comparisons
// without touching the key bytes again.
constexpr size_t kWords = 3, kHead = kWords * 8;
struct Item {
    uint64_t head[kWords];
    uint32_t rec;
    uint32_t index;
};

// Below this many items a comparison sort beats another counting pass.
constexpr size_t kSmallRun = 48;

uint8_t headByte(const Item& item, size_t depth) {
    return uint8_t(item.head[depth / 8] >> (56 - 8 * (depth % 8)));
}

// Most significant byte first over the head bytes: each run of equal leading
// bytes is spread into 256 runs by the next byte; small runs and runs whose
// head bytes are all equal go to the comparison sort. A byte every item of a
// run shares costs one counting pass and no move.
template <class Less>
void radixSort(Item* first, Item* last, size_t depth, Item* spare, const Less& less) {
    while (true) {
        size_t n = size_t(last - first);
        if (n < kSmallRun || depth >= kHead) {
            std::sort(first, last, less);
            return;
        }
        size_t count[256] = {};
        for (Item* it = first; it != last; ++it) ++count[headByte(*it, depth)];
        if (count[headByte(*first, depth)] == n) {
            ++depth;
            continue;
        }
        size_t start[256];
        size_t at = 0;
        for (size_t c = 0; c < 256; ++c) {
            start[c] = at;
            at += count[c];
        }
        size_t next[256];
        std::copy(start, start + 256, next);
        for (Item* it = first; it != last; ++it) spare[next[headByte(*it, depth)]++] = *it;
        std::copy(spare, spare + n, first);
        for (size_t c = 0; c < 256; ++c)
            if (count[c] > 1) radixSort(first + start[c], first + start[c] + count[c], depth + 1, spare, less);
        return;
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

void KeyList::sort(bool unique) {
    const size_t n = size(), kl = keyLength_;
    if (n > UINT32_MAX) throw CdxError("too many keys for one tag");
    Item* items = sortRoom.take(n);
    struct Release {
        ~Release() { sortRoom.release(); }
    } release;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* k = key(i);
        Item& item = items[i];
        for (size_t w = 0; w < kWords; ++w) {
            uint64_t h = 0;
            for (size_t b = w * 8; b < w * 8 + 8; ++b) h = (h << 8) | (b < kl ? k[b] : 0);
            item.head[w] = h;
        }
        item.rec = recs_[i];
        item.index = order_.empty() ? uint32_t(i) : order_[i];
    }
    auto keyCompare = [&](const Item& a, const Item& b) {
        for (size_t w = 0; w < kWords; ++w)
            if (a.head[w] != b.head[w]) return a.head[w] < b.head[w] ? -1 : 1;
        if (kl <= kHead) return 0;
        const uint8_t* base = keys_.data();
        return std::memcmp(base + size_t(a.index) * kl + kHead, base + size_t(b.index) * kl + kHead, kl - kHead);
    };
    auto less = [&](const Item& a, const Item& b) {
        int c = keyCompare(a, b);
        return c != 0 ? c < 0 : a.rec < b.rec;
    };
    radixSort(items, items + n, 0, items + n, less);
    std::vector<uint32_t> order;
    order.reserve(n);
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (unique && i > 0 && keyCompare(items[i - 1], items[i]) == 0) continue;
        order.push_back(items[i].index);
        recs_[kept++] = items[i].rec;
    }
    recs_.resize(kept);
    order_.swap(order);
}

}  // namespace rdd::cdx
