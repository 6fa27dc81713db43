// The methods that LUMCDX installs in the runtime's method table (25 slots),
// the exported wrappers of parent methods it calls without installing them, and
// the record helpers they share. Every method answers SUCCESS (0) or FAILURE
// (-1); a wrapper answers what its parent answered. They run on the thread that
// works on the area, as the runtime calls them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rdd/core/work_area.h"
#include "platform/runtime/usual.h"

namespace lumcdx::driver {

// Frame (slot SysName) and wrappers of parent slots.
int lumSysName(rdd::WorkArea* area, std::string* buffer);
int lumGoto(rdd::WorkArea* area, uint32_t recno);
int lumNewArea(rdd::WorkArea* area);
int lumReadDBHeader(rdd::WorkArea* area);
int lumError(rdd::WorkArea* area, rdd::DbErrorInfo* info, int32_t x);

// Creation, opening and closing.
int lumCreate(rdd::WorkArea* area, rdd::DbOpenInfo* info);
int lumOpen(rdd::WorkArea* area, rdd::DbOpenInfo* info);
int lumClose(rdd::WorkArea* area);
int lumRelease(rdd::WorkArea* area);
int lumOrderListAdd(rdd::WorkArea* area, rdd::DbOrderInfo* info, std::string_view bagName);
int lumOrderListFocus(rdd::WorkArea* area, rdd::DbOrderInfo* info);

// The header and the table.
int lumWriteDBHeader(rdd::WorkArea* area);
// Zap and Pack answer FAILURE after an error (EG_UNSUPPORTED) inside a
// transaction: the journal names rows by their record numbers.
int lumZap(rdd::WorkArea* area);
int lumPack(rdd::WorkArea* area);
int lumINFO(rdd::WorkArea* area, uint32_t code, rt::Usual* value);

// Writing records.
int lumAppend(rdd::WorkArea* area, bool releaseLocks);
int lumDelete(rdd::WorkArea* area);
int lumRecall(rdd::WorkArea* area);
int lumGoCold(rdd::WorkArea* area);
int lumPutValue(rdd::WorkArea* area, uint32_t index, const rt::Usual& value);
int lumPutRec(rdd::WorkArea* area, const uint8_t* image);
// SUCCESS at once when the record is hot, else the parent's GoHot.
int lumGoHot(rdd::WorkArea* area);
// Writes the stamp of now into __ROW_INS (insert) or __ROW_UPD of the current
// record: the deciphered copy on an enciphered table, else the record buffer.
// FALSE when the enciphered record cannot be deciphered.
bool __UpdateRecordStatus(rdd::WorkArea* area, bool insert);
// NIL into every field through lumPutValue.
void __WriteEmptyRecord(rdd::WorkArea* area);

// Reading records.
int lumGetValue(rdd::WorkArea* area, uint32_t index, rt::Usual* result);
int lumGetRec(rdd::WorkArea* area, uint8_t** buffer);
int lumRecinfo(rdd::WorkArea* area, const rt::Usual& id, uint32_t kind, rt::Usual* result);
int lumDeleted(rdd::WorkArea* area, bool* result);
int lumReccount(rdd::WorkArea* area, uint32_t* count);
int lumSkip(rdd::WorkArea* area, int32_t count);
// Exported, not installed: the runtime's Seek goes to the parent.
int lumSeek(rdd::WorkArea* area, rdd::DbSeekInfo* info);

// Locks: the edit triggers around the parent's lock and unlock, lock tracking
// in __ROW_LOCK; inside a transaction a lock is recorded, not taken (row_locks.h).
int lumLock(rdd::WorkArea* area, rdd::DbLockInfo* info);
// Record 0 or NIL: every lock of the area; AfterEdit runs for one record only.
int lumUnlock(rdd::WorkArea* area, const rt::Usual& record);

// The empty value of a field of the area (0, the empty date, FALSE, blanks).
rt::Usual emptyFieldValue(const rdd::WorkArea* area, uint32_t index);

}  // namespace lumcdx::driver
