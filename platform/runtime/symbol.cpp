#include "platform/runtime/symbol.h"

#include <deque>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "platform/runtime/text.h"

namespace rt {
namespace {

struct SymbolTable {
    std::shared_mutex mu;
    std::deque<SymbolEntry> entries;  // deque: entries never move
    std::unordered_map<std::string_view, const SymbolEntry*> byName;
};

SymbolTable& table() {
    static SymbolTable* t = new SymbolTable;  // never destroyed: symbols outlive static destructors
    return *t;
}

const SymbolEntry* intern(std::string_view name) {
    std::string up = upper(name);
    SymbolTable& t = table();
    {
        std::shared_lock lk(t.mu);
        auto it = t.byName.find(up);
        if (it != t.byName.end()) return it->second;
    }
    std::unique_lock lk(t.mu);
    auto it = t.byName.find(up);
    if (it != t.byName.end()) return it->second;
    t.entries.push_back(SymbolEntry{std::move(up), static_cast<uint32_t>(t.entries.size() + 1)});
    const SymbolEntry* e = &t.entries.back();
    t.byName.emplace(std::string_view(e->name), e);
    return e;
}

}  // namespace

Symbol::Symbol(std::string_view name) : e_(intern(name)) {}

const std::string& Symbol::str() const {
    static const std::string empty;
    return e_ ? e_->name : empty;
}

size_t symbolCount() {
    SymbolTable& t = table();
    std::shared_lock lk(t.mu);
    return t.entries.size();
}

}  // namespace rt
