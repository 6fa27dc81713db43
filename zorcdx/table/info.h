// The table information of a remote table: the runtime's Info slot and its
// remote part _Zor_Info. Codes the area can answer are answered locally; the
// others go to the table object (#INFOEX), a new value re-reading the record.
// Codes 2010, 2011 (snapshots) and 2101 (query refresh) answer FALSE and NIL
// here. A reply that cannot be applied fails the method. On the area's thread.
#pragma once
#include <cstdint>

#include "platform/rdd/core/work_area.h"

namespace zorcdx {

// The item's value is the new value (NIL: a question); the answer replaces it.
int zorInfo(rdd::WorkArea* a, uint32_t code, rt::Usual* item);
// The remote part; -1 when writing a hot record, applying the server's reply
// (then `refused` is set) or syncing the children failed.
rt::Usual _Zor_Info(rdd::WorkArea* a, uint32_t code, const rt::Usual& value, bool* refused = nullptr);

}  // namespace zorcdx
