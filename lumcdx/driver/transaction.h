// Where the record methods meet the transaction journal. The level counts the
// open transactions of the process (0: none); while it is above 0, changes to
// existing rows go to the journal instead of the table and reads answer from it.
// No transaction is open until one is begun, so every answer below is the
// one of an empty journal. One thread works with transactions.
#pragma once
#include <cstdint>

#include "platform/rdd/core/work_area.h"
#include "platform/runtime/usual.h"

namespace lumcdx::driver {

int32_t transactionLevel();
inline bool inTransaction() { return transactionLevel() > 0; }

// Journals a field value (1-based field, 0 for none) of the current row;
// answers the entry's position.
int32_t _T_AddRecFieldValue(rdd::WorkArea* area, uint32_t field, const rt::Usual& value, bool appended);
// SUCCESS with the journalled value of the current row's field, FAILURE when none.
int _T_GetRecFieldValue(rdd::WorkArea* area, uint32_t field, rt::Usual* value);
bool __T_SetDelete(rdd::WorkArea* area, bool deleted);
bool __T_IsDeleted(rdd::WorkArea* area);
// The area has journal entries.
bool __THasChanges(rdd::WorkArea* area);
int32_t _TGetRecRef(rdd::WorkArea* area);
// One rollback step for an area that closes inside a transaction.
void rollBackForClose(rdd::WorkArea* area);

}  // namespace lumcdx::driver
