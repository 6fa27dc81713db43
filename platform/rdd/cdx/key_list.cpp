#include "platform/rdd/cdx/key_list.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/rdd/cdx/cdx_error.h"

namespace rdd::cdx {

void KeyList::add(std::string_view key, uint32_t rec) {
    if (key.size() != keyLength_)
        throw CdxError("key of " + std::to_string(key.size()) + " bytes for a tag of " + std::to_string(keyLength_));
    if (!order_.empty()) order_.push_back(uint32_t(keys_.size() / keyLength_));
    size_t at = keys_.size();
    keys_.resize(at + keyLength_);
    std::memcpy(keys_.data() + at, key.data(), keyLength_);
    recs_.push_back(rec);
}

void KeyList::reserve(size_t n) {
    keys_.reserve(n * keyLength_);
    recs_.reserve(n);
}

void KeyList::sort(bool unique) {
    // The first 24 key bytes as three big-endian numbers decide most comparisons
    // without touching the key bytes again.
    constexpr size_t kWords = 3, kHead = kWords * 8;
    struct Item {
        uint64_t head[kWords];
        uint32_t rec;
        uint32_t index;
    };
    const size_t n = size(), kl = keyLength_;
    if (n > UINT32_MAX) throw CdxError("too many keys for one tag");
    std::vector<Item> items(n);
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
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        int c = keyCompare(a, b);
        return c != 0 ? c < 0 : a.rec < b.rec;
    });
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
