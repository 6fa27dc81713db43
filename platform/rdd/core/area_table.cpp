#include "platform/rdd/core/area_table.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/runtime/context.h"

namespace rdd {
namespace {

struct AreaTable {
    std::mutex mu;
    std::array<std::unique_ptr<AreaState>, kMaxAreas> states;
};

AreaTable& table() {
    static AreaTable* t = new AreaTable;
    return *t;
}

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
    std::lock_guard lk(t.mu);
    auto& slot = t.states[area - 1];
    if (!slot) {
        slot = std::make_unique<AreaState>();
        wireRecord(*slot, area);
    }
    return slot.get();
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

uint32_t currentAreaNumber() {
    int n = rt::threadContext().selectedArea;
    return n < 1 ? 1 : uint32_t(n);
}

uint32_t setCurrentAreaNumber(uint32_t area) {
    uint32_t old = currentAreaNumber();
    rt::threadContext().selectedArea = int(area);
    return old;
}

uint32_t firstFreeArea() {
    AreaTable& t = table();
    std::lock_guard lk(t.mu);
    for (uint32_t i = 0; i < kMaxAreas; ++i)
        if (!t.states[i] || !t.states[i]->inUse) return i + 1;
    return 0;
}

uint32_t areaOfAlias(rt::Symbol alias) {
    if (!alias) return 0;
    AreaTable& t = table();
    std::lock_guard lk(t.mu);
    for (uint32_t i = 0; i < kMaxAreas; ++i)
        if (t.states[i] && t.states[i]->inUse && t.states[i]->wa.symAlias == alias) return i + 1;
    return 0;
}

std::vector<uint32_t> usedAreas() {
    std::vector<uint32_t> out;
    AreaTable& t = table();
    std::lock_guard lk(t.mu);
    for (uint32_t i = 0; i < kMaxAreas; ++i)
        if (t.states[i] && t.states[i]->inUse) out.push_back(i + 1);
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
