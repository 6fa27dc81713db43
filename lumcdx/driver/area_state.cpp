#include "lumcdx/driver/area_state.h"

#include <array>
#include <memory>

#include "platform/os/environment.h"

namespace lumcdx::driver {
namespace {

inline constexpr std::string_view kKeyVariable = "LUMCDX_ENCRYPTKEY";

struct AreaTables {
    std::array<std::unique_ptr<LumArea>, rdd::kMaxAreas> areas;
    std::array<std::unique_ptr<rdd::MethodTable>, rdd::kMaxAreas> supers;
};

// Outlives every area that a late exit hook may still close.
AreaTables& tables() {
    static AreaTables* t = new AreaTables;
    return *t;
}

bool inRange(uint32_t area) { return area >= 1 && area <= rdd::kMaxAreas; }

}  // namespace

LumArea* lumArea(const rdd::WorkArea* area) { return area ? lumArea(area->uiArea) : nullptr; }

LumArea* lumArea(uint32_t area) { return inRange(area) ? tables().areas[area - 1].get() : nullptr; }

LumArea* resetLumArea(uint32_t area) {
    if (!inRange(area)) return nullptr;
    auto& slot = tables().areas[area - 1];
    slot = std::make_unique<LumArea>();
    return slot.get();
}

void dropLumArea(uint32_t area) {
    if (inRange(area)) tables().areas[area - 1].reset();
}

int captureSuperTable(uint32_t area, const rdd::MethodTable& handed) {
    if (!inRange(area)) return rdd::FAILURE;
    auto& slot = tables().supers[area - 1];
    if (!slot) slot = std::make_unique<rdd::MethodTable>();
    *slot = handed;
    return rdd::SUCCESS;
}

const rdd::MethodTable* superTable(uint32_t area) { return inRange(area) ? tables().supers[area - 1].get() : nullptr; }

void dropSuperTable(uint32_t area) {
    if (inRange(area)) tables().supers[area - 1].reset();
}

ModuleState& moduleState() {
    static ModuleState* m = new ModuleState;
    return *m;
}

void readModuleKey() {
    ModuleState& m = moduleState();
    m.key = os::GetEnv(kKeyVariable, "");
    m.encrypted = !m.key.empty();
}

int32_t verifiedOpenCount(std::string_view table) {
    for (const auto& v : moduleState().verified)
        if (v.table == table) return v.openCount;
    return 0;
}

void addVerified(std::string_view table) {
    for (auto& v : moduleState().verified) {
        if (v.table == table) {
            ++v.openCount;
            return;
        }
    }
    moduleState().verified.push_back({std::string(table), 1});
}

void releaseVerified(std::string_view table) {
    auto& list = moduleState().verified;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].table != table) continue;
        if (--list[i].openCount <= 0) list.erase(list.begin() + long(i));
        return;
    }
}

void removeVerified(std::string_view table) {
    auto& list = moduleState().verified;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].table == table) {
            list.erase(list.begin() + long(i));
            return;
        }
    }
}

}  // namespace lumcdx::driver
