#include "zorcdx/replies/record_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/os/clock.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"
#include "zor40/connection/connection_table.h"
#include "zor40/diag/value_text.h"
#include "zor40/wire/table_format.h"
#include "zor40/wire/value_blob.h"
#include "zorcdx/cache/internal.h"
#include "zorcdx/cache/record_cache.h"
#include "zorcdx/cache/skip_cache.h"
#include "zorcdx/driver/frame.h"
#include "zorcdx/driver/pipes.h"
#include "zorcdx/driver/utilities.h"
#include "zorcdx/remote/calls.h"
#include "zorcdx/replies/order_infos.h"

namespace zorcdx {
namespace {

namespace tf = zor40::table;

uint32_t u32(const rt::Usual& v) { return v.isNumeric() ? uint32_t(v.toInt64()) : 0; }

bool allBlank(std::string_view image) {
    return std::all_of(image.begin(), image.end(), [](char c) { return c == ' '; });
}

std::string readerAlias(const rdd::WorkArea* a) { return std::string(a->symAlias.name()); }

bool hasBlock(const rt::Array& reply) {
    return reply.size() > tf::kReplyBlock && reply.at(tf::kReplyBlock).isArray() &&
           !reply.at(tf::kReplyBlock).array().empty();
}

// False (logged, the reply forgotten) when the reply breaks a check.
bool acceptable(rdd::WorkArea* a, const rt::Array& reply) {
    std::string fault = replyFault(*a, reply);
    if (fault.empty()) return true;
    AddLog(rt::Usual("_ZOR_READRECORDDATA reply refused (" + fault + ") - alias:" + readerAlias(a) + " " +
                     std::to_string(a->uiArea)));
    lastReply(a->uiArea) = rt::Array();
    return false;
}

// The area's current BLOB block becomes the blob of these values.
void setBlobFromValues(AreaInfo& info, const rt::Array& values) {
    cache::freeCurrentBlob(info);
    uint32_t length = 0;
    info.hbCurrentBlob = zor40::array2Bin(values, length);
    info.dwCurrentBlobLen = info.hbCurrentBlob ? length : 0;
}

// Keeps the two pipes a one-to-one map before (n, p) goes in.
void positionBookkeeping(rdd::WorkArea* a, AreaInfo& info, uint32_t n, uint32_t p) {
    uint32_t r = AreaPipeGetPosRecno(info, p);
    if (r != 0 && r != n) {
        _ZorDiscardSkipCache(a, 0);
        return;
    }
    uint32_t q = AreaPipeGetRecnoPos(info, n);
    if (q != 0 && q != p) {
        XQOut("recno changed pos 1-" + std::to_string(q));
        _ZorDiscardSkipCache(a, 0);
    }
}

void readSingle(rdd::WorkArea* a, AreaInfo& info, const rt::Array& reply, const rt::Array& record) {
    if (tracing()) XQOut(" [single rec] " + readerAlias(a) + std::to_string(a->lRecno) + zor40::valueText(reply.at(tf::kReplyFlags)));
    std::string_view image = record.at(tf::kDataImage).str();
    bool temporary = allBlank(image) && info.nAppendState == 0;
    if (temporary) XQOut("----TEMP EMPTY RECORD " + std::to_string(a->lRecno));
    // An unwritten change stays in the buffer.
    if (a->fHot) return;
    std::memcpy(a->lpRecord, image.data(), a->uiRecSize);
    bool stored = false;
    if (!temporary && !a->fEof) {
        if (tracing()) XQOut("CACHE STORE " + readerAlias(a) + " rec " + std::to_string(a->lRecno));
        _Zor__CacheStore(a);
        stored = true;
    }
    uint32_t position = u32(reply.at(tf::kReplyPosition));
    if (info.aOrderPointers && info.aRecnoPointers && position != 0) {
        positionBookkeeping(a, info, a->lRecno, position);
        AreaPipeSet(info, a->lRecno, position, 0, 0);
    }
    if (!driver().deferBlobGet && record.size() > tf::kDataBlobs && record.at(tf::kDataBlobs).isArray()) {
        setBlobFromValues(info, record.at(tf::kDataBlobs).array());
        if (stored) _Zor__BLOBStore(a, info.dwCurrentBlobLen);
    } else {
        cache::ownBloblessRecord(info);
    }
}

// The positions of a list block, put into the skip cache together once the
// block is read (AreaPipeSetMany), as if one after the other: the checks that
// keep the pipes one-to-one see the block's earlier entries.
class BlockPositions {
public:
    void add(rdd::WorkArea* a, AreaInfo& info, uint32_t n, uint32_t p, uint32_t next, uint32_t previous) {
        uint32_t r = 0, q = 0;
        if (!pendingAt(p, r)) r = AreaPipeGetPosRecno(info, p);
        if (r != 0 && r != n) {
            discard(a);
        } else {
            if (!pendingOf(n, q)) q = AreaPipeGetRecnoPos(info, n);
            if (q != 0 && q != p) {
                XQOut("recno changed pos 2- " + std::to_string(q));
                discard(a);
            }
        }
        pending_.push_back({n, p, next, previous});
    }
    void store(AreaInfo& info) {
        if (!pending_.empty() && info.aOrderPointers && info.aRecnoPointers) AreaPipeSetMany(info, pending_);
        pending_.clear();
    }

private:
    // The record the block put at position p last, and the position it gave
    // record n last.
    bool pendingAt(uint32_t p, uint32_t& recno) const {
        for (auto it = pending_.rbegin(); it != pending_.rend(); ++it)
            if (it->position == p) return recno = it->recno, true;
        return false;
    }
    bool pendingOf(uint32_t n, uint32_t& position) const {
        for (auto it = pending_.rbegin(); it != pending_.rend(); ++it)
            if (it->recno == n) return position = it->position, true;
        return false;
    }
    void discard(rdd::WorkArea* a) {
        _ZorDiscardSkipCache(a, 0);
        pending_.clear();
    }
    std::vector<AreaPipeEntry> pending_;
};

void readList(rdd::WorkArea* a, AreaInfo& info, const rt::Array& block) {
    if (tracing()) XQOut(" [block rec] " + readerAlias(a) + std::to_string(a->lRecno) + " " + zor40::valueText(rt::Usual(block)));
    std::vector<uint8_t> scratch(a->uiRecSize);
    const bool defer = driver().deferBlobGet;
    BlockPositions positions;
    for (const rt::Usual& e : block) {
        rt::Array entry = e.array();
        uint32_t flags = u32(entry.at(tf::kEntryFlags));
        uint32_t n = u32(entry.at(tf::kEntryRecno));
        rt::Array data = entry.at(tf::kEntryData).array();
        uint32_t position = u32(entry.at(tf::kEntryPosition));
        bool links = entry.size() > tf::kEntryWithoutLinks;
        uint32_t next = links ? u32(entry.at(tf::kEntryNext)) : 0;
        uint32_t previous = links ? u32(entry.at(tf::kEntryPrevious)) : 0;
        std::string_view image = data.at(tf::kDataImage).str();
        rt::Usual blobs = data.at(tf::kDataBlobs);
        if (allBlank(image) && info.nAppendState == 0) {
            XQOut("----TEMP EMPTY RECORD IN BLOCK " + std::to_string(n));
            // Not cached and given no position; but the buffer shows the record
            // the area stands on, blank as it is, rather than the one before.
            if (n == a->lRecno && !a->fHot) {
                std::memcpy(a->lpRecord, image.data(), a->uiRecSize);
                if (!defer && blobs.isArray())
                    setBlobFromValues(info, blobs.array());
                else
                    cache::ownBloblessRecord(info);
            }
            continue;
        }
        bool eof = flags & tf::kFlagEof, bof = flags & tf::kFlagBof, deleted = flags & tf::kFlagDeleted;
        if (n == a->lRecno) {
            if (tracing())
                XQOut(" [this rec] " + readerAlias(a) + " " + std::to_string(n) + " " + std::to_string(next) + " " +
                      std::to_string(previous));
            if (!a->fHot) {
                std::memcpy(a->lpRecord, image.data(), a->uiRecSize);
                if (tracing()) XQOut("CACHE STORE RAW " + readerAlias(a) + " rec " + std::to_string(n));
                _Zor__CacheStoreRaw(a, n, a->lpRecord, eof, bof, deleted);
                if (!defer && blobs.isArray()) {
                    setBlobFromValues(info, blobs.array());
                    _Zor__BLOBStore(a, info.dwCurrentBlobLen);
                } else {
                    cache::ownBloblessRecord(info);
                }
            }
        } else {
            std::memcpy(scratch.data(), image.data(), a->uiRecSize);
            _Zor__CacheStoreRaw(a, n, scratch.data(), eof, bof, deleted);
            if (!defer && blobs.isArray()) {
                uint32_t length = 0;
                uint8_t* bytes = zor40::array2Bin(blobs.array(), length);
                if (bytes) _Zor__BLOBStoreRaw(a, length, bytes, n);
                rt::MemFree(bytes);
            }
        }
        if (position != 0 && info.aOrderPointers && info.aRecnoPointers)
            positions.add(a, info, n, position, next, previous);
        else
            XQOut(std::string_view("no pipeset."));
    }
    positions.store(info);
}

int readFields(rdd::WorkArea* a, bool force, bool checked);

// Applies a checked reply (steps 4 to 8).
void apply(rdd::WorkArea* a, AreaInfo& info, const rt::Array& reply) {
    // SET DELETED decides what the server counts as visible: the skip cache of
    // another setting no longer describes the order.
    bool deletedNow = rt::setDeleted();
    if (deletedNow != info.lDeletedSeen) {
        _ZorDiscardSkipCache(a, 0);
        info.lDeletedSeen = deletedNow;
    }
    uint32_t flags = u32(reply.at(tf::kReplyFlags));
    uint32_t recno = u32(reply.at(tf::kReplyRecno));
    uint32_t count = u32(reply.at(tf::kReplyCount));
    a->fEof = (flags & tf::kFlagEof) || recno > count;
    a->fBof = flags & tf::kFlagBof;
    a->fDeleted = flags & tf::kFlagDeleted;
    a->lRecno = recno;
    bool block = hasBlock(reply);
    // Only a reply that carries records brings the count; and the record
    // cache grows with the records stored in it, never by a count.
    if (block) a->lRecCount = count;
    // Past the end the server stands on the record after its last: the table
    // has at least the records before it, and a later go past the end (one the
    // skip window answers) must not land on one of them.
    else if (a->fEof && recno > a->lRecCount + 1) a->lRecCount = recno - 1;
    info.nCurrentOrder = u32(reply.at(tf::kReplyOrder));
    uint32_t position = u32(reply.at(tf::kReplyPosition));
    if (tracing()) XQOut(readerAlias(a) + " recno " + std::to_string(a->lRecno) + " ordno " + std::to_string(position));
    if (block) {
        if (tracing()) XQOut(readerAlias(a) + " _zorReadFields " + std::to_string(a->lRecno));
        readFields(a, false, true);
    }
    if (reply.size() > tf::kReplyWindow && !reply.at(tf::kReplyWindow).isNil()) {
        info.aSkipWindow = reply.at(tf::kReplyWindow);
        info.dwSkipWindowExpiry = os::GetTickCount() + kSkipWindowLifeMs;
    }
    if (a->fAppend) {
        a->fEof = false;
        a->lRecCount = info.lAppendRecno;
    }
    // Past the last record the buffer holds no record: the next read blanks it.
    if (a->fEof && !a->fAppend && !a->fHot) a->fValidBuffer = false;
    if (info.nCurrentOrder != 0 && !info.lpOrderInfo[info.nCurrentOrder - 1]) {
        // An order past the count the area knows is one that another user
        // made since: every description is read again.
        if (info.nOrderCount != 0 && info.nCurrentOrder > info.nOrderCount)
            _Zor_GetOrderInfoAll(a, rt::Usual());
        else
            _Zor_GetOrderInfo(a, info.nCurrentOrder, rt::Usual(), rt::Usual());
    }
}

}  // namespace

uint8_t* EmptyArrayStream(uint32_t n, uint32_t& length) { return cache::emptyBlob(n, length); }

bool applyReplyInPlace(rdd::WorkArea* a) {
    // At the end of file there is no record to read again; the record number past
    // the end the server stood on may be another user's new record by now.
    if (a->fEof && !a->fAppend) return dropCheckedReply(a);
    const uint32_t at = a->lRecno;
    const bool bof = a->fBof;
    if (!_Zor_ReadRecordData(a)) return false;
    if (a->lRecno == at) a->fBof = bof;
    return true;
}

bool dropCheckedReply(rdd::WorkArea* a) {
    if (!areaInfo(a)) return false;
    if (!acceptable(a, lastReply(a->uiArea))) return false;
    dropReply(a);
    return true;
}

bool _Zor_ReadRecordData(rdd::WorkArea* a) {
    AreaInfo* info = areaInfo(a);
    if (!info || !info->pConn) return false;
    zor40::ConnectionPtr c = zor40::resolve(info->pConn);
    if (!c || c->nStatus.load() == zor40::kStatusUnavailable) return false;
    rt::Array reply = lastReply(a->uiArea);
    if (!acceptable(a, reply)) return false;
    bool applied = guarded([&] {
        if (reply.size() < 2)
            a->fValidBuffer = false;
        else
            apply(a, *info, reply);
        if (!lastReply(a->uiArea).empty()) lastReply(a->uiArea) = rt::Array();
    });
    if (tracing()) XQOut(readerAlias(a) + " => recno " + std::to_string(a->lRecno));
    return applied;
}

int _zorReadFieldsEx2(rdd::WorkArea* a, bool force) { return readFields(a, force, false); }

namespace {

// `checked`: the reply passed replyFault already.
int readFields(rdd::WorkArea* a, bool force, bool checked) {
    AreaInfo* info = areaInfo(a);
    if (!info || !a->lpRecord) return rdd::SUCCESS;
    if (!force && a->fEof && !a->fAppend) {
        std::memset(a->lpRecord, ' ', a->uiRecSize);
        cache::ownBloblessRecord(*info);
        a->fValidBuffer = true;
        return rdd::SUCCESS;
    }
    rt::Array reply = lastReply(a->uiArea);
    bool block = hasBlock(reply);
    bool decode = force || block;
    if (!decode && (info->lServerAppend || info->lAppendRecno != a->lRecno)) decode = !_Zor__SeekCache(a, a->lRecno);
    if (tracing())
        XQOut("_ZORREADFIELDSEX2 " + std::to_string(a->lRecno) + " " + (decode ? "T" : "F") + " " +
              (a->fEof ? "T" : "F") + " " + zor40::valueText(reply.at(tf::kReplyPosition)));
    if (decode && block && (checked || replyFault(*a, reply).empty())) {
        rt::Array records = reply.at(tf::kReplyBlock).array();
        if (records.at(0).isString())
            readSingle(a, *info, reply, records);
        else
            readList(a, *info, records);
        reply[tf::kReplyBlock] = rt::Usual(rt::Array());
    }
    a->fValidBuffer = true;
    return rdd::SUCCESS;
}

}  // namespace

rt::Usual __ReadPtrValue(rdd::WorkArea* a, uint32_t index) {
    AreaInfo* info = areaInfo(a);
    if (!info || index >= a->uiFieldCount) return rt::Usual();
    const rdd::FieldDesc& f = a->lpFields[index];
    uint32_t field = index + 1;
    if (f.uiType == rdd::VT_MEMO) {
        if (driver().deferBlobGet)
            return RddRemoteObject_Invoke(info->pConn, a,
                                          rt::Array{rt::Usual(rt::Symbol("BLOBGET")), rt::Usual(int32_t(a->lRecno)),
                                                    rt::Usual(int32_t(field))},
                                          kCallWaits);
        if (!info->hbCurrentBlob || index >= info->lpBlobFieldMap.size()) return rt::Usual();
        return zor40::bin2ArrayElement(info->hbCurrentBlob, info->dwCurrentBlobLen, info->lpBlobFieldMap[index]);
    }
    uint32_t offset = a->lpuiOffsets[index];
    if (!a->lpRecord || uint64_t(offset) + f.uiLen > a->uiRecSize) return rt::Usual();
    std::string_view text(reinterpret_cast<const char*>(a->lpRecord) + offset, f.uiLen);
    switch (f.uiType) {
        case rdd::VT_LONG: return rt::Usual(int32_t(rt::Val(rt::Usual(text)).toInt64()));
        case rdd::VT_FLOAT:
            return rt::Usual::flt(rt::Val(rt::Usual(text)).asDouble(), int(f.uiLen), int(f.uiDec));
        case rdd::VT_LOGIC: {
            std::string lowered = rt::lower(text);
            return rt::Usual(lowered == "t" || lowered == "y");
        }
        case rdd::VT_DATE: return rt::SToD(rt::Usual(text));
        default: return text.empty() || text[0] == '\0' ? rt::Usual() : rt::Usual(text);
    }
}

}  // namespace zorcdx
