// The register of live objects: every object of the runtime joins it when it is
// built and leaves it when it is freed, so that diagnostic dumps can list what is
// alive (objects waiting for their Axit included). Snapshots are plain copies
// owned by the caller; they never hold a reference, so taking one keeps nothing
// alive. Thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/runtime/symbol.h"

namespace rt {

class Object;

struct LiveObjectInfo {
    const void* address = nullptr;
    Symbol className;
    size_t size = 0;                // the object's own bytes and its instance variables
    const void* counter = nullptr;  // where its references are counted
    int32_t references = 0;
};

size_t LiveObjectCount();
// The live objects in the order they were built, at most `limit` of them.
std::vector<LiveObjectInfo> LiveObjects(size_t limit = std::numeric_limits<size_t>::max());

// join and leave are called by Object's constructor and destructor only.
struct LiveObjectList {
    static void join(Object& o) noexcept;
    static void leave(Object& o) noexcept;
    static std::vector<LiveObjectInfo> snapshot(size_t limit);
};

}  // namespace rt
