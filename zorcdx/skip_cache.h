// The skip cache of a work area: its two pipes (pipes.h), aOrderPointers
// (record number -> position in the current order) and aRecnoPointers
// (position -> record number), each entry with the positions of its two
// neighbouring visible records as the server sent them; the skip window and
// the seek buffer that are dropped with it. One work area's, used on its thread.
#pragma once
#include <cstdint>

#include "platform/rdd/core/work_area.h"
#include "zorcdx/area_info.h"

namespace zorcdx {

// Stores {record -> position} and {position -> record} with the same links.
void AreaPipeSet(AreaInfo& info, uint32_t recno, uint32_t position, uint32_t next, uint32_t previous);
uint32_t AreaPipeGetRecnoPos(const AreaInfo& info, uint32_t recno);
uint32_t AreaPipeGetPosRecno(const AreaInfo& info, uint32_t position);
// n = 0: drops the whole skip cache, the skip window and the seek buffer; n > 0:
// drops record n from the pipes and the record cache.
void _ZorDiscardSkipCache(rdd::WorkArea* a, uint32_t n);
// TRUE when p is 0 or the pipes map the area's record and p to each other.
bool __CheckForCache(const AreaInfo& info, rdd::WorkArea* a, uint32_t p);

// Drops the skip window (the window and its expiry).
void freeSkipWindow(AreaInfo& info);
// __RecSeekBufferFree: releases every seek buffer entry and the table.
void __RecSeekBufferFree(rdd::WorkArea* a);
// Both pipes freed and made again empty with room for 50 entries; a pipe the
// area does not have stays absent unless `always`.
void renewPipes(AreaInfo& info, bool always);

}  // namespace zorcdx
