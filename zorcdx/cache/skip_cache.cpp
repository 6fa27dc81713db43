/*
 * Keeps a work area's skip cache. Every store writes both pipes at once, one keyed by record
 * number and one by position, with the same neighbour links, so either pipe can answer a look-up
 * and __CheckForCache can test that they agree. When the skip window is set, it answers the first
 * and last record of the controlling order before the pipes are asked; an expired window answers 0
 * rather than falling back. Blocks of entries pass through scratch vectors kept in AreaInfo, and a
 * block that would overrun driver().skipCacheEntries empties both pipes first.
 */
#include "zorcdx/cache/skip_cache.h"

#include "platform/os/clock.h"
#include "zor40/wire/table_format.h"
#include "zorcdx/driver/pipes.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/utilities.h"

namespace zorcdx {

namespace tf = zor40::table;

void AreaPipeSet(AreaInfo& info, uint32_t recno, uint32_t position, uint32_t next, uint32_t previous) {
    // Both pipes get the same next and previous links with key and value swapped, and the pipe
    // PipeSet returns replaces the stored pointer.
    info.aOrderPointers = PipeSet(info.aOrderPointers, recno, position, next, previous);
    info.aRecnoPointers = PipeSet(info.aRecnoPointers, position, recno, next, previous);
}

void AreaPipeSetMany(AreaInfo& info, const std::vector<AreaPipeEntry>& entries) {
    // A block that would take the pipes past their bound starts them again
    // from itself. Inserting a block moves every entry above its lowest key:
    // pipes that kept every record the area had read (random seeks over a
    // large table) made each block cost more than the last, and grew without
    // end. They keep the room they grew to, which the next entries fill again.
    if (info.aOrderPointers && info.aOrderPointers->Last + entries.size() > driver().skipCacheEntries) {
        PipeEmpty(info.aOrderPointers);
        PipeEmpty(info.aRecnoPointers);
    }
    // The scratch vectors are cleared, not freed, so their room carries over from block to block.
    // Each entry is split into a copy keyed by record number and a copy keyed by position.
    std::vector<PipeEntry>& byRecno = info.pipeScratch.byRecno;
    std::vector<PipeEntry>& byPosition = info.pipeScratch.byPosition;
    byRecno.clear();
    byPosition.clear();
    for (const AreaPipeEntry& e : entries) {
        byRecno.push_back({e.recno, e.position, e.next, e.previous});
        byPosition.push_back({e.position, e.recno, e.next, e.previous});
    }
    info.aOrderPointers = PipeSetMany(info.aOrderPointers, byRecno.data(), byRecno.size(), info.pipeScratch.merge);
    info.aRecnoPointers = PipeSetMany(info.aRecnoPointers, byPosition.data(), byPosition.size(), info.pipeScratch.merge);
}

uint32_t AreaPipeGetRecnoPos(const AreaInfo& info, uint32_t recno) { return PipeGet(info.aOrderPointers, recno); }

uint32_t AreaPipeGetPosRecno(const AreaInfo& info, uint32_t position) {
    bool found = false;
    // PipeSeekNear starts from recnoPipeNear and moves it, which is why that field is mutable in
    // this const look-up. Only an exact hit counts; anything else gives 0.
    const PipeEntry* e = PipeSeekNear(info.aRecnoPointers, position, found, info.recnoPipeNear);
    return found && e ? e->value : 0;
}

void freeSkipWindow(AreaInfo& info) {
    // A NIL window is what fromWindow tests, so after this call __FindFirstRec and __FindLastRec
    // go to the pipes.
    info.aSkipWindow = rt::Usual();
    info.dwSkipWindowExpiry = 0;
}

// The window's ends are read in place: skips ask for them on every step.
bool hasSkipWindow(const AreaInfo& info) {
    const std::vector<rt::Usual>* w = info.aSkipWindow.arrayItems();
    return w && w->size() >= 2 && (*w)[tf::kWindowLow].isArray() && (*w)[tf::kWindowHigh].isArray();
}

bool skipWindowExpired(const AreaInfo& info) {
    // The signed difference keeps the test right across the tick counter's wrap. With expiry
    // 0xFFFFFF00 and tick 0x00000010, the difference is 0x110, which is not negative, so the
    // window counts as expired.
    return int32_t(os::GetTickCount() - info.dwSkipWindowExpiry) >= 0;
}

bool currentOrderDescending(const AreaInfo& info) {
    // Order numbers are 1-based. No controlling order, a number beyond kMaxOrders, or an order
    // with no cached description all count as ascending.
    if (info.nCurrentOrder == 0 || info.nCurrentOrder > kMaxOrders) return false;
    const OrderDescription* d = info.lpOrderInfo[info.nCurrentOrder - 1].get();
    return d && d->lDescending;
}

rt::Usual skipWindowEnd(const AreaInfo& info, bool high) {
    if (!hasSkipWindow(info)) return rt::Usual();
    return info.aSkipWindow.array().at(high ? tf::kWindowHigh : tf::kWindowLow);
}

static uint32_t windowRecno(const AreaInfo& info, bool high) {
    if (!hasSkipWindow(info)) return 0;
    const std::vector<rt::Usual>& end =
        *(*info.aSkipWindow.arrayItems())[high ? tf::kWindowHigh : tf::kWindowLow].arrayItems();
    // Each window end is a {recno, key} pair; a missing, non-numeric or non-positive record number
    // reads as 0.
    if (end.size() <= tf::kWindowRecno) return 0;
    const rt::Usual& recno = end[tf::kWindowRecno];
    return recno.isNumeric() && recno.toInt64() > 0 ? uint32_t(recno.toInt64()) : 0;
}

// In a descending order the high-key end is where the order starts, so top and bottom take
// opposite ends.
uint32_t skipWindowTop(const AreaInfo& info) { return windowRecno(info, currentOrderDescending(info)); }

uint32_t skipWindowBottom(const AreaInfo& info) { return windowRecno(info, !currentOrderDescending(info)); }

namespace {

// The first record of the order (`first`) or its last, by the window.
uint32_t fromWindow(AreaInfo& info, bool first, bool& answered) {
    answered = false;
    // The answered flag tells the caller whether to use the result. A NIL window leaves the answer
    // to the pipes. An expired window answers 0 without consulting them. A malformed window or no
    // controlling order falls back to the pipes.
    if (info.aSkipWindow.isNil()) return 0;
    answered = true;
    if (skipWindowExpired(info)) {
        XQOut(std::string_view("itmSetLimits expired"));
        return 0;
    }
    if (!hasSkipWindow(info) || info.nCurrentOrder == 0) {
        answered = false;
        return 0;
    }
    return first ? skipWindowTop(info) : skipWindowBottom(info);
}

}  // namespace

uint32_t __FindFirstRec(rdd::WorkArea* a) {
    AreaInfo* info = areaInfo(a);
    if (!info) return 0;
    bool answered = false;
    uint32_t r = fromWindow(*info, true, answered);
    if (answered) return r;
    // Without a usable window, the record the pipes hold at position 1 is taken as the first.
    return AreaPipeGetPosRecno(*info, 1);
}

uint32_t __FindLastRec(rdd::WorkArea* a) {
    AreaInfo* info = areaInfo(a);
    // An area with a filter always gets 0, whatever the window holds.
    if (!info || a->fFilter) return 0;
    bool answered = false;
    uint32_t r = fromWindow(*info, false, answered);
    if (answered) return r;
    if (a->lRecCount == 0 || !info->aOrderPointers || !info->aRecnoPointers) return 0;
    // The record count serves as the last position: with 250 records the pipe is asked for
    // position 250, and 0 comes back if that position was never stored.
    return AreaPipeGetPosRecno(*info, a->lRecCount);
}

void __RecSeekBufferFree(rdd::WorkArea* a) {
    if (AreaInfo* info = areaInfo(a)) info->lpSeekBuffer.clear();
}

void renewPipes(AreaInfo& info, bool always) {
    // A pipe is remade only if the area had one or `always` is set, so areas never given pipes
    // stay without them.
    if (info.aOrderPointers || always) {
        PipeFree(info.aOrderPointers);
        info.aOrderPointers = PipeAlloc(kAreaPipeCapacity);
    }
    if (info.aRecnoPointers || always) {
        PipeFree(info.aRecnoPointers);
        info.aRecnoPointers = PipeAlloc(kAreaPipeCapacity);
    }
}

bool __CheckForCache(const AreaInfo& info, rdd::WorkArea* a, uint32_t p) {
    if (p == 0) return true;
    uint32_t recno = a ? a->lRecno : 0;
    uint32_t at = AreaPipeGetRecnoPos(info, recno);
    uint32_t back = AreaPipeGetPosRecno(info, p);
    // The cache is consistent only when the current record maps to p and p maps back to the same
    // record; otherwise both directions are logged.
    if (at == p && back == recno) {
        XQOut(std::string_view("cache ok"));
        return true;
    }
    XQOut("cache error " + std::string(a ? a->symAlias.name() : std::string_view()) + " " +
          std::to_string(a ? a->uiArea : 0));
    XQOut(std::to_string(recno) + " > " + std::to_string(at) + " ! " + std::to_string(p));
    XQOut(std::to_string(back) + " >> " + std::to_string(at));
    return false;
}

}  // namespace zorcdx
