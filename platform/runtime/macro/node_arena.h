// NodeArena: the memory of one compiled block's nodes and node lists, handed out
// in order from a buffer inside the arena and then from chunks that double in
// size, and given back all at once when the arena goes. Objects in it are
// destroyed by their owners (NodePtr and NodeArray run destructors only), all of
// them before the arena. One parser fills an arena, on one thread; afterwards it
// is only read. Internal to the macro compiler.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace rt::macro {

class NodeArena {
public:
    NodeArena() = default;
    ~NodeArena();
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    void* allocate(size_t size, size_t align) {
        size_t pad = (align - reinterpret_cast<uintptr_t>(next_) % align) % align;
        if (pad + size > size_t(end_ - next_)) return allocateChunk(size, align);
        std::byte* p = next_ + pad;
        next_ = p + size;
        return p;
    }
    template <class T, class... A>
    T* make(A&&... args) {
        return new (allocate(sizeof(T), alignof(T))) T(std::forward<A>(args)...);
    }

private:
    // Small texts compile into this buffer without a further allocation.
    static constexpr size_t kInlineBytes = 512;
    struct Chunk {
        Chunk* next;
    };
    void* allocateChunk(size_t size, size_t align);

    alignas(std::max_align_t) std::byte inline_[kInlineBytes];
    std::byte* next_ = inline_;
    std::byte* end_ = inline_ + kInlineBytes;
    Chunk* chunks_ = nullptr;
    size_t chunkBytes_ = 1024;
};

// A fixed list of objects in an arena; destroys them, never frees their memory.
template <class T>
class NodeArray {
public:
    NodeArray() = default;
    NodeArray(T* items, size_t n) : items_(items), n_(n) {}
    NodeArray(NodeArray&& o) noexcept : items_(std::exchange(o.items_, nullptr)), n_(std::exchange(o.n_, 0)) {}
    NodeArray& operator=(NodeArray&& o) noexcept {
        if (this != &o) {
            clear();
            items_ = std::exchange(o.items_, nullptr);
            n_ = std::exchange(o.n_, 0);
        }
        return *this;
    }
    ~NodeArray() { clear(); }

    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    T& operator[](size_t i) const { return items_[i]; }
    T* begin() const { return items_; }
    T* end() const { return items_ + n_; }

private:
    void clear() {
        for (size_t i = n_; i > 0; --i) items_[i - 1].~T();
        items_ = nullptr;
        n_ = 0;
    }
    T* items_ = nullptr;
    size_t n_ = 0;
};

// Moves the items from `from` to the end of `items` into the arena and drops
// them from `items`.
template <class T, class Vec>
NodeArray<T> takeInto(NodeArena& arena, Vec& items, size_t from) {
    size_t n = items.size() - from;
    if (n == 0) return NodeArray<T>();
    T* out = static_cast<T*>(arena.allocate(sizeof(T) * n, alignof(T)));
    for (size_t i = 0; i < n; ++i) new (out + i) T(std::move(items[from + i]));
    items.resize(from);
    return NodeArray<T>(out, n);
}

}  // namespace rt::macro
