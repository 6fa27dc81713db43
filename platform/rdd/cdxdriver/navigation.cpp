// "_DBFCDX": movement in the controlling order. Top, bottom and the raw skip
// walk the tag within its scopes (the generic Skip, SkipFilter and the
// runtime's functions do the rest), Seek finds a key, and the position and
// count questions of the order information are answered here. Without a
// controlling order every method is the DBF layer's.
#include <optional>

#include "platform/rdd/core/area_table.h"
#include "platform/rdd/base/methods.h"
#include "platform/rdd/cdxdriver/layer.h"
#include "platform/rdd/core/driver_error.h"
#include "platform/runtime/error.h"
#include "platform/runtime/settings.h"

namespace rdd::cdxdrv {
namespace {

// Leaves the cursor where it stands when that entry is inside the scopes.
bool settle(const Order& o, cdx::Cursor& c) {
    if (c.positioned() && !inScope(o, c.key)) c.clear();
    return c.positioned();
}

bool firstInScope(Order& o, cdx::Cursor& c) {
    if (o.scopeTop.isNil())
        o.tag->first(c);
    else
        o.tag->seek(c, o.scopeTopKey, false);
    return settle(o, c);
}

bool lastInScope(Order& o, cdx::Cursor& c) {
    if (o.scopeBottom.isNil())
        o.tag->last(c);
    else
        o.tag->seek(c, o.scopeBottomKey, true);
    return settle(o, c);
}

bool filtering(const WorkArea* a) { return a->fFilter || rt::setDeleted(); }

// One step of the cursor in the tag's order from the current record; answers
// whether it stands on an entry inside the scopes.
bool step(WorkArea* a, CdxArea& st, Order& o, int dir) {
    cdx::Cursor& c = st.cursor;
    if (a->fEof) {
        if (dir < 0) return lastInScope(o, c);
        c.clear();
        return false;
    }
    bool exact = syncCursor(a, st, o);
    if (exact) {
        dir > 0 ? o.tag->next(c) : o.tag->prev(c);
        return settle(o, c);
    }
    // The record has no entry: the cursor stands on the first entry after its
    // key in key order, which is behind it in a descending tag.
    bool ahead = dir > 0 ? !o.tag->descending() : o.tag->descending();
    if (!c.positioned()) {
        if (ahead) return false;
        dir > 0 ? o.tag->first(c) : o.tag->last(c);
        return settle(o, c);
    }
    if (!ahead) dir > 0 ? o.tag->next(c) : o.tag->prev(c);
    return settle(o, c);
}

// A use of an order's bag for reading; `order` is null when there is none, or
// when a refresh found its tag gone. A bag built again on the way in has new
// orders: the one of the same name stands for the one wanted. Looked up by
// name only: a new order may sit where a freed one was.
struct OrderUse {
    OrderUse(WorkArea* a, Order* wanted) {
        if (!wanted) return;
        OpenBag* bag = wanted->bag;
        const std::string name = wanted->name;
        use.emplace(a, *bag, BagUse::Read);
        for (auto& o : stateOf(a)->orders)
            if (o->bag == bag && o->name == name) {
                order = o.get();
                return;
            }
    }
    std::optional<BagUse> use;
    Order* order = nullptr;
};

// The same for the controlling order.
struct ControllingUse : OrderUse {
    explicit ControllingUse(WorkArea* a) : OrderUse(a, controlling(a)) {
        if (order && order != controlling(a)) order = nullptr;
    }
};

// The records of the order inside its scopes, in its order.
std::vector<uint32_t> recordsInScope(WorkArea* a, Order& order) {
    std::vector<uint32_t> recs;
    OrderUse use(a, &order);
    Order* o = use.order;
    if (!o) return recs;
    cdx::Cursor c;
    for (bool ok = firstInScope(*o, c); ok; ok = o->tag->next(c) && settle(*o, c)) recs.push_back(c.recno);
    return recs;
}

// Runs `body` and puts the area back where it stood; the children of its
// relations do not follow.
template <class F>
int keepingPosition(WorkArea* a, CdxArea& st, F&& body) {
    base::KeptChildren kept(a);
    uint32_t recno = a->lRecno;
    bool eof = a->fEof, bof = a->fBof, found = a->fFound;
    int r = body();
    dispatch<Slot::GoTo>(a, eof ? 0u : recno);
    // Past the end it keeps the record number it stood on.
    if (eof) a->lRecno = recno;
    a->fBof = bof;
    a->fFound = found;
    st.forgetCursor();
    return r;
}

bool visibleRecord(WorkArea* a, uint32_t recno) {
    if (dispatch<Slot::GoTo>(a, recno) != SUCCESS || a->fEof) return false;
    return base::recordVisible(a);
}

bool keyMatches(const std::string& key, const std::string& value) { return key.compare(0, value.size(), value) == 0; }

}  // namespace

bool syncCursor(WorkArea* a, CdxArea& st, Order& order) {
    if (st.cursorValid && st.cursorTag == order.tag && st.cursorRecno == a->lRecno) return st.cursorExact;
    std::string key = currentKey(a, order);
    bool exact = order.tag->gotoKey(st.cursor, key, a->lRecno);
    st.cursorTag = order.tag;
    st.cursorRecno = a->lRecno;
    st.cursorExact = exact;
    st.cursorValid = true;
    return exact;
}

int goToCursor(WorkArea* a, CdxArea& st, Order& order) {
    if (!st.cursor.positioned()) {
        st.forgetCursor();
        return dispatch<Slot::GoTo>(a, 0u);
    }
    int r = dispatch<Slot::GoTo>(a, st.cursor.recno);
    st.cursorTag = order.tag;
    st.cursorRecno = a->lRecno;
    st.cursorExact = true;
    st.cursorValid = r == SUCCESS && !a->fEof;
    return r;
}

int goTop(WorkArea* a) {
    if (!controlling(a)) return parentTables().call<Slot::GoTop>(a);
    return guarded(a, "GOTOP", [&] {
        if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
        CdxArea& st = *stateOf(a);
        Order* o;
        {
            ControllingUse use(a);
            if (!(o = use.order)) return parentTables().call<Slot::GoTop>(a);
            firstInScope(*o, st.cursor);
        }
        if (goToCursor(a, st, *o) != SUCCESS) return FAILURE;
        a->fBof = a->fEof;
        if (dispatch<Slot::SkipFilter>(a, 1) != SUCCESS) return FAILURE;
        if (a->fEof) a->fBof = true;
        base::afterMove(a);
        return SUCCESS;
    });
}

int goBottom(WorkArea* a) {
    if (!controlling(a)) return parentTables().call<Slot::GoBottom>(a);
    return guarded(a, "GOBOTTOM", [&] {
        if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
        CdxArea& st = *stateOf(a);
        Order* o;
        {
            ControllingUse use(a);
            if (!(o = use.order)) return parentTables().call<Slot::GoBottom>(a);
            lastInScope(*o, st.cursor);
        }
        if (goToCursor(a, st, *o) != SUCCESS) return FAILURE;
        if (dispatch<Slot::SkipFilter>(a, -1) != SUCCESS) return FAILURE;
        // Nothing in the scopes (or nothing visible): EOF and BOF, as at the top.
        if (a->fEof) a->fBof = true;
        base::afterMove(a);
        return SUCCESS;
    });
}

int skipRaw(WorkArea* a, int32_t count) {
    if (!controlling(a) || count == 0) return parentTables().call<Slot::SkipRaw>(a, count);
    return guarded(a, "SKIPRAW", [&] {
        if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
        CdxArea& st = *stateOf(a);
        int dir = count > 0 ? 1 : -1;
        for (int64_t n = count > 0 ? count : -int64_t(count); n > 0; --n) {
            Order* o;
            bool positioned, hitTop = false;
            {
                ControllingUse use(a);
                if (!(o = use.order)) return parentTables().call<Slot::SkipRaw>(a, int32_t(dir * n));
                positioned = step(a, st, *o, dir);
                // Back past the first entry: the first record, flagged BOF.
                if (!positioned && dir < 0) {
                    firstInScope(*o, st.cursor);
                    hitTop = true;
                }
            }
            if (goToCursor(a, st, *o) != SUCCESS) return FAILURE;
            if (hitTop) {
                a->fBof = true;
                break;
            }
            if (a->fEof) break;
        }
        return SUCCESS;
    });
}

int seek(WorkArea* a, DbSeekInfo* info) {
    if (!info) return FAILURE;
    if (!controlling(a)) return parentTables().call<Slot::Seek>(a, info);
    return guarded(a, "SEEK", [&] {
        if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
        CdxArea& st = *stateOf(a);
        cdx::Cursor& c = st.cursor;
        std::optional<std::string> value = valueKey(*controlling(a), info->itmKey, true);
        if (!value) return raiseRddError(a, {rt::EG_DATATYPE, EDB_DATATYPE, "Data type error", {}, "SEEK"});
        const bool last = info->fLast;
        Order* o;
        {
            ControllingUse use(a);
            if (!(o = use.order)) return parentTables().call<Slot::Seek>(a, info);
            o->tag->seek(c, *value, last);
            // Outside the scopes: a seek before them starts at their first
            // entry, one after them finds nothing (and the reverse for last).
            if (c.positioned() && !inScope(*o, c.key)) {
                bool before = !o->scopeTop.isNil() && orderCompare(*o, c.key, o->scopeTopKey) < 0;
                if (!last && before)
                    firstInScope(*o, c);
                else if (last && !before)
                    lastInScope(*o, c);
                else
                    c.clear();
            }
        }
        // Records hidden by SET DELETED or the filter are passed over.
        while (c.positioned()) {
            uint32_t recno = c.recno;
            if (!filtering(a) ? dispatch<Slot::GoTo>(a, recno) == SUCCESS && !a->fEof : visibleRecord(a, recno)) break;
            ControllingUse use(a);
            if (!(o = use.order)) return FAILURE;
            last ? o->tag->prev(c) : o->tag->next(c);
            settle(*o, c);
        }
        bool found = c.positioned() && keyMatches(c.key, *value);
        if (!c.positioned() || (!found && !info->fSoft)) {
            c.clear();
            if (goToCursor(a, st, *o) != SUCCESS) return FAILURE;
            a->fFound = false;
            return SUCCESS;
        }
        if (a->lRecno != c.recno || a->fEof) {
            if (goToCursor(a, st, *o) != SUCCESS) return FAILURE;
        } else {
            st.cursorTag = o->tag;
            st.cursorRecno = a->lRecno;
            st.cursorExact = st.cursorValid = true;
        }
        a->fFound = found;
        a->fBof = false;
        return SUCCESS;
    });
}

int skipUnique(WorkArea* a, int32_t direction) {
    if (!controlling(a)) return dispatch<Slot::Skip>(a, direction < 0 ? -1 : 1);
    return guarded(a, "SKIPUNIQUE", [&] {
        if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
        CdxArea& st = *stateOf(a);
        const int dir = direction < 0 ? -1 : 1;
        Order* o;
        bool hitTop = false;
        {
            ControllingUse use(a);
            if (!(o = use.order)) return dispatch<Slot::Skip>(a, dir);
            bool positioned;
            if (a->fEof) {
                st.cursor.clear();
                positioned = dir < 0 && lastInScope(*o, st.cursor);
            } else {
                syncCursor(a, st, *o);
                positioned = o->tag->skipUnique(st.cursor, dir > 0) && settle(*o, st.cursor);
            }
            if (!positioned && dir < 0) {
                firstInScope(*o, st.cursor);
                hitTop = true;
            }
        }
        if (goToCursor(a, st, *o) != SUCCESS) return FAILURE;
        a->fFound = false;
        if (hitTop) {
            a->fBof = true;
            return dispatch<Slot::SkipFilter>(a, 1);
        }
        if (dispatch<Slot::SkipFilter>(a, dir) != SUCCESS) return FAILURE;
        base::afterMove(a);
        return SUCCESS;
    });
}

// The count and position questions answer for the index as the moves see it:
// the current record's pending change is written first.
int keyCount(WorkArea* a, Order& order, uint32_t* count) {
    CdxArea& st = *stateOf(a);
    *count = 0;
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
    if (!filtering(a)) {
        OrderUse use(a, &order);
        Order* o = use.order;
        if (!o) return FAILURE;
        if (o->scopeTop.isNil() && o->scopeBottom.isNil()) {
            *count = uint32_t(o->tag->keyCount());
            return SUCCESS;
        }
        cdx::Cursor first, last;
        if (firstInScope(*o, first) && lastInScope(*o, last)) {
            uint64_t from = o->tag->keyPosition(first), to = o->tag->keyPosition(last);
            *count = to >= from ? uint32_t(to - from + 1) : 0;
        }
        return SUCCESS;
    }
    std::vector<uint32_t> recs = recordsInScope(a, order);
    return keepingPosition(a, st, [&] {
        for (uint32_t recno : recs)
            if (visibleRecord(a, recno)) ++*count;
        return SUCCESS;
    });
}

int keyPosition(WorkArea* a, Order& order, uint32_t* position) {
    CdxArea& st = *stateOf(a);
    *position = 0;
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
    if (a->fEof) return SUCCESS;
    if (!filtering(a)) {
        OrderUse use(a, &order);
        Order* o = use.order;
        if (!o) return FAILURE;
        if (!syncCursor(a, st, *o) || !inScope(*o, st.cursor.key)) return SUCCESS;
        uint64_t at = o->tag->keyPosition(st.cursor);
        cdx::Cursor first;
        uint64_t from = o->scopeTop.isNil() ? 1 : (firstInScope(*o, first) ? o->tag->keyPosition(first) : at);
        *position = uint32_t(at - from + 1);
        return SUCCESS;
    }
    const uint32_t current = a->lRecno;
    std::vector<uint32_t> recs = recordsInScope(a, order);
    return keepingPosition(a, st, [&] {
        uint32_t n = 0;
        for (uint32_t recno : recs) {
            if (!visibleRecord(a, recno)) continue;
            ++n;
            if (recno == current) {
                *position = n;
                break;
            }
        }
        return SUCCESS;
    });
}

int goToPosition(WorkArea* a, Order& order, uint32_t position) {
    CdxArea& st = *stateOf(a);
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
    if (!filtering(a)) {
        Order* o = nullptr;
        {
            OrderUse use(a, &order);
            o = use.order;
            if (!o) return FAILURE;
            cdx::Cursor first;
            if (position == 0 || !firstInScope(*o, first)) {
                st.cursor.clear();
            } else {
                uint64_t from = o->tag->keyPosition(first);
                if (o->tag->gotoPosition(st.cursor, from + position - 1)) settle(*o, st.cursor);
            }
        }
        return goToCursor(a, st, *o);
    }
    std::vector<uint32_t> recs = recordsInScope(a, order);
    uint32_t n = 0;
    for (uint32_t recno : recs) {
        if (!visibleRecord(a, recno) || ++n != position) continue;
        st.forgetCursor();
        return SUCCESS;
    }
    st.forgetCursor();
    return dispatch<Slot::GoTo>(a, 0u);
}

}  // namespace rdd::cdxdrv
