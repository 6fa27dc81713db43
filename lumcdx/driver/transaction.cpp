// Commit, rollback, and the close of an area inside a transaction.
#include "lumcdx/driver/transaction.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "lumcdx/driver/area_state.h"
#include "lumcdx/driver/commit_redo.h"
#include "lumcdx/driver/journal.h"
#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/row_locks.h"
#include "lumcdx/driver/support.h"
#include "lumcdx/driver/triggers.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/lock_list.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/trace.h"

namespace lumcdx::driver {
namespace {

constexpr uint32_t kRollBackCode = 2502;

std::string where(const JournalEntry& e) {
    return "record " + std::to_string(e.recno) + " of " + std::string(e.table.name());
}

void logFailure(const std::string& what) { AddLog(rt::Usual("LUMCDX " + what)); }


// A runtime step that may raise: SUCCESS only when it answered SUCCESS.
template <class F>
int checked(F&& step) {
    int result = rdd::FAILURE;
    if (!trapped([&] { result = step(); })) return rdd::FAILURE;
    return result;
}

bool reach(rdd::WorkArea* a, uint32_t recno) {
    return checked([&] { return rdd::dispatch<rdd::Slot::GoTo>(a, recno); }) == rdd::SUCCESS && a->lRecno == recno &&
           !a->fEof;
}

// Every hot record of the driver's areas goes cold. Before a transaction
// begins, the changes waiting in the buffers are written; before the level
// drops, changes that live in the journal only leave the buffers (appended
// rows are written, other rows only go cold).
void settleAreas() {
    for (uint32_t n : ownedAreas()) {
        rdd::AreaState* st = rdd::usedArea(n);
        if (!st || !lumArea(n) || !st->wa.fHot) continue;
        if (checked([&] { return rdd::dispatch<rdd::Slot::GoCold>(&st->wa); }) != rdd::SUCCESS && !inTransaction())
            logFailure("a change made before the transaction cannot be written: record " +
                       std::to_string(st->wa.lRecno) + " of " + std::string(st->wa.symTable.name()));
    }
}

// The area's deleted flag as its buffer holds it: inside the transaction it
// followed the journal.
void settleDeletedFlags() {
    for (uint32_t n : ownedAreas()) {
        rdd::AreaState* st = rdd::usedArea(n);
        if (st && lumArea(n) && st->wa.fValidBuffer && st->wa.lpRecord && !st->wa.fEof)
            st->wa.fDeleted = st->wa.lpRecord[0] == '*';
    }
}

// The locks of the rows appended inside the transaction, which their appends
// took, for the transaction's end to release (once each).
void addAppendLocks(const std::vector<JournalEntry>& entries, TakenLocks& taken) {
    for (const JournalEntry& e : entries) {
        if (e.area == 0 || !e.appended) continue;
        rdd::WorkArea* a = entryArea(e);
        if (!a || !rdd::isRecordLocked(a, e.recno)) continue;
        const std::pair<uint32_t, uint32_t> lock{a->uiArea, e.recno};
        if (std::find(taken.begin(), taken.end(), lock) == taken.end()) taken.push_back(lock);
    }
}

// While commit or rollback writes or walks the journal, the triggers they
// fire run outside the transaction; a begin of theirs is refused, so that it
// neither empties the journal under the walk nor commits it.
class Ending {
public:
    explicit Ending(Journal& j) : j_(j) { ++j_.ending; }
    ~Ending() { --j_.ending; }
    Ending(const Ending&) = delete;
    Ending& operator=(const Ending&) = delete;

private:
    Journal& j_;
};

// The level at 0 while the rows of a closing area are removed.
class LevelPause {
public:
    LevelPause() : saved_(currentJournal().level), ending_(currentJournal()) { currentJournal().level = 0; }
    ~LevelPause() { currentJournal().level = saved_; }
    LevelPause(const LevelPause&) = delete;
    LevelPause& operator=(const LevelPause&) = delete;

private:
    int32_t saved_;
    Ending ending_;
};

// Where the areas were before commit or rollback moved them, and the selection.
class Positions {
public:
    void remember(rdd::WorkArea* a) {
        if (seen_.emplace(a->uiArea, a->lRecno).second) order_.push_back(a->uiArea);
    }
    void restore() {
        for (uint32_t area : order_)
            if (rdd::AreaState* st = rdd::usedArea(area))
                checked([&] { return rdd::dispatch<rdd::Slot::GoTo>(&st->wa, seen_[area]); });
        rdd::setCurrentAreaNumber(selected_);
    }

private:
    uint32_t selected_ = rdd::currentAreaNumber();
    std::unordered_map<uint32_t, uint32_t> seen_;
    std::vector<uint32_t> order_;
};

// A real lock on the entry's row, noted when it is the transaction's to
// release; FALSE (logged with `failure` in front) when refused.
bool lockRow(rdd::WorkArea* a, const JournalEntry& e, TakenLocks& taken, const char* failure) {
    switch (lockForTransaction(a, e.recno)) {
        case RowLock::Held: return true;
        case RowLock::Taken: taken.emplace_back(a->uiArea, e.recno); return true;
        case RowLock::Refused: break;
    }
    logFailure(failure + where(e));
    return false;
}

// An appended row deleted for real (locked first, the area's other locks kept).
bool removeAppendedRow(rdd::WorkArea* a, const JournalEntry& e, TakenLocks& taken) {
    rdd::setCurrentAreaNumber(a->uiArea);
    if (!reach(a, e.recno)) {
        logFailure("rollback cannot reach the appended " + where(e));
        return false;
    }
    if (!lockRow(a, e, taken, "rollback cannot lock the appended ")) return false;
    const AreaWatch watch(a);
    if (checked([&] { return rdd::dispatch<rdd::Slot::DeleteRecord>(a); }) != rdd::SUCCESS || !watch.open() ||
        checked([&] { return rdd::dispatch<rdd::Slot::GoCold>(a); }) != rdd::SUCCESS) {
        logFailure("rollback cannot delete the appended " + where(e));
        return false;
    }
    return true;
}

// First pass: a real lock on every journalled row. FALSE at the first refusal.
bool lockAll(Journal& j, Positions& positions, TakenLocks& taken) {
    for (const JournalEntry& e : j.entries) {
        if (e.area == 0) continue;
        rdd::WorkArea* a = entryArea(e);
        if (!a) continue;  // reported by the second pass
        positions.remember(a);
        if (rt::traceEnabled() && (j.recorded(a->uiArea, e.recno) || !rdd::isRecordLocked(a, e.recno)))
            traceText("! locked " + std::to_string(e.recno));
        if (!lockRow(a, e, taken, "commit cannot lock ")) return false;
    }
    return true;
}

}  // namespace

rdd::WorkArea* entryArea(const JournalEntry& e) {
    rdd::AreaState* st = rdd::workingArea(e.area);
    if (!st || !lumArea(e.area) || st->wa.symTable != e.table) return nullptr;
    return &st->wa;
}

bool writeJournalEntry(rdd::WorkArea* a, const JournalEntry& e) {
    rdd::setCurrentAreaNumber(a->uiArea);
    if (!reach(a, e.recno)) {
        logFailure("commit cannot reach " + where(e));
        return false;
    }
    LumArea* st = lumArea(a);
    const bool autoUpdate = st->LAUTOUPDATEFIELDS;
    // Journalled values of the hidden columns (the id of an appended row) are written as they are.
    st->LAUTOUPDATEFIELDS = false;
    bool ok = true;
    for (uint32_t i = 0; i < e.values.size(); ++i) {
        if (e.values[i].isNil()) continue;
        if (checked([&] { return rdd::dispatch<rdd::Slot::PutValue>(a, i, e.values[i]); }) != rdd::SUCCESS) {
            logFailure("commit cannot write field " + std::to_string(i + 1) + " of " + where(e));
            ok = false;
        }
    }
    bool deleted = false;
    if (checked([&] { return rdd::dispatch<rdd::Slot::Deleted>(a, &deleted); }) != rdd::SUCCESS) deleted = e.deleted;
    if (e.deleted != deleted) {
        const AreaWatch watch(a);
        int r = e.deleted ? checked([&] { return rdd::dispatch<rdd::Slot::DeleteRecord>(a); })
                          : checked([&] { return rdd::dispatch<rdd::Slot::Recall>(a); });
        if (!watch.open()) {
            logFailure("commit finds the area of " + where(e) + " closed by a trigger");
            return false;
        }
        if (r != rdd::SUCCESS) {
            logFailure(std::string("commit cannot ") + (e.deleted ? "delete " : "recall ") + where(e));
            ok = false;
        }
    }
    st->LAUTOUPDATEFIELDS = autoUpdate;
    if (checked([&] { return rdd::dispatch<rdd::Slot::GoCold>(a); }) != rdd::SUCCESS) {
        logFailure("commit cannot write " + where(e));
        ok = false;
    }
    return ok;
}

bool _TBegin() {
    traceText("_TBEGIN");
    Journal& j = currentJournal();
    if (j.ending > 0) {
        logFailure("_TBegin refused: a commit or rollback is writing the transaction");
        return false;
    }
    if (j.level == 0) {
        settleAreas();
        j.clear();
        j.recordedLocks.clear();
        j.fileLocks.clear();
    }
    ++j.level;
    return true;
}

bool _TCommit() {
    traceText("_TCOMMIT");
    Journal& j = currentJournal();
    if (j.level == 0) return true;
    if (j.level > 1) {
        --j.level;
        return true;
    }
    settleAreas();
    j.level = 0;
    const Ending ending(j);
    Positions positions;
    TakenLocks taken;
    // Every row locked, the redo files are written and synced before any
    // table is touched: a commit cut short by the process's end is finished
    // at the next open of one of its tables.
    CommitRedo redo;
    if (!lockAll(j, positions, taken) || !redo.prepare(j.entries)) {
        j.level = 1;
        releaseTakenLocks(taken);
        positions.restore();
        return false;
    }
    // Written from the entries moved out: the journal is empty from here on,
    // whatever the triggers fired by the writes do.
    const std::vector<JournalEntry> entries = std::move(j.entries);
    j.clear();
    bool ok = true;
    for (const JournalEntry& e : entries) {
        if (e.area == 0) continue;
        rdd::WorkArea* a = entryArea(e);
        if (!a) {
            logFailure("commit finds no open area for " + where(e));
            ok = false;
            continue;
        }
        if (!writeJournalEntry(a, e)) ok = false;
    }
    addAppendLocks(entries, taken);
    bool flushed = false;
    trapped([&] { flushed = rdd::DbCommitAll(); });
    if (!flushed) {
        logFailure("commit cannot flush the work areas");
        ok = false;
    }
    redo.finish();
    releaseTransactionLocks(taken);
    positions.restore();
    return ok;
}

bool _TRollBack() {
    traceText("_TROLLBACK");
    Journal& j = currentJournal();
    if (j.level == 0) return false;
    if (j.level == 1) settleAreas();
    --j.level;
    rt::trace("Server:RollBack " + std::to_string(j.level));
    if (j.level > 0) return true;
    const Ending ending(j);
    // Walked from the entries moved out: the deletes run triggers.
    const std::vector<JournalEntry> entries = std::move(j.entries);
    j.clear();
    bool ok = true;
    TakenLocks taken;
    for (const JournalEntry& e : entries) {
        if (e.area == 0 || !e.appended) continue;
        rdd::WorkArea* a = entryArea(e);
        if (!a) {
            logFailure("rollback finds no open area for the appended " + where(e));
            ok = false;
            continue;
        }
        const uint32_t back = a->lRecno;
        if (!removeAppendedRow(a, e, taken)) ok = false;
        checked([&] { return rdd::dispatch<rdd::Slot::GoTo>(a, back); });
    }
    addAppendLocks(entries, taken);
    releaseTransactionLocks(taken);
    settleDeletedFlags();
    return ok;
}

void closeInTransaction(rdd::WorkArea* a) {
    Journal& j = currentJournal();
    if (!__THasChanges(a)) {
        forgetRecordedLocks(a->uiArea);
        return;
    }
    // Another area of the table (of the same owner) takes the entries over.
    for (uint32_t n : ownedAreas()) {
        rdd::AreaState* st = rdd::usedArea(n);
        if (n == a->uiArea || !st || !lumArea(n) || st->wa.symTable != a->symTable) continue;
        for (JournalEntry& e : j.entries)
            if (e.area == a->uiArea) e.area = n;
        forgetRecordedLocks(a->uiArea);
        return;
    }
    rdd::AreaSelection selected(a->uiArea);
    // The runtime no longer counts the closing area as in use: it settles here.
    checked([&] { return rdd::dispatch<rdd::Slot::GoCold>(a); });
    rt::Usual unchanged;
    lumINFO(a, kRollBackCode, &unchanged);
    if (inTransaction()) {
        // A deeper level keeps the journal: the closing table's entries leave it,
        // its appended rows with them, so that no commit writes into whatever
        // this area number holds next.
        LevelPause pause;
        TakenLocks taken;
        const uint32_t back = a->lRecno;
        for (uint32_t position = 1; position <= j.entries.size(); ++position) {
            JournalEntry& e = j.at(position);
            if (e.area != a->uiArea) continue;
            if (e.appended) removeAppendedRow(a, e, taken);
            j.drop(position);
        }
        checked([&] { return rdd::dispatch<rdd::Slot::GoTo>(a, back); });
        for (auto it = taken.rbegin(); it != taken.rend(); ++it) parent<rdd::Slot::Unlock>(a, rt::Usual(int32_t(it->second)));
    }
    forgetRecordedLocks(a->uiArea);
}

}  // namespace lumcdx::driver
