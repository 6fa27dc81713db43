// Filters, relations, block evaluation over a scope and record transfers of the
// base driver. Relations are lazy: a parent's move marks each child's relation
// pending (ChildSync), and the child is positioned when it is next used
// (ForceRel, which the runtime's functions call first).
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/base/methods.h"
#include "platform/rdd/core/driver_error.h"
#include "platform/runtime/error.h"

namespace rdd::base {
namespace {

// Only a logical true counts; nil, numbers and strings all count as false.
bool isTrue(const rt::Usual& v) { return v.isLogic() && v.asLogic(); }

// Relations are numbered from 1 in the order they were set; 0 or a number past the count gives
// null.
DbRelInfo* relationAt(WorkArea* a, uint32_t n) {
    AreaState* st = areaState(a->uiArea);
    if (!st || n < 1 || n > st->relations.size()) return nullptr;
    return st->relations[n - 1].get();
}

}  // namespace

// The filter is on exactly when a block is given. Filter text that is not a string is stored as
// the empty string.
int setFilter(WorkArea* a, DbFilterInfo* info) {
    AreaState* st = areaState(a->uiArea);
    if (!st || !info) return FAILURE;
    st->filterBlock = info->itmCobExpr;
    st->filterText = info->abFilterText.isString() ? info->abFilterText : rt::Usual("");
    a->fFilter = !info->itmCobExpr.isNil();
    return SUCCESS;
}

int clearFilter(WorkArea* a) {
    if (AreaState* st = areaState(a->uiArea)) {
        st->filterBlock = rt::Usual();
        st->filterText = rt::Usual();
    }
    a->fFilter = false;
    return SUCCESS;
}

// Answers the empty string while no filter is on, even when text is still stored.
int filterText(WorkArea* a, rt::Usual* item) {
    if (!item) return FAILURE;
    AreaState* st = areaState(a->uiArea);
    *item = st && a->fFilter && st->filterText.isString() ? st->filterText : rt::Usual("");
    return SUCCESS;
}

// Keeps its own copy of the relation, with the parent set to this area and owned by this area's
// state. The pointer given to the child therefore stays valid until clearRel. A missing child, or
// a relation from an area to itself, fails. The child is told of the start and is then marked
// pending.
int setRel(WorkArea* a, DbRelInfo* rel) {
    AreaState* st = areaState(a->uiArea);
    WorkArea* child = rel ? areaRecord(rel->uiChild) : nullptr;
    if (!st || !child || child == a) return FAILURE;
    auto copy = std::make_unique<DbRelInfo>(*rel);
    copy->uiParent = a->uiArea;
    DbRelInfo* r = copy.get();
    st->relations.push_back(std::move(copy));
    a->uiRelations = uint32_t(st->relations.size());
    dispatch<Slot::ChildStart>(child, r);
    return dispatch<Slot::ChildSync>(child, r);
}

// Before the copies are destroyed, each child whose pending relation is one of them loses that
// pointer. Without this, the child would keep a pending relation that no longer exists.
int clearRel(WorkArea* a) {
    AreaState* st = areaState(a->uiArea);
    if (!st) return FAILURE;
    for (auto& r : st->relations) {
        WorkArea* child = areaRecord(r->uiChild);
        if (!child) continue;
        if (child->lpdbPendingRel == r.get()) child->lpdbPendingRel = nullptr;
        dispatch<Slot::ChildEnd>(child, r.get());
    }
    st->relations.clear();
    a->uiRelations = 0;
    return SUCCESS;
}

int relArea(WorkArea* a, uint32_t n, uint32_t* child) {
    DbRelInfo* r = relationAt(a, n);
    if (child) *child = r ? r->uiChild : 0;
    return r ? SUCCESS : FAILURE;
}

// The item is set even on failure, to the empty string.
int relText(WorkArea* a, uint32_t n, rt::Usual* item) {
    DbRelInfo* r = relationAt(a, n);
    if (item) *item = r && r->abKey.isString() ? r->abKey : rt::Usual("");
    return r ? SUCCESS : FAILURE;
}

// Evaluates the relation's block in this parent area; forceRel then reads the outcome through
// resultItem.
int relEval(WorkArea* a, DbRelInfo* rel) {
    if (!rel) return FAILURE;
    return dispatch<Slot::EvalBlock>(a, rel->itmCobExpr);
}

// Every child is marked even after one fails; the answer is failure if any child failed.
int syncChildren(WorkArea* a) {
    AreaState* st = areaState(a->uiArea);
    if (!st) return FAILURE;
    int result = SUCCESS;
    for (auto& r : st->relations) {
        WorkArea* child = areaRecord(r->uiChild);
        if (child && dispatch<Slot::ChildSync>(child, r.get()) != SUCCESS) result = FAILURE;
    }
    return result;
}

// The child goes cold before it takes the pending relation, so work on its current record is
// closed before the child is moved later.
int childSync(WorkArea* a, DbRelInfo* rel) {
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
    a->lpdbPendingRel = rel;
    // A child that is itself a parent passes the news on when it is positioned.
    return SUCCESS;
}

int childStartEnd(WorkArea*, DbRelInfo*) { return SUCCESS; }

// The pending relation is cleared before anything else, so it is forced only once, even when the
// move fails. A parent at end of file sends the child to end of file. Example: in natural order
// with a key of 42, the child goes to record 42.
int forceRel(WorkArea* a) {
    DbRelInfo* rel = a->lpdbPendingRel;
    if (!rel) return SUCCESS;
    a->lpdbPendingRel = nullptr;
    WorkArea* parent = areaRecord(rel->uiParent);
    if (!parent) return FAILURE;
    if (parent->fEof) return dispatch<Slot::GoTo>(a, 0u);
    if (dispatch<Slot::RelEval>(parent, rel) != SUCCESS) return FAILURE;
    rt::Usual key = resultItem(parent);
    int r;
    // A child with an order seeks the key instead of treating it as a record number.
    if (a->uiOrder != 0) {
        DbSeekInfo seekInfo;
        seekInfo.itmKey = key;
        r = dispatch<Slot::Seek>(a, &seekInfo);
    } else if (key.isNumeric()) {
        r = dispatch<Slot::GoToId>(a, key);
    } else {
        // In natural order the key is a record number: any other key names
        // no record, and the child stands at end of file.
        r = dispatch<Slot::GoTo>(a, 0u);
    }
    afterMove(a);
    return r;
}

// Walks depth first through every area reachable by relations from this one. For each child it
// records the pending relation, the record number and the end-of-file flag.
KeptChildren::KeptChildren(WorkArea* a) { keep(a, 0); }

void KeptChildren::keep(WorkArea* a, int depth) {
    AreaState* st = a ? areaState(a->uiArea) : nullptr;
    // Relations do not loop back, but a bound costs nothing.
    if (!st || depth > 32) return;
    for (auto& r : st->relations) {
        WorkArea* child = areaRecord(r->uiChild);
        if (!child) continue;
        kept_.push_back({child, r.get(), child->lpdbPendingRel, child->lRecno, child->fEof});
        keep(child, depth + 1);
    }
}

KeptChildren::~KeptChildren() {
    // A child that the walk moved (a filter that reads it forces the
    // relation) follows its parent again when next read.
    for (const Kept& k : kept_) {
        const bool moved = k.child->lRecno != k.recno || k.child->fEof != k.eof;
        // A pending relation that was already there is put back. Otherwise a child that ended on
        // another record or end-of-file state is marked pending on its relation, and a child that
        // stayed put is left clear.
        k.child->lpdbPendingRel = k.pending ? k.pending : moved ? k.relation : nullptr;
    }
}

// With a record id, the block runs at most once: on that record, if it is not end of file and
// passes FOR. Otherwise the walk starts at the top only when none of REST, WHILE or a positive
// NEXT is given; in every other case it starts at the current record.
int dbEval(WorkArea* a, DbEvalInfo* info) {
    if (!info) return FAILURE;
    const DbScopeInfo& sc = info->dbsci;
    auto passes = [&](const rt::Usual& cond) { return cond.isNil() || isTrue(evalInArea(a, cond)); };
    if (!sc.itmRecID.isNil()) {
        if (dispatch<Slot::GoToId>(a, sc.itmRecID) != SUCCESS) return FAILURE;
        if (!a->fEof && passes(sc.itmCobFor)) return dispatch<Slot::EvalBlock>(a, info->itmBlock);
        return SUCCESS;
    }
    long long next = sc.lNext.isNumeric() ? sc.lNext.toInt64() : 0;
    if (!sc.fRest && sc.itmCobWhile.isNil() && next <= 0) {
        if (dispatch<Slot::GoTop>(a) != SUCCESS) return FAILURE;
    }
    // Each record visited counts toward NEXT whether or not FOR passed, so NEXT 3 visits at most
    // three records. A false WHILE ends the walk.
    for (long long done = 0; !a->fEof; ++done) {
        if (next > 0 && done >= next) break;
        if (!sc.itmCobWhile.isNil() && !isTrue(evalInArea(a, sc.itmCobWhile))) break;
        if (passes(sc.itmCobFor) && dispatch<Slot::EvalBlock>(a, info->itmBlock) != SUCCESS) return FAILURE;
        if (dispatch<Slot::Skip>(a, 1) != SUCCESS) return FAILURE;
    }
    return SUCCESS;
}

// The scope follows dbEval's rules. The block itself returns nil, so failures are collected in
// result, and a failed record does not stop the walk.
int trans(WorkArea* a, DbTransInfo* info) {
    if (!info || !info->lpaDest) return FAILURE;
    DbEvalInfo each;
    each.dbsci = info->dbsci;
    // The block only counts the record; the transfer runs between evaluations.
    int result = SUCCESS;
    each.itmBlock = rt::Usual(rt::makeBlock([&](rt::Args) {
        if (dispatch<Slot::TransRec>(a, info) != SUCCESS) result = FAILURE;
        return rt::Usual();
    }));
    if (dbEval(a, &each) != SUCCESS) return FAILURE;
    return result;
}

// Appends a record to the destination and copies each listed field. Source and destination field
// numbers are 1-based, hence the minus one. A deleted source record is deleted in the destination
// too, and the destination goes cold at the end.
int transRec(WorkArea* a, DbTransInfo* info) {
    WorkArea* dest = info ? info->lpaDest : nullptr;
    if (!dest) return FAILURE;
    if (dispatch<Slot::Append>(dest, false) != SUCCESS) return FAILURE;
    for (uint32_t i = 0; i < info->uiItemCount; ++i) {
        const DbTransItem& item = info->lpTransItems[i];
        rt::Usual v;
        if (dispatch<Slot::GetValue>(a, item.uiSource - 1, &v) != SUCCESS) return FAILURE;
        if (dispatch<Slot::PutValue>(dest, item.uiDest - 1, v) != SUCCESS) return FAILURE;
    }
    bool del = false;
    dispatch<Slot::Deleted>(a, &del);
    if (del && dispatch<Slot::DeleteRecord>(dest) != SUCCESS) return FAILURE;
    return dispatch<Slot::GoCold>(dest);
}

}  // namespace rdd::base
