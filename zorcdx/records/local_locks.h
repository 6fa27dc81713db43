// The area's list of the records it holds locked (lplRlock and its count), as
// the remote driver keeps it beside the server's locks. On the area's thread.
#pragma once
#include <cstdint>

#include "platform/rdd/core/work_area.h"

namespace zorcdx {

// With `add`, appends |recno| to the list; otherwise does nothing.
void LocalRecLock(rdd::WorkArea* a, bool add, int64_t recno);

}  // namespace zorcdx
