// "_DBFCDX": key maintenance. GoHot takes every order's key and FOR result of
// the record before its first change; GoCold takes them again, lets the DBF
// layer write the record, and moves the record's entries where the changes
// put them. An appended record has no entries yet.
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/cdxdriver/layer.h"

namespace rdd::cdxdrv {
namespace {

bool maintained(const CdxArea* st) { return st && !st->suspended && !st->orders.empty(); }

void forgetKeys(CdxArea& st) {
    for (auto& o : st.orders) o->oldTaken = o->newTaken = false;
}

// A unique tag keeps the lowest record of a key, as a rebuild would.
void insertEntry(Order& o, const std::string& key, uint32_t recno) {
    cdx::Tag& tag = *o.tag;
    if (tag.insert(key, recno) || !tag.unique()) return;
    cdx::Cursor holder;
    if (tag.seek(holder, key) && holder.key == key && holder.recno > recno) {
        tag.remove(key, holder.recno);
        tag.insert(key, recno);
    }
}

// Moves the record's entry in the order from its old key to its new one.
void updateEntry(Order& o, uint32_t recno, bool appended) {
    bool hadEntry = !appended && o.oldTaken && o.oldIn;
    if (hadEntry && o.newIn && o.oldKey == o.newKey) return;
    if (hadEntry) o.tag->remove(o.oldKey, recno);
    if (o.newIn) insertEntry(o, o.newKey, recno);
}

void takeKeys(WorkArea* a, Order& o, bool& in, std::string& key) {
    in = currentForOk(a, o);
    key = currentKey(a, o);
}

}  // namespace

int goHot(WorkArea* a) {
    CdxArea* st = stateOf(a);
    bool wasHot = a->fHot;
    int r = parentTables().call<Slot::GoHot>(a);
    if (r != SUCCESS || wasHot || !a->fHot || a->fAppend || !maintained(st)) return r;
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
    const bool appended = a->fAppend;
    const uint32_t recno = a->lRecno;
    // The new keys come from the buffer before the DBF layer writes it; a key
    // that cannot be had still lets the record be written.
    int keys = guarded(a, "GOCOLD", [&] {
        for (auto& o : st->orders) {
            takeKeys(a, *o, o->newIn, o->newKey);
            o->newTaken = true;
        }
        return SUCCESS;
    });
    int r = parentTables().call<Slot::GoCold>(a);
    if (r != SUCCESS) return r;
    if (keys != SUCCESS) {
        forgetKeys(*st);
        return keys;
    }
    r = guarded(a, "GOCOLD", [&] {
        for (auto& bag : st->bags) {
            BagUse use(a, *bag, BagUse::Change);
            for (auto& o : st->orders) {
                if (o->bag != bag.get()) continue;
                // A tag another process added meanwhile: its key is taken now.
                if (!o->newTaken) takeKeys(a, *o, o->newIn, o->newKey);
                updateEntry(*o, recno, appended);
            }
            use.commit();
        }
        return SUCCESS;
    });
    forgetKeys(*st);
    st->forgetCursor();
    return r;
}

int flush(WorkArea* a) {
    int r = parentTables().call<Slot::Flush>(a);
    CdxArea* st = stateOf(a);
    if (r != SUCCESS || !st || a->fShared) return r;
    return guarded(a, "FLUSH", [&] {
        for (auto& bag : st->bags) {
            st->lastBagPath = bag->path;
            bag->bag->flush();
        }
        return SUCCESS;
    });
}

}  // namespace rdd::cdxdrv
