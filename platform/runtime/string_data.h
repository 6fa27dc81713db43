// The shared buffer behind a string Usual: count, length, then the bytes and a
// terminating zero (not part of the value). Internal to the runtime.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/runtime/usual.h"

namespace rt {

struct StringData : RefCounted {
    uint32_t len = 0;
    char* bytes() { return reinterpret_cast<char*>(this + 1); }
    static StringData* make(std::string_view s);
    // Room for `length` bytes (and the zero), not yet filled.
    static StringData* allocate(size_t length);
    static void destroy(StringData* d);
};

}  // namespace rt
