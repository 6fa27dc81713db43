// Usual: the runtime's dynamic value. Strings are immutable, binary-safe byte
// strings (Windows-1252) shared by reference count; arrays, objects and codeblocks
// are shared references, as in xBase. A Usual is 16 bytes; copying one costs at
// most an atomic increment. A Usual itself is not synchronised: share the value,
// not the variable, between threads.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/runtime/symbol.h"

namespace rt {

// Kind numbers are the wire tags of a value blob; codeblocks take 9.
enum class Kind : uint8_t {
    Nil = 0,
    Integer = 1,
    Date = 2,
    Float = 3,
    Array = 5,
    Object = 6,
    String = 7,
    Logic = 8,
    Codeblock = 9,
    Symbol = 10,
    Pointer = 18,
};

struct RefCounted {
    mutable std::atomic<int32_t> refs{1};
};

struct StringData;
struct ArrayData;
class Object;
class Codeblock;
class Array;
template <class T> class Ref;
using ObjectRef = Ref<Object>;
using BlockRef = Ref<Codeblock>;

// Intrusive reference to an Object or a Codeblock.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // Adopts a pointer whose count already includes this reference.
    static Ref adopt(T* p) { Ref r; r.p_ = p; return r; }
    // Shares a pointer: adds a reference.
    explicit Ref(T* p) : p_(p) { if (p_) p_->refs.fetch_add(1, std::memory_order_relaxed); }
    Ref(const Ref& o) : p_(o.p_) { if (p_) p_->refs.fetch_add(1, std::memory_order_relaxed); }
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : Ref(static_cast<T*>(o.get())) {}
    Ref& operator=(Ref o) noexcept { std::swap(p_, o.p_); return *this; }
    ~Ref() { reset(); }
    void reset();
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T* release() { T* p = p_; p_ = nullptr; return p; }
    bool operator==(const Ref& o) const { return p_ == o.p_; }

private:
    T* p_ = nullptr;
};

// Releases one reference of a shared value of the given kind (out of line).
void releaseRef(Kind k, RefCounted* rc) noexcept;
void releaseLast(Object* o) noexcept;
void releaseLast(Codeblock* b) noexcept;

template <class T>
void Ref<T>::reset() {
    if (p_) {
        T* p = p_;
        p_ = nullptr;
        if (p->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) releaseLast(p);
    }
}

class Usual {
public:
    Usual() noexcept { v_.bits = 0; }
    Usual(int32_t i) noexcept : head_(makeHead(Kind::Integer)) { v_.bits = 0; v_.i = i; }
    Usual(double f) noexcept : head_(makeHead(Kind::Float)) { v_.f = f; }
    // bool only, so that pointers and literals never turn into logic by accident
    template <class B, std::enable_if_t<std::is_same_v<B, bool>, int> = 0>
    Usual(B b) noexcept : head_(makeHead(Kind::Logic)) { v_.bits = 0; v_.l = b; }
    Usual(std::string_view s);
    Usual(const char* s) : Usual(std::string_view(s)) {}
    Usual(const std::string& s) : Usual(std::string_view(s)) {}
    Usual(Symbol s) noexcept : head_(makeHead(Kind::Symbol)) { v_.bits = 0; v_.sym = s.entry(); }
    Usual(const Array& a) noexcept;
    Usual(const ObjectRef& o) noexcept;
    Usual(const BlockRef& b) noexcept;

    static Usual flt(double f, int width, int decimals) noexcept {
        Usual u(f);
        u.head_ = makeHead(Kind::Float, formatByte(width), formatByte(decimals));
        return u;
    }
    static Usual date(int32_t julian) noexcept { Usual u; u.head_ = makeHead(Kind::Date); u.v_.i = julian; return u; }
    static Usual pointer(void* p) noexcept { Usual u; u.head_ = makeHead(Kind::Pointer); u.v_.p = p; return u; }
    static Usual logic(bool b) noexcept { return Usual(b); }
    static Usual string(std::string_view s) { return Usual(s); }
    // A new string of `length` bytes for the caller to fill through `bytes`
    // before the value is shared (null for the empty string).
    static Usual stringOfLength(size_t length, char*& bytes);
    // NULL_ARRAY: an array value that holds nothing.
    static Usual nullArray() noexcept { Usual u; u.head_ = makeHead(Kind::Array); return u; }

