/*
 * Implements the xBase array functions over the shared Array type. Most check their arguments with
 * the argcheck helpers and, on a wrong kind, answer the result of raising EG_ARG, or EG_BOUND when
 * a length would pass kMaxArrayLength. Start and count arguments become a clamped 0-based span and
 * single positions a checked 0-based index, while the functions report 1-based positions back.
 * Functions that change an array refuse one without storage; those that only read treat it as
 * empty. Deep copies go through a map from source to copy, so that shared and cyclic subarrays are
 * copied once.
 */
#include "platform/runtime/arrayfuncs.h"

#include <climits>
#include <unordered_map>

#include "platform/runtime/argcheck.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/ops.h"
#include "platform/runtime/settings.h"

namespace rt {
namespace {

// Any array value is readable, including one without storage, which reads as size 0.
bool readable(const Usual& u, Array& out) {
    if (!u.isArray()) return false;
    out = u.array();
    return true;
}

// Changing needs real storage, so an array without storage is refused and the caller raises.
bool changeable(const Usual& u, Array& out) { return readable(u, out) && !out.isNull(); }

// The 0-based span [first, end) that start and count name in an array of `len`.
bool span(const Usual& start, const Usual& count, size_t len, size_t& first, size_t& end) {
    // Defaults are start 1 and an unbounded count. Example: len 5, start 2, count 10 gives first 1
    // and end 1 + min(10, 4) = 5; start 9 gives first = end = 5, an empty span.
    long long s = 1, c = LLONG_MAX;
    if (!optInt(start, s) || !optInt(count, c)) return false;
    first = size_t(clampInt(s - 1, 0, (long long)len));
    end = first + size_t(clampInt(c, 0, (long long)(len - first)));
    return true;
}

// A 1-based position inside the array, as a 0-based index; false when outside.
bool position(const Usual& pos, size_t len, size_t& index) {
    // Example: len 3 and pos 3 give index 2; pos 0 or 4 answers false, and the callers then leave
    // the array as it is.
    long long p = pos.toInt64();
    if (p < 1 || (unsigned long long)p > len) return false;
    index = size_t(p - 1);
    return true;
}

// Raises like a wrong argument, but with EG_BOUND, for a length beyond kMaxArrayLength.
Usual tooLong(std::string_view func, std::initializer_list<Usual> args) { return argError(func, args, EG_BOUND); }

// The copy is entered in `done` before its elements are copied, so a subarray that holds its own
// source, directly or further down, maps to the copy instead of recursing forever, and a subarray
// reached twice stays shared in the copy as in the source. Elements that are not arrays are
// assigned as they are.
Array cloneInto(const Array& src, std::unordered_map<const ArrayData*, Array>& done) {
    Array copy(src.size());
    done.emplace(src.data(), copy);
    for (size_t i = 0; i < src.size(); ++i) {
        const Usual& v = src[i];
        if (v.isArray() && !v.array().isNull()) {
            Array inner = v.array();
            auto it = done.find(inner.data());
            copy[i] = Usual(it != done.end() ? it->second : cloneInto(inner, done));
        } else {
            copy[i] = v;
        }
    }
    return copy;
}

// Builds one level of dims[level] elements and fills each with a fresh array of the next level;
// the last level holds NILs. Example: sizes {2, 3} give two distinct arrays of three NILs each.
Usual buildDimensions(Args dims, size_t level) {
    Array a(size_t(dims[level].toInt64()));
    if (level + 1 < dims.size())
        for (size_t i = 0; i < a.size(); ++i) a[i] = buildDimensions(dims, level + 1);
    return Usual(a);
}

}  // namespace

Array cloneArray(const Array& a) {
    // An array without storage clones to one without storage; the map lives for this one clone
    // only.
    if (a.isNull()) return Array::null();
    std::unordered_map<const ArrayData*, Array> done;
    return cloneInto(a, done);
}

Usual AAdd(const Usual& a, const Usual& value) {
    Array arr;
    if (!changeable(a, arr)) return argError("AADD", {a, value});
    // Answers the value added, not the array.
    if (arr.size() >= kMaxArrayLength) return tooLong("AADD", {a, value});
    arr.push_back(value);
    return value;
}

Usual ASize(const Usual& a, const Usual& length) {
    Array arr;
    if (!changeable(a, arr) || !length.isNumeric()) return argError("ASIZE", {a, length});
    long long n = length.toInt64();
    if (n > (long long)kMaxArrayLength) return tooLong("ASIZE", {a, length});
    // A negative length empties the array; growing pads it with NIL.
    arr.resize(size_t(n < 0 ? 0 : n));
    return a;
}

Usual ATail(const Usual& a) {
    Array arr;
    if (!readable(a, arr)) return argError("ATAIL", {a});
    // NIL for an empty array.
    return arr.empty() ? Usual() : arr[arr.size() - 1];
}

Usual ALen(const Usual& a) {
    Array arr;
    if (!readable(a, arr)) return argError("ALEN", {a});
    return Usual(int32_t(arr.size()));
}

Usual AClone(const Usual& a) {
    // A value that is not an array gives NIL; an array without storage is answered as it is.
    if (!a.isArray()) return Usual();
    if (a.array().isNull()) return a;
    return Usual(cloneArray(a.array()));
}

Usual ACopy(const Usual& src, const Usual& dst, const Usual& start, const Usual& count, const Usual& dstStart) {
    Array from, to;
    size_t first, end;
    long long at = 1;
    if (!readable(src, from) || !readable(dst, to) || !span(start, count, from.size(), first, end) ||
        !optInt(dstStart, at))
        return argError("ACOPY", {src, dst, start, count, dstStart});
    // A destination start below 1 counts as 1. Copying stops at the end of the span or of either
    // array, so the destination never grows. Example: {1,2,3} into a two-element array from
    // position 2 copies only the 1.
    if (at < 1) at = 1;
    for (size_t i = first, j = size_t(at - 1); i < end && i < from.size() && j < to.size(); ++i, ++j) to[j] = from[i];
    return dst;
}

Usual ADel(const Usual& a, const Usual& pos) {
    Array arr;
    if (!changeable(a, arr) || !pos.isNumeric()) return argError("ADEL", {a, pos});
    size_t i;
    // Example: {1,2,3} at position 2 becomes {1,3,NIL}; the length stays the same.
    if (position(pos, arr.size(), i)) {
        auto& items = arr.items();
        std::move(items.begin() + long(i) + 1, items.end(), items.begin() + long(i));
        items.back() = Usual();
    }
    return a;
}

Usual AIns(const Usual& a, const Usual& pos) {
    Array arr;
    if (!changeable(a, arr) || !pos.isNumeric()) return argError("AINS", {a, pos});
    size_t i;
    // Example: {1,2,3} at position 2 becomes {1,NIL,2}; the last element is dropped and the length
    // stays the same.
    if (position(pos, arr.size(), i)) {
        auto& items = arr.items();
        std::move_backward(items.begin() + long(i), items.end() - 1, items.end());
        items[i] = Usual();
    }
    return a;
}

Usual AScan(const Usual& a, const Usual& target, const Usual& start, const Usual& count) {
    Array arr;
    size_t first, end;
    if (!readable(a, arr) || !span(start, count, arr.size(), first, end))
        return argError("ASCAN", {a, target, start, count});
    // The block receives the element and its 1-based position, and the first position where it
    // answers true is returned.
    if (target.isBlock()) {
        for (size_t i = first; i < end && i < arr.size(); ++i) {
            Usual args[2] = {arr[i], Usual(int32_t(i + 1))};
            if (Eval(target, args).asLogic()) return Usual(int32_t(i + 1));
        }
        return Usual(0);
    }
    // Other targets compare through looseEquals under the current exact setting; 0 means no
    // element matched.
    bool exact = setExact();
    for (size_t i = first; i < end; ++i)
        if (looseEquals(arr[i], target, exact)) return Usual(int32_t(i + 1));
    return Usual(0);
}

Usual ASort(const Usual& a, const Usual& start, const Usual& count, const Usual& order) {
    Array arr;
    size_t first, end;
    // The order must be NIL or a block; sortArray gets the span as a start and a count.
    if (!changeable(a, arr) || !span(start, count, arr.size(), first, end) || !(order.isNil() || order.isBlock()))
        return argError("ASORT", {a, start, count, order});
    sortArray(arr, first, end - first, order);
    return a;
}

Usual AEval(const Usual& a, const Usual& block, const Usual& start, const Usual& count) {
    Array arr;
    size_t first, end;
    if (!readable(a, arr) || !block.isBlock() || !span(start, count, arr.size(), first, end))
        return argError("AEVAL", {a, block, start, count});
    for (size_t i = first; i < end && i < arr.size(); ++i) {
        Usual args[2] = {arr[i], Usual(int32_t(i + 1))};
        // The block's result is ignored; the array itself is answered.
        Eval(block, args);
    }
    return a;
}

Usual AFill(const Usual& a, const Usual& value, const Usual& start, const Usual& count) {
    Array arr;
    size_t first, end;
    if (!changeable(a, arr) || !span(start, count, arr.size(), first, end))
        return argError("AFILL", {a, value, start, count});
    // Only the span is filled; the array keeps its length.
    for (size_t i = first; i < end; ++i) arr[i] = value;
    return a;
}

Usual ArrayCreate(const Usual& length) {
    if (!length.isNumeric()) return argError("ARRAYCREATE", {length});
    long long n = length.toInt64();
    if (n > (long long)kMaxArrayLength) return tooLong("ARRAYCREATE", {length});
    // A negative length gives an empty array.
    return Usual(Array(size_t(n < 0 ? 0 : n)));
}

Usual ArrayNew(Args dims) {
    Array given;
    // Gathers the dimensions into one array, so that a raised error names them as a single
    // argument.
    for (const Usual& d : dims) given.push_back(d);
    std::vector<Usual> sizes;
    // The product of the sizes is a long double, so it cannot overflow while it is checked against
    // kMaxArrayLength after each factor; negative sizes count as 0. Example: sizes 1000, 1000 and
    // 1000 give 1e9 leaves.
    long double leaves = 1;
    for (const Usual& d : dims) {
        if (!d.isNumeric()) return argError("ARRAYNEW", {Usual(given)});
        long long n = d.toInt64() < 0 ? 0 : d.toInt64();
        leaves *= (long double)n;
        if (leaves > (long double)kMaxArrayLength) return tooLong("ARRAYNEW", {Usual(given)});
        sizes.push_back(Usual(int32_t(n)));
    }
    // No dimensions give an empty array.
    if (sizes.empty()) return Usual(Array());
    return buildDimensions(Args(sizes), 0);
}

}  // namespace rt
