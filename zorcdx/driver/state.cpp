/*
 * Holds the single driver-wide state, which is created on first use. The lookups map area numbers
 * 1 to kMaxAreas to slot area - 1 and answer null for any other number.
 */
#include "zorcdx/driver/state.h"

#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "zorcdx/driver/cache_descriptor.h"

namespace zorcdx {

DriverState::DriverState() = default;
DriverState::~DriverState() = default;

// The state is never destroyed, because areas may still be released while the process ends.
DriverState& driver() {
    // Never destroyed: areas may still be released while the process ends.
    static DriverState* d = new DriverState;
    return *d;
}

AreaInfo* areaInfo(uint32_t area) {
    return area >= 1 && area <= kMaxAreas ? driver().areaInfo[area - 1].get() : nullptr;
}

rdd::WorkArea* currentRemoteArea() {
    rdd::WorkArea* a = rdd::areaRecord(rdd::currentAreaNumber());
    // The current area is answered only when it is valid, has an info record and is driven by this
    // driver.
    return a && a->fValid && areaInfo(a) && rdd::RddName() == kDriverName ? a : nullptr;
}

CacheDescriptor* cacheOf(uint32_t area) {
    return area >= 1 && area <= kMaxAreas ? driver().caches[area - 1].get() : nullptr;
}

// An area out of range gets a thread-local null array that is reset on every call, so nothing
// written to it lasts.
rt::Array& lastReply(uint32_t area) {
    DriverState& d = driver();
    if (area < d.lastReply.size()) return d.lastReply[area];
    static thread_local rt::Array none = rt::Array::null();
    none = rt::Array::null();
    return none;
}

}  // namespace zorcdx