    Usual(const Usual& o) noexcept : head_(o.head_), v_(o.v_) { retain(); }
    Usual(Usual&& o) noexcept : head_(o.head_), v_(o.v_) {
        o.head_ = 0;
        o.v_.bits = 0;
    }
    Usual& operator=(const Usual& o) noexcept {
        if (this != &o) {
            Usual tmp(o);
            swap(tmp);
        }
        return *this;
    }
    Usual& operator=(Usual&& o) noexcept {
        if (this != &o) {
            Usual tmp(std::move(o));
            swap(tmp);
        }
        return *this;
    }
    ~Usual() {
        if (isShared() && v_.rc && lastRelease()) releaseRef(kind(), v_.rc);
    }
    void swap(Usual& o) noexcept {
        std::swap(head_, o.head_);
        std::swap(v_, o.v_);
    }

    Kind kind() const { return Kind(uint8_t(head_)); }
    bool isNil() const { return kind() == Kind::Nil; }
    bool isInteger() const { return kind() == Kind::Integer; }
    bool isFloat() const { return kind() == Kind::Float; }
    bool isNumeric() const { return kind() == Kind::Integer || kind() == Kind::Float; }
    bool isString() const { return kind() == Kind::String; }
    bool isLogic() const { return kind() == Kind::Logic; }
    bool isDate() const { return kind() == Kind::Date; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isObject() const { return kind() == Kind::Object; }
    bool isBlock() const { return kind() == Kind::Codeblock; }
    bool isSymbol() const { return kind() == Kind::Symbol; }
    bool isPointer() const { return kind() == Kind::Pointer; }

    // Raw accessors: callers check the kind first.
    int32_t asInt() const { return kind() == Kind::Float ? int32_t(v_.f) : v_.i; }
    double asDouble() const { return kind() == Kind::Float ? v_.f : double(v_.i); }
    // Whole number of a numeric value, truncated towards zero; 0 for anything else.
    long long toInt64() const;
    bool asLogic() const { return kind() == Kind::Logic && v_.l; }
    int32_t asDate() const { return v_.i; }
    void* asPointer() const { return v_.p; }
    Symbol asSymbol() const { return kind() == Kind::Symbol ? Symbol::fromEntry(v_.sym) : Symbol(); }
    inline std::string_view str() const;  // "" unless a string (defined in string_data.h)
    // The bytes of a string that this value alone holds, to change in place; null
    // for anything else (not a string, the empty string, a string shared by others).
    inline char* exclusiveBytes();
    std::string string() const { return std::string(str()); }
    Array array() const;            // the shared array; an empty null array unless an array
    // The array's elements read in place, without taking a reference (valid
    // while this value holds the array); null unless an array.
    const std::vector<Usual>* arrayItems() const;
    Object* object() const;         // null unless an object
    ObjectRef objectRef() const;
    Codeblock* block() const;       // null unless a codeblock
    BlockRef blockRef() const;
    int width() const { return uint8_t(head_ >> 8); }
    int decimals() const { return uint8_t(head_ >> 16); }
    void setFormat(int width, int decimals) {
        head_ = makeHead(kind(), formatByte(width), formatByte(decimals));
    }

    // Identity of a shared value (arrays, objects, codeblocks), for "same reference" checks.
    const void* identity() const { return isShared() ? static_cast<const void*>(v_.rc) : nullptr; }

private:
    bool isShared() const {
        return kind() == Kind::String || kind() == Kind::Array || kind() == Kind::Object || kind() == Kind::Codeblock;
    }
    // True when this reference was the last. A string whose count reads 1 is held by
    // this value alone (nothing reaches a string but through a counted reference), so
    // it skips the locked decrement; the acquire load still orders the frees of other
    // threads' references before its release.
    bool lastRelease() const noexcept {
        std::atomic<int32_t>& refs = v_.rc->refs;
        if (kind() == Kind::String && refs.load(std::memory_order_acquire) == 1) return true;
        return refs.fetch_sub(1, std::memory_order_acq_rel) == 1;
    }
    void retain() const {
        if (isShared() && v_.rc) v_.rc->refs.fetch_add(1, std::memory_order_relaxed);
    }

    static constexpr uint64_t makeHead(Kind k, uint8_t width = 0, uint8_t decimals = 0) {
        return uint64_t(k) | uint64_t(width) << 8 | uint64_t(decimals) << 16;
    }
    static constexpr uint8_t formatByte(int n) { return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n); }

    // The kind (bits 0-7), for Integer and Float the display width (8-15, 0: not
    // set) and for Float the display decimals (16-23), in one word: a value is made
    // and copied with whole-word stores and loads, never a byte at a time.
    uint64_t head_ = 0;
    union {
        uint64_t bits;
        int32_t i;
        double f;
        bool l;
        void* p;
        const SymbolEntry* sym;
        RefCounted* rc;
    } v_;
};

static_assert(sizeof(Usual) == 16, "a Usual stays two words");

// ValType letter: "U" nil, "N" numeric, "D", "C", "L", "A", "O", "B", "#", "P".
char valType(const Usual& u);

}  // namespace rt

#include "platform/runtime/string_data.h"
