// Folder platform/rdd/dbf: the DBF/FPT driver "CAVODBF": formats, header,
// records and the record block, locks, memo files, pack and zap. Uses base/ and
// core/.
//
// Internal to platform/rdd: the methods of the "CAVODBF" layer (DBF tables with
// FPT memo files) and the helpers its files share. The layer calls its parent
// (the base driver) through its super table, and everything that a layer above
// may override (GoCold, WriteDBHeader, GetValue in key and filter evaluation)
// through the area's own table.
#pragma once
#include <string>

#include "platform/rdd/core/super_tables.h"
#include "platform/rdd/core/work_area.h"

namespace rdd::dbf {

SuperTables& parentTables();

// Table files.
int open(WorkArea* a, DbOpenInfo* info);
int create(WorkArea* a, DbOpenInfo* info);
int close(WorkArea* a);
int release(WorkArea* a);
int info(WorkArea* a, uint32_t code, rt::Usual* value);
int sysName(WorkArea* a, std::string* out);
int readDBHeader(WorkArea* a);
int writeDBHeader(WorkArea* a);
int pack(WorkArea* a);
int zap(WorkArea* a);

// Records.
int goTo(WorkArea* a, uint32_t recno);
int reccount(WorkArea* a, uint32_t* n);
int getValue(WorkArea* a, uint32_t index, rt::Usual* r);
int putValue(WorkArea* a, uint32_t index, const rt::Usual& v);
int goHot(WorkArea* a);
int goCold(WorkArea* a);
int flush(WorkArea* a);
int append(WorkArea* a, bool unlockAll);
int deleteRecord(WorkArea* a);
int recall(WorkArea* a);
int deleted(WorkArea* a, bool* r);
int getRec(WorkArea* a, uint8_t** buffer);
int putRec(WorkArea* a, const uint8_t* image);
int recinfo(WorkArea* a, const rt::Usual& id, uint32_t code, rt::Usual* r);

// Locks.
int lock(WorkArea* a, DbLockInfo* info);
int unlock(WorkArea* a, const rt::Usual& id);
int headerLock(WorkArea* a, uint32_t mode);

// Helpers.
// Reads the current record into the buffer unless it is there; FAILURE (after
// raising) when the file is short.
int loadRecord(WorkArea* a);
// Re-reads the record count from the header of a shared table.
void refreshRecordCount(WorkArea* a);
// Releases the region locks of every listed record and empties the list.
void releaseRecordLocks(WorkArea* a);
int64_t recordOffset(const WorkArea* a, uint32_t recno);
// The exact table path as opened (for DBI_FULLPATH and error texts).
std::string tablePath(const WorkArea* a);
// Raises a file error naming the table.
int fileError(WorkArea* a, int gencode, int subcode, const std::string& description, const char* operation);

}  // namespace rdd::dbf
