// Array: a shared reference to a vector of Usuals, as xBase arrays are. Copying an
// Array shares it; AClone makes a deep copy. Indexes in this C++ interface are
// 0-based; the xBase functions of arrayfuncs.h take 1-based positions. Not
// synchronised: one thread changes an array at a time.
#pragma once
#include <initializer_list>
#include <vector>

#include "platform/runtime/usual.h"

namespace rt {

struct ArrayData : RefCounted {
    std::vector<Usual> items;
};

class Array {
public:
    Array() : d_(new ArrayData) {}
    explicit Array(size_t n) : d_(new ArrayData) { d_->items.resize(n); }
    Array(std::initializer_list<Usual> init) : d_(new ArrayData) { d_->items.assign(init); }
    static Array adopt(ArrayData* d) { Array a(nullptr); a.d_ = d; return a; }
    static Array share(ArrayData* d) {
        Array a(nullptr);
        a.d_ = d;
        if (d) d->refs.fetch_add(1, std::memory_order_relaxed);
        return a;
    }
    static Array null() { return Array(nullptr); }

    Array(const Array& o) : d_(o.d_) { if (d_) d_->refs.fetch_add(1, std::memory_order_relaxed); }
    Array(Array&& o) noexcept : d_(o.d_) { o.d_ = nullptr; }
    Array& operator=(Array o) noexcept { std::swap(d_, o.d_); return *this; }
    ~Array() {
        if (d_ && d_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) releaseRef(Kind::Array, d_);
    }

    bool isNull() const { return d_ == nullptr; }
    size_t size() const { return d_ ? d_->items.size() : 0; }
    bool empty() const { return size() == 0; }
    Usual& operator[](size_t i) { return d_->items[i]; }
    const Usual& operator[](size_t i) const { return d_->items[i]; }
    // Element i, or NIL when out of range.
    Usual at(size_t i) const { return i < size() ? d_->items[i] : Usual(); }
    void push_back(Usual v) { ensure(); d_->items.push_back(std::move(v)); }
    void resize(size_t n) { ensure(); d_->items.resize(n); }
    void reserve(size_t n) { ensure(); d_->items.reserve(n); }
    void clear() { if (d_) d_->items.clear(); }
    std::vector<Usual>& items() { ensure(); return d_->items; }
    const std::vector<Usual>& items() const { static const std::vector<Usual> none; return d_ ? d_->items : none; }
    ArrayData* data() const { return d_; }
    bool sameAs(const Array& o) const { return d_ == o.d_; }
    auto begin() { ensure(); return d_->items.begin(); }
    auto end() { ensure(); return d_->items.end(); }
    auto begin() const { return items().begin(); }
    auto end() const { return items().end(); }

private:
    explicit Array(std::nullptr_t) : d_(nullptr) {}
    void ensure() { if (!d_) d_ = new ArrayData; }
    ArrayData* d_;
};

inline Usual::Usual(const Array& a) noexcept : head_(makeHead(Kind::Array)) {
    v_.bits = 0;
    v_.rc = a.data();
    retain();
}

inline const std::vector<Usual>* Usual::arrayItems() const {
    return kind() == Kind::Array && v_.rc ? &static_cast<ArrayData*>(v_.rc)->items : nullptr;
}

inline Array Usual::array() const {
    return kind() == Kind::Array ? Array::share(static_cast<ArrayData*>(v_.rc)) : Array::null();
}

}  // namespace rt
