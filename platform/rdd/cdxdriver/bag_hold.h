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
#include <memory>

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

}  // namespace rdd
