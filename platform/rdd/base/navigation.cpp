// Generic movement of the base driver: every step goes through the area's table,
// so that a layer's GoTo, SkipRaw, Deleted and EvalBlock take part.
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/base/methods.h"
#include "platform/rdd/core/driver_error.h"
#include "platform/runtime/error.h"
#include "platform/runtime/settings.h"

namespace rdd::base {

int bof(WorkArea* a, bool* r) {
    if (r) *r = a->fBof;
    return SUCCESS;
}

int eof(WorkArea* a, bool* r) {
    if (r) *r = a->fEof;
    return SUCCESS;
}

int found(WorkArea* a, bool* r) {
    if (r) *r = a->fFound;
    return SUCCESS;
}

int recno(WorkArea* a, rt::Usual* r) {
    if (r) *r = rt::Usual(int32_t(a->lRecno));
    return SUCCESS;
}

int reccount(WorkArea* a, uint32_t* n) {
    if (n) *n = a->lRecCount;
    return SUCCESS;
}

// Without records of its own the area only has its phantom record.
int goTo(WorkArea* a, uint32_t) {
    a->lRecno = a->lRecCount + 1;
    a->fEof = true;
    a->fBof = a->lRecCount == 0;
    a->fFound = false;
    a->fValidBuffer = false;
    return SUCCESS;
}

int goToId(WorkArea* a, const rt::Usual& id) {
    if (!id.isNumeric()) {
        return raiseRddError(a, {rt::EG_DATATYPE, EDB_DATATYPE, "Record number expected", {}, "GOTOID"});
    }
    long long n = id.toInt64();
    return dispatch<Slot::GoTo>(a, n < 0 || n > 0xFFFFFFFFll ? 0u : uint32_t(n));
}

int goTop(WorkArea* a) {
    if (dispatch<Slot::GoTo>(a, 1u) != SUCCESS) return FAILURE;
    a->fBof = a->fEof;
    if (dispatch<Slot::SkipFilter>(a, 1) != SUCCESS) return FAILURE;
    // Nothing visible: both ends at once.
    if (a->fEof) a->fBof = true;
    afterMove(a);
    return SUCCESS;
}

int goBottom(WorkArea* a) {
    uint32_t count = 0;
    if (dispatch<Slot::Reccount>(a, &count) != SUCCESS) return FAILURE;
    if (dispatch<Slot::GoTo>(a, count) != SUCCESS) return FAILURE;
    if (dispatch<Slot::SkipFilter>(a, -1) != SUCCESS) return FAILURE;
    afterMove(a);
    return SUCCESS;
}

// Natural order: the neighbours of a record are the records next to it.
int skipRaw(WorkArea* a, int32_t count) {
    if (count == 0) return dispatch<Slot::GoTo>(a, a->lRecno);
    if (count < 0) {
        uint32_t back = uint32_t(-int64_t(count)), from = a->lRecno;
        // Back from the end of file: from the end the table has now, which
        // another user's appends may have moved past the record number the
        // area stands on, as an order's end is its last key now.
        if (a->fEof) {
            uint32_t n = 0;
            if (dispatch<Slot::Reccount>(a, &n) != SUCCESS) return FAILURE;
            from = n + 1;
        }
        if (from <= back) {
            if (dispatch<Slot::GoTo>(a, 1u) != SUCCESS) return FAILURE;
            a->fBof = true;
            return SUCCESS;
        }
        return dispatch<Slot::GoTo>(a, from - back);
    }
    uint64_t target = uint64_t(a->lRecno) + uint64_t(count);
    return dispatch<Slot::GoTo>(a, target > 0xFFFFFFFFull ? 0u : uint32_t(target));
}

bool recordVisible(WorkArea* a) {
    if (rt::setDeleted()) {
        bool del = false;
        dispatch<Slot::Deleted>(a, &del);
        if (del) return false;
    }
    if (a->fFilter) {
        AreaState* st = areaState(a->uiArea);
        if (st && !st->filterBlock.isNil()) {
            rt::Usual ok = evalInArea(a, st->filterBlock);
            if (!(ok.isLogic() && ok.asLogic())) return false;
        }
    }
    return true;
}

int skipFilter(WorkArea* a, int32_t direction) {
    if (!a->fFilter && !rt::setDeleted()) return SUCCESS;
    int32_t dir = direction >= 0 ? 1 : -1;
    bool hitTop = false;
    while (!a->fEof) {
        if (dir < 0 && a->fBof) {
            // Past the first record backwards: the first visible record, with BOF.
            hitTop = true;
            dir = 1;
            a->fBof = false;
            continue;
        }
        if (recordVisible(a)) break;
        if (dispatch<Slot::SkipRaw>(a, dir) != SUCCESS) return FAILURE;
    }
    if (hitTop) a->fBof = true;
    return SUCCESS;
}

int skip(WorkArea* a, int32_t count) {
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
    a->fFound = false;
    if (count == 0) {
        int r = dispatch<Slot::SkipRaw>(a, 0);
        afterMove(a);
        return r;
    }
    int32_t dir = count > 0 ? 1 : -1;
    int64_t steps = count > 0 ? int64_t(count) : -int64_t(count);
    a->fBof = false;
    for (int64_t i = 0; i < steps; ++i) {
        if (dir > 0 && a->fEof) break;
        if (dispatch<Slot::SkipRaw>(a, dir) != SUCCESS) return FAILURE;
        if (dispatch<Slot::SkipFilter>(a, dir) != SUCCESS) return FAILURE;
        if (dir < 0 && a->fBof) break;
        if (dir > 0 && a->fEof) break;
    }
    afterMove(a);
    return SUCCESS;
}

rt::Usual evalInArea(WorkArea* a, const rt::Usual& block) {
    if (dispatch<Slot::EvalBlock>(a, block) != SUCCESS) return rt::Usual();
    return resultItem(a);
}

void afterMove(WorkArea* a) {
    if (a->uiRelations) dispatch<Slot::SyncChildren>(a);
}

}  // namespace rdd::base
