// The skip cache of a work area: its two pipes (pipes.h), aOrderPointers
// (record number -> position in the current order) and aRecnoPointers
// (position -> record number), each entry with the positions of its two
// neighbouring visible records as the server sent them; the skip window and
// the seek buffer that are dropped with it. One work area's, used on its thread.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/rdd/core/work_area.h"
#include "zorcdx/driver/area_info.h"

namespace zorcdx {

// Stores {record -> position} and {position -> record} with the same links.
void AreaPipeSet(AreaInfo& info, uint32_t recno, uint32_t position, uint32_t next, uint32_t previous);
// The same for several records at once, as if one after the other (PipeSetMany).
// A block that would take the pipes past driver().skipCacheEntries renews
// them first: the skip cache holds the records read last, not all of them.
struct AreaPipeEntry {
    uint32_t recno, position, next, previous;
};
void AreaPipeSetMany(AreaInfo& info, const std::vector<AreaPipeEntry>& entries);
uint32_t AreaPipeGetRecnoPos(const AreaInfo& info, uint32_t recno);
uint32_t AreaPipeGetPosRecno(const AreaInfo& info, uint32_t position);
// TRUE when p is 0 or the pipes map the area's record and p to each other.
bool __CheckForCache(const AreaInfo& info, rdd::WorkArea* a, uint32_t p);

// Drops the skip window (the window and its expiry).
void freeSkipWindow(AreaInfo& info);
// The skip window {{recno, key}, {recno, key}} is set (its two ends are pairs).
bool hasSkipWindow(const AreaInfo& info);
// The tick count has reached the window's expiry (also when there is none).
bool skipWindowExpired(const AreaInfo& info);
// Set and not expired: trusted.
inline bool skipWindowFresh(const AreaInfo& info) { return hasSkipWindow(info) && !skipWindowExpired(info); }
// The controlling order is descending (known from its cached description).
bool currentOrderDescending(const AreaInfo& info);
// The window's pair of the lowest key (`high` false) or the highest key.
rt::Usual skipWindowEnd(const AreaInfo& info, bool high);
// The first and last records of the controlling order by the window (0 when
// there is none): the lowest key's record first, unless the order is descending.
uint32_t skipWindowTop(const AreaInfo& info);
uint32_t skipWindowBottom(const AreaInfo& info);
// The first and last records of the controlling order by the window, else by the
// pipes; 0 when the client cannot tell.
uint32_t __FindFirstRec(rdd::WorkArea* a);
uint32_t __FindLastRec(rdd::WorkArea* a);
// __RecSeekBufferFree: releases every seek buffer entry and the table.
void __RecSeekBufferFree(rdd::WorkArea* a);
// Both pipes freed and made again empty with room for 50 entries; a pipe the
// area does not have stays absent unless `always`.
void renewPipes(AreaInfo& info, bool always);

}  // namespace zorcdx
