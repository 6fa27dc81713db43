// ASort's engine. Without a block no user code runs: plain integers are radix
// sorted, numbers and strings get their keys taken out once and radix sorted,
// mixed kinds are sorted under a consistent total order, and the resulting order
// is applied by gathering the elements. With a block the
// elements are copied out and an order of their indexes is computed by a merge
// sort of our own, whose loops stay in bounds whatever the block answers; only
// then is it written back, so a BREAK inside the block leaves the array
// untouched and a block that changes the array cannot pull elements from under
// the sort.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/runtime/arrayfuncs.h"
#include "platform/runtime/codeblock.h"

namespace rt {
namespace {

using Order = std::vector<uint32_t>;
using Values = std::span<const Usual>;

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

// Plain integers (no display format) are equal when their values are: a radix
// sort of the values themselves needs no indexes.
bool plainIntegers(Values v) {
    for (const Usual& u : v)
        if (!u.isInteger() || u.width() || u.decimals()) return false;
    return true;
}

// Stable LSD radix sort of records by an unsigned key of `bits` bits, a byte per
// pass; a pass in which every key has the same byte is skipped.
template <class Rec, class KeyOf>
void radixSort(std::vector<Rec>& recs, int bits, KeyOf keyOf) {
    std::vector<Rec> spare(recs.size());
    for (int shift = 0; shift < bits; shift += 8) {
        size_t start[257] = {};
        for (const Rec& r : recs) ++start[((keyOf(r) >> shift) & 0xFF) + 1];
        if (start[((keyOf(recs[0]) >> shift) & 0xFF) + 1] == recs.size()) continue;
        for (int d = 0; d < 256; ++d) start[d + 1] += start[d];
        for (const Rec& r : recs) spare[start[(keyOf(r) >> shift) & 0xFF]++] = r;
        recs.swap(spare);
    }
}

void radixSortIntegers(Usual* base, size_t n) {
    std::vector<uint32_t> keys(n);
    for (size_t i = 0; i < n; ++i) keys[i] = uint32_t(base[i].asInt()) ^ 0x80000000u;
    radixSort(keys, 32, [](uint32_t k) { return k; });
    for (size_t i = 0; i < n; ++i) base[i] = Usual(int32_t(keys[i] ^ 0x80000000u));
}

// How far ahead the loops that jump around the heap fetch.
constexpr size_t kAhead = 16;

// Puts element first + order[i] at first + i. The elements are gathered into a
// new vector (fetched ahead, as the order jumps around), which then replaces the
// array's storage or is moved back into the span.
void applyOrder(Array& a, size_t first, const Order& order) {
    auto& items = a.items();
    Usual* base = items.data() + first;
    std::vector<Usual> sorted;
    sorted.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        if (i + kAhead < order.size()) __builtin_prefetch(base + order[i + kAhead]);
        sorted.push_back(std::move(base[order[i]]));
    }
    if (first == 0 && sorted.size() == items.size()) items.swap(sorted);
    else std::move(sorted.begin(), sorted.end(), base);
}

struct KeyedIndex {
    uint64_t key;
    uint32_t index;
};

// The indexes of records sorted by key, equal keys in index order.
Order keyedOrder(std::vector<KeyedIndex>& keys) {
    radixSort(keys, 64, [](const KeyedIndex& r) { return r.key; });
    Order order(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].index;
    return order;
}

Order numberOrder(Values v) {
    std::vector<KeyedIndex> keys(v.size());
    for (size_t i = 0; i < v.size(); ++i) keys[i] = {orderedBits(v[i].asDouble()), uint32_t(i)};
    return keyedOrder(keys);
}

// The first eight bytes, big-endian: most strings are told apart by them.
uint64_t prefixKey(std::string_view s) {
    uint64_t k = 0;
    for (size_t i = 0; i < 8; ++i) k = (k << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
    return k;
}

Order stringOrder(Values v) {
    std::vector<KeyedIndex> keys(v.size());
    // The strings lie scattered on the heap: fetch a few ahead of their reading.
    for (size_t i = 0; i < v.size(); ++i) {
        if (i + kAhead < v.size()) __builtin_prefetch(v[i + kAhead].identity());
        keys[i] = {prefixKey(v[i].str()), uint32_t(i)};
    }
    Order order = keyedOrder(keys);
    // Runs of equal prefixes are put in full byte order, keeping their index order.
    for (size_t lo = 0; lo < keys.size();) {
        size_t hi = lo + 1;
        while (hi < keys.size() && keys[hi].key == keys[lo].key) ++hi;
        if (hi - lo > 1)
            std::stable_sort(order.begin() + long(lo), order.begin() + long(hi), [&v](uint32_t a, uint32_t b) {
                return compareBytes(v[a].str(), v[b].str()) < 0;
            });
        lo = hi;
    }
    return order;
}

Order mixedOrder(Values v) {
    Order order(v.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
    std::sort(order.begin(), order.end(), [&v](uint32_t a, uint32_t b) {
        int c = naturalCompare(v[a], v[b]);
        return c != 0 ? c < 0 : a < b;
    });
    return order;
}

Order naturalOrder(Values v) {
    bool numbers = true, strings = true;
    for (const Usual& u : v) {
        numbers = numbers && u.isNumeric();
        strings = strings && u.isString();
    }
    if (numbers) return numberOrder(v);
    if (strings) return stringOrder(v);
    return mixedOrder(v);
}

// Stable merge sort of indexes under the block: runs of 8 by insertion, then
// merges; the right element moves first only when the block puts it before.
Order blockOrder(Values v, const Usual& block) {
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
    Usual* base = a.items().data() + first;
    if (!order.isBlock()) {
        Values v(base, count);
        if (plainIntegers(v)) radixSortIntegers(base, count);
        else applyOrder(a, first, naturalOrder(v));
        return;
    }
    std::vector<Usual> values(base, base + count);
    Order sorted = blockOrder(values, order);
    // The block may have shortened the array meanwhile.
    size_t room = a.size() > first ? std::min(count, a.size() - first) : 0;
    for (size_t i = 0; i < room; ++i) a[first + i] = std::move(values[sorted[i]]);
}

}  // namespace rt
