#include "platform/runtime/macro/node_arena.h"

#include <algorithm>
#include <cstdlib>

namespace rt::macro {

NodeArena::~NodeArena() {
    while (chunks_) {
        Chunk* next = chunks_->next;
        ::operator delete(chunks_);
        chunks_ = next;
    }
}

void* NodeArena::allocateChunk(size_t size, size_t align) {
    // The header is padded to the strictest alignment, so the room after it is aligned.
    constexpr size_t kHeader = (sizeof(Chunk) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                               alignof(std::max_align_t);
    size_t room = std::max(chunkBytes_, size + align);
    chunkBytes_ = std::min(chunkBytes_ * 2, size_t(64) << 10);
    auto* chunk = static_cast<Chunk*>(::operator new(kHeader + room));
    chunk->next = chunks_;
    chunks_ = chunk;
    next_ = reinterpret_cast<std::byte*>(chunk) + kHeader;
    end_ = next_ + room;
    return allocate(size, align);
}

}  // namespace rt::macro
