// The shared buffer behind a string Usual: count, length, then the bytes and a
// terminating zero (not part of the value). Internal to the runtime; usual.h
// includes it for the inline string accessors.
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

// Inline: every string operation reads its bytes.
std::string_view Usual::str() const {
    if (kind() != Kind::String || !v_.rc) return {};
    auto* d = static_cast<StringData*>(v_.rc);
    return std::string_view(d->bytes(), d->len);
}

// A count of 1 means no one else holds the string (see lastRelease), so nothing
// can see the change.
char* Usual::exclusiveBytes() {
    if (kind() != Kind::String || !v_.rc || v_.rc->refs.load(std::memory_order_acquire) != 1) return nullptr;
    return static_cast<StringData*>(v_.rc)->bytes();
}

}  // namespace rt
