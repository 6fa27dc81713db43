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
