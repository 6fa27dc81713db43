// Folder zorcdx/cache: what the client keeps of a table between calls: the
// record cache in its memory and file stores, and the skip cache (the pipes of
// positions, the skip window). Uses driver/.
//
// The record cache of a work area: the images of records the server already
// sent (each with an 11-byte trailer) and their BLOB blocks, by record number,
// so that going back to a record costs no round trip. Two stores hold it: a
// memory store (one growing block of static memory) and a file store (one file
// per cache, created exclusively with owner-only access in the driver's private
// temporary folder and removed when the cache is zapped or closed; the process
// holds the file's bytes in a block as well and reads entries from it, writing
// the file in large pieces, so that a record costs no system call). Each
// operation exists as a dispatcher and as its mem_ and file_ variants; the
// dispatcher serves a cache from the store it was created with (the driver's
// in-memory switch when it was made). Offset 0 never holds data, so that 0
// means absent. A cache whose store could not be made stores nothing and
// answers every read with a miss. The cache belongs to the area's thread.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rdd/core/work_area.h"
#include "platform/runtime/symbol.h"
#include "zorcdx/driver/cache_descriptor.h"

namespace zorcdx {

inline constexpr uint32_t kCacheCapacity = 1000;     // record numbers at creation
inline constexpr uint32_t kCacheFitMargin = 100;     // the capacity covers the record count + this
inline constexpr uint32_t kCacheGrowth = 1000;
inline constexpr uint32_t kCacheCapacityCap = 1u << 24;  // record numbers above are never cached
inline constexpr uint32_t kMemoryStoreMinimum = 51200;
inline constexpr uint32_t kFileStoreFirstBlock = 64 * 1024;  // the file store's block at its first entry
inline constexpr uint32_t kFileStorePiece = 1024 * 1024;     // the file store writes its new tail in pieces of this
inline constexpr uint32_t kTrailerSize = 11;
inline constexpr char kStoreMark = ':';              // the first byte of a store file

// The trailer behind each record image.
inline constexpr uint32_t kTrailerEof = 0, kTrailerBof = 1, kTrailerDeleted = 2, kTrailerRecno = 3;

// A record's trailer read back without touching the work area (MemFree it).
struct PreviewRecord {
    uint32_t bof;
    uint32_t eof;
    uint32_t deleted;
    uint32_t recno;
    uint32_t spare;
};

uint32_t _Zor_CreateCache(rdd::WorkArea* a, rt::Symbol tableKey);
bool _Zor__CacheAlloc(rdd::WorkArea* a, std::string_view fileName, uint32_t size);
bool mem_Zor__CacheAlloc(rdd::WorkArea* a, std::string_view fileName, uint32_t size);
bool file_Zor__CacheAlloc(rdd::WorkArea* a, std::string_view fileName, uint32_t size);
// Fits the capacity to the record count (or n) at a caller's request; the
// driver itself grows a cache with the records it stores, never by a count.
void __CacheFit(rdd::WorkArea* a, uint32_t n);

void _Zor__CacheStore(rdd::WorkArea* a);
void mem_Zor__CacheStore(rdd::WorkArea* a);
void file_Zor__CacheStore(rdd::WorkArea* a);
void _Zor__CacheStoreRaw(rdd::WorkArea* a, uint32_t n, const uint8_t* image, bool eof, bool bof, bool deleted);
void mem_Zor__CacheStoreRaw(rdd::WorkArea* a, uint32_t n, const uint8_t* image, bool eof, bool bof, bool deleted);
void file_Zor__CacheStoreRaw(rdd::WorkArea* a, uint32_t n, const uint8_t* image, bool eof, bool bof, bool deleted);
void _Zor__BLOBStore(rdd::WorkArea* a, uint32_t length);
void mem_Zor__BLOBStore(rdd::WorkArea* a, uint32_t length);
void file_Zor__BLOBStore(rdd::WorkArea* a, uint32_t length);
void _Zor__BLOBStoreRaw(rdd::WorkArea* a, uint32_t length, const uint8_t* data, uint32_t n);
void mem_Zor__BLOBStoreRaw(rdd::WorkArea* a, uint32_t length, const uint8_t* data, uint32_t n);
void file_Zor__BLOBStoreRaw(rdd::WorkArea* a, uint32_t length, const uint8_t* data, uint32_t n);

bool _Zor__InCache(rdd::WorkArea* a, uint32_t n);
bool _Zor__SeekCache(rdd::WorkArea* a, uint32_t n);
void _Zor__CacheRead(rdd::WorkArea* a);
void mem_Zor__CacheRead(rdd::WorkArea* a);
void file_Zor__CacheRead(rdd::WorkArea* a);
PreviewRecord* _Zor__CachePreview(rdd::WorkArea* a, uint32_t n);
PreviewRecord* mem_Zor__CachePreview(rdd::WorkArea* a, uint32_t n);
PreviewRecord* file_Zor__CachePreview(rdd::WorkArea* a, uint32_t n);

void __ValidateBuff(rdd::WorkArea* a, bool valid);
void __RemoveFromCache(rdd::WorkArea* a, uint32_t n);
void __InvalidateCachedBuff(rdd::WorkArea* a);
void _ZorZapCache(uint32_t area);
void mem_ZorZapCache(uint32_t area);
void file_ZorZapCache(uint32_t area);
void _Zor_ZapSharedCache(rt::Symbol tableKey);
void _Zor__CacheClose(rdd::WorkArea* a);
void mem_Zor__CacheClose(rdd::WorkArea* a);
void file_Zor__CacheClose(rdd::WorkArea* a);

// n = 0: drops the whole skip cache, the skip window and the seek buffer; n > 0:
// drops record n from the pipes and the record cache.
void _ZorDiscardSkipCache(rdd::WorkArea* a, uint32_t n);
// Closes an area's cache by number (the release, and tests resetting the driver).
void closeCacheOf(uint32_t area);
// The driver's private folder of the store files (made on first use), with a
// trailing slash; "" when it cannot be made.
const std::string& storeFolder();

}  // namespace zorcdx
