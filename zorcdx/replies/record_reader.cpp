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
#include "zorcdx/replies/record_block.h"
#include "zorcdx/replies/reply_numbers.h"

namespace zorcdx {
namespace {

namespace tf = zor40::table;

bool allBlank(std::string_view image) {
    return std::all_of(image.begin(), image.end(), [](char c) { return c == ' '; });
}

std::string readerAlias(const rdd::WorkArea* a) { return std::string(a->symAlias.name()); }

bool hasBlock(const rt::Array& reply) {
    return reply.size() > tf::kReplyBlock && blockHasRecords(reply.at(tf::kReplyBlock));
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

// The same for a record's BLOB values as the block holds them.
void setBlobOf(AreaInfo& info, const BlockRecord& r) {
    if (r.blobs == BlockRecord::Blobs::Bytes)
        cache::setCurrentBlob(info, r.blobBytes.data(), uint32_t(r.blobBytes.size()));
    else
        setBlobFromValues(info, r.blobValues);
}

// Stores the BLOB values of record n, not the area's, in the cache.
void storeBlobsOf(rdd::WorkArea* a, const BlockRecord& r, uint32_t n) {
    if (r.blobs == BlockRecord::Blobs::Bytes) {
        _Zor__BLOBStoreRaw(a, uint32_t(r.blobBytes.size()), r.blobBytes.data(), n);
        return;
    }
    uint32_t length = 0;
    uint8_t* bytes = zor40::array2Bin(r.blobValues, length);
    if (bytes) _Zor__BLOBStoreRaw(a, length, bytes, n);
    rt::MemFree(bytes);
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

void readSingle(rdd::WorkArea* a, AreaInfo& info, const rt::Array& reply, const BlockRecord& record) {
    if (tracing()) XQOut(" [single rec] " + readerAlias(a) + std::to_string(a->lRecno) + zor40::valueText(reply.at(tf::kReplyFlags)));
    std::string_view image = record.image;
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
    uint32_t position = replyU32(reply.at(tf::kReplyPosition));
    if (info.aOrderPointers && info.aRecnoPointers && position != 0) {
        positionBookkeeping(a, info, a->lRecno, position);
        AreaPipeSet(info, a->lRecno, position, 0, 0);
    }
    if (!driver().deferBlobGet && record.blobs != BlockRecord::Blobs::None) {
        setBlobOf(info, record);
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
    explicit BlockPositions(size_t records) { pending_.reserve(records); }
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

void readList(rdd::WorkArea* a, AreaInfo& info, const RecordBlock& block) {
    if (tracing())
        XQOut(" [block rec] " + readerAlias(a) + std::to_string(a->lRecno) + " " + zor40::valueText(block.holder));
    const bool defer = driver().deferBlobGet;
    BlockPositions positions(block.records.size());
    for (const BlockRecord& r : block.records) {
        const uint32_t n = r.recno;
        std::string_view image = r.image;
        const bool blobs = !defer && r.blobs != BlockRecord::Blobs::None;
        if (allBlank(image) && info.nAppendState == 0) {
            XQOut("----TEMP EMPTY RECORD IN BLOCK " + std::to_string(n));
            // Not cached and given no position; but the buffer shows the record
            // the area stands on, blank as it is, rather than the one before.
            if (n == a->lRecno && !a->fHot) {
                std::memcpy(a->lpRecord, image.data(), a->uiRecSize);
                if (blobs)
                    setBlobOf(info, r);
                else
                    cache::ownBloblessRecord(info);
            }
            continue;
        }
        bool eof = r.flags & tf::kFlagEof, bof = r.flags & tf::kFlagBof, deleted = r.flags & tf::kFlagDeleted;
        if (n == a->lRecno) {
            if (tracing())
                XQOut(" [this rec] " + readerAlias(a) + " " + std::to_string(n) + " " + std::to_string(r.next) + " " +
                      std::to_string(r.previous));
            if (!a->fHot) {
                std::memcpy(a->lpRecord, image.data(), a->uiRecSize);
                if (tracing()) XQOut("CACHE STORE RAW " + readerAlias(a) + " rec " + std::to_string(n));
                _Zor__CacheStoreRaw(a, n, a->lpRecord, eof, bof, deleted);
                if (blobs) {
                    setBlobOf(info, r);
                    _Zor__BLOBStore(a, info.dwCurrentBlobLen);
                } else {
                    cache::ownBloblessRecord(info);
                }
            }
        } else {
            // Stored straight from the reply's bytes: the image has the record's size.
            _Zor__CacheStoreRaw(a, n, reinterpret_cast<const uint8_t*>(image.data()), eof, bof, deleted);
            if (blobs) storeBlobsOf(a, r, n);
        }
        if (r.position != 0 && info.aOrderPointers && info.aRecnoPointers)
            positions.add(a, info, n, r.position, r.next, r.previous);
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
    uint32_t flags = replyU32(reply.at(tf::kReplyFlags));
    uint32_t recno = replyU32(reply.at(tf::kReplyRecno));
    uint32_t count = replyU32(reply.at(tf::kReplyCount));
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
    info.nCurrentOrder = replyU32(reply.at(tf::kReplyOrder));
    uint32_t position = replyU32(reply.at(tf::kReplyPosition));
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
        if (!lastReply(a->uiArea).empty()) lastReply(a->uiArea) = rt::Array::null();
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
        std::string fault;
        const RecordBlock* read =
            readRecordBlockOnce(*a, *info, reply.at(tf::kReplyBlock), reply.at(tf::kReplyCount).toInt64(), fault);
        if (read && !read->records.empty()) {
            if (read->single)
                readSingle(a, *info, reply, read->records.front());
            else
                readList(a, *info, *read);
        }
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
