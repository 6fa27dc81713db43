/*
 * Keeps the two pipes of a work area's skip cache in step, and drops what depends on them.
 * AreaPipeSet writes each pair into both pipes with the same links, so the two getters answer
 * record-to-position and position-to-record alike. __CheckForCache tests that round trip for the
 * area's record. _ZorDiscardSkipCache either clears the window, the seek buffer and the pipes
 * together, or removes one record from the record cache.
 */
#include "zorcdx/skip_cache.h"

#include "platform/runtime/callstack.h"
#include "zor40/diag/client_log.h"
#include "zorcdx/driver_state.h"
#include "zorcdx/pipes.h"
#include "zorcdx/record_cache.h"
#include "zorcdx/utilities.h"

namespace zorcdx {

void AreaPipeSet(AreaInfo& info, uint32_t recno, uint32_t position, uint32_t next, uint32_t previous) {
    // PipeSet answers the pipe to keep, so its result replaces the field; the second pipe is keyed
    // the other way, by position.
    info.aOrderPointers = PipeSet(info.aOrderPointers, recno, position, next, previous);
    info.aRecnoPointers = PipeSet(info.aRecnoPointers, position, recno, next, previous);
}

uint32_t AreaPipeGetRecnoPos(const AreaInfo& info, uint32_t recno) { return PipeGet(info.aOrderPointers, recno); }

uint32_t AreaPipeGetPosRecno(const AreaInfo& info, uint32_t position) { return PipeGet(info.aRecnoPointers, position); }

void freeSkipWindow(AreaInfo& info) {
    info.aSkipWindow = rt::Usual();
    info.dwSkipWindowExpiry = 0;
}

void __RecSeekBufferFree(rdd::WorkArea* a) {
    if (AreaInfo* info = areaInfo(a)) info->lpSeekBuffer.clear();
}

void renewPipes(AreaInfo& info, bool always) {
    // A null pipe stays null unless `always`: the readers store positions only when both pipes
    // exist.
    if (info.aOrderPointers || always) {
        PipeFree(info.aOrderPointers);
        info.aOrderPointers = PipeAlloc(kAreaPipeCapacity);
    }
    if (info.aRecnoPointers || always) {
        PipeFree(info.aRecnoPointers);
        info.aRecnoPointers = PipeAlloc(kAreaPipeCapacity);
    }
}

void _ZorDiscardSkipCache(rdd::WorkArea* a, uint32_t n) {
    AreaInfo* info = areaInfo(a);
    if (!info) return;
    if (n == 0) {
        freeSkipWindow(*info);
        __RecSeekBufferFree(a);
        renewPipes(*info, false);
    } else {
        CacheDescriptor* cache = cacheOf(a);
        // A record number past the cache's count is only logged, not removed.
        if (cache && n > cache->dwRecInCache)
            zor40::writeLogLine(rt::ProcName(0) + "\r\nr>pCache.dwRecInCache");
        else
            __RemoveFromCache(a, n);
    }
    __RecSeekBufferFree(a);
}

bool __CheckForCache(const AreaInfo& info, rdd::WorkArea* a, uint32_t p) {
    if (p == 0) return true;
    uint32_t recno = a ? a->lRecno : 0;
    uint32_t at = AreaPipeGetRecnoPos(info, recno);
    uint32_t back = AreaPipeGetPosRecno(info, p);
    // Both directions must agree: record 7 at position 3 passes only when aOrderPointers gives 3
    // for 7 and aRecnoPointers gives 7 for 3.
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
