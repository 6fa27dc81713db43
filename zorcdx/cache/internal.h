// Internal to the record cache: what its dispatchers and both stores share.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "zorcdx/driver/area_info.h"
#include "zorcdx/driver/cache_descriptor.h"

namespace zorcdx {
struct PreviewRecord;
}

namespace zorcdx::cache {

// A 32-bit word of a store, as the stores write them (host order).
inline uint32_t readU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The trailer of a record entry.
void buildTrailer(uint8_t* trailer, uint32_t recno, bool eof, bool deleted);
// A trailer read back into the work area: the flags change only when the
// trailer's record is not the area's current record.
void applyTrailer(rdd::WorkArea* a, const uint8_t* trailer);
// A trailer as a preview record (the caller MemFrees it); null when out of memory.
PreviewRecord* previewOf(const rdd::WorkArea* a, const uint8_t* trailer);
// Grows both pointer arrays to `capacity` entries; false (nothing changed) when
// either cannot grow.
bool growArrays(CacheDescriptor& c, uint32_t capacity);
// Room in the pointer arrays for record n: the capacity grows with the records
// stored (n + the growth, or half again), never beyond the cap; false when it
// cannot.
bool growForRecord(rdd::WorkArea* a, CacheDescriptor& c, uint32_t n);
// Creates aBlobPointers when missing.
bool ensureBlobPointers(CacheDescriptor& c);
// Replaces the area's current BLOB block by a copy of a whole value blob.
void setCurrentBlob(AreaInfo& info, const uint8_t* blob, uint32_t length);
void freeCurrentBlob(AreaInfo& info);
// A new zero-filled value blob of no elements, 9 + 4 n bytes (MemFree it);
// null (length 0) when out of memory.
uint8_t* emptyBlob(uint32_t n, uint32_t& length);
// The record in the buffer has no BLOB values at hand (deferred reading, or
// none sent or cached): its BLOB block becomes an empty one (kept when it is
// one already), never the block of the record before.
void ownBloblessRecord(AreaInfo& info);
// The cache holds a BLOB block for record n.
bool blobCached(const CacheDescriptor& c, uint32_t n);
// What a zap clears besides the store: the skip window, the seek buffer, the
// buffer-valid flag, the pointer arrays and the pipes.
void clearForZap(rdd::WorkArea* a, AreaInfo& info, CacheDescriptor& c, bool alwaysNewPipes);
// A BLOB block's length word that fits the bytes behind its offset.
bool plausibleBlobLength(uint32_t length, uint64_t offset, uint64_t end);
// The store file of a cache: the private folder + the name.
std::string storePath(const std::string& name);
// A new store file named "<GUID>.tmp" holding the mark byte; F_ERROR on failure.
int createStoreFile(CacheDescriptor& c, const std::string& name);
// Destroy an area's descriptor and its store, by area number.
void closeMemoryStore(uint32_t area);
void closeFileStore(uint32_t area);
// The message box of a store that cannot be made.
void reportStoreFailure(const std::string& name, int error);

}  // namespace zorcdx::cache
