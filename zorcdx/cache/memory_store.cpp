// The record cache's memory store: one block of static memory, entries
// appended at the bytes-used offset (1 in a fresh block), growing by half its
// size or what the entry needs.
#include <algorithm>
#include <cstring>

#include "platform/os/message_box.h"
#include "platform/runtime/memory.h"
#include "zorcdx/cache/internal.h"
#include "zorcdx/cache/record_cache.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/utilities.h"

namespace zorcdx {
namespace {

// Room for `needed` more bytes; false (the block unchanged) when it cannot grow.
bool makeRoom(CacheDescriptor& c, uint64_t needed, const char* who) {
    // The sum is taken in 64 bits so that bytesUsed + needed cannot wrap. For example, with 1000
    // bytes allocated, 990 in use and 40 needed, wanted is 1030. That is more than 1000, so the
    // block grows.
    uint64_t wanted = uint64_t(c.bytesUsed) + needed;
    if (wanted <= c.bytesAllocated) return true;
    // The block grows by half or to exactly what is wanted, whichever is larger. In the example
    // above, the size becomes max(1500, 1030) = 1500.
    uint64_t size = std::max<uint64_t>(uint64_t(c.bytesAllocated) * 3 / 2, wanted);
    // Sizes beyond UINT32_MAX are refused without calling the allocator, because bytesAllocated
    // holds 32 bits.
    void* grown = size <= UINT32_MAX ? rt::MemRealloc(c.memBlock, size_t(size)) : nullptr;
    if (!grown) {
        // The block stays as it was: this entry is not cached.
        os::MessageBox(0, std::string(who) + " CacheSize: " + std::to_string(size), "ZORCDX", os::MB_OK | os::MB_ICONERROR);
        return false;
    }
    c.memBlock = static_cast<uint8_t*>(grown);
    c.bytesAllocated = uint32_t(size);
    return true;
}

// The cache of an area whose store can take an entry for record n (1-based).
CacheDescriptor* storeFor(rdd::WorkArea* a, uint32_t n, const char* who) {
    // Entries are indexed at n - 1 in the pointer arrays, so record 0 has no slot.
    if (n == 0) {
        AddLog(rt::Usual(std::string(who) + " nRecId<=0"));
        return nullptr;
    }
    if (!a || a->uiArea == 0) {
        AddLog(rt::Usual(std::string(who) + " pAreaInfo.dwDataAreaCache<=0"));
        return nullptr;
    }
    CacheDescriptor* c = cacheOf(a);
    if (!c || !c->storeOk) return nullptr;
    // The result is not checked here. When growth fails, dwRecInCache stays below n and the test
    // on the next line refuses the record.
    cache::growForRecord(a, *c, n);
    if (n > c->dwRecInCache || n > c->arrayCapacity) {
        AddLog(rt::Usual("nRecId " + std::to_string(n) + " > pCache.dwRecInCache " + std::to_string(c->dwRecInCache)));
        return nullptr;
    }
    if (!c->aTablePointers) {
        AddLog(rt::Usual("pCache.aTablePointers = null"));
        return nullptr;
    }
    return c;
}

}  // namespace

// bytesUsed starts at 1 so that offset 0 stays free. In the pointer arrays, 0 means the record is
// not cached.
bool mem_Zor__CacheAlloc(rdd::WorkArea* a, std::string_view fileName, uint32_t size) {
    CacheDescriptor* c = cacheOf(a);
    if (!c) return false;
    c->bytesUsed = 1;
    // A requested size below kMemoryStoreMinimum is raised to it, so the caller's 1 gives the
    // minimum block.
    c->bytesAllocated = std::max(size, kMemoryStoreMinimum);
    c->memBlock = static_cast<uint8_t*>(rt::MemAlloc(c->bytesAllocated));
    c->storeOk = c->memBlock != nullptr;
    // The failure is reported with a fixed error number, not the system's last error.
    if (!c->storeOk) cache::reportStoreFailure(std::string(fileName), 8);
    return c->storeOk;
}

// The bof argument is not used. A record whose entry already lies wholly inside the used bytes is
// written over in place. Every entry of an area is uiRecSize plus the trailer, so it fits.
// Otherwise the entry is appended at bytesUsed.
void mem_Zor__CacheStoreRaw(rdd::WorkArea* a, uint32_t n, const uint8_t* image, bool eof, bool, bool deleted) {
    static constexpr const char* kWho = "MEM_ZOR__CACHESTORERAW";
    CacheDescriptor* c = storeFor(a, n, kWho);
    if (!c || !image) return;
    if (AreaInfo* info = areaInfo(a)) info->dwDataAreaCache = std::max(info->dwDataAreaCache, c->dwRecInCache);
    const uint32_t size = a->uiRecSize;
    uint32_t offset = c->aTablePointers[n - 1];
    bool present = offset != 0 && uint64_t(offset) + size + kTrailerSize <= c->bytesUsed;
    if (!present) {
        if (!makeRoom(*c, uint64_t(size) + kTrailerSize, kWho)) return;
        offset = c->bytesUsed;
    }
    // workPointer is left on the entry just written; clearForZap resets it to null.
    c->workPointer = c->memBlock + offset;
    std::memcpy(c->workPointer, image, size);
    cache::buildTrailer(c->workPointer + size, n, eof, deleted);
    // Only an append moves bytesUsed and records the offset. For example, a first entry in a fresh
    // block lands at 1, and bytesUsed becomes 1 + uiRecSize + kTrailerSize.
    if (!present) {
        c->bytesUsed += size + kTrailerSize;
        c->aTablePointers[n - 1] = offset;
    }
}

// Unlike the record store, this does not grow the arrays: a record beyond arrayCapacity is
// dropped. An earlier block is reused when its first word, the length it was stored with, is at
// least the new length. Otherwise the new block is appended and the old bytes stay unused.
void mem_Zor__BLOBStoreRaw(rdd::WorkArea* a, uint32_t length, const uint8_t* data, uint32_t n) {
    static constexpr const char* kWho = "MEM_ZOR__BLOBSTORERAW";
    CacheDescriptor* c = cacheOf(a);
    if (!c || !c->storeOk || !data || length == 0 || n == 0 || n > c->arrayCapacity) return;
    if (!cache::ensureBlobPointers(*c)) return;
    uint32_t offset = c->aBlobPointers[n - 1];
    bool present = offset != 0 && uint64_t(offset) + 4 <= c->bytesUsed;
    if (present) {
        uint32_t old = cache::readU32(c->memBlock + offset);
        if (old < length) {
            XQOut(std::string_view(" ******** overwrite alert!!!"));
            XQOut(std::to_string(old) + " / " + std::to_string(length));
            present = false;
        }
    }
    // The offset is recorded only on an append; an overwrite in place keeps the existing one.
    if (!present) {
        if (!makeRoom(*c, length, kWho)) return;
        offset = c->bytesUsed;
        c->bytesUsed += length;
        c->aBlobPointers[n - 1] = offset;
    }
    std::memcpy(c->memBlock + offset, data, length);
}

// This loads record dwCachePos into the area's record buffer, along with its trailer flags and its
// BLOB block.
void mem_Zor__CacheRead(rdd::WorkArea* a) {
    AreaInfo* info = areaInfo(a);
    CacheDescriptor* c = cacheOf(a);
    if (!info || !c || !c->storeOk || !a->lpRecord) return;
    uint32_t n = info->dwCachePos;
    if (n == 0 || n > c->arrayCapacity || !c->aTablePointers) return;
    uint32_t offset = c->aTablePointers[n - 1];
    const uint32_t size = a->uiRecSize;
    // A record that is not cached changes nothing.
    if (offset == 0 || uint64_t(offset) + size + kTrailerSize > c->bytesUsed) return;
    std::memset(a->lpRecord, ' ', size);
    std::memcpy(a->lpRecord, c->memBlock + offset, size);
    cache::applyTrailer(a, c->memBlock + offset + size);
    uint32_t blob = c->aBlobPointers ? c->aBlobPointers[n - 1] : 0;
    // The length word is read only when all four of its bytes lie inside the used data; otherwise
    // it is 0, which fails the plausibility test.
    uint32_t length = blob != 0 && uint64_t(blob) + 4 <= c->bytesUsed ? cache::readU32(c->memBlock + blob) : 0;
    if (blob == 0 || !cache::plausibleBlobLength(length, blob, c->bytesUsed)) {
        cache::ownBloblessRecord(*info);
        return;
    }
    cache::setCurrentBlob(*info, c->memBlock + blob, length);
}

PreviewRecord* mem_Zor__CachePreview(rdd::WorkArea* a, uint32_t n) {
    CacheDescriptor* c = cacheOf(a);
    // _Zor__InCache returns false when c is null or has no table array, so the lines below run
    // only with both present.
    if (n == 0 || !_Zor__InCache(a, n)) return nullptr;
    uint32_t offset = c->aTablePointers[n - 1];
    if (uint64_t(offset) + a->uiRecSize + kTrailerSize > c->bytesUsed) return nullptr;
    const uint8_t* t = c->memBlock + offset + a->uiRecSize;
    return cache::previewOf(a, t);
}

// A zap keeps the block's allocated size but drops its contents. The pointer arrays are cleared by
// clearForZap, and dwRecInCache falls back to kCacheCapacity, or to the arrays' size when that is
// smaller.
void mem_ZorZapCache(uint32_t area) {
    AreaInfo* info = areaInfo(area);
    if (!info) {
        XQOut(std::string_view("IGNORE ZAP"));
        return;
    }
    CacheDescriptor* c = cacheOf(area);
    if (!c || !info->lpArea) return;
    cache::clearForZap(info->lpArea, *info, *c, true);
    rt::MemFree(c->memBlock);
    c->dwRecInCache = std::min(kCacheCapacity, c->arrayCapacity);
    c->memBlock = static_cast<uint8_t*>(rt::MemAlloc(c->bytesAllocated));
    // If the new block cannot be had, storeOk turns false and every later store and read of this
    // cache does nothing.
    c->storeOk = c->memBlock != nullptr;
    c->bytesUsed = 1;
}

void mem_Zor__CacheClose(rdd::WorkArea* a) {
    if (a) cache::closeMemoryStore(a->uiArea);
}

// Area numbers 1 to kMaxAreas map to caches[area - 1]. The three blocks are freed before the
// descriptor that holds their pointers is destroyed.
void cache::closeMemoryStore(uint32_t area) {
    if (area < 1 || area > kMaxAreas) return;
    std::unique_ptr<CacheDescriptor>& slot = driver().caches[area - 1];
    if (!slot) return;
    rt::MemFree(slot->memBlock);
    rt::MemFree(slot->aTablePointers);
    rt::MemFree(slot->aBlobPointers);
    slot.reset();
}

}  // namespace zorcdx
