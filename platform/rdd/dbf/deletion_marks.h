// The deletion marks of a DBF table read in bulk: the numbers of the deleted
// records among a range, from the file a run of records at a time (appended
// records that an exclusive open still holds are written first), for callers
// that number a table's records without visiting each one. It reads what the
// DBF layer holds: a layer above that keeps marks of its own (a transaction
// journal) is not asked. Runs on the area's thread.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/rdd/core/work_area.h"

namespace rdd {

// Appends the deleted records among first..last (within the record count),
// ascending, to `out`. False, with `out` as it was, when the area holds no DBF
// table or the file cannot be read.
bool readDeletedRecords(WorkArea* a, uint32_t first, uint32_t last, std::vector<uint32_t>& out);

}  // namespace rdd
