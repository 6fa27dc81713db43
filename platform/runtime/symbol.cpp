#include "platform/runtime/symbol.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace rt {
namespace {

char upperByte(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// FNV-1a over the upper-cased bytes.
uint64_t hashUpper(std::string_view name) {
    uint64_t h = 14695981039346656037ull;
    for (char c : name) {
        h ^= uint8_t(upperByte(c));
        h *= 1099511628211ull;
    }
    return h;
}

bool sameName(const SymbolEntry& e, std::string_view name, uint64_t hash) {
    if (e.hash != hash || e.name.size() != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (e.name[i] != upperByte(name[i])) return false;
    return true;
}

// An open-addressing index of the entries, at most half full. Readers probe it
// without a lock; a writer fills an empty slot (release) or publishes a larger
// copy. Replaced indexes stay readable for the life of the process, so a reader
// holding one is never left with freed memory; one that misses a newer name
// there finds it under the lock.
struct Index {
    explicit Index(size_t capacity) : mask(capacity - 1), slots(new std::atomic<const SymbolEntry*>[capacity]) {
        for (size_t i = 0; i < capacity; ++i) slots[i].store(nullptr, std::memory_order_relaxed);
    }
    size_t mask;
    std::unique_ptr<std::atomic<const SymbolEntry*>[]> slots;

    const SymbolEntry* find(std::string_view name, uint64_t hash) const {
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const SymbolEntry* e = slots[i].load(std::memory_order_acquire);
            if (!e) return nullptr;
            if (sameName(*e, name, hash)) return e;
        }
    }
    void add(const SymbolEntry* e) {
        size_t i = e->hash & mask;
        while (slots[i].load(std::memory_order_relaxed)) i = (i + 1) & mask;
        slots[i].store(e, std::memory_order_release);
    }
};

constexpr size_t kInitialSlots = 4096;

struct SymbolTable {
    std::mutex mu;                    // writers
    std::deque<SymbolEntry> entries;  // deque: entries never move
    std::vector<std::unique_ptr<Index>> indexes;  // the current one last
    std::atomic<const Index*> current{nullptr};
    std::atomic<size_t> count{0};

    SymbolTable() {
        indexes.push_back(std::make_unique<Index>(kInitialSlots));
        current.store(indexes.back().get(), std::memory_order_release);
    }
};

SymbolTable& symbolTable() {
    static SymbolTable* t = new SymbolTable;  // never destroyed: symbols outlive static destructors
    return *t;
}

const SymbolEntry* intern(std::string_view name) {
    SymbolTable& t = symbolTable();
    uint64_t hash = hashUpper(name);
    if (const SymbolEntry* e = t.current.load(std::memory_order_acquire)->find(name, hash)) return e;
    std::lock_guard lk(t.mu);
    Index* index = t.indexes.back().get();
    if (const SymbolEntry* e = index->find(name, hash)) return e;
    std::string up(name);
    for (char& c : up) c = upperByte(c);
    t.entries.push_back(SymbolEntry{std::move(up), static_cast<uint32_t>(t.entries.size() + 1), hash});
    const SymbolEntry* e = &t.entries.back();
    if (2 * t.entries.size() > index->mask + 1) {
        auto grown = std::make_unique<Index>(2 * (index->mask + 1));
        for (const SymbolEntry& old : t.entries) grown->add(&old);
        t.indexes.push_back(std::move(grown));
        t.current.store(t.indexes.back().get(), std::memory_order_release);
    } else {
        index->add(e);
    }
    t.count.store(t.entries.size(), std::memory_order_release);
    return e;
}

}  // namespace

Symbol::Symbol(std::string_view name) : e_(intern(name)) {}

const std::string& Symbol::str() const {
    static const std::string empty;
    return e_ ? e_->name : empty;
}

size_t symbolCount() { return symbolTable().count.load(std::memory_order_acquire); }

}  // namespace rt
