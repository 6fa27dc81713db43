// A filter given as a codeblock alone, with no text: the server runs filter
// texts only, so the area applies the block itself as it moves, as the local
// driver's filter step does: a movement lands where the server puts it, then
// passes over the records the block refuses in the direction of travel (back
// past the first record: the first record shown, flagged BOF). Key positions
// under such a filter (OrdKeyNo, OrdKeyCount, OrdKeyGoto) are walked here too,
// in the controlling order (or natural order) through the area's own
// movements, and the area is put back where it stood. On the area's thread.
#pragma once
#include <cstdint>

#include "platform/rdd/core/work_area.h"
#include "platform/runtime/usual.h"

namespace zorcdx {

bool clientFiltered(const rdd::WorkArea* a);
// Whether the area's record passes the block (the end of file always does).
// An error the block raises reaches the program as on the local driver.
bool clientVisible(rdd::WorkArea* a);
// Whether the controlling order's key of the area's record is the sought key
// (for a text: begins with it), as a seek finds it.
bool clientKeyMatches(rdd::WorkArea* a, const rt::Usual& key);
// The record's position among the records shown (0 at end of file or when it
// is hidden), their count, and a go to the n-th of them (answers whether the
// area stands on one). FAILURE when a movement failed.
int clientKeyPosition(rdd::WorkArea* a, rt::Usual& answer);
int clientKeyCount(rdd::WorkArea* a, rt::Usual& answer);
int clientKeyGoto(rdd::WorkArea* a, const rt::Usual& position, rt::Usual& answer);

}  // namespace zorcdx
