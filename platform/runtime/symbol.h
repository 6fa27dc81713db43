// Symbol: an interned, upper-case name. Two symbols of the same name are the same
// pointer, so comparing and hashing them is cheap. Interning is thread-safe and
// entries live for the whole process; finding a name interned before takes no
// lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace rt {

struct SymbolEntry {
    std::string name;  // upper case
    uint32_t id;       // dense, assigned in interning order
    uint64_t hash;     // of the name, for the interning table
};

class Symbol {
public:
    constexpr Symbol() = default;
    // Interns the name upper-cased (a-z only, byte-wise).
    explicit Symbol(std::string_view name);
    static Symbol fromEntry(const SymbolEntry* e) { Symbol s; s.e_ = e; return s; }

    std::string_view name() const { return e_ ? std::string_view(e_->name) : std::string_view(); }
    const std::string& str() const;
    uint32_t id() const { return e_ ? e_->id : 0; }
    const SymbolEntry* entry() const { return e_; }
    bool empty() const { return e_ == nullptr; }
    explicit operator bool() const { return e_ != nullptr; }
    bool operator==(const Symbol& o) const { return e_ == o.e_; }
    bool operator!=(const Symbol& o) const { return e_ != o.e_; }
    // Interning order; cheap, not alphabetical.
    bool operator<(const Symbol& o) const { return id() < o.id(); }

private:
    const SymbolEntry* e_ = nullptr;
};

// Number of symbols interned so far (diagnostics, tests).
size_t symbolCount();

}  // namespace rt

template <>
struct std::hash<rt::Symbol> {
    size_t operator()(const rt::Symbol& s) const noexcept { return std::hash<const void*>()(s.entry()); }
};
