// Transactions of the local driver. While the level is above 0, changes to
// existing rows of every LUMCDX area go to the process's journal instead of the
// table (whole records field by field), rows appended are written at once,
// stored deleted until commit, and marked, and reads answer from the journal.
// Entries are keyed by table file and record number, so two areas of one table
// see the same changes; each keeps the area that made it, through which commit
// writes. Begins, commits and rollbacks nest by counting; the outermost begin
// first writes the changes waiting in the areas' buffers, only the outermost
// commit writes and only the outermost rollback removes the appended rows.
// Pack and zap are refused inside a transaction.
//
// Commit and rollback take real record locks (keeping the area's other locks)
// and release only the locks that the transaction took: those recorded inside
// it, those of the rows appended inside it, and their own. Failures are logged
// to "LUMCDX.RDD.LOG".
//
// The journal is the calling thread's (journal.h); begin, commit and rollback
// settle the areas of the calling thread's owner only (area_owner.h), and the
// close of an area hands its entries to another area of that owner. One thread
// works with a transaction; nothing here is locked.
#pragma once
#include <cstdint>

#include "lumcdx/driver/journal.h"
#include "platform/rdd/core/work_area.h"
#include "platform/runtime/usual.h"

namespace lumcdx::driver {

int32_t transactionLevel();
inline bool inTransaction() { return transactionLevel() > 0; }

// While one lives on the calling thread, the driver's reads answer what the
// table stores, not the journal: the parent evaluates index keys through them
// when it writes a record or builds a tag, and the tags must hold what is on
// disk. Nestable.
class StoredView {
public:
    StoredView();
    ~StoredView();
    StoredView(const StoredView&) = delete;
    StoredView& operator=(const StoredView&) = delete;
};
// Reads answer from the journal: inside a transaction, outside a StoredView.
bool journalReads();

// TRUE; at level 0 the journal starts empty. FALSE (logged) while commit or
// rollback writes the journal: a trigger they fire cannot begin a transaction.
bool _TBegin();
// TRUE for an inner commit. The outermost: FALSE when a journalled row cannot
// be locked (the journal kept, level 1) or a write fails (logged; the rest is
// written, the journal emptied, level 0).
bool _TCommit();
// FALSE without a transaction, or when an appended row cannot be locked or
// deleted (logged).
bool _TRollBack();

// Journals a field value (1-based field, 0 for none) of the current row;
// answers the entry's position.
int32_t _T_AddRecFieldValue(rdd::WorkArea* area, uint32_t field, const rt::Usual& value, bool appended);
// SUCCESS with the journalled value of the current row's field, FAILURE when none.
int _T_GetRecFieldValue(rdd::WorkArea* area, uint32_t field, rt::Usual* value);
// The entry's deleted flag goes to the area; TRUE with a journalled value of the field.
bool __TGetValue(rdd::WorkArea* area, uint32_t field, rt::Usual* value);
bool __T_SetDelete(rdd::WorkArea* area, bool deleted);
bool __T_IsDeleted(rdd::WorkArea* area);
// Position of the entry of the current row (record 0 when `appended`), 0 when none.
int32_t _CheckTransRec(rdd::WorkArea* area, bool appended);
// The area made journal entries.
bool __THasChanges(rdd::WorkArea* area);
int32_t _TGetRecRef(rdd::WorkArea* area);

// The area through which an entry is written: still open on the entry's table
// (or closing: Close rolls back before the parent lets the table go); null when none.
rdd::WorkArea* entryArea(const JournalEntry& e);
// Writes one entry's values and deletion mark into its row through the area
// (journalled hidden columns as they are, the update stamp at GoCold); FALSE
// (logged) when any part of it failed.
bool writeJournalEntry(rdd::WorkArea* area, const JournalEntry& e);

// Close of an area inside a transaction: another area of the table takes its
// entries over; without one, one rollback step runs (Info 2502) and entries
// still journalled afterwards are dropped, their appended rows deleted.
void closeInTransaction(rdd::WorkArea* area);

}  // namespace lumcdx::driver
