// "_DBFCDX": key maintenance. GoHot takes every order's key and FOR result of
// the record before its first change; GoCold takes them again, lets the DBF
// layer write the record, and moves the record's entries where the changes
// put them. On an exclusive table an appended record has no entries yet; on a
// shared one Append gives the new blank record its entries at once, and GoCold
// moves them like those of any other record.
//
// On a shared table GoCold locks every bag (in one order for all processes)
// and marks it before the record reaches the file, so that no process sees
// the record and the tags disagree unless the writer died, which the mark
// tells the next one.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/os/file_handles.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/cdxdriver/layer.h"

namespace rdd::cdxdrv {
namespace {

bool maintained(const CdxArea* st) { return st && !st->suspended && !st->orders.empty(); }

void forgetKeys(CdxArea& st) {
    for (auto& o : st.orders) o->oldTaken = o->newTaken = false;
}

// After a change that reached the table but not the tags.
void forgetShadowed(CdxArea& st) {
    for (auto& o : st.orders) o->shadowed.reset();
}

// Whether the record's entry in the order moves (or comes or goes).
bool entryMoves(const Order& o) { return o.oldIn != o.newIn || (o.newIn && o.oldKey != o.newKey); }

// Moves the record's entry in the order from its old key to its new one.
void updateEntry(WorkArea* a, Order& o, uint32_t recno, bool hadEntry) {
    if (hadEntry && o.newIn && o.oldKey == o.newKey) return;
    if (hadEntry) removeEntry(a, o, o.oldKey, recno);
    if (o.newIn) addEntry(o, o.newKey, recno);
}

void takeKeys(WorkArea* a, Order& o, bool& in, std::string& key) {
    in = currentForOk(a, o);
    key = currentKey(a, o);
}

// Every bag of the area under a use, in the order of their files' paths.
std::vector<std::unique_ptr<BagUse>> useEveryBag(WorkArea* a, CdxArea& st, BagUse::Access access) {
    std::vector<std::pair<std::string, OpenBag*>> bags;
    for (auto& bag : st.bags) bags.emplace_back(os::handlePath(bag->handle), bag.get());
    std::sort(bags.begin(), bags.end());
    std::vector<std::unique_ptr<BagUse>> uses;
    for (auto& [path, bag] : bags) uses.push_back(std::make_unique<BagUse>(a, *bag, access));
    return uses;
}

void commitAll(std::vector<std::unique_ptr<BagUse>>& uses) {
    for (auto& use : uses) use->commit();
}

// The parent's method between the marks of a change and their end. An error
// block that BREAKs out of the parent's raise ends the marks on the way out,
// as a failure does: the tags were not touched, and a mark left behind would
// have every user build the bags again.
template <class F>
int parentMarked(std::vector<std::unique_ptr<BagUse>>& uses, F&& call) {
    try {
        return call();
    } catch (...) {
        try {
            commitAll(uses);
        } catch (...) {
            // A mark that cannot be cleared stays for the next user to find.
        }
        throw;
    }
}

// Both kept out of goCold, which every move calls on a cold record: its own
// frame stays small.
[[gnu::noinline]] int exclusiveGoCold(WorkArea* a, CdxArea& st) {
    const bool appended = a->fAppend;
    const uint32_t recno = a->lRecno;
    // The new keys come from the buffer before the DBF layer writes it; a key
    // that cannot be had still lets the record be written.
    int keys = guarded(a, "GOCOLD", [&] {
        for (auto& o : st.orders) {
            takeKeys(a, *o, o->newIn, o->newKey);
            o->newTaken = true;
        }
        return SUCCESS;
    });
    int r = guarded(a, "GOCOLD", [&] {
        for (auto& bag : st.bags) BagUse(a, *bag, BagUse::Change).markUpdate();
        return SUCCESS;
    });
    if (r == SUCCESS) r = parentTables().call<Slot::GoCold>(a);
    if (r != SUCCESS || keys != SUCCESS) {
        forgetKeys(st);
        forgetShadowed(st);
        return r != SUCCESS ? r : keys;
    }
    r = guarded(a, "GOCOLD", [&] {
        for (auto& bag : st.bags) {
            BagUse use(a, *bag, BagUse::Change);
            for (auto& o : st.orders)
                if (o->bag == bag.get()) updateEntry(a, *o, recno, !appended && o->oldTaken && o->oldIn);
        }
        return SUCCESS;
    });
    forgetKeys(st);
    if (r != SUCCESS) forgetShadowed(st);
    st.forgetCursor();
    return r;
}

// The old and new keys of every order, under the bags' uses: the uses may
// find the bags changed or marked and make orders anew, so keys are taken
// after them. An order without old keys (new since GoHot or Append) reads them
// from the stored record, which its tag was built from.
void takeOldAndNewKeys(WorkArea* a, CdxArea& st, uint32_t recno) {
    for (auto& o : st.orders) {
        if (o->oldTaken) continue;
        StoredRecords stored(a);
        stored.visit(recno);
        takeKeys(a, *o, o->oldIn, o->oldKey);
        o->oldTaken = true;
    }
    for (auto& o : st.orders) {
        takeKeys(a, *o, o->newIn, o->newKey);
        o->newTaken = true;
    }
}

// A write that moves no entry of any order, with the bags read under their
// shared locks: the tags stay as they are, so readers of the bags go on beside
// it and only writes that move entries take the bags for themselves. Keys that
// cannot be had leave the tags as they were, as below. False (nothing written)
// when an entry moves.
bool writeKeepingEntries(WorkArea* a, CdxArea& st, uint32_t recno, int& result) {
    std::vector<std::unique_ptr<BagUse>> uses;
    bool moves = false;
    int keys = guarded(a, "GOCOLD", [&] {
        uses = useEveryBag(a, st, BagUse::Read);
        takeOldAndNewKeys(a, st, recno);
        moves = std::any_of(st.orders.begin(), st.orders.end(), [](const auto& o) { return entryMoves(*o); });
        return SUCCESS;
    });
    if (keys == SUCCESS && moves) return false;
    result = parentTables().call<Slot::GoCold>(a);
    forgetKeys(st);
    if (result != SUCCESS || keys != SUCCESS) forgetShadowed(st);
    if (result == SUCCESS) result = keys;
    st.forgetCursor();
    return true;
}

// Whether an entry of some order moves, as far as the area can tell before it
// locks anything: the keys GoHot or Append took against the buffer's. Only a
// guess that spares the look under shared locks (a new record's keys move
// nearly always): the change takes every key again under its locks, and the
// orders a refresh makes anew have no old keys here (no guess then).
bool movesForeseen(WorkArea* a, CdxArea& st) {
    try {
        bool in = false;
        std::string key;
        for (auto& o : st.orders) {
            if (!o->oldTaken) return false;
            takeKeys(a, *o, in, key);
            if (in != o->oldIn || (in && key != o->oldKey)) return true;
        }
    } catch (const std::exception&) {
        // The write below meets the fault under its locks and reports it.
    }
    return false;
}

// A shared record's write. `held`: the uses of every bag that an append
// took, marked, before the write, and commits itself once its own change is
// done too; the write then neither looks under shared locks first nor commits.
[[gnu::noinline]] int sharedGoCold(WorkArea* a, CdxArea& st, std::vector<std::unique_ptr<BagUse>>* held) {
    const uint32_t recno = a->lRecno;
    if (int written = SUCCESS; !held && !movesForeseen(a, st) && writeKeepingEntries(a, st, recno, written))
        return written;
    std::vector<std::unique_ptr<BagUse>> own;
    std::vector<std::unique_ptr<BagUse>>& uses = held ? *held : own;
    int keys = guarded(a, "GOCOLD", [&] {
        if (!held) uses = useEveryBag(a, st, BagUse::Change);
        takeOldAndNewKeys(a, st, recno);
        // A bag none of whose entries move is not marked: the record alone
        // cannot leave it disagreeing with the table.
        for (auto& use : uses)
            if (std::any_of(st.orders.begin(), st.orders.end(),
                            [&](const auto& o) { return o->bag == &use->bag() && entryMoves(*o); }))
                use->markUpdate();
        return SUCCESS;
    });
    int r = parentMarked(uses, [&] { return parentTables().call<Slot::GoCold>(a); });
    if (r != SUCCESS || keys != SUCCESS) {
        // The tags stay as they were: nothing of them was written.
        if (!held)
            guarded(a, "GOCOLD", [&] {
                commitAll(uses);
                return SUCCESS;
            });
        forgetKeys(st);
        forgetShadowed(st);
        return r != SUCCESS ? r : keys;
    }
    r = guarded(a, "GOCOLD", [&] {
        for (auto& o : st.orders) updateEntry(a, *o, recno, o->oldIn);
        if (!held) commitAll(uses);
        return SUCCESS;
    });
    forgetKeys(st);
    if (r != SUCCESS) forgetShadowed(st);
    st.forgetCursor();
    return r;
}

// A hot shared record's write, under the uses an append holds when `held`.
int sharedWrite(WorkArea* a, CdxArea& st, std::vector<std::unique_ptr<BagUse>>* held) {
    std::string asOnFile = std::move(st.asOnFile);
    st.asOnFile.clear();
    // The record as the file holds it, entries and all (the blank one Append
    // wrote, or one changed back): nothing to lock or move.
    if (!asOnFile.empty() && asOnFile.size() == a->uiRecSize &&
        std::memcmp(asOnFile.data(), a->lpRecord, a->uiRecSize) == 0) {
        forgetKeys(st);
        return parentTables().call<Slot::GoCold>(a);
    }
    return sharedGoCold(a, st, held);
}

// Whether this layer writes the area's records itself: no driver above it has
// a say in (or runs code of its own around) GoCold.
bool writesItself(const WorkArea* a) { return a->lpMethods && a->lpMethods->get<Slot::GoCold>() == &goCold; }

}  // namespace

int goHot(WorkArea* a) {
    CdxArea* st = stateOf(a);
    bool wasHot = a->fHot;
    int r = parentTables().call<Slot::GoHot>(a);
    if (r != SUCCESS || wasHot || !a->fHot || a->fAppend || !maintained(st)) return r;
    if (a->fShared) st->asOnFile.assign(reinterpret_cast<const char*>(a->lpRecord), a->uiRecSize);
    return guarded(a, "GOHOT", [&] {
        for (auto& o : st->orders) {
            takeKeys(a, *o, o->oldIn, o->oldKey);
            o->oldTaken = true;
        }
        return SUCCESS;
    });
}

int goCold(WorkArea* a) {
    CdxArea* st = stateOf(a);
    if (!a->fHot || !maintained(st)) return parentTables().call<Slot::GoCold>(a);
    if (!a->fShared) return exclusiveGoCold(a, *st);
    return sharedWrite(a, *st, nullptr);
}

int append(WorkArea* a, bool unlockAll) {
    CdxArea* st = stateOf(a);
    if (!a->fShared || a->fReadOnly || !maintained(st)) return parentTables().call<Slot::Append>(a, unlockAll);
    // A hot record that this layer writes itself is written under the bags'
    // locks of the append, in the same marked update: the bags are locked and
    // read once for both. A driver above that writes records its own way
    // writes first.
    const bool writeUnder = a->fHot && writesItself(a);
    if (!writeUnder && dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
    // The blank record reaches the file inside the parent's Append: its
    // entries go into the tags in the same marked update, and become the old
    // keys that GoCold moves.
    std::vector<std::unique_ptr<BagUse>> uses;
    int r = guarded(a, "APPEND", [&] {
        uses = useEveryBag(a, *st, BagUse::Change);
        for (auto& use : uses) use->markUpdate();
        return SUCCESS;
    });
    if (r != SUCCESS) return r;
    if (writeUnder) r = parentMarked(uses, [&] { return a->fHot ? sharedWrite(a, *st, &uses) : SUCCESS; });
    if (r == SUCCESS) r = parentMarked(uses, [&] { return parentTables().call<Slot::Append>(a, unlockAll); });
    if (r != SUCCESS) {
        guarded(a, "APPEND", [&] {
            commitAll(uses);
            return SUCCESS;
        });
        return r;
    }
    r = guarded(a, "APPEND", [&] {
        for (auto& o : st->orders) {
            takeKeys(a, *o, o->oldIn, o->oldKey);
            o->oldTaken = true;
            if (o->oldIn) addEntry(*o, o->oldKey, a->lRecno);
        }
        commitAll(uses);
        return SUCCESS;
    });
    if (r != SUCCESS) {
        forgetKeys(*st);
        forgetShadowed(*st);
    } else {
        st->asOnFile.assign(reinterpret_cast<const char*>(a->lpRecord), a->uiRecSize);
    }
    st->forgetCursor();
    return r;
}

int flush(WorkArea* a) {
    int r = parentTables().call<Slot::Flush>(a);
    CdxArea* st = stateOf(a);
    if (r != SUCCESS || !st || a->fShared) return r;
    return guarded(a, "FLUSH", [&] {
        endExclusiveUpdates(*st);
        return SUCCESS;
    });
}

}  // namespace rdd::cdxdrv
