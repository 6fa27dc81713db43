// The record cache's dispatchers and the parts both stores share: creation,
// capacity, look-ups, invalidation across areas, zaps and close.
#include "zorcdx/cache/record_cache.h"

#include <cstring>

#include "platform/os/file_handles.h"
#include "platform/os/file_system.h"
#include "platform/os/last_error.h"
#include "platform/os/message_box.h"
#include "platform/rdd/core/area_table.h"
#include "platform/runtime/callstack.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/registry.h"
#include "zor40/connection/connection_table.h"
#include "zor40/diag/client_log.h"
#include "zorcdx/cache/internal.h"
#include "zorcdx/cache/skip_cache.h"
#include "zorcdx/driver/pipes.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/utilities.h"

namespace zorcdx {

namespace cache {

// The trailer is zeroed first, so every byte not set below reads 0. The bof flag is always written
// as 0. The record number is stored low byte first, whatever the host order: 0x01020304 becomes 04
// 03 02 01.
void buildTrailer(uint8_t* t, uint32_t recno, bool eof, bool deleted) {
    std::memset(t, 0, kTrailerSize);
    t[kTrailerEof] = eof ? 1 : 0;
    t[kTrailerBof] = 0;
    t[kTrailerDeleted] = deleted ? 1 : 0;
    for (int i = 0; i < 4; ++i) t[kTrailerRecno + i] = uint8_t(recno >> (8 * i));
}

static uint32_t trailerRecno(const uint8_t* t) {
    return uint32_t(t[kTrailerRecno]) | uint32_t(t[kTrailerRecno + 1]) << 8 | uint32_t(t[kTrailerRecno + 2]) << 16 |
           uint32_t(t[kTrailerRecno + 3]) << 24;
}

// When the trailer's record is already the area's current record, nothing changes. Otherwise the
// flags and record number are taken from the trailer. Eof is recomputed by a signed 32-bit
// comparison: record 11 of a 10-record table sets fEof.
void applyTrailer(rdd::WorkArea* a, const uint8_t* t) {
    uint32_t recno = trailerRecno(t);
    if (recno == a->lRecno) return;
    a->fBof = t[kTrailerBof] == 1;
    a->fDeleted = t[kTrailerDeleted] == 1;
    a->lRecno = recno;
    a->fEof = int32_t(a->lRecno) > int32_t(a->lRecCount);
}

// The preview's eof compares the record count and the stored record number unsigned; it does not
// use the trailer's eof byte. The caller frees the block with MemFree.
PreviewRecord* previewOf(const rdd::WorkArea* a, const uint8_t* t) {
    auto* p = static_cast<PreviewRecord*>(rt::MemAlloc(sizeof(PreviewRecord)));
    if (!p) return nullptr;
    p->recno = readU32(t + kTrailerRecno);
    p->bof = t[kTrailerBof] == 1;
    p->eof = a->lRecCount < p->recno;
    p->deleted = t[kTrailerDeleted] == 1;
    p->spare = readU32(t + kTrailerRecno + 4);
    return p;
}

// Each array holds one 4-byte offset per record. The table array grows first and the blob array
// second. arrayCapacity changes only when both succeed, so it never exceeds either array's size.
bool growArrays(CacheDescriptor& c, uint32_t capacity) {
    if (capacity <= c.arrayCapacity) return true;
    void* table = rt::MemRealloc(c.aTablePointers, size_t(capacity) * 4);
    if (!table) {
        AddLog(rt::Usual(rt::ProcName(0) + " pCache.aTablePointers = null"));
        return false;
    }
    c.aTablePointers = static_cast<uint32_t*>(table);
    // A missing blob array is not created here; ensureBlobPointers later sizes it to
    // arrayCapacity.
    if (c.aBlobPointers) {
        void* blobs = rt::MemRealloc(c.aBlobPointers, size_t(capacity) * 4);
        if (!blobs) {
            // The table array may stay larger than the capacity: harmless.
            AddLog(rt::Usual(rt::ProcName(0) + " pCache.aBlobPointers = null"));
            return false;
        }
        c.aBlobPointers = static_cast<uint32_t*>(blobs);
    }
    c.arrayCapacity = capacity;
    return true;
}

// For example, n = 1001 with dwRecInCache 1000 asks for the larger of 1001 + kCacheGrowth and
// 1500, capped at kCacheCapacityCap.
bool growForRecord(rdd::WorkArea* a, CacheDescriptor& c, uint32_t n) {
    if (n <= c.dwRecInCache) return true;
    uint64_t capacity = std::max<uint64_t>(uint64_t(n) + kCacheGrowth, uint64_t(c.dwRecInCache) * 3 / 2);
    capacity = std::min<uint64_t>(capacity, kCacheCapacityCap);
    if (tracing()) XQOut("__CACHEFIT " + std::string(a->symAlias.name()) + " " + std::to_string(capacity));
    // When the cap lies below n, or the arrays cannot grow, dwRecInCache keeps its old value, and
    // callers refuse the record by comparing n with it.
    if (n > capacity || !growArrays(c, uint32_t(capacity))) return false;
    c.dwRecInCache = uint32_t(capacity);
    return true;
}

bool ensureBlobPointers(CacheDescriptor& c) {
    if (c.aBlobPointers) return true;
    // At least one slot is allocated, even when arrayCapacity is 0.
    c.aBlobPointers = static_cast<uint32_t*>(rt::MemAlloc(size_t(std::max(c.arrayCapacity, 1u)) * 4));
    return c.aBlobPointers != nullptr;
}

void freeCurrentBlob(AreaInfo& info) {
    rt::MemFree(info.hbCurrentBlob);
    info.hbCurrentBlob = nullptr;
    info.dwCurrentBlobLen = 0;
}

// The block starts with its own length in host order and has the marker byte 5 at index 4. For
// example, three BLOB fields give 9 + 12 = 21 bytes.
uint8_t* emptyBlob(uint32_t n, uint32_t& length) {
    length = 9 + 4 * n;
    auto* p = static_cast<uint8_t*>(rt::MemAlloc(length));
    if (!p) {
        length = 0;
        return nullptr;
    }
    std::memcpy(p, &length, 4);
    p[4] = 5;
    return p;
}

// An area without BLOB fields keeps no block. A block that already has the empty form is kept: at
// least 9 bytes, byte 4 equal to 5 and a zero word at 5. This avoids a new allocation for each
// blob-less record that is read.
void ownBloblessRecord(AreaInfo& info) {
    if (!info.nBlobFields) {
        freeCurrentBlob(info);
        return;
    }
    const bool empty = info.hbCurrentBlob && info.dwCurrentBlobLen >= 9 && info.hbCurrentBlob[4] == 5 &&
                       readU32(info.hbCurrentBlob + 5) == 0;
    if (empty) return;
    freeCurrentBlob(info);
    uint32_t length = 0;
    info.hbCurrentBlob = emptyBlob(info.nBlobFields, length);
    info.dwCurrentBlobLen = length;
}

bool blobCached(const CacheDescriptor& c, uint32_t n) {
    return c.aBlobPointers && n >= 1 && n <= c.arrayCapacity && c.aBlobPointers[n - 1] != 0;
}

// The source may be the current block itself, so an overwrite of the same length uses memmove.
void setCurrentBlob(AreaInfo& info, const uint8_t* blob, uint32_t length) {
    // A record's blob of the same length as the one before (the common case:
    // same fields, same sizes) is written over it, without a new block.
    if (length != 0 && info.hbCurrentBlob && info.dwCurrentBlobLen == length) {
        std::memmove(info.hbCurrentBlob, blob, length);
        return;
    }
    // The new block is filled before the old one goes: the bytes may lie in it.
    uint8_t* copy = length != 0 ? static_cast<uint8_t*>(rt::MemAlloc(length)) : nullptr;
    if (copy) std::memcpy(copy, blob, length);
    freeCurrentBlob(info);
    // A length of 0 leaves the area without a block.
    if (length == 0) return;
    if (!copy) {
        zor40::writeLogLine("pAreaInfo.hbCurrentBlob = null " + std::to_string(length));
        return;
    }
    info.hbCurrentBlob = copy;
    info.dwCurrentBlobLen = length;
}

// 9 bytes is the size emptyBlob gives for no fields, so a shorter length cannot be a block. For
// example, offset 100 with length 50 and end 140 fails, because 150 > 140.
bool plausibleBlobLength(uint32_t length, uint64_t offset, uint64_t end) {
    return length >= 9 && offset + length <= end;
}

// Zeroing both arrays over arrayCapacity makes every record read as not cached. The store's own
// bytes are reset by the caller.
void clearForZap(rdd::WorkArea* a, AreaInfo& info, CacheDescriptor& c, bool alwaysNewPipes) {
    freeSkipWindow(info);
    __RecSeekBufferFree(a);
    a->fValidBuffer = false;
    if (c.aTablePointers) std::memset(c.aTablePointers, 0, size_t(c.arrayCapacity) * 4);
    if (c.aBlobPointers) std::memset(c.aBlobPointers, 0, size_t(c.arrayCapacity) * 4);
    renewPipes(info, alwaysNewPipes);
    c.workPointer = nullptr;
}

std::string storePath(const std::string& name) { return storeFolder() + name; }

// An empty folder path fails at once. The mark byte goes to position 0, so entries start at 1. If
// that write fails, the new file is closed and erased. The three counters are set only on success.
int createStoreFile(CacheDescriptor& c, const std::string& name) {
    if (storeFolder().empty()) return os::F_ERROR;
    int h = os::FCreateNew(storePath(name));
    if (h == os::F_ERROR) return h;
    if (os::FWriteAt(h, 0, &kStoreMark, 1) != 1) {
        os::FClose(h);
        os::FErase(storePath(name));
        return os::F_ERROR;
    }
    c.bytesUsed = c.fileWritten = c.fileWriteTried = 1;
    return h;
}

void reportStoreFailure(const std::string& name, int error) {
    os::MessageBox(0, storeFolder() + name + "\r\n" + std::to_string(error) + "\r\n" + os::DosErrString(os::DWORD(error)), "Cache Error",
                   os::MB_OK | os::MB_ICONERROR);
}

}  // namespace cache

namespace {

// The descriptor's own flag wins over the driver's current setting, so a cache keeps the kind of
// store it was made with.
bool memoryOf(const rdd::WorkArea* a) {
    CacheDescriptor* c = cacheOf(a);
    return c ? c->memoryStore : driver().inMemoryCache;
}

}  // namespace

// The folder is made on the first call only. When making it fails, the path stays empty and the
// next call tries again.
const std::string& storeFolder() {
    DriverState& d = driver();
    if (d.tempPath.empty()) {
        d.tempPath = os::makePrivateFolder("", "zorcdx-");
        if (!d.tempPath.empty()) {
            // The folder goes with the process once its stores are gone.
            std::string folder = d.tempPath;
            rt::RegisterExitHook([folder] { os::DirRemove(folder); });
        }
    }
    return d.tempPath;
}

// This returns the record capacity, or 0 for an area out of range or a table array that could not
// be allocated. The descriptor is placed in its slot before _Zor__CacheAlloc runs, because both
// that call and memoryOf find it through cacheOf.
uint32_t _Zor_CreateCache(rdd::WorkArea* a, rt::Symbol tableKey) {
    if (!a || a->uiArea < 1 || a->uiArea > kMaxAreas) return 0;
    DriverState& d = driver();
    auto c = std::make_unique<CacheDescriptor>();
    c->dwRecInCache = kCacheCapacity;
    c->aTablePointers = static_cast<uint32_t*>(rt::MemAlloc(size_t(kCacheCapacity) * 4));
    c->arrayCapacity = c->aTablePointers ? kCacheCapacity : 0;
    if (!c->aTablePointers) c->dwRecInCache = 0;
    c->tableKey = tableKey;
    c->connection = zor40::currentConnection();
    c->memoryStore = d.inMemoryCache;
    std::string guid = GetGUID();
    d.caches[a->uiArea - 1] = std::move(c);
    d.highestCacheArea = std::max(d.highestCacheArea, a->uiArea);
    CacheDescriptor& cache = *d.caches[a->uiArea - 1];
    // The result is not checked; storeOk records it. The size 1 gives the memory store its minimum
    // block.
    _Zor__CacheAlloc(a, guid + ".tmp", 1);
    // Only the file store needs the name: close and zap use it to erase the file.
    if (!cache.memoryStore) cache.tempFileName = rt::Symbol(guid);
    if (AreaInfo* info = areaInfo(a)) info->dwDataAreaCache = cache.dwRecInCache;
    return cache.dwRecInCache;
}

bool _Zor__CacheAlloc(rdd::WorkArea* a, std::string_view fileName, uint32_t size) {
    return memoryOf(a) ? mem_Zor__CacheAlloc(a, fileName, size) : file_Zor__CacheAlloc(a, fileName, size);
}

// The needed count is the largest of the record count plus kCacheFitMargin, the current capacity
// and n; a cache at least that large is left alone. Otherwise the capacity becomes the count plus
// kCacheGrowth, or n plus kCacheGrowth when that first figure falls below n.
void __CacheFit(rdd::WorkArea* a, uint32_t n) {
    CacheDescriptor* c = cacheOf(a);
    if (!c) return;
    uint64_t count = a->lRecCount;
    uint64_t needed = std::max<uint64_t>({count + kCacheFitMargin, c->dwRecInCache, n});
    if (tracing()) XQOut("__CACHEFIT " + std::string(a->symAlias.name()) + " " + std::to_string(needed));
    if (c->dwRecInCache >= needed) return;
    uint64_t capacity = count + kCacheGrowth;
    if (capacity < n) {
        XQOut(std::string_view("  Cache FORced TO lMin + fixed"));
        capacity = uint64_t(n) + kCacheGrowth;
    }
    // A record count or number beyond any real table is not cached.
    capacity = std::min<uint64_t>(capacity, kCacheCapacityCap);
    if (capacity <= c->dwRecInCache) return;
    if (!cache::growArrays(*c, uint32_t(capacity))) return;
    c->dwRecInCache = uint32_t(capacity);
}

void _Zor__CacheStore(rdd::WorkArea* a) {
    // A record at eof is not stored.
    if (!a || a->fEof) return;
    memoryOf(a) ? mem_Zor__CacheStore(a) : file_Zor__CacheStore(a);
}

void mem_Zor__CacheStore(rdd::WorkArea* a) {
    mem_Zor__CacheStoreRaw(a, a->lRecno, a->lpRecord, a->fEof, a->fBof, a->fDeleted);
}

void file_Zor__CacheStore(rdd::WorkArea* a) {
    file_Zor__CacheStoreRaw(a, a->lRecno, a->lpRecord, a->fEof, a->fBof, a->fDeleted);
}

void _Zor__CacheStoreRaw(rdd::WorkArea* a, uint32_t n, const uint8_t* image, bool eof, bool bof, bool deleted) {
    memoryOf(a) ? mem_Zor__CacheStoreRaw(a, n, image, eof, bof, deleted)
                : file_Zor__CacheStoreRaw(a, n, image, eof, bof, deleted);
}

// The length is clipped to the current block's length, so no more than the block holds is copied.
void _Zor__BLOBStore(rdd::WorkArea* a, uint32_t length) {
    memoryOf(a) ? mem_Zor__BLOBStore(a, length) : file_Zor__BLOBStore(a, length);
}

void mem_Zor__BLOBStore(rdd::WorkArea* a, uint32_t length) {
    AreaInfo* info = areaInfo(a);
    if (info && info->hbCurrentBlob) mem_Zor__BLOBStoreRaw(a, std::min(length, info->dwCurrentBlobLen), info->hbCurrentBlob, a->lRecno);
}

void file_Zor__BLOBStore(rdd::WorkArea* a, uint32_t length) {
    AreaInfo* info = areaInfo(a);
    if (info && info->hbCurrentBlob) file_Zor__BLOBStoreRaw(a, std::min(length, info->dwCurrentBlobLen), info->hbCurrentBlob, a->lRecno);
}

void _Zor__BLOBStoreRaw(rdd::WorkArea* a, uint32_t length, const uint8_t* data, uint32_t n) {
    memoryOf(a) ? mem_Zor__BLOBStoreRaw(a, length, data, n) : file_Zor__BLOBStoreRaw(a, length, data, n);
}

bool _Zor__InCache(rdd::WorkArea* a, uint32_t n) {
    CacheDescriptor* c = cacheOf(a);
    if (!c || !c->storeOk || !c->aTablePointers) return false;
    // Both limits are checked because they can differ: a zap lowers dwRecInCache below
    // arrayCapacity.
    if (n == 0 || n > c->dwRecInCache || n > c->arrayCapacity) {
        if (tracing()) XQOut("_ZOR__INCACHE pCache.dwRecInCache < nRecno .or. nRecno=0 " + std::to_string(c->dwRecInCache));
        return false;
    }
    return c->aTablePointers[n - 1] != 0;
}

bool _Zor__SeekCache(rdd::WorkArea* a, uint32_t n) {
    AreaInfo* info = areaInfo(a);
    if (!info || info->nZorClient == 0) {
        AddLog(rt::Usual(rt::ProcName(0) + ": pAreaInfo.nZorClient=0"));
        if (tracing()) XQOut(std::string_view("_ZOR__SEEKCACHE pAreaInfo.nZorClient=0"));
        return false;
    }
    if (!_Zor__InCache(a, n)) {
        if (tracing()) XQOut(std::string_view("_ZOR__SEEKCACHE !_Zor__SeekCache"));
        return false;
    }
    // Without deferred reading a record serves only with its BLOB values.
    if (!driver().deferBlobGet && info->nBlobFields && !cache::blobCached(*cacheOf(a), n)) return false;
    // dwCachePos is set before the read, because _Zor__CacheRead takes the record number from it.
    info->dwCachePos = n;
    _Zor__CacheRead(a);
    a->fValidBuffer = true;
    return true;
}

void _Zor__CacheRead(rdd::WorkArea* a) { memoryOf(a) ? mem_Zor__CacheRead(a) : file_Zor__CacheRead(a); }

PreviewRecord* _Zor__CachePreview(rdd::WorkArea* a, uint32_t n) {
    return memoryOf(a) ? mem_Zor__CachePreview(a, n) : file_Zor__CachePreview(a, n);
}

void __ValidateBuff(rdd::WorkArea* a, bool valid) {
    if (a) a->fValidBuffer = valid;
}

void __RemoveFromCache(rdd::WorkArea* a, uint32_t n) {
    AreaInfo* info = areaInfo(a);
    if (!info) return;
    // The record's position in the recno pipe is looked up before either pipe is changed.
    uint32_t position = AreaPipeGetRecnoPos(*info, n);
    PipeDel(info->aOrderPointers, n);
    if (position) PipeDel(info->aRecnoPointers, position);
    CacheDescriptor* c = cacheOf(a);
    if (c && c->aTablePointers && n >= 1 && n <= c->arrayCapacity) c->aTablePointers[n - 1] = 0;
}

// First the current record's entry and this area's buffers are dropped. Then every other area
// caching the same table is handled: an area holding an unwritten change only loses its skip
// cache, and all others lose their whole cache.
void __InvalidateCachedBuff(rdd::WorkArea* a) {
    AreaInfo* info = areaInfo(a);
    CacheDescriptor* c = cacheOf(a);
    if (!info) return;
    freeSkipWindow(*info);
    if (c && c->aTablePointers && a->lRecno >= 1 && a->lRecno <= c->arrayCapacity) c->aTablePointers[a->lRecno - 1] = 0;
    __RecSeekBufferFree(a);
    if (info->lpArea) info->lpArea->fValidBuffer = false;
    if (!c) return;
    rt::Symbol key = c->tableKey;
    // Every commit asks: the tables are read directly, most areas have no cache.
    DriverState& d = driver();
    // The loop stops at the highest area that ever got a cache.
    for (uint32_t n = 1; n <= d.highestCacheArea; ++n) {
        CacheDescriptor* oc = d.caches[n - 1].get();
        if (!oc || n == a->uiArea || oc->tableKey != key) continue;
        AreaInfo* other = d.areaInfo[n - 1].get();
        if (!other || !other->lpArea) continue;
        rdd::WorkArea* oa = other->lpArea;
        if (oa->fHot) {
            // Its unwritten change stays; its positions may no longer hold.
            _ZorDiscardSkipCache(oa, 0);
            continue;
        }
        oa->fValidBuffer = false;
        other->aSkipWindow = rt::Usual();
        __RecSeekBufferFree(oa);
        _ZorZapCache(n);
        oa->fValidBuffer = false;
    }
}

void _ZorZapCache(uint32_t area) {
    if (area == 0 || area > kMaxAreas) return;
    CacheDescriptor* c = cacheOf(area);
    // With no descriptor, the driver's current setting picks the store.
    bool memory = c ? c->memoryStore : driver().inMemoryCache;
    memory ? mem_ZorZapCache(area) : file_ZorZapCache(area);
}

// Every area caching tableKey is zapped, including the caller's, but only while its work area is
// valid.
void _Zor_ZapSharedCache(rt::Symbol tableKey) {
    DriverState& d = driver();
    for (uint32_t n = 1; n <= d.highestCacheArea; ++n) {
        CacheDescriptor* c = d.caches[n - 1].get();
        if (!c || c->tableKey != tableKey) continue;
        AreaInfo* info = d.areaInfo[n - 1].get();
        if (info && info->lpArea && info->lpArea->fValid) _ZorZapCache(n);
    }
}

void _Zor__CacheClose(rdd::WorkArea* a) { memoryOf(a) ? mem_Zor__CacheClose(a) : file_Zor__CacheClose(a); }

// n = 0 clears the skip window and renews the pipes without forcing new ones. A nonzero n removes
// just that record, unless it lies beyond dwRecInCache, which is only logged. The seek buffer is
// freed in every case.
void _ZorDiscardSkipCache(rdd::WorkArea* a, uint32_t n) {
    AreaInfo* info = areaInfo(a);
    if (!info) return;
    if (n == 0) {
        freeSkipWindow(*info);
        __RecSeekBufferFree(a);
        renewPipes(*info, false);
    } else {
        CacheDescriptor* cache = cacheOf(a);
        if (cache && n > cache->dwRecInCache)
            zor40::writeLogLine(rt::ProcName(0) + "\r\nr>pCache.dwRecInCache");
        else
            __RemoveFromCache(a, n);
    }
    __RecSeekBufferFree(a);
}

void closeCacheOf(uint32_t area) {
    CacheDescriptor* c = cacheOf(area);
    if (!c) return;
    // The descriptor's own flag picks which close runs, since the two stores free different
    // things.
    c->memoryStore ? cache::closeMemoryStore(area) : cache::closeFileStore(area);
}

}  // namespace zorcdx
