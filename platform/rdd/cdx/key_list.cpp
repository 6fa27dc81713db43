#include "platform/rdd/cdx/key_list.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/rdd/cdx/cdx_error.h"

namespace rdd::cdx {

void KeyList::add(std::string_view key, uint32_t rec) {
    if (key.size() != keyLength_)
        throw CdxError("key of " + std::to_string(key.size()) + " bytes for a tag of " + std::to_string(keyLength_));
    keys_.insert(keys_.end(), key.begin(), key.end());
    recs_.push_back(rec);
}

void KeyList::reserve(size_t n) {
    keys_.reserve(n * keyLength_);
    recs_.reserve(n);
}

void KeyList::sort(bool unique) {
    // The first 16 key bytes as two big-endian numbers decide most comparisons
    // without touching the key bytes again.
    struct Item {
        uint64_t head[2];
        uint32_t rec;
        uint32_t index;
    };
    constexpr size_t kHead = 16;
    const size_t n = size(), kl = keyLength_;
    std::vector<Item> items(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* k = key(i);
        Item& item = items[i];
        for (size_t w = 0; w < 2; ++w) {
            uint64_t h = 0;
            for (size_t b = w * 8; b < w * 8 + 8; ++b) h = (h << 8) | (b < kl ? k[b] : 0);
            item.head[w] = h;
        }
        item.rec = recs_[i];
        item.index = uint32_t(i);
    }
    auto keyCompare = [&](const Item& a, const Item& b) {
        if (a.head[0] != b.head[0]) return a.head[0] < b.head[0] ? -1 : 1;
        if (a.head[1] != b.head[1]) return a.head[1] < b.head[1] ? -1 : 1;
        return kl <= kHead ? 0 : std::memcmp(key(a.index) + kHead, key(b.index) + kHead, kl - kHead);
    };
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        int c = keyCompare(a, b);
        return c != 0 ? c < 0 : a.rec < b.rec;
    });
    std::vector<uint8_t> keys;
    std::vector<uint32_t> recs;
    keys.reserve(n * kl);
    recs.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (unique && i > 0 && keyCompare(items[i - 1], items[i]) == 0) continue;
        const uint8_t* k = key(items[i].index);
        keys.insert(keys.end(), k, k + kl);
        recs.push_back(items[i].rec);
    }
    keys_.swap(keys);
    recs_.swap(recs);
}

}  // namespace rdd::cdx
