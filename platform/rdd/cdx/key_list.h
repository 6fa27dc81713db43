// A flat list of (key, record number) pairs of one key length: the input of a
// bulk tag build. sort() puts it in tree order (key bytes, then record number);
// with `unique` it keeps only the lowest record of each key, as a unique tag
// built over existing records does. Sorting moves no key bytes: it orders the
// positions of the keys as they were added. Owns its bytes; not thread-safe.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace rdd::cdx {

class KeyList {
public:
    explicit KeyList(uint16_t keyLength) : keyLength_(keyLength) {}

    // `key` must have exactly keyLength() bytes.
    void add(std::string_view key, uint32_t rec);
    // Adds a key whose keyLength() bytes the caller writes at the answer at
    // once (before the list changes again).
    uint8_t* add(uint32_t rec);
    // Room for n keys, so that adding them moves nothing.
    void reserve(size_t n);
    void sort(bool unique);

    uint16_t keyLength() const { return keyLength_; }
    size_t size() const { return recs_.size(); }
    const uint8_t* key(size_t i) const { return keys_.data() + size_t(order_.empty() ? i : order_[i]) * keyLength_; }
    uint32_t rec(size_t i) const { return recs_[i]; }

private:
    uint16_t keyLength_;
    std::vector<uint8_t> keys_;   // in the order added, then room
    size_t used_ = 0;             // bytes of keys_ that keys fill
    std::vector<uint32_t> recs_;  // in list order
    std::vector<uint32_t> order_; // after sort(): where in keys_ the i-th key is
};

}  // namespace rdd::cdx
