/*
 * Implements the out-of-line parts of Usual: reference-counted string buffers, string
 * construction, numeric conversion, object and codeblock wrapping, and the ValType letter.
 * StringData::allocate and destroy round small sizes up to 16-byte classes. destroy pushes a freed
 * block onto the calling thread's list for its class, up to 64 per class, and allocate pops from
 * that list first. A thread-local destructor empties the lists when the thread ends.
 */
#include "platform/runtime/usual.h"

#include <cmath>
#include <new>

#include "platform/runtime/array.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/object.h"
#include "platform/runtime/string_data.h"

namespace rt {

namespace {

// Short strings come and go by the million in expression evaluation: each
// thread keeps the blocks it freed, by size class, for its next strings. The
// lists are plain thread-local data, emptied when the thread ends.
constexpr size_t kBlockGrain = 16;
// With a 16-byte grain, classes 0..7 cover blocks of 16 to 128 bytes.
constexpr size_t kBlockClasses = 8;  // blocks up to 128 bytes
constexpr uint32_t kBlocksKept = 64; // per class

struct FreeBlock {
    FreeBlock* next;
};

struct BlockCache {
    // One singly linked list of freed blocks per class, with its length in counts, which is capped
    // at kBlocksKept.
    FreeBlock* heads[kBlockClasses];
    uint32_t counts[kBlockClasses];
    // Set once this thread's drain object has been created.
    bool registered;
    bool closed;  // the thread is ending: blocks go straight back
};

// constinit zero-initialises the cache with no dynamic initialiser, so it is usable from a
// thread's first string. The initial-exec model requests static TLS access.
constinit thread_local BlockCache blockCache __attribute__((tls_model("initial-exec"))){};

void drainBlocks(BlockCache& c) {
    for (size_t i = 0; i < kBlockClasses; ++i) {
        while (FreeBlock* b = c.heads[i]) {
            c.heads[i] = b->next;
            ::operator delete(b);
        }
        c.counts[i] = 0;
    }
}

struct BlockCacheDrain {
    // Closing first makes strings freed later in the thread's teardown go straight to operator
    // delete instead of refilling the lists.
    ~BlockCacheDrain() {
        blockCache.closed = true;
        drainBlocks(blockCache);
    }
};

// The size class of a block of `bytes` bytes, kBlockClasses when too large.
size_t blockClass(size_t bytes) { return (bytes + kBlockGrain - 1) / kBlockGrain - 1; }

}  // namespace

StringData* StringData::allocate(size_t length) {
    // The header, the bytes and a terminating NUL share one block. For example, a total of 37
    // bytes gives class (37+15)/16-1 = 2 and a 48-byte block.
    const size_t bytes = sizeof(StringData) + length + 1;
    const size_t cls = blockClass(bytes);
    void* mem;
    BlockCache& c = blockCache;
    if (cls < kBlockClasses && c.heads[cls]) {
        FreeBlock* b = c.heads[cls];
        c.heads[cls] = b->next;
        --c.counts[cls];
        mem = b;
    } else {
        // Cacheable sizes are rounded up to the full class size so the block can later serve any
        // string of its class. Larger sizes get exactly their byte count.
        mem = ::operator new(cls < kBlockClasses ? (cls + 1) * kBlockGrain : bytes);
    }
    auto* d = new (mem) StringData;
    d->len = static_cast<uint32_t>(length);
    d->bytes()[length] = '\0';
    return d;
}

StringData* StringData::make(std::string_view s) {
    StringData* d = allocate(s.size());
    if (!s.empty()) std::memcpy(d->bytes(), s.data(), s.size());
    return d;
}

void StringData::destroy(StringData* d) {
    // The class is recomputed from len, so it matches the one allocate chose for the same length.
    const size_t cls = blockClass(sizeof(StringData) + d->len + 1);
    d->~StringData();
    BlockCache& c = blockCache;
    // A block is kept only for a small class, while the thread is not closing, and while its list
    // holds fewer than 64 blocks; otherwise it is freed at once.
    if (cls < kBlockClasses && !c.closed && c.counts[cls] < kBlocksKept) {
        if (!c.registered) {
            // The first block kept: the thread's end empties the lists.
            c.registered = true;
            // The function-local thread_local is constructed when first reached, which ties its
            // destructor to this thread's exit.
            static thread_local BlockCacheDrain drain;
            (void)drain;
        }
        // The block's first bytes become the list link only after the StringData has been
        // destroyed.
        auto* b = reinterpret_cast<FreeBlock*>(d);
        b->next = c.heads[cls];
        c.heads[cls] = b;
        ++c.counts[cls];
        return;
    }
    ::operator delete(d);
}

Usual::Usual(std::string_view s) : head_(makeHead(Kind::String)) {
    // Clearing bits leaves an empty string's rc null, which retain and the destructor skip.
    v_.bits = 0;
    // The empty string has no buffer.
    if (!s.empty()) v_.rc = StringData::make(s);
}

Usual Usual::stringOfLength(size_t length, char*& bytes) {
    // Starts as the empty string, so length 0 returns it unchanged. Otherwise the new buffer's
    // count starts at 1 from RefCounted, and that is this value's reference.
    Usual u("");
    bytes = nullptr;
    if (length == 0) return u;
    StringData* d = StringData::allocate(length);
    bytes = d->bytes();
    u.v_.rc = d;
    return u;
}

long long Usual::toInt64() const {
    if (kind() == Kind::Integer) return v_.i;
    if (kind() == Kind::Float) {
        if (!std::isfinite(v_.f)) return 0;
        // Floats beyond 9.2e18 in either direction saturate to the long long limits, and NaN and
        // infinities give 0. In range, the cast truncates toward zero, so -2.7 gives -2.
        if (v_.f >= 9.2e18) return INT64_MAX;
        if (v_.f <= -9.2e18) return INT64_MIN;
        return static_cast<long long>(v_.f);
    }
    return 0;
}

// A null reference yields NIL. A non-null one takes an extra count for this value and leaves the
// Ref's own count untouched.
Usual::Usual(const ObjectRef& o) noexcept : head_(makeHead(o ? Kind::Object : Kind::Nil)) {
    v_.bits = 0;
    if (o) {
        v_.rc = static_cast<RefCounted*>(o.get());
        retain();
    }
}

Usual::Usual(const BlockRef& b) noexcept : head_(makeHead(b ? Kind::Codeblock : Kind::Nil)) {
    v_.bits = 0;
    if (b) {
        v_.rc = static_cast<RefCounted*>(b.get());
        retain();
    }
}

Object* Usual::object() const {
    return kind() == Kind::Object ? static_cast<Object*>(v_.rc) : nullptr;
}

// Ref's pointer constructor adds its own reference, so the result shares ownership. NIL or any
// other kind gives a null Ref.
ObjectRef Usual::objectRef() const { return ObjectRef(object()); }

Codeblock* Usual::block() const {
    return kind() == Kind::Codeblock ? static_cast<Codeblock*>(v_.rc) : nullptr;
}

BlockRef Usual::blockRef() const { return BlockRef(block()); }

char valType(const Usual& u) {
    switch (u.kind()) {
        case Kind::Nil: return 'U';
        case Kind::Integer:
        // Integer and Float both report "N".
        case Kind::Float: return 'N';
        case Kind::Date: return 'D';
        case Kind::String: return 'C';
        case Kind::Logic: return 'L';
        case Kind::Array: return 'A';
        case Kind::Object: return 'O';
        case Kind::Codeblock: return 'B';
        case Kind::Symbol: return '#';
        case Kind::Pointer: return 'P';
    }
    return 'U';
}

}  // namespace rt
