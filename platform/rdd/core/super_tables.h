// Per-area copies of the parent's method table ("super tables") that a layered
// driver keeps to call its parent: RDDINIT copies the table it is handed before
// inheriting over it, and the driver's methods call the parent's method of the
// same slot through the copy of their own area. A table per work-area number,
// made by the first capture and refreshed by every later one. One thread works on
// an area at a time; capturing for different areas at once is safe.
#pragma once
#include <array>
#include <memory>

#include "platform/rdd/core/work_area.h"

namespace rdd {

class SuperTables {
public:
    // Copies `handed` as the parent table of the area; FAILURE outside 1..1023.
    int capture(uint32_t area, const MethodTable& handed) {
        if (area < 1 || area > kMaxAreas) return FAILURE;
        auto& t = tables_[area - 1];
        if (!t) t = std::make_unique<MethodTable>();
        *t = handed;
        return SUCCESS;
    }
    // The parent table of the area, null when none was captured.
    const MethodTable* of(uint32_t area) const {
        return area >= 1 && area <= kMaxAreas ? tables_[area - 1].get() : nullptr;
    }
    // The parent's method of slot S for the area; FAILURE when there is none.
    template <Slot S, class... A>
    int call(WorkArea* area, A&&... args) const {
        const MethodTable* t = area ? of(area->uiArea) : nullptr;
        return t ? callMethod<S>(*t, area, std::forward<A>(args)...) : FAILURE;
    }

private:
    std::array<std::unique_ptr<MethodTable>, kMaxAreas> tables_;
};

}  // namespace rdd
