#include "zorcdx/navigation/navigation.h"

#include <optional>

#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/lock_list.h"
#include "platform/runtime/callstack.h"
#include "platform/runtime/settings.h"
#include "zorcdx/cache/record_cache.h"
#include "zorcdx/cache/skip_cache.h"
#include "zorcdx/driver/frame.h"
#include "zorcdx/driver/pipes.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/utilities.h"
#include "zorcdx/navigation/client_filter.h"
#include "zorcdx/records/field_values.h"
#include "zorcdx/records/relations.h"
#include "zorcdx/records/writes.h"
#include "zorcdx/remote/calls.h"
#include "zorcdx/replies/record_reader.h"

namespace zorcdx {
namespace {

std::string navAlias(const rdd::WorkArea* a) { return std::string(a->symAlias.name()); }
std::string num(int64_t n) { return std::to_string(n); }

// The entry of position p in aRecnoPointers, null when the skip cache has none.
const PipeEntry* entryAt(const AreaInfo& info, uint32_t p) {
    if (p == 0) return nullptr;
    bool found = false;
    const PipeEntry* e = PipeSeekNear(info.aRecnoPointers, p, found, info.recnoPipeNear);
    return found ? e : nullptr;
}

bool landsOnPhantom(const rdd::WorkArea* a, uint32_t recno) { return recno > a->lRecCount; }

// Where a skip of nCount from position r0 lands by the cached links; 0 when the
// walk cannot finish. A walk ending on the window's top record going backwards
// determines BOF.
uint32_t walkLinks(rdd::WorkArea* a, const AreaInfo& info, uint32_t r0, int32_t nCount, std::optional<bool>& bof) {
    if (tracing()) XQOut("case4 " + num(int64_t(r0) + nCount));
    const PipeEntry* e = entryAt(info, r0);
    if (!e) return 0;
    uint32_t nTarget = e->value;
    uint32_t rLast = r0;
    for (int64_t n = nCount; nTarget != 0 && n != 0;) {
        uint32_t toward = n > 0 ? e->next : e->previous;
        if (n < 0 && toward == 0 && hasSkipWindow(info)) {
            if (e->value == skipWindowTop(info) && skipWindowFresh(info)) {
                XQOut(std::string_view("...detected BOF"));
                bof = true;
            } else {
                nTarget = 0;
            }
            break;
        }
        // Each step goes the way of the skip: links that turn back end the walk.
        if (toward == 0 || (n > 0 ? toward <= rLast : toward >= rLast)) {
            nTarget = 0;
            break;
        }
        rLast = toward;
        e = entryAt(info, rLast);
        nTarget = e ? e->value : 0;
        n += n > 0 ? -1 : 1;
    }
    if (nTarget == 0) XQOut("landNode not found : r " + num(a->lRecno) + " : " + num(nCount));
    if ((nCount > 0 && rLast < r0) || (nCount < 0 && rLast > r0)) {
        XQOut("incoerent move!!! " + num(nCount) + " " + num(r0) + " - " + num(rLast));
        nTarget = 0;
    }
    if (tracing()) XQOut("?? SKIP " + navAlias(a) + " " + num(nCount) + " " + num(nTarget));
    return nTarget;
}

// The record a skip lands on by the client's state alone; 0 when the server must answer.
uint32_t cachedTarget(rdd::WorkArea* a, const AreaInfo& info, int32_t nCount, uint32_t& r0, std::optional<bool>& bof) {
    r0 = AreaPipeGetRecnoPos(info, a->lRecno);
    if (r0 == 0) {
        if (tracing()) XQOut("??? SKIP PipeGet 0 : " + num(a->lRecno));
        return 0;
    }
    const uint32_t count = a->lRecCount;
    uint32_t nTarget = 0;
    if (nCount > 0 && skipWindowFresh(info) && a->lRecno == skipWindowBottom(info)) {
        nTarget = count + 1;
        if (tracing())
            XQOut(".... bottom limit " + num(count) + " " + num(a->lRecno) + " " + num(skipWindowTop(info)) + " " +
                  num(skipWindowBottom(info)));
    }
    if (nTarget == 0) {
        if (nCount > 0 && r0 == count) {
            if (tracing()) XQOut(std::string_view("case1"));
            nTarget = count + 1;
        } else if (int64_t(r0) + nCount > int64_t(count)) {
            if (tracing()) XQOut(std::string_view("case3"));
            nTarget = count + 1;
        } else {
            nTarget = walkLinks(a, info, r0, nCount, bof);
        }
    }
    if (tracing()) XQOut("rR " + num(nTarget));
    return nTarget;
}

// After a server skip of one record: the two records are neighbours.
void learnLink(rdd::WorkArea* a, AreaInfo& info, uint32_t nStart, int32_t nCount, std::optional<bool>& bof) {
    uint32_t startPos = AreaPipeGetRecnoPos(info, nStart);
    uint32_t newPos = AreaPipeGetRecnoPos(info, a->lRecno);
    if (startPos == 0) {
        XQOut("rec0 not found " + num(nStart) + " / " + num(info.aOrderPointers ? info.aOrderPointers->Last : 0) +
              " ; " + num(a->lRecCount));
        return;
    }
    if (newPos == 0) {
        XQOut("LPA.LRECNO not found " + num(a->lRecno));
        return;
    }
    if (startPos == newPos) {
        bof = nCount < 0;
        return;
    }
    if (nCount > 0) {
        AreaPipeSet(info, nStart, startPos, newPos, 0);
        AreaPipeSet(info, a->lRecno, newPos, 0, startPos);
        XQOut("cached link > " + num(startPos) + " " + num(nStart) + " " + num(newPos) + " " + num(a->lRecno) + " " +
              num(newPos) + " " + num(startPos));
    } else {
        AreaPipeSet(info, nStart, startPos, 0, newPos);
        AreaPipeSet(info, a->lRecno, newPos, startPos, 0);
        XQOut("cached link < " + num(startPos) + " " + num(nStart) + " " + num(newPos) + " " + num(a->lRecno) + " " +
              num(newPos) + " " + num(startPos));
    }
}

rt::Array skipFrom(uint32_t from, const AreaInfo& info, int32_t count) {
    return tableCommand("SKIPFROM", {u32Usual(from), rt::Usual(count), u32Usual(info.nCurrentOrder)});
}

// A movement ends: children follow the parent.
int synced(rdd::WorkArea* a, const char* failure) {
    if (zorSyncChildren(a) == rdd::SUCCESS) return rdd::SUCCESS;
    if (failure) XQOut(std::string_view(failure));
    return rdd::FAILURE;
}

// What go-to-id does, without raising the failure of its request.
int goToId(rdd::WorkArea* a, const rt::Usual& id, MoveFailure& failure);

// The movements as the server makes them; a filter given as a block alone
// passes over the records it refuses afterwards (client_filter.h).
int serverSkip(rdd::WorkArea* a, int32_t nCount);
int serverGoTop(rdd::WorkArea* a);
int serverGoBottom(rdd::WorkArea* a);

}  // namespace

void followSetDeleted(rdd::WorkArea* a) {
    AreaInfo* info = areaInfo(a);
    const bool now = rt::setDeleted();
    if (!info || info->lDeletedSeen == now) return;
    // Positions, the window's ends and seek results were the visible records of
    // the other setting; the next go-top asks the server.
    _ZorDiscardSkipCache(a, 0);
    info->lGoTopReload = true;
    info->lDeletedSeen = now;
}

void MoveFailure::take(rdd::WorkArea* a, const char* op) {
    happened = true;
    operation = op;
    error = rt::Usual();
    // A refusal without an error object still stops the movement.
    lastCallFailed(a, &error);
    dropReply(a);
    if (AreaInfo* info = areaInfo(a)) {
        _ZorDiscardSkipCache(a, 0);
        _ZorZapCache(a->uiArea);
        info->lGoTopReload = true;
    }
    a->lRecno = a->lRecCount + 1;
    a->fEof = true;
    a->fBof = a->lRecCount == 0;
    a->fFound = false;
    a->fDeleted = false;
    a->fValidBuffer = false;
}

int MoveFailure::raise(rdd::WorkArea* a) const {
    return raiseCallError(a, error, "Read error: the server did not answer the movement", operation);
}

int failMove(rdd::WorkArea* a, const char* operation) {
    MoveFailure refused;
    refused.take(a, operation);
    return refused.raise(a);
}

namespace {

int serverSkip(rdd::WorkArea* a, int32_t nCount) {
    rt::CallFrame frame("ZORSKIP");
    AreaInfo* info = areaInfo(a);
    if (!info) return rdd::FAILURE;
    if (zorGoCold(a) != rdd::SUCCESS) {
        XQOut(std::string_view("SKIP FAILURE 1"));
        return rdd::FAILURE;
    }
    if (a->lpdbPendingRel && zorForceRel(a) != rdd::SUCCESS) {
        XQOut(std::string_view("SKIP FAILURE 2"));
        return rdd::FAILURE;
    }
    followSetDeleted(a);
    const uint32_t nStart = a->lRecno;
    bool lServer = false, failed = false, viaBottom = false, stays = false, fromTheEnd = false;
    MoveFailure refused;
    std::optional<bool> bof;
    auto send = [&](int32_t count, const char* failure, bool fromEnd = false) {
        fromTheEnd = fromEnd;
        if (isTrue(invokeTable(a, skipFrom(fromEnd ? 0 : a->lRecno, *info, count)))) {
            lServer = true;
            return true;
        }
        XQOut(std::string_view(failure));
        refused.take(a, "SKIP");
        failed = true;
        return false;
    };
    bool completed = guarded([&] {
        a->fFound = false;
        if (nCount == 0) {
            XQOut("-----SKIP(0) " + num(a->lRecno));
            if (!send(0, "SKIP FAILURE 7")) return;
            _ZorZapCache(a->uiArea);
        } else if (nCount > 0 && a->fEof) {
            // Nothing lies past the end, as on the local driver; the record
            // number past the end may name another user's new record by now, and
            // a server skip from it would land after that record.
            a->fBof = false;
            stays = true;
            return;
        } else if (nCount < 0 && a->fEof) {
            // Back from the end of the view, as the local driver walks it: in
            // an order from its last record in the scopes, in natural order
            // from the last record the table has now; never from the record
            // number past the end, which another user's new record may hold
            // by now.
            if (nCount == -1 && info->nCurrentOrder != 0) {
                viaBottom = true;
                return;
            }
            if (!send(nCount, "SKIP FAILURE 6", true)) return;
        } else {
            uint32_t r0 = 0;
            uint32_t nTarget = cachedTarget(a, *info, nCount, r0, bof);
            if (nTarget != 0) {
                if (tracing())
                    XQOut("SKIP GOTO : " + navAlias(a) + " " + num(nTarget) + " cnt " + num(nCount) + " r0 " + num(r0) +
                          " rec " + num(a->lRecno));
                if (!_Zor_Goto(a, nTarget)) {
                    XQOut(std::string_view("SKIP FAILURE 4"));
                    refused.take(a, "SKIP");
                    failed = true;
                    return;
                }
                // A record the server sent for the go-to is applied before its flags are read.
                if (!lastReply(a->uiArea).empty() && !_Zor_ReadRecordData(a)) {
                    failed = true;
                    return;
                }
                if (a->fDeleted && rt::setDeleted() && !a->fEof) {
                    bof.reset();
                    if (!send(nCount > 0 ? 1 : -1, "SKIP FAILURE 5")) return;
                }
            } else if (!send(nCount, "SKIP FAILURE 6")) {
                return;
            }
        }
        if (!_Zor_ReadRecordData(a)) {
            failed = true;
            return;
        }
        if (nCount == 0) XQOut("skip " + num(nCount) + " from " + num(a->lRecno));
        if (tracing()) XQOut("=>SKIP " + num(a->lRecno));
    });
    if (viaBottom) {
        int r = serverGoBottom(a);
        // Back from the end of a view with nothing in it: both ends at once.
        if (r == rdd::SUCCESS && a->fEof) a->fBof = true;
        return r;
    }
    // Raised here, out of the guarded call, so that the program sees it.
    if (refused.happened) return refused.raise(a);
    if (stays) return synced(a, "SKIP FAILURE 8");
    if (!completed || failed) return rdd::FAILURE;
    // A skip from the end did not start at the record the area stood on.
    if (lServer && (nCount == 1 || nCount == -1) && nStart != 0 && !fromTheEnd) learnLink(a, *info, nStart, nCount, bof);
    if (bof) a->fBof = *bof;
    return synced(a, "SKIP FAILURE 8");
}

}  // namespace

bool _Zor_Goto(rdd::WorkArea* a, uint32_t nRecno) {
    AreaInfo* info = areaInfo(a);
    if (!info) return false;
    const uint32_t count = a->lRecCount;
    if (tracing()) XQOut("_ZOR_GOTO " + navAlias(a) + " " + num(nRecno) + "/" + num(count));
    a->fFound = false;
    if (!a->fAppend && nRecno > count) {
        const bool cached = info->aOrderPointers && info->aOrderPointers->Last > 0;
        // Only the record after the last is known to be the phantom: a larger
        // number may name a record another user appended.
        if (nRecno == uint64_t(count) + 1 && (cached || count == 0)) {
            if (!cached)
                XQOut("_GOTO WITH EMPTY RECORDSET -> EOF   " + navAlias(a) + " " + num(count) + " " + num(nRecno));
            a->lRecno = nRecno;
            a->fEof = true;
            a->fBof = count == 0;
            a->fDeleted = false;
            dropReply(a);
            return true;
        }
        if (!cached)
            XQOut("_GOTO WITH EMPTY CACHE " + navAlias(a) + " " + num(count) + " " + (a->fEof ? "T" : "F") + " $" +
                  num(nRecno));
        return isTrue(invokeTable(a, tableCommand("GOTO", {u32Usual(nRecno)})));
    }
    if (_Zor__SeekCache(a, nRecno)) {
        // The record came from the cache: no reply of an earlier call may move the area later.
        dropReply(a);
        a->fBof = false;
        if (landsOnPhantom(a, nRecno)) {
            a->fEof = true;
            __InvalidateCachedBuff(a);
        }
        return true;
    }
    return isTrue(invokeTable(a, tableCommand("GOTO", {u32Usual(nRecno)})));
}

namespace {

int serverGoTop(rdd::WorkArea* a) {
    rt::CallFrame frame("ZORGOTOP");
    AreaInfo* info = areaInfo(a);
    if (!info) return rdd::FAILURE;
    if (zorGoCold(a) != rdd::SUCCESS) {
        XQOut(std::string_view("ZORGOTOP FAILURE 1"));
        return rdd::FAILURE;
    }
    if (a->lpdbPendingRel && zorForceRel(a) != rdd::SUCCESS) {
        XQOut(std::string_view("ZORGOTOP FAILURE 2"));
        return rdd::FAILURE;
    }
    followSetDeleted(a);
    if (info->lGoTopReload) _ZorZapCache(a->uiArea);
    uint32_t nFirst = a->lRecCount != 0 && !info->lGoTopReload ? __FindFirstRec(a) : 0;
    info->lGoTopReload = false;
    a->fFound = false;
    if (nFirst != 0) {
        if (nFirst != a->lRecno) {
            if (!_Zor_Goto(a, nFirst)) {
                XQOut(std::string_view("ZORGOTOP FAILURE 4"));
                return failMove(a, "GOTOP");
            }
        } else {
            // Already on the first record: only the flags of a landing change.
            dropReply(a);
            a->fBof = false;
        }
    } else if (!isTrue(invokeTable(a, tableCommand("GOTOP")))) {
        XQOut(std::string_view("ZORGOTOP FAILURE 3"));
        return failMove(a, "GOTOP");
    }
    if (!_Zor_ReadRecordData(a)) return rdd::FAILURE;
    return synced(a, "ZORGOTOP FAILURE 5");
}

int serverGoBottom(rdd::WorkArea* a) {
    rt::CallFrame frame("ZORGOBOTTOM");
    AreaInfo* info = areaInfo(a);
    if (!info) return rdd::FAILURE;
    if (zorGoCold(a) != rdd::SUCCESS) return rdd::FAILURE;
    if (a->lpdbPendingRel && zorForceRel(a) != rdd::SUCCESS) return rdd::FAILURE;
    followSetDeleted(a);
    uint32_t nLast = 0;
    if (!a->fFilter) guarded([&] { nLast = __FindLastRec(a); });
    a->fFound = false;
    if (nLast != 0) {
        if (!_Zor_Goto(a, nLast)) {
            XQOut(std::string_view("!_Zor_Goto"));
            return failMove(a, "GOBOTTOM");
        }
    } else if (a->fAppend && info->lServerAppend) {
        a->lRecno = info->lAppendRecno;
    } else if (!isTrue(invokeTable(a, tableCommand("GOBOTTOM")))) {
        return failMove(a, "GOBOTTOM");
    }
    if (!_Zor_ReadRecordData(a)) return rdd::FAILURE;
    return synced(a, nullptr);
}

// Past the records the block refuses, from where the area stands in
// direction `dir`, as the local driver's filter step goes: back past the
// first record it turns to the first record shown and flags BOF; nothing
// shown leaves the area at end of file.
int passHidden(rdd::WorkArea* a, int dir) {
    bool hitTop = false;
    for (uint32_t guard = 0; !a->fEof; ++guard) {
        if (dir < 0 && a->fBof) {
            hitTop = true;
            dir = 1;
            a->fBof = false;
            continue;
        }
        if (clientVisible(a)) break;
        // Each step moves or ends: more steps than records mean the table changed under the walk.
        if (guard > uint64_t(a->lRecCount) * 2 + 2 || serverSkip(a, dir) != rdd::SUCCESS) return rdd::FAILURE;
    }
    if (hitTop) a->fBof = true;
    return rdd::SUCCESS;
}

}  // namespace

int zorSkip(rdd::WorkArea* a, int32_t nCount) {
    if (nCount == 0 || !clientFiltered(a)) return serverSkip(a, nCount);
    if (zorGoCold(a) != rdd::SUCCESS) return rdd::FAILURE;
    if (a->lpdbPendingRel && zorForceRel(a) != rdd::SUCCESS) return rdd::FAILURE;
    // One record shown at a time, as the local driver skips under a filter.
    const int dir = nCount > 0 ? 1 : -1;
    a->fFound = false;
    a->fBof = false;
    for (int64_t steps = nCount > 0 ? int64_t(nCount) : -int64_t(nCount); steps > 0; --steps) {
        if (dir > 0 && a->fEof) break;
        if (serverSkip(a, dir) != rdd::SUCCESS || passHidden(a, dir) != rdd::SUCCESS) return rdd::FAILURE;
        if ((dir < 0 && a->fBof) || (dir > 0 && a->fEof)) break;
    }
    return rdd::SUCCESS;
}

int zorGoTop(rdd::WorkArea* a) {
    if (serverGoTop(a) != rdd::SUCCESS) return rdd::FAILURE;
    if (!clientFiltered(a)) return rdd::SUCCESS;
    a->fBof = a->fEof;
    if (passHidden(a, 1) != rdd::SUCCESS) return rdd::FAILURE;
    // Nothing shown: both ends at once.
    if (a->fEof) a->fBof = true;
    return rdd::SUCCESS;
}

int zorGoBottom(rdd::WorkArea* a) {
    if (serverGoBottom(a) != rdd::SUCCESS) return rdd::FAILURE;
    if (!clientFiltered(a)) return rdd::SUCCESS;
    if (passHidden(a, -1) != rdd::SUCCESS) return rdd::FAILURE;
    if (a->fEof) a->fBof = true;
    return rdd::SUCCESS;
}

int settleClientSeek(rdd::WorkArea* a, const rt::Usual& key, bool soft, bool last) {
    if (!clientFiltered(a) || a->fEof || clientVisible(a)) return rdd::SUCCESS;
    // The seek's landing is refused: on in the seek's direction to a record
    // shown; its key decides whether it is found. Back past the first record
    // there is none.
    const int dir = last ? -1 : 1;
    bool none = false;
    for (uint32_t guard = 0;; ++guard) {
        if (guard > uint64_t(a->lRecCount) * 2 + 2 || serverSkip(a, dir) != rdd::SUCCESS) return rdd::FAILURE;
        if (a->fEof) break;
        if (dir < 0 && a->fBof) {
            none = true;
            break;
        }
        if (clientVisible(a)) break;
    }
    const bool found = !none && !a->fEof && clientKeyMatches(a, key);
    if (none || (!found && !soft)) {
        if (_GotoPhantom(a) != rdd::SUCCESS) return rdd::FAILURE;
    } else {
        a->fBof = false;
    }
    a->fFound = found;
    return rdd::SUCCESS;
}

int zorGoToId(rdd::WorkArea* a, const rt::Usual& id) {
    MoveFailure refused;
    int result = goToId(a, id, refused);
    return refused.happened ? refused.raise(a) : result;
}

namespace {

int goToId(rdd::WorkArea* a, const rt::Usual& id, MoveFailure& refused) {
    rt::CallFrame frame("ZORGOTOID");
    AreaInfo* info = areaInfo(a);
    if (!info) return rdd::FAILURE;
    int64_t n = id.isNumeric() ? id.toInt64() : 0;
    if (tracing()) XQOut("ZORGOTOID " + num(n) + " / " + num(a->lRecCount));
    if (n < 0) return zorGoTop(a);
    // A number no table reaches names the phantom record.
    uint32_t nRecno = n > int64_t(UINT32_MAX) ? 0 : uint32_t(n);
    if (zorGoCold(a) != rdd::SUCCESS) return rdd::FAILURE;
    if (a->lpdbPendingRel && zorForceRel(a) != rdd::SUCCESS) return rdd::FAILURE;
    followSetDeleted(a);
    __ValidateBuff(a, false);
    a->fFound = false;
    if (a->fAppend) {
        a->lRecno = nRecno;
    } else if (a->fShared && nRecno > a->lRecCount) {
        // A number the program names past the count may be a record that
        // another user appended since: the server tells, not the count.
        if (!isTrue(invokeTable(a, tableCommand("GOTO", {u32Usual(nRecno)})))) {
            refused.take(a, "GOTO");
            return rdd::FAILURE;
        }
    } else if (!_Zor_Goto(a, nRecno)) {
        refused.take(a, "GOTO");
        return rdd::FAILURE;
    }
    if (!_Zor_ReadRecordData(a)) return rdd::FAILURE;
    return synced(a, nullptr);
}

}  // namespace

int zorGoTo(rdd::WorkArea* a, uint32_t recno) {
    int result = rdd::FAILURE;
    MoveFailure refused;
    bool completed = guarded([&] { result = goToId(a, u32Usual(recno), refused); });
    // Raised out of the guarded call, so that the program sees it.
    if (refused.happened) return refused.raise(a);
    return completed ? result : rdd::FAILURE;
}

int readRecordAgain(rdd::WorkArea* a) {
    if (a->fEof) return rdd::SUCCESS;
    const bool found = a->fFound, bof = a->fBof;
    if (zorGoCold(a) != rdd::SUCCESS) return rdd::FAILURE;
    __ValidateBuff(a, false);
    if (!_Zor_Goto(a, a->lRecno)) return failMove(a, "GOTO");
    if (!_Zor_ReadRecordData(a)) return rdd::FAILURE;
    a->fFound = found;
    a->fBof = bof;
    return rdd::SUCCESS;
}

int _GotoPhantom(rdd::WorkArea* a) {
    if (zorGoCold(a) != rdd::SUCCESS) return rdd::FAILURE;
    a->fValidBuffer = false;
    a->lRecno = a->lRecCount + 1;
    a->fEof = true;
    a->fBof = a->lRecCount == 0;
    a->fFound = false;
    a->fDeleted = false;
    dropReply(a);
    return zorSyncChildren(a);
}

int zorBof(rdd::WorkArea* a, bool* result) {
    if (a->lpdbPendingRel) zorForceRel(a);
    if (result) *result = a->fBof;
    return rdd::SUCCESS;
}

int zorEof(rdd::WorkArea* a, bool* result) {
    if (a->lpdbPendingRel) zorForceRel(a);
    if (result) *result = a->fEof;
    return rdd::SUCCESS;
}

int zorFound(rdd::WorkArea* a, bool* result) {
    if (a->lpdbPendingRel) zorForceRel(a);
    if (result) *result = a->fFound;
    return rdd::SUCCESS;
}

int zorRecno(rdd::WorkArea* a, rt::Usual* result) {
    if (a->lpdbPendingRel) zorForceRel(a);
    if (result) *result = u32Usual(a->lRecno);
    return rdd::SUCCESS;
}

int zorReccount(rdd::WorkArea* a, uint32_t* count) {
    if (count) *count = a->lRecCount;
    return rdd::SUCCESS;
}

int zorRecinfo(rdd::WorkArea* a, const rt::Usual&, uint32_t code, rt::Usual* result) {
    rt::Usual value;
    bool completed = guarded([&] { value = _Zor_RecordInfo(a, code); });
    if (result) *result = completed ? value : rt::Usual(false);
    return completed ? rdd::SUCCESS : rdd::FAILURE;
}

}  // namespace zorcdx
