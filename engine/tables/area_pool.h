// Work areas for the tables the engine serves. The engine runs in the same
// process as its clients in tests, and work areas are process-wide: the engine
// takes its areas from the top (1023 down) while the runtime hands clients the
// lowest free ones, and a taken number stays out of every other engine
// session's reach until its lease ends. Thread-safe.
#pragma once
#include <cstdint>

namespace engine {

class AreaLease {
public:
    // A free area number, 0 when none is left.
    static AreaLease take();
    AreaLease() = default;
    ~AreaLease();
    AreaLease(AreaLease&& o) noexcept : number_(o.number_) { o.number_ = 0; }
    AreaLease& operator=(AreaLease&& o) noexcept;
    AreaLease(const AreaLease&) = delete;
    AreaLease& operator=(const AreaLease&) = delete;

    uint32_t number() const { return number_; }

private:
    explicit AreaLease(uint32_t n) : number_(n) {}
    uint32_t number_ = 0;
};

}  // namespace engine
