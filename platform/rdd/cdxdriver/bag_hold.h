// Holds the index bags of a table opened shared in an area for a run of reads:
// each bag is locked (shared, beside other readers) and brought up to date
// once, and the reads inside take
// the bags as they stand instead of locking each and reading its header again
// every time. For reads only: a change under a hold would take the table's
// locks after the bags', the reverse of a change's own order. Nothing is held
// for an exclusive table, an area without bags, or a bag that cannot be locked
// now (the reads inside then lock as they always do). Holds nest. On the
// area's thread, for as long as the object lives.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/rdd/core/work_area.h"

namespace rdd {

namespace cdxdrv {
struct CdxArea;
}

class BagHold {
public:
    explicit BagHold(WorkArea* a);
    ~BagHold();
    BagHold(const BagHold&) = delete;
    BagHold& operator=(const BagHold&) = delete;

private:
    struct Held;
    std::unique_ptr<Held> held_;
};

// While it lives, a use of a shared table's bag keeps the bag's lock when it
// ends: a change's made shared (one call), a read's as it is. The next read
// of the bag takes it over as it stands (no call, nothing to read again): a
// server's reply to a change, or to a commit that only read the bag to see
// that no key moved, reads what the use left without letting go and locking
// again, which took three calls more. A later change lets a kept lock go
// first; whatever is still kept is let go when the object goes, and before the
// thread waits for any lock (a trigger that changes the table through another
// area, say): a kept lock never stands in a wait. Only for an area with one
// bag, in an order, and not after a use that failed. On the area's thread.
class KeepChangedBags {
public:
    explicit KeepChangedBags(WorkArea* a);
    ~KeepChangedBags();
    KeepChangedBags(const KeepChangedBags&) = delete;
    KeepChangedBags& operator=(const KeepChangedBags&) = delete;

    // Lets go of what the area keeps.
    void letGo();
    // The object alive on this thread before this one.
    KeepChangedBags* older() const { return older_; }

private:
    // Its area's state while the area holds the table it held at the start:
    // null once it closed (its bags took their locks along) or opened another.
    cdxdrv::CdxArea* live() const;

    WorkArea* area_;
    cdxdrv::CdxArea* state_;
    uint32_t generation_;
    KeepChangedBags* older_ = nullptr;
};

// The controlling order's tag and its bag's change stamp, which moves with
// every change of the bag, this process's or (found by a refresh) another's.
// Only when the bag is known to be up to date: held (above) on a shared table,
// or opened exclusively; nullopt otherwise, in natural order, and for a bag
// that a failed or unfinished update left. Answers derived from the order
// alone (its first and last keys) hold for as long as the stamp stays.
struct OrderStamp {
    const void* tag = nullptr;
    uint32_t headerOffset = 0;
    uint64_t stamp = 0;
    bool operator==(const OrderStamp&) const = default;
};
std::optional<OrderStamp> heldOrderStamp(WorkArea* a);

}  // namespace rdd
