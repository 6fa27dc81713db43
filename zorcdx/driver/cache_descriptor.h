// The descriptor of a work area's record cache (record_cache.h): the store it
// was made with, the offsets of its record entries and BLOB blocks by record
// number, and what the memory store or the file store keeps of itself. The
// driver-wide state owns one per area that has a cache.
#pragma once
#include <cstdint>

#include "platform/runtime/symbol.h"
#include "zor40/connection/connection_table.h"

namespace zorcdx {

struct CacheDescriptor {
    rt::Symbol tableKey;           // the table's file name as opened: areas showing one table share it
    rt::Symbol tempFileName;       // file store: the store file's GUID name; empty in the memory store
    bool memoryStore = false;      // which store this cache was made with
    bool storeOk = false;          // the store exists
    int hCache = -1;               // file store: the store file's runtime handle
    uint8_t* memBlock = nullptr;   // the store's bytes (the file store holds its file's bytes here too)
    uint32_t* aTablePointers = nullptr;  // record number - 1 -> offset of the record entry, 0 absent
    uint32_t* aBlobPointers = nullptr;   // the same for BLOB blocks; null until the first BLOB store
    uint32_t dwRecInCache = 0;     // capacity in record numbers
    uint32_t arrayCapacity = 0;    // entries the pointer arrays hold (at least dwRecInCache)
    zor40::ConnHandle connection = nullptr;
    uint32_t bytesAllocated = 0;   // the block's size
    uint8_t* workPointer = nullptr;
    uint32_t bytesUsed = 0;        // next free offset: the end of the data in use
    uint32_t fileWritten = 0;      // file store: the file holds the bytes up to here
    uint32_t fileWriteTried = 0;   // file store: bytes used when the tail was last written out
};

}  // namespace zorcdx
