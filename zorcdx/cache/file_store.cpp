// The record cache's file store: one file per cache in the driver's private
// folder, named by a GUID and ".tmp", created exclusively with owner-only
// access, starting with the mark byte so that its first entry lies at 1; new
// entries go behind the data in use, an entry's offset is its file position.
// The process holds the file's bytes in a block of memory, so that storing
// and reading a record costs a copy, not a system call: entries are read from
// the block, and the file is written in large pieces, the new tail once it
// has grown by a piece, a change to bytes the file holds already at once.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/os/file_handles.h"
#include "platform/os/file_system.h"
#include "platform/runtime/callstack.h"
#include "platform/runtime/memory.h"
#include "zorcdx/cache/internal.h"
#include "zorcdx/cache/record_cache.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/utilities.h"

namespace zorcdx {
namespace {

// Room in the block for the bytes up to `end`, doubling it; false when it
// cannot grow (the entry is then not cached).
bool blockReaches(CacheDescriptor& c, uint64_t end) {
    if (end <= c.bytesAllocated) return true;
    if (end > UINT32_MAX) return false;
    uint64_t size = std::max<uint64_t>({end, uint64_t(c.bytesAllocated) * 2, kFileStoreFirstBlock});
    size = std::min<uint64_t>(size, UINT32_MAX);
    // Not zero-filled: no byte past the data in use is ever read, and the
    // pages of the grown part are then first touched as entries come (a first
    // touch is a costly fault on a virtual machine), not all at once.
    void* grown = std::realloc(c.memBlock, size_t(size));
    if (!grown) return false;
    c.memBlock = static_cast<uint8_t*>(grown);
    c.bytesAllocated = uint32_t(size);
    return true;
}

void traceShortWrite(const char* who, size_t written, size_t wanted) {
    XQOut(std::string_view(who));
    XQOut("FWrite3 " + std::to_string(written) + " " + std::to_string(wanted));
}

// The file after `length` bytes were stored in the block at `offset`: bytes
// the file holds already are written at once, the tail once it has grown by
// a piece since it was last written. A write that fails leaves the cache
// serving from the block; the file then falls behind.
void wrote(CacheDescriptor& c, uint32_t offset, uint32_t length, const char* who) {
    c.bytesUsed = std::max(c.bytesUsed, offset + length);
    if (offset < c.fileWritten) {
        const uint32_t n = std::min(length, c.fileWritten - offset);
        if (size_t done = os::FWriteAt(c.hCache, offset, c.memBlock + offset, n); done < n)
            traceShortWrite(who, done, n);
    }
    if (c.bytesUsed - std::max(c.fileWritten, c.fileWriteTried) < kFileStorePiece) return;
    c.fileWriteTried = c.bytesUsed;
    const uint32_t n = c.bytesUsed - c.fileWritten;
    const size_t done = os::FWriteAt(c.hCache, c.fileWritten, c.memBlock + c.fileWritten, n);
    if (done < n) traceShortWrite(who, done, n);
    c.fileWritten += uint32_t(done);
}

// The bytes of an entry in use, or null when they lie beyond the data in use.
const uint8_t* entryAt(const CacheDescriptor& c, uint64_t offset, uint64_t size) {
    if (offset == 0 || offset + size > c.bytesUsed || offset + size > c.bytesAllocated) return nullptr;
    return c.memBlock + offset;
}

CacheDescriptor* fileStoreOf(rdd::WorkArea* a) {
    CacheDescriptor* c = cacheOf(a);
    return c && c->storeOk && c->hCache != os::F_ERROR ? c : nullptr;
}

// A cache entry of `size` bytes for record n: its offset, appending at the end
// when the record has none; 0 when the store cannot take it.
uint32_t entryOffset(CacheDescriptor& c, uint32_t* pointers, uint32_t n, uint64_t size, bool& present) {
    uint32_t offset = pointers[n - 1];
    present = offset != 0 && uint64_t(offset) + size <= c.bytesUsed;
    if (present) return offset;
    if (uint64_t(c.bytesUsed) + size > UINT32_MAX) return 0;
    return c.bytesUsed;
}

}  // namespace

bool file_Zor__CacheAlloc(rdd::WorkArea* a, std::string_view fileName, uint32_t) {
    CacheDescriptor* c = cacheOf(a);
    if (!c) return false;
    c->hCache = cache::createStoreFile(*c, std::string(fileName));
    c->storeOk = c->hCache != os::F_ERROR;
    if (!c->storeOk) {
        int error = os::FError();
        cache::reportStoreFailure(std::string(fileName), error);
        AddLog(rt::Usual("FILE_ZOR__CACHEALLOC in ZORCDX.RDD FCreate failed"));
    }
    return c->storeOk;
}

void file_Zor__CacheStoreRaw(rdd::WorkArea* a, uint32_t n, const uint8_t* image, bool eof, bool, bool deleted) {
    static constexpr const char* kWho = "FILE_ZOR__CACHESTORERAW";
    if (n == 0) {
        AddLog(rt::Usual(std::string(kWho) + " nRecId<=0"));
        return;
    }
    if (!a || a->uiArea == 0) {
        AddLog(rt::Usual(std::string(kWho) + " pAreaInfo.dwDataAreaCache<=0"));
        return;
    }
    CacheDescriptor* c = fileStoreOf(a);
    if (!c || !image) return;
    cache::growForRecord(a, *c, n);
    if (n > c->dwRecInCache || n > c->arrayCapacity) {
        AddLog(rt::Usual("nRecId " + std::to_string(n) + " > pCache.dwRecInCache " + std::to_string(c->dwRecInCache) +
                         " " + std::string(a->symAlias.name())));
        return;
    }
    if (!c->aTablePointers) {
        AddLog(rt::Usual("pCache.aTablePointers = null"));
        return;
    }
    if (AreaInfo* info = areaInfo(a)) info->dwDataAreaCache = std::max(info->dwDataAreaCache, c->dwRecInCache);
    const uint32_t size = a->uiRecSize;
    bool present = false;
    uint32_t offset = entryOffset(*c, c->aTablePointers, n, uint64_t(size) + kTrailerSize, present);
    if (offset == 0) return;
    if (!blockReaches(*c, uint64_t(offset) + size + kTrailerSize)) {
        traceShortWrite(kWho, 0, size);
        // The record is simply not cached.
        c->aTablePointers[n - 1] = 0;
        return;
    }
    uint8_t* entry = c->memBlock + offset;
    std::memcpy(entry, image, size);
    cache::buildTrailer(entry + size, n, eof, deleted);
    c->aTablePointers[n - 1] = offset;
    wrote(*c, offset, size + kTrailerSize, kWho);
}

void file_Zor__BLOBStoreRaw(rdd::WorkArea* a, uint32_t length, const uint8_t* data, uint32_t n) {
    CacheDescriptor* c = fileStoreOf(a);
    if (!c || !data || length == 0 || n == 0 || n > c->arrayCapacity) return;
    if (!cache::ensureBlobPointers(*c)) return;
    uint32_t offset = c->aBlobPointers[n - 1];
    const uint8_t* old = entryAt(*c, offset, 4);
    bool present = old != nullptr;
    if (present && cache::readU32(old) < length) {
        XQOut(std::string_view(" ******** overwrite alert!!!"));
        XQOut(std::to_string(cache::readU32(old)) + " / " + std::to_string(length));
        present = false;
    }
    if (!present) {
        if (uint64_t(c->bytesUsed) + length > UINT32_MAX) return;
        offset = c->bytesUsed;
    }
    static constexpr const char* kWho = "FILE_ZOR__BLOBSTORERAW";
    if (!blockReaches(*c, uint64_t(offset) + length)) {
        traceShortWrite(kWho, 0, length);
        c->aBlobPointers[n - 1] = 0;
        return;
    }
    std::memcpy(c->memBlock + offset, data, length);
    c->aBlobPointers[n - 1] = offset;
    wrote(*c, offset, length, kWho);
}

void file_Zor__CacheRead(rdd::WorkArea* a) {
    AreaInfo* info = areaInfo(a);
    CacheDescriptor* c = fileStoreOf(a);
    if (!info || !c || !a->lpRecord) return;
    uint32_t n = info->dwCachePos;
    if (n == 0 || n > c->arrayCapacity || !c->aTablePointers) return;
    uint32_t offset = c->aTablePointers[n - 1];
    const uint32_t size = a->uiRecSize;
    // A record that is not cached changes nothing.
    const uint8_t* entry = entryAt(*c, offset, uint64_t(size) + kTrailerSize);
    if (!entry) return;
    std::memcpy(a->lpRecord, entry, size);
    cache::applyTrailer(a, entry + size);
    // The record's BLOB block, or an empty one: never the block of the record before.
    uint32_t blob = c->aBlobPointers ? c->aBlobPointers[n - 1] : 0;
    const uint8_t* word = entryAt(*c, blob, 4);
    const uint32_t length = word ? cache::readU32(word) : 0;
    if (!word || !cache::plausibleBlobLength(length, blob, c->bytesUsed)) {
        cache::ownBloblessRecord(*info);
        return;
    }
    cache::setCurrentBlob(*info, word, length);
}

PreviewRecord* file_Zor__CachePreview(rdd::WorkArea* a, uint32_t n) {
    CacheDescriptor* c = fileStoreOf(a);
    if (!c || n == 0 || !_Zor__InCache(a, n)) return nullptr;
    const uint8_t* t = entryAt(*c, uint64_t(c->aTablePointers[n - 1]) + a->uiRecSize, kTrailerSize);
    return t ? cache::previewOf(a, t) : nullptr;
}

void file_ZorZapCache(uint32_t area) {
    AreaInfo* info = areaInfo(area);
    CacheDescriptor* c = cacheOf(area);
    if (!info || !c || !info->lpArea) return;
    cache::clearForZap(info->lpArea, *info, *c, false);
    if (c->hCache != os::F_ERROR) {
        os::FClose(c->hCache);
        os::FErase(cache::storePath(c->tempFileName.str() + ".tmp"));
    }
    std::string guid = GetGUID();
    c->hCache = cache::createStoreFile(*c, guid + ".tmp");
    c->storeOk = c->hCache != os::F_ERROR;
    c->tempFileName = rt::Symbol(guid);
    if (!c->storeOk) cache::reportStoreFailure(guid + ".tmp", os::FError());
}

void file_Zor__CacheClose(rdd::WorkArea* a) {
    if (a) cache::closeFileStore(a->uiArea);
}

void cache::closeFileStore(uint32_t area) {
    if (area < 1 || area > kMaxAreas) return;
    std::unique_ptr<CacheDescriptor>& slot = driver().caches[area - 1];
    if (!slot) return;
    if (slot->hCache != os::F_ERROR) {
        os::FClose(slot->hCache);
        os::FErase(cache::storePath(slot->tempFileName.str() + ".tmp"));
    }
    rt::MemFree(slot->memBlock);
    rt::MemFree(slot->aTablePointers);
    rt::MemFree(slot->aBlobPointers);
    slot.reset();
}

}  // namespace zorcdx
