// "CAVODBF": the in-memory header and its writes. Every write keeps bytes 16 to
// 22 as they are on disk unless a layer changed them in memory, and on a shared
// table never writes a record count below the one on disk.
#include <cstring>

#include "platform/os/file_handles.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/dbf/format.h"
#include "platform/rdd/dbf/methods.h"
#include "platform/rdd/dbf/record_block.h"
#include "platform/rdd/core/driver_error.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/error.h"

namespace rdd::dbf {
namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

int readDBHeader(WorkArea* a) {
    uint8_t h[kHeaderSize];
    if (os::FReadAt(a->hFile, 0, h, kHeaderSize) != kHeaderSize)
        return fileError(a, rt::EG_CORRUPTION, EDB_CORRUPT, "Corruption detected: header truncated", "READDBHEADER");
    std::memcpy(a->abHeader, h, kHeaderSize);
    std::memcpy(a->abHeaderOnDisk, h, kHeaderSize);
    a->lRecCount = le32(h + kRecordCount);
    if (AreaState* st = areaState(a->uiArea)) st->headerKnown = a->fShared && a->uiHeaderLocks > 0;
    return SUCCESS;
}

int writeDBHeader(WorkArea* a) {
    if (a->fReadOnly || a->hFile <= 0) return SUCCESS;
    // The header never counts records that are not on disk.
    if (writePendingRecords(a, "WRITEDBHEADER") != SUCCESS) return FAILURE;
    return shielded([&] {
        bool locked = false;
        if (a->fShared && a->uiHeaderLocks == 0) {
            if (dispatch<Slot::HeaderLock>(a, 1u) != SUCCESS)
                return fileError(a, rt::EG_APPENDLOCK, EDB_APPENDLOCK, "Header lock failed", "WRITEDBHEADER");
            locked = true;
        }
        struct Unlock {
            WorkArea* a;
            bool on;
            ~Unlock() {
                if (on) dispatch<Slot::HeaderLock>(a, 0u);
            }
        } unlock{a, locked};
        // Read under the lock held since: the file holds what was read then.
        // (Bytes 16-22 that a layer above changes under a lock of its own, it
        // reads again itself.)
        AreaState* st = areaState(a->uiArea);
        const bool known = a->fShared && !locked && st && st->headerKnown;
        uint8_t disk[kHeaderSize];
        if (known)
            std::memcpy(disk, a->abHeaderOnDisk, kHeaderSize);
        else if (os::FReadAt(a->hFile, 0, disk, kHeaderSize) != kHeaderSize)
            return fileError(a, rt::EG_READ, EDB_READ, "Read error: header", "WRITEDBHEADER");
        // Bytes 16-22 unchanged in memory since the last read: another process's
        // values on disk win.
        if (std::memcmp(a->abHeader + kKeptFrom, a->abHeaderOnDisk + kKeptFrom, kKeptLength) == 0)
            std::memcpy(a->abHeader + kKeptFrom, disk + kKeptFrom, kKeptLength);
        // Others only add records to a shared table; with the file lock (pack,
        // zap) nobody else writes.
        if (a->fShared && !a->fFLocked) {
            uint32_t onDisk = le32(disk + kRecordCount);
            if (onDisk > a->lRecCount) a->lRecCount = onDisk;
        }
        putLe32(a->abHeader + kRecordCount, a->lRecCount);
        // Another program's version byte stays (its memo file and layout depend
        // on it); a plain table that has a memo file says so.
        uint8_t& version = a->abHeader[kVersion];
        if (version == 0 || (a->fHasMemo && version == kVersionPlain)) version = a->fHasMemo ? kVersionFpt : kVersionPlain;
        int y = 0, m = 0, d = 0;
        if (rt::ymdFromJulian(rt::today(), y, m, d)) {
            a->abHeader[kUpdateYear] = uint8_t(y - 1900);
            a->abHeader[kUpdateMonth] = uint8_t(m);
            a->abHeader[kUpdateDay] = uint8_t(d);
        }
        if (os::FWriteAt(a->hFile, 0, a->abHeader, kHeaderSize) != kHeaderSize)
            return fileError(a, rt::EG_WRITE, EDB_WRITE, "Write error: header", "WRITEDBHEADER");
        std::memcpy(a->abHeaderOnDisk, a->abHeader, kHeaderSize);
        a->fHeaderDirty = false;
        return SUCCESS;
    });
}

}  // namespace rdd::dbf
