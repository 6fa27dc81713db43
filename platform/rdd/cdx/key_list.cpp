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
    // The first 8 key bytes as a big-endian number decide most comparisons
    // without touching the key bytes again.
    struct Item {
        uint64_t head;
        uint32_t rec;
        uint32_t index;
    };
    const size_t n = size(), kl = keyLength_, headLen = std::min<size_t>(kl, 8);
    std::vector<Item> items(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* k = key(i);
        uint64_t head = 0;
        for (size_t b = 0; b < 8; ++b) head = (head << 8) | (b < headLen ? k[b] : 0);
        items[i] = {head, recs_[i], uint32_t(i)};
    }
    auto keyLess = [&](const Item& a, const Item& b) {
        if (a.head != b.head) return a.head < b.head;
        if (kl <= 8) return false;
        return std::memcmp(key(a.index) + 8, key(b.index) + 8, kl - 8) < 0;
    };
    auto keyEqual = [&](const Item& a, const Item& b) { return !keyLess(a, b) && !keyLess(b, a); };
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        if (keyLess(a, b)) return true;
        if (keyLess(b, a)) return false;
        return a.rec < b.rec;
    });
    std::vector<uint8_t> keys;
    std::vector<uint32_t> recs;
    keys.reserve(n * kl);
    recs.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (unique && i > 0 && keyEqual(items[i - 1], items[i])) continue;
        const uint8_t* k = key(items[i].index);
        keys.insert(keys.end(), k, k + kl);
        recs.push_back(items[i].rec);
    }
    keys_.swap(keys);
    recs_.swap(recs);
}

}  // namespace rdd::cdx
