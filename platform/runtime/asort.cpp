// ASort's engine. The elements are copied out, an order of their indexes is
// computed, and only then written back: a BREAK inside a codeblock leaves the
// array untouched, and a block that changes the array cannot pull elements from
// under the sort. Without a block the keys are taken out once and sorted with a
// consistent total order; with a block a merge sort of our own is used, whose
// loops stay in bounds whatever the block answers.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/runtime/arrayfuncs.h"
#include "platform/runtime/codeblock.h"

namespace rt {
namespace {

using Order = std::vector<uint32_t>;

// Rank of a kind in a mixed sort.
int kindRank(const Usual& u) {
    switch (u.kind()) {
        case Kind::Nil: return 0;
        case Kind::Logic: return 1;
        case Kind::Integer:
        case Kind::Float: return 2;
        case Kind::Date: return 3;
        case Kind::String: return 4;
        case Kind::Symbol: return 5;
        default: return 6;
    }
}

// A double's bits turned so that unsigned order is numeric order; -0 equals 0
// and NaN sorts last.
uint64_t orderedBits(double d) {
    if (std::isnan(d)) return UINT64_MAX;
    if (d == 0.0) d = 0.0;
    uint64_t b = std::bit_cast<uint64_t>(d);
    return (b & 0x8000000000000000ull) ? ~b : b | 0x8000000000000000ull;
}

int compareBytes(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Consistent three-way order of two values of any kinds (for the mixed case).
int naturalCompare(const Usual& a, const Usual& b) {
    int ra = kindRank(a), rb = kindRank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (ra) {
        case 1: return int(a.asLogic()) - int(b.asLogic());
        case 2: {
            uint64_t x = orderedBits(a.asDouble()), y = orderedBits(b.asDouble());
            return x < y ? -1 : x > y ? 1 : 0;
        }
        case 3: return a.asDate() < b.asDate() ? -1 : a.asDate() > b.asDate() ? 1 : 0;
        case 4: return compareBytes(a.str(), b.str());
        case 5: return compareBytes(a.asSymbol().name(), b.asSymbol().name());
        default: return 0;
    }
}

// Sorts (key, index) pairs packed into one word: equal keys keep their order.
Order byPackedKeys(std::vector<uint64_t>& packed) {
    std::sort(packed.begin(), packed.end());
    Order order(packed.size());
    for (size_t i = 0; i < packed.size(); ++i) order[i] = uint32_t(packed[i]);
    return order;
}

Order integerOrder(const std::vector<Usual>& v) {
    std::vector<uint64_t> packed(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        packed[i] = (uint64_t(uint32_t(v[i].asInt()) ^ 0x80000000u) << 32) | uint32_t(i);
    return byPackedKeys(packed);
}

struct KeyedIndex {
    uint64_t key;
    uint32_t index;
};

Order numberOrder(const std::vector<Usual>& v) {
    std::vector<KeyedIndex> keys(v.size());
    for (size_t i = 0; i < v.size(); ++i) keys[i] = {orderedBits(v[i].asDouble()), uint32_t(i)};
    std::sort(keys.begin(), keys.end(), [](const KeyedIndex& a, const KeyedIndex& b) {
        return a.key != b.key ? a.key < b.key : a.index < b.index;
    });
    Order order(v.size());
    for (size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].index;
    return order;
}

// The first eight bytes, big-endian, so that most comparisons end on one word.
uint64_t prefixKey(std::string_view s) {
    uint64_t k = 0;
    for (size_t i = 0; i < 8; ++i) k = (k << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
    return k;
}

Order stringOrder(const std::vector<Usual>& v) {
    std::vector<KeyedIndex> keys(v.size());
    for (size_t i = 0; i < v.size(); ++i) keys[i] = {prefixKey(v[i].str()), uint32_t(i)};
    std::sort(keys.begin(), keys.end(), [&v](const KeyedIndex& a, const KeyedIndex& b) {
        if (a.key != b.key) return a.key < b.key;
        int c = compareBytes(v[a.index].str(), v[b.index].str());
        return c != 0 ? c < 0 : a.index < b.index;
    });
    Order order(v.size());
    for (size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].index;
    return order;
}

Order mixedOrder(const std::vector<Usual>& v) {
    Order order(v.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
    std::sort(order.begin(), order.end(), [&v](uint32_t a, uint32_t b) {
        int c = naturalCompare(v[a], v[b]);
        return c != 0 ? c < 0 : a < b;
    });
    return order;
}

Order naturalOrder(const std::vector<Usual>& v) {
    bool ints = true, numbers = true, strings = true;
    for (const Usual& u : v) {
        ints = ints && u.isInteger();
        numbers = numbers && u.isNumeric();
        strings = strings && u.isString();
    }
    if (ints) return integerOrder(v);
    if (numbers) return numberOrder(v);
    if (strings) return stringOrder(v);
    return mixedOrder(v);
}

// Stable merge sort of indexes under the block: runs of 8 by insertion, then
// merges; the right element moves first only when the block puts it before.
Order blockOrder(const std::vector<Usual>& v, const Usual& block) {
    auto before = [&](uint32_t x, uint32_t y) {
        Usual args[2] = {v[x], v[y]};
        return Eval(block, args).asLogic();
    };
    size_t n = v.size();
    Order a(n), b(n);
    for (size_t i = 0; i < n; ++i) a[i] = uint32_t(i);
    constexpr size_t kRun = 8;
    for (size_t lo = 0; lo < n; lo += kRun) {
        size_t hi = std::min(n, lo + kRun);
        for (size_t i = lo + 1; i < hi; ++i) {
            uint32_t x = a[i];
            size_t j = i;
            while (j > lo && before(x, a[j - 1])) {
                a[j] = a[j - 1];
                --j;
            }
            a[j] = x;
        }
    }
    for (size_t width = kRun; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) b[k++] = before(a[j], a[i]) ? a[j++] : a[i++];
            while (i < mid) b[k++] = a[i++];
            while (j < hi) b[k++] = a[j++];
        }
        a.swap(b);
    }
    return a;
}

}  // namespace

void sortArray(Array& a, size_t first, size_t count, const Usual& order) {
    if (first >= a.size()) return;
    count = std::min({count, a.size() - first, size_t(UINT32_MAX)});
    if (count < 2) return;
    auto& items = a.items();
    std::vector<Usual> values(items.begin() + long(first), items.begin() + long(first + count));
    Order sorted = order.isBlock() ? blockOrder(values, order) : naturalOrder(values);
    // A block may have shortened the array meanwhile.
    size_t room = a.size() > first ? std::min(count, a.size() - first) : 0;
    for (size_t i = 0; i < room; ++i) a[first + i] = std::move(values[sorted[i]]);
}

}  // namespace rt
