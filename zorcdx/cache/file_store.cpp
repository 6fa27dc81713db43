// The record cache's file store: one file per cache in the driver's private
// folder, named by a GUID and ".tmp", created exclusively with owner-only
// access, starting with the mark byte so that its first entry lies at 1; new
// entries go at its end, an entry's offset is its file position.
#include <algorithm>
#include <cstring>
#include <vector>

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

// Reads exactly n bytes at the offset, in as many reads as it takes.
bool readExactly(int h, uint64_t offset, void* out, size_t n) {
    size_t done = 0;
    while (done < n) {
        size_t got = os::FReadAt(h, int64_t(offset + done), static_cast<uint8_t*>(out) + done, n - done);
        if (got == 0) return false;
        done += got;
    }
    return true;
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
    size_t written = os::FWriteAt(c->hCache, offset, image, size);
    uint8_t trailer[kTrailerSize];
    cache::buildTrailer(trailer, n, eof, deleted);
    if (written < size || os::FWriteAt(c->hCache, int64_t(offset) + size, trailer, kTrailerSize) < kTrailerSize) {
        XQOut(std::string_view(kWho));
        XQOut("FWrite3 " + std::to_string(written) + " " + std::to_string(size));
        // A short write leaves no entry behind: the record is simply not cached.
        c->aTablePointers[n - 1] = 0;
        return;
    }
    c->bytesUsed = std::max<uint32_t>(c->bytesUsed, offset + size + kTrailerSize);
    c->aTablePointers[n - 1] = offset;
}

void file_Zor__BLOBStoreRaw(rdd::WorkArea* a, uint32_t length, const uint8_t* data, uint32_t n) {
    CacheDescriptor* c = fileStoreOf(a);
    if (!c || !data || length == 0 || n == 0 || n > c->arrayCapacity) return;
    if (!cache::ensureBlobPointers(*c)) return;
    uint32_t offset = c->aBlobPointers[n - 1];
    bool present = offset != 0 && uint64_t(offset) + 4 <= c->bytesUsed;
    if (present) {
        uint8_t word[4];
        uint32_t old = readExactly(c->hCache, offset, word, 4) ? cache::readU32(word) : 0;
        if (old < length) {
            XQOut(std::string_view(" ******** overwrite alert!!!"));
            XQOut(std::to_string(old) + " / " + std::to_string(length));
            present = false;
        }
    }
    if (!present) {
        if (uint64_t(c->bytesUsed) + length > UINT32_MAX) return;
        offset = c->bytesUsed;
    }
    if (os::FWriteAt(c->hCache, offset, data, length) < length) {
        XQOut(std::string_view("FILE_ZOR__BLOBSTORERAW"));
        c->aBlobPointers[n - 1] = 0;
        return;
    }
    c->bytesUsed = std::max<uint32_t>(c->bytesUsed, offset + length);
    c->aBlobPointers[n - 1] = offset;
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
    if (offset == 0 || uint64_t(offset) + size + kTrailerSize > c->bytesUsed) return;
    std::vector<uint8_t> entry(size + kTrailerSize);
    if (!readExactly(c->hCache, offset, entry.data(), entry.size())) {
        XQOut(std::string_view("FILE_ZOR__CACHEREAD"));
        XQOut(std::string_view("s<lpa.uiRecSize"));
        return;
    }
    std::memcpy(a->lpRecord, entry.data(), size);
    cache::applyTrailer(a, entry.data() + size);
    // The record's BLOB block, or an empty one: never the block of the record before.
    cache::ownBloblessRecord(*info);
    uint32_t blob = c->aBlobPointers ? c->aBlobPointers[n - 1] : 0;
    if (blob == 0 || uint64_t(blob) + 4 > c->bytesUsed) return;
    uint8_t word[4];
    if (!readExactly(c->hCache, blob, word, 4)) {
        XQOut(std::string_view("!!! FRead3( pCache.hCache, @s, 4 )"));
        return;
    }
    uint32_t length = cache::readU32(word);
    if (!cache::plausibleBlobLength(length, blob, c->bytesUsed)) return;
    std::vector<uint8_t> bytes(length);
    if (!readExactly(c->hCache, blob, bytes.data(), length)) return;
    cache::setCurrentBlob(*info, bytes.data(), length);
}

PreviewRecord* file_Zor__CachePreview(rdd::WorkArea* a, uint32_t n) {
    CacheDescriptor* c = fileStoreOf(a);
    if (!c || n == 0 || !_Zor__InCache(a, n)) return nullptr;
    uint8_t t[kTrailerSize];
    if (!readExactly(c->hCache, uint64_t(c->aTablePointers[n - 1]) + a->uiRecSize, t, kTrailerSize)) return nullptr;
    return cache::previewOf(a, t);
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
    rt::MemFree(slot->aTablePointers);
    rt::MemFree(slot->aBlobPointers);
    slot.reset();
}

}  // namespace zorcdx
