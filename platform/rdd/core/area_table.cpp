#include "platform/rdd/core/area_table.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

namespace rdd {
namespace {

// A state, once made, stays for the life of the process: readers find it with one
// atomic load; the lock only orders the making of new ones and the scans.
struct AreaTable {
    std::mutex mu;
    std::array<std::atomic<AreaState*>, kMaxAreas> states{};
};

constinit AreaTable areaTable;

AreaTable& table() { return areaTable; }

AreaState* stateAt(const AreaTable& t, uint32_t i) { return t.states[i].load(std::memory_order_acquire); }

// The calling thread's selected area: constant-initialised, so reading it needs no
// set-up, and in the initial TLS block, so every work-area function reads it without
// a TLS lookup call (the library is linked at start, never only loaded later).
constinit thread_local uint32_t selectedArea __attribute__((tls_model("initial-exec"))) = 1;

std::atomic<uint32_t> generations{0};

void wireRecord(AreaState& st, uint32_t area) {
    st.number = area;
    st.wa.uiArea = area;
    st.wa.valResult = &st.result;
    st.wa.lpMethods = &st.methods;
}

}  // namespace

AreaState* areaState(uint32_t area) {
    if (area < 1 || area > kMaxAreas) return nullptr;
    AreaTable& t = table();
    if (AreaState* st = stateAt(t, area - 1)) return st;
    std::lock_guard lk(t.mu);
    if (AreaState* st = stateAt(t, area - 1)) return st;
    auto* st = new AreaState;
    wireRecord(*st, area);
    t.states[area - 1].store(st, std::memory_order_release);
    return st;
}

WorkArea* areaRecord(uint32_t area) {
    AreaState* st = areaState(area);
    return st ? &st->wa : nullptr;
}

AreaState* usedArea(uint32_t area) {
    AreaState* st = areaState(area);
    return st && st->inUse ? st : nullptr;
}

AreaState* workingArea(uint32_t area) {
    AreaState* st = areaState(area);
    return st && (st->inUse || st->wa.fValid) ? st : nullptr;
}

void resetArea(AreaState& st) {
    uint32_t area = st.number;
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
    st.pendingCondition.reset();
    st.inUse = false;
}

uint32_t nextGeneration() { return generations.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t currentAreaNumber() { return selectedArea < 1 ? 1 : selectedArea; }

uint32_t setCurrentAreaNumber(uint32_t area) {
    uint32_t old = currentAreaNumber();
    selectedArea = area;
    return old;
}

uint32_t firstFreeArea() {
    AreaTable& t = table();
    std::lock_guard lk(t.mu);
    for (uint32_t i = 0; i < kMaxAreas; ++i)
        if (!stateAt(t, i) || !stateAt(t, i)->inUse) return i + 1;
    return 0;
}

uint32_t areaOfAlias(rt::Symbol alias) {
    if (!alias) return 0;
    AreaTable& t = table();
    std::lock_guard lk(t.mu);
    for (uint32_t i = 0; i < kMaxAreas; ++i) {
        AreaState* st = stateAt(t, i);
        if (st && st->inUse && st->wa.symAlias == alias) return i + 1;
    }
    return 0;
}

std::vector<uint32_t> usedAreas() {
    std::vector<uint32_t> out;
    AreaTable& t = table();
    std::lock_guard lk(t.mu);
    for (uint32_t i = 0; i < kMaxAreas; ++i)
        if (stateAt(t, i) && stateAt(t, i)->inUse) out.push_back(i + 1);
    return out;
}

rt::Usual& resultItem(WorkArea* area) {
    if (area->valResult) return *area->valResult;
    // A driver zero-filled the record: point it at its side table again.
    AreaState* st = areaState(area->uiArea);
    if (st && &st->wa == area) {
        area->valResult = &st->result;
        return st->result;
    }
    static thread_local rt::Usual scratch;
    return scratch;
}

}  // namespace rdd
