// Work areas for the tables the engine serves. The engine runs in the same
// process as its clients in tests, and work areas are process-wide: the engine
// takes its areas from the top (1023 down) while the runtime hands clients the
// lowest free ones, and a taken number stays out of every other engine
// session's reach until its lease ends. A session's thread takes its areas
// under its user's share (AreaShare): one user, over all of its sessions, holds
// at most so many at once, so that no user can take the table from the others.
// Thread-safe.
#pragma once
#include <cstdint>
#include <string>

#include "platform/runtime/symbol.h"

namespace engine {

// The share that the calling thread's leases count against while it lives:
// `holder` (a user name, a-z case ignored) holds at most `limit` areas at once.
// Leases taken on a thread without one count against nobody's.
class AreaShare {
public:
    AreaShare(const std::string& holder, uint32_t limit);
    ~AreaShare();
    AreaShare(const AreaShare&) = delete;
    AreaShare& operator=(const AreaShare&) = delete;

private:
    std::string holder_;
    uint32_t limit_;
    const AreaShare* previous_;
    friend class AreaLease;
};

class AreaLease {
public:
    // A free area number within the thread's share; throws ServerError naming
    // `method` when none is left, or when the share is used up.
    static AreaLease take(rt::Symbol method);
    AreaLease() = default;
    ~AreaLease();
    AreaLease(AreaLease&& o) noexcept : number_(o.number_), holder_(std::move(o.holder_)) { o.number_ = 0; }
    AreaLease& operator=(AreaLease&& o) noexcept;
    AreaLease(const AreaLease&) = delete;
    AreaLease& operator=(const AreaLease&) = delete;

    uint32_t number() const { return number_; }

private:
    AreaLease(uint32_t n, std::string holder) : number_(n), holder_(std::move(holder)) {}
    uint32_t number_ = 0;
    std::string holder_;  // the share it counts against, "" none
};

}  // namespace engine
