/*
 * Keeps the local driver's per-area state in fixed arrays, where slot i holds area i+1. Beside
 * them are each owner's set of areas, the captured parent method tables, each owner's module
 * settings, and a process-wide count of the areas that have each verified table open. resetLumArea
 * and dropLumArea keep the owner sets in step with the area slots through listOwner. Only the
 * owner sets and the verified list are locked. Every table lives in a heap object that is never
 * deleted.
 */
#include "lumcdx/driver/area_state.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

#include "platform/os/environment.h"
#include "platform/rdd/core/area_owner.h"
#include "platform/rdd/core/owner_state.h"

namespace lumcdx::driver {
namespace {

inline constexpr std::string_view kKeyVariable = "LUMCDX_ENCRYPTKEY";

struct AreaTables {
    // An empty pointer means the driver has no state for that area.
    std::array<std::unique_ptr<LumArea>, rdd::kMaxAreas> areas;
    std::array<std::unique_ptr<rdd::MethodTable>, rdd::kMaxAreas> supers;
    std::mutex ownersMu;  // owners and byOwner
    // The owner recorded per slot, with 0 when none is recorded. It mirrors byOwner, so listOwner
    // finds the old set without searching.
    std::array<uint64_t, rdd::kMaxAreas> owners{};
    std::map<uint64_t, std::set<uint32_t>> byOwner;
};

// Moves the area from its old owner's set to the new owner's set, and removes a set left empty. A
// nullopt owner stores 0 and lists nothing; an owner whose value is 0 is listed under key 0.
void listOwner(AreaTables& t, uint32_t area, std::optional<uint64_t> owner) {
    std::lock_guard lk(t.ownersMu);
    uint64_t& slot = t.owners[area - 1];
    auto it = t.byOwner.find(slot);
    if (it != t.byOwner.end()) {
        it->second.erase(area);
        if (it->second.empty()) t.byOwner.erase(it);
    }
    slot = owner.value_or(0);
    if (owner) t.byOwner[*owner].insert(area);
}

// Outlives every area that a late exit hook may still close.
AreaTables& tables() {
    static AreaTables* t = new AreaTables;
    return *t;
}

// Areas run from 1 to kMaxAreas; 0 and higher numbers answer null, FAILURE or nothing in every
// accessor.
bool inRange(uint32_t area) { return area >= 1 && area <= rdd::kMaxAreas; }

}  // namespace

LumArea* lumArea(const rdd::WorkArea* area) { return area ? lumArea(area->uiArea) : nullptr; }

LumArea* lumArea(uint32_t area) { return inRange(area) ? tables().areas[area - 1].get() : nullptr; }

LumArea* resetLumArea(uint32_t area) {
    if (!inRange(area)) return nullptr;
    AreaTables& t = tables();
    auto& slot = t.areas[area - 1];
    // Replacing the pointer destroys any earlier state for the area, so pointers handed out for it
    // no longer hold.
    slot = std::make_unique<LumArea>();
    slot->owner = rdd::currentOwner();
    listOwner(t, area, slot->owner);
    return slot.get();
}

void dropLumArea(uint32_t area) {
    if (!inRange(area)) return;
    AreaTables& t = tables();
    t.areas[area - 1].reset();
    listOwner(t, area, std::nullopt);
}

std::vector<uint32_t> ownedAreas() {
    AreaTables& t = tables();
    std::lock_guard lk(t.ownersMu);
    auto it = t.byOwner.find(rdd::currentOwner());
    // std::set keeps the area numbers sorted, so the list comes lowest first.
    return it == t.byOwner.end() ? std::vector<uint32_t>() : std::vector<uint32_t>(it->second.begin(), it->second.end());
}

int captureSuperTable(uint32_t area, const rdd::MethodTable& handed) {
    if (!inRange(area)) return rdd::FAILURE;
    auto& slot = tables().supers[area - 1];
    // Allocated once, then overwritten by later captures, so a pointer from superTable keeps
    // pointing at the same object until dropSuperTable.
    if (!slot) slot = std::make_unique<rdd::MethodTable>();
    *slot = handed;
    return rdd::SUCCESS;
}

const rdd::MethodTable* superTable(uint32_t area) { return inRange(area) ? tables().supers[area - 1].get() : nullptr; }

void dropSuperTable(uint32_t area) {
    if (inRange(area)) tables().supers[area - 1].reset();
}

ModuleState& moduleState() {
    // PerOwner hands out the instance that belongs to the calling thread's owner.
    static auto* states = new rdd::PerOwner<ModuleState>;
    return states->current();
}

void readModuleKey() {
    ModuleState& m = moduleState();
    m.key = os::GetEnv(kKeyVariable, "");
    // An unset or empty variable leaves the module unencrypted.
    m.encrypted = !m.key.empty();
}

namespace {

// The verified-table list: table file names (as the work-area record holds
// them) whose health check passed, with the number of areas that have them
// open. The tables are the process's, whoever opened them.
struct Verified {
    std::mutex mu;
    std::unordered_map<std::string, int32_t> openCounts;
};

Verified& verified() {
    static auto* v = new Verified;
    return *v;
}

}  // namespace

int32_t verifiedOpenCount(std::string_view table) {
    Verified& v = verified();
    std::lock_guard lk(v.mu);
    auto it = v.openCounts.find(std::string(table));
    return it == v.openCounts.end() ? 0 : it->second;
}

// The lookup and the increment happen under one lock, so a concurrent releaseVerified cannot
// remove the entry between them.
bool addVerifiedIfListed(std::string_view table) {
    Verified& v = verified();
    std::lock_guard lk(v.mu);
    auto it = v.openCounts.find(std::string(table));
    if (it == v.openCounts.end()) return false;
    ++it->second;
    return true;
}

void addVerified(std::string_view table) {
    Verified& v = verified();
    std::lock_guard lk(v.mu);
    // operator[] first makes a 0 entry, so the first add gives 1.
    ++v.openCounts[std::string(table)];
}

void releaseVerified(std::string_view table) {
    Verified& v = verified();
    std::lock_guard lk(v.mu);
    auto it = v.openCounts.find(std::string(table));
    // A count of 3 becomes 2 and stays; a count of 1 becomes 0 and the entry is removed.
    if (it != v.openCounts.end() && --it->second <= 0) v.openCounts.erase(it);
}

void removeVerified(std::string_view table) {
    Verified& v = verified();
    std::lock_guard lk(v.mu);
    // Removes the entry whatever its count, unlike releaseVerified.
    v.openCounts.erase(std::string(table));
}

}  // namespace lumcdx::driver
