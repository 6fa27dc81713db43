// The journal's entries and what the record methods ask of them.
#include "lumcdx/driver/journal.h"

#include <string>
#include <unordered_map>

#include "lumcdx/driver/area_state.h"
#include "lumcdx/driver/support.h"
#include "lumcdx/driver/transaction.h"
#include "platform/rdd/core/owner_state.h"
#include "platform/runtime/array.h"
#include "platform/runtime/convert.h"

namespace lumcdx::driver {
namespace {

// The journal a host bound to the calling thread, null for the process's.
thread_local Journal* boundJournal = nullptr;
// Depth of the StoredView objects of the calling thread.
thread_local int storedViews = 0;

std::string asText(const rt::Usual& v) { return rt::asStringText(v); }

// An entry as the trace shows it: {area, record, {values}, deleted, appended}.
rt::Usual entryArray(const JournalEntry& e) {
    rt::Array values;
    for (const rt::Usual& v : e.values) values.push_back(v);
    // The element order {area, record, values, deleted, appended} is the one the trace shows;
    // unchanged fields appear there as NIL.
    return rt::Usual(rt::Array{rt::Usual(int32_t(e.area)), rt::Usual(int32_t(e.recno)), rt::Usual(values),
                               rt::Usual(e.deleted), rt::Usual(e.appended)});
}

// The row's deleted flag as the table holds it.
bool deletedOnDisk(rdd::WorkArea* a) {
    bool deleted = a->fDeleted;
    // A failed parent call leaves the area's own flag as the answer, whatever the call wrote into
    // the local.
    if (parent<rdd::Slot::Deleted>(a, &deleted) != rdd::SUCCESS) deleted = a->fDeleted;
    return deleted;
}

}  // namespace

// Positions are 1-based, so 0 can stand for "none". The key puts the table's id in the high 32
// bits and the record number in the low 32: table id 7 and record 12 give (7 << 32) | 12.
uint32_t Journal::find(rt::Symbol table, uint32_t recno) const {
    auto it = index_.find(key(table, recno));
    return it == index_.end() ? 0 : it->second;
}

uint32_t Journal::add(JournalEntry entry) {
    const uint64_t k = key(entry.table, entry.recno);
    // The position is the size after the push, so the first entry gets 1. emplace leaves an
    // existing key alone, so a second entry for the same row is not what find answers.
    entries.push_back(std::move(entry));
    const uint32_t position = uint32_t(entries.size());
    index_.emplace(k, position);
    return position;
}

void Journal::drop(uint32_t position) {
    JournalEntry& e = at(position);
    auto it = index_.find(key(e.table, e.recno));
    // Only an index slot that points at this very position is erased, so dropping a duplicate
    // leaves the live entry findable. The entry stays in the vector, so later positions do not
    // shift.
    if (it != index_.end() && it->second == position) index_.erase(it);
    e.area = 0;
}

void Journal::clear() {
    // level, ending, recordedLocks and fileLocks are left as they are.
    entries.clear();
    index_.clear();
    references.clear();
}

bool Journal::recorded(uint32_t area, uint32_t recno) const {
    auto it = recordedLocks.find(area);
    return it != recordedLocks.end() && it->second.count(recno) > 0;
}

Journal& currentJournal() {
    if (boundJournal) return *boundJournal;
    // The map is created once on first use and never destroyed, so it stays usable during static
    // destruction.
    static auto* journals = new rdd::PerOwner<Journal>;
    return journals->current();
}

// The previous binding is saved and restored by the destructor, so bindings must end in the
// reverse order of their start.
JournalBinding::JournalBinding(Journal& journal) : previous_(boundJournal) { boundJournal = &journal; }

JournalBinding::~JournalBinding() { boundJournal = previous_; }

int32_t transactionLevel() { return currentJournal().level; }

StoredView::StoredView() { ++storedViews; }

StoredView::~StoredView() { --storedViews; }

// Reads go through the journal only inside a transaction and while no StoredView lives on this
// thread.
bool journalReads() { return storedViews == 0 && inTransaction(); }

int32_t _T_AddRecFieldValue(rdd::WorkArea* a, uint32_t field, const rt::Usual& value, bool appended) {
    Journal& j = currentJournal();
    const uint32_t recno = a->lRecno;
    traceWith([&] {
        return "_T_ADDRECFIELDVALUE " + std::to_string(recno) + " " + asText(rt::Usual(appended)) + " " +
               std::to_string(field);
    });
    uint32_t position = j.find(a->symTable, recno);
    traceWith([&] { return std::to_string(position); });
    // An existing entry keeps the deleted and appended flags it was made with; the appended
    // argument here only reaches the trace.
    if (position != 0) {
        // The entry found, not the whole journal: a long journal would make every change cost its length.
        if (rt::traceEnabled()) XShowArray(entryArray(j.at(position)), rt::Usual("aTrans[" + std::to_string(position) + "]"));
    } else {
        traceWith([&] { return "ADD " + std::to_string(recno) + " " + asText(rt::Usual(appended)); });
        JournalEntry e;
        e.area = a->uiArea;
        e.recno = recno;
        e.table = a->symTable;
        e.values.resize(a->uiFieldCount);
        // A new entry starts from the row's deleted flag as the table holds it, so a later commit
        // writes the flag back unchanged.
        e.deleted = deletedOnDisk(a);
        e.appended = appended;
        position = j.add(std::move(e));
    }
    // Field 0 only makes sure the entry exists. Field 3 stores into values[2], and the vector
    // grows when the field lies beyond it.
    if (field != 0) {
        std::vector<rt::Usual>& values = j.at(position).values;
        if (field > values.size()) values.resize(field);
        values[field - 1] = value;
    }
    a->fHot = true;
    return int32_t(position);
}

int32_t _CheckTransRec(rdd::WorkArea* a, bool appended) {
    // With appended set, this looks up record 0, not the area's current record.
    return int32_t(currentJournal().find(a->symTable, appended ? 0 : a->lRecno));
}

int _T_GetRecFieldValue(rdd::WorkArea* a, uint32_t field, rt::Usual* value) {
    const uint32_t position = uint32_t(_CheckTransRec(a, false));
    // FAILURE covers no entry, field 0, a field beyond the values and a NIL (unchanged) value; the
    // caller then reads the table itself.
    if (position == 0 || field == 0) return rdd::FAILURE;
    const std::vector<rt::Usual>& values = currentJournal().at(position).values;
    if (field > values.size() || values[field - 1].isNil()) return rdd::FAILURE;
    if (value) *value = values[field - 1];
    traceWith([&] { return "_T_GETRECFIELDVALUE " + asText(values[field - 1]); });
    return rdd::SUCCESS;
}

bool __TGetValue(rdd::WorkArea* a, uint32_t field, rt::Usual* value) {
    const uint32_t position = uint32_t(_CheckTransRec(a, false));
    if (position == 0) return false;
    const JournalEntry& e = currentJournal().at(position);
    // The area's deleted flag is taken from the entry even when the field itself is not held.
    a->fDeleted = e.deleted;
    if (field == 0 || field > e.values.size() || e.values[field - 1].isNil()) return false;
    if (value) *value = e.values[field - 1];
    return true;
}

bool __T_SetDelete(rdd::WorkArea* a, bool deleted) {
    uint32_t position = uint32_t(_CheckTransRec(a, a->fAppend));
    // With no entry found, one is made for the current record number with field 0, so no value is
    // stored.
    if (position == 0) position = uint32_t(_T_AddRecFieldValue(a, 0, rt::Usual(), false));
    a->fDeleted = deleted;
    currentJournal().at(position).deleted = deleted;
    return true;
}

bool __T_IsDeleted(rdd::WorkArea* a) {
    const uint32_t position = uint32_t(_CheckTransRec(a, a->fAppend));
    return position != 0 ? currentJournal().at(position).deleted : deletedOnDisk(a);
}

bool __THasChanges(rdd::WorkArea* a) {
    // A dropped entry has area 0, so it counts only for an area numbered 0.
    for (const JournalEntry& e : currentJournal().entries)
        if (e.area == a->uiArea) return true;
    return false;
}

int32_t _TGetRecRef(rdd::WorkArea* a) {
    // Answers the count of the first pair for this area.
    for (const auto& [area, count] : currentJournal().references)
        if (area == a->uiArea) return count;
    return 0;
}

}  // namespace lumcdx::driver
