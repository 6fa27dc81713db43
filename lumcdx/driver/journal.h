// The transaction journal's state: the level, the entries (one per table file
// and record number, in the order they were made), the reference list and the
// locks recorded inside the transaction. A client program has one per process,
// shared by every area of the driver; a host that serves several sessions from
// one process names the session as the owner of the thread that works for it
// (area_owner.h), and each owner has a journal of its own; a journal may also
// be bound to a thread.
// Entries are found through an index, so that journals of many rows cost the
// same per look-up as short ones.
//
// A journal is used by one thread at a time; nothing here is locked.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/runtime/symbol.h"
#include "platform/runtime/usual.h"

namespace lumcdx::driver {

struct JournalEntry {
    uint32_t area = 0;              // the area that made it, through which commit writes; 0: dropped
    uint32_t recno = 0;
    rt::Symbol table;               // the table file (with its folder)
    std::vector<rt::Usual> values;  // per field, field number - 1; NIL: not changed
    bool deleted = false;
    bool appended = false;          // appended inside the transaction, on disk already
};

class Journal {
public:
    int32_t level = 0;
    std::vector<JournalEntry> entries;
    // {area, count}; nothing adds to it.
    std::vector<std::pair<uint32_t, int32_t>> references;
    // Records that Lock took inside the transaction, per area, and the areas
    // whose file it locked: they are held until commit or rollback ends.
    std::unordered_map<uint32_t, std::unordered_set<uint32_t>> recordedLocks;
    std::unordered_set<uint32_t> fileLocks;
    // Above 0 while commit or rollback walks the entries (or a closing area's
    // entries leave): the triggers they fire may not begin a transaction.
    int32_t ending = 0;

    // 1-based position of the live entry of a table's record, 0 when none.
    uint32_t find(rt::Symbol table, uint32_t recno) const;
    // Appends an entry; answers its position.
    uint32_t add(JournalEntry entry);
    JournalEntry& at(uint32_t position) { return entries[position - 1]; }
    // The entry stays in place with area 0 and is no longer found.
    void drop(uint32_t position);
    // Empties the entries and the reference list.
    void clear();
    bool recorded(uint32_t area, uint32_t recno) const;

private:
    static uint64_t key(rt::Symbol table, uint32_t recno) { return uint64_t(table.id()) << 32 | recno; }
    std::unordered_map<uint64_t, uint32_t> index_;
};

// The journal of the calling thread: the one bound to it, else its owner's
// when a host names one (area_owner.h; the journal goes with the owner's end),
// else the process's.
Journal& currentJournal();

// Binds a journal (owned by the caller) to the calling thread while it lives;
// bindings nest, and the previous one comes back at the end.
class JournalBinding {
public:
    explicit JournalBinding(Journal& journal);
    ~JournalBinding();
    JournalBinding(const JournalBinding&) = delete;
    JournalBinding& operator=(const JournalBinding&) = delete;

private:
    Journal* previous_;
};

}  // namespace lumcdx::driver
