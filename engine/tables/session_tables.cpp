/*
 * Keeps a process-wide registry of the table objects of each session id. Each entry records the
 * client's area number, the upper-case alias, the object pointer and the engine's work area.
 * Entries are appended in creation order, so lookups by area or alias search from the back and
 * return the newest match. One mutex guards every function. forEachSessionTable() copies the
 * pointers under the lock and calls `fn` after releasing it.
 */
#include "engine/tables/session_tables.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/runtime/text.h"

namespace engine {
namespace {

struct Entry {
    uint32_t clientArea;
    std::string alias;  // upper case
    TableServer* table;
    uint32_t engineArea;
};

struct Registry {
    std::mutex mu;
    std::map<uint64_t, std::vector<Entry>> bySession;
};

Registry& registry() {
    // Never freed, like the change registry.
    static Registry* r = new Registry;
    return *r;
}

}  // namespace

void addSessionTable(uint64_t session, uint32_t clientArea, const std::string& alias, TableServer* table,
                     uint32_t engineArea) {
    Registry& r = registry();
    std::lock_guard lk(r.mu);
    // Duplicates are kept. The alias is upper-cased once here, so lookups compare upper-case
    // texts.
    r.bySession[session].push_back(Entry{clientArea, rt::upper(alias), table, engineArea});
}

void removeSessionTable(uint64_t session, TableServer* table) {
    Registry& r = registry();
    std::lock_guard lk(r.mu);
    auto it = r.bySession.find(session);
    if (it == r.bySession.end()) return;
    // Removes every entry of this object. A session left empty is erased, so ended sessions do not
    // accumulate.
    std::erase_if(it->second, [table](const Entry& e) { return e.table == table; });
    if (it->second.empty()) r.bySession.erase(it);
}

TableServer* sessionTable(uint64_t session, uint32_t clientArea) {
    Registry& r = registry();
    std::lock_guard lk(r.mu);
    auto it = r.bySession.find(session);
    if (it == r.bySession.end()) return nullptr;
    // Searching from the back means that the newest object claiming the area wins.
    for (auto e = it->second.rbegin(); e != it->second.rend(); ++e)
        if (e->clientArea == clientArea) return e->table;
    return nullptr;
}

TableServer* sessionTableByAlias(uint64_t session, const std::string& alias) {
    // Both sides are upper-cased, so "Cust" finds an entry added as "CUST".
    const std::string wanted = rt::upper(alias);
    Registry& r = registry();
    std::lock_guard lk(r.mu);
    auto it = r.bySession.find(session);
    if (it == r.bySession.end()) return nullptr;
    for (auto e = it->second.rbegin(); e != it->second.rend(); ++e)
        if (e->alias == wanted) return e->table;
    return nullptr;
}

uint32_t sessionAreaByAlias(uint64_t session, const std::string& alias) {
    const std::string wanted = rt::upper(alias);
    Registry& r = registry();
    std::lock_guard lk(r.mu);
    auto it = r.bySession.find(session);
    if (it == r.bySession.end()) return 0;
    for (auto e = it->second.rbegin(); e != it->second.rend(); ++e)
        if (e->alias == wanted) return e->engineArea;
    return 0;
}

bool sessionHoldsArea(uint64_t session, uint32_t engineArea) {
    Registry& r = registry();
    std::lock_guard lk(r.mu);
    auto it = r.bySession.find(session);
    if (it == r.bySession.end()) return false;
    for (const Entry& e : it->second)
        if (e.engineArea == engineArea) return true;
    return false;
}

void forEachSessionTable(uint64_t session, const std::function<void(TableServer&)>& fn) {
    std::vector<TableServer*> tables;
    {
        Registry& r = registry();
        std::lock_guard lk(r.mu);
        auto it = r.bySession.find(session);
        if (it != r.bySession.end())
            for (const Entry& e : it->second) tables.push_back(e.table);
    }
    // Called outside the lock, so `fn` may add or remove tables without deadlocking.
    for (TableServer* t : tables) fn(*t);
}

}  // namespace engine
