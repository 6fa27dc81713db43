// The work one member of a crowd does on a shared indexed table, in a child
// process or a thread of the test: the table has ID, NAME and AMT and the tags
// that the shared work keeps (NAME, ID, LIVE). Used by the tests and their
// child program alike.
#pragma once
#include <cstdint>

namespace rddtest {

// `steps` random steps on the table open shared in the selected area, with the
// NAME order controlling: appends, renames, deletions and recalls (entries
// move), increments of AMT under the record's lock (no entry moves), and runs
// of look-ups under a hold of the bags, whose keys must come in order from
// the key sought. Answers 0, or the number of the step whose look-up found a
// key out of order (or a step that could not be done); `increments` counts the
// increments that landed.
int crowdWork(int steps, uint32_t seed, uint64_t& increments);

}  // namespace rddtest
