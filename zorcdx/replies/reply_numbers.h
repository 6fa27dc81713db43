// The numbers of a navigation reply as its checks take them: whole numbers
// (a float only when it holds one) within a range.
#pragma once
#include <cstdint>

#include "platform/runtime/usual.h"

namespace zorcdx {

inline bool replyNumberIn(const rt::Usual& v, int64_t low, int64_t high) {
    if (!v.isNumeric()) return false;
    if (v.isFloat() && v.asDouble() != double(int64_t(v.asDouble()))) return false;
    const int64_t n = v.toInt64();
    return n >= low && n <= high;
}

// The same, NIL standing for an unknown value.
inline bool optionalReplyNumberIn(const rt::Usual& v, int64_t low, int64_t high) {
    return v.isNil() || replyNumberIn(v, low, high);
}

// A number of the reply as the reader takes it: 0 unless numeric.
inline uint32_t replyU32(const rt::Usual& v) { return v.isNumeric() ? uint32_t(v.toInt64()) : 0; }

}  // namespace zorcdx
