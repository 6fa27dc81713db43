/*
 * Creates each area's state on first use and publishes it with a release store; readers load it
 * with acquire and need no lock. tableLock serialises the making of states, the scans over all
 * areas, and setInUse, so a scan sees inUse and owner change together. resetArea wipes an area
 * after it is closed but keeps its number and wiring.
 */
#include "platform/rdd/core/area_table.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/rdd/core/area_owner.h"

namespace rdd {
namespace {

// The lock only orders the making of new states and the scans.
constinit std::mutex tableLock;

// The acquire load pairs with the release store in makeAreaState, so a pointer that is seen always
// points to a fully built state.
AreaState* stateAt(uint32_t i) { return detail::areaStates[i].load(std::memory_order_acquire); }

std::atomic<uint32_t> generations{0};

// Points the record at its own side table: result item, method table and area number. It runs
// again after every zero-fill of the record.
void wireRecord(AreaState& st, uint32_t area) {
    st.number = area;
    st.wa.uiArea = area;
    st.wa.valResult = &st.result;
    st.wa.lpMethods = &st.methods;
}

}  // namespace

namespace detail {

constinit std::array<std::atomic<AreaState*>, kMaxAreas> areaStates{};
constinit thread_local uint32_t selectedArea __attribute__((tls_model("initial-exec"))) = 1;

AreaState* makeAreaState(uint32_t area) {
    std::lock_guard lk(tableLock);
    // Checked again under the lock: two threads may both miss the same number, and the second one
    // takes the state the first made.
    if (AreaState* st = stateAt(area - 1)) return st;
    auto* st = new AreaState;
    wireRecord(*st, area);
    areaStates[area - 1].store(st, std::memory_order_release);
    return st;
}

}  // namespace detail

WorkArea* areaRecord(uint32_t area) {
    AreaState* st = areaState(area);
    return st ? &st->wa : nullptr;
}

void resetArea(AreaState& st) {
    uint32_t area = st.number;
    // Uses the number from the state, not from the record, which the memset clears; the record is
    // then rewired at once so that valResult and lpMethods are never left null.
    std::memset(static_cast<void*>(&st.wa), 0, sizeof st.wa);
    wireRecord(st, area);
    std::memset(static_cast<void*>(&st.methods), 0, sizeof st.methods);
    st.errorInfo = DbErrorInfo();
    st.result = rt::Usual();
    st.filterBlock = rt::Usual();
    st.filterText = rt::Usual();
    st.relations.clear();
    st.drivers.clear();
    st.tablePath.clear();
    st.memoPath.clear();
    st.blankRecord.clear();
    st.pendingCondition.reset();
    // Marked free last, which also sets the owner back to 0.
    setInUse(st, false);
}

void setInUse(AreaState& st, bool inUse) {
    std::lock_guard lk(tableLock);
    // Set under the same lock as the scans, so ownedUsedAreas never sees an area in use with a
    // stale owner.
    st.owner = inUse ? currentOwner() : 0;
    st.inUse.store(inUse);
}

// Starts from 0, so the first call answers 1; the counter wraps after 2^32 calls.
uint32_t nextGeneration() { return generations.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t setCurrentAreaNumber(uint32_t area) {
    uint32_t old = currentAreaNumber();
    // No range check here; currentAreaNumber reads a stored 0 as area 1.
    detail::selectedArea = area;
    return old;
}

uint32_t firstFreeArea() {
    std::lock_guard lk(tableLock);
    for (uint32_t i = 0; i < kMaxAreas; ++i)
        if (!stateAt(i) || !stateAt(i)->inUse) return i + 1;
    return 0;
}

uint32_t areaOfAlias(rt::Symbol alias) {
    // A null alias returns 0 without a scan or lock.
    if (!alias) return 0;
    std::lock_guard lk(tableLock);
    for (uint32_t i = 0; i < kMaxAreas; ++i) {
        AreaState* st = stateAt(i);
        if (st && st->inUse && st->wa.symAlias == alias) return i + 1;
    }
    return 0;
}

std::vector<uint32_t> usedAreas() {
    std::vector<uint32_t> out;
    std::lock_guard lk(tableLock);
    for (uint32_t i = 0; i < kMaxAreas; ++i)
        if (stateAt(i) && stateAt(i)->inUse) out.push_back(i + 1);
    return out;
}

std::vector<uint32_t> ownedUsedAreas() { return ownedUsedAreas(currentOwner()); }

std::vector<uint32_t> ownedUsedAreas(uint64_t owner) {
    std::vector<uint32_t> out;
    std::lock_guard lk(tableLock);
    for (uint32_t i = 0; i < kMaxAreas; ++i)
        if (stateAt(i) && stateAt(i)->inUse && stateAt(i)->owner == owner) out.push_back(i + 1);
    return out;
}

rt::Usual& resultItem(WorkArea* area) {
    if (area->valResult) return *area->valResult;
    // A driver zero-filled the record: point it at its side table again.
    AreaState* st = areaState(area->uiArea);
    // Repairs the pointer only when the record is the one this number's state holds; a record from
    // elsewhere gets a per-thread scratch item, shared by every such call on this thread.
    if (st && &st->wa == area) {
        area->valResult = &st->result;
        return st->result;
    }
    static thread_local rt::Usual scratch;
    return scratch;
}

}  // namespace rdd
