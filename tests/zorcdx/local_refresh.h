// What a user's refresh of a remote area (ZorDbCacheRefresh) stands for on the
// local driver beside it, in the remote tests that compare the two: the local
// area reads its record and the table's size again, and its bags (as the local
// driver does when it next uses a shared bag: tags another user made or
// removed appear or go). A refresh moves nothing: found and BOF stay.
#pragma once
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"

namespace zct {

inline void localRefresh() {
    rdd::WorkArea* a = rdd::areaRecord(rdd::DbGetSelect());
    if (!a) return;
    const bool found = a->fFound, bof = a->fBof, eof = a->fEof;
    const uint32_t at = a->lRecno;
    if (!eof) rdd::DbSkip(0);
    rdd::LastRec();
    // The first order's count reads its bag, which brings the order list up to date.
    rdd::OrdKeyCount(rt::Usual(1));
    a->fFound = found;
    a->fBof = bof;
    // Past the end the area keeps the record number it stood on.
    if (eof) a->lRecno = at;
}

}  // namespace zct
