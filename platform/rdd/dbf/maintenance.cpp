// "CAVODBF": pack and zap. Both need the table to themselves (an exclusive open
// or the file lock) and rewrite the header through the area's table. Pack goes
// through a redo file (pack_redo.h).
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/os/file_handles.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/dbf/format.h"
#include "platform/rdd/dbf/methods.h"
#include "platform/rdd/dbf/record_block.h"
#include "platform/rdd/core/driver_error.h"
#include "platform/rdd/core/lock_list.h"
#include "platform/rdd/dbf/memo_file.h"
#include "platform/rdd/dbf/pack_redo.h"
#include "platform/runtime/error.h"

namespace rdd::dbf {
namespace {

// Read-only fails first, and a shared table passes only under the file lock. Either condition also
// lets writeDBHeader store a smaller count, since its never-below-disk rule covers only shared
// tables without the file lock.
int needTableToItself(WorkArea* a, const char* operation) {
    if (a->fReadOnly) return fileError(a, rt::EG_READONLY, EDB_READONLY, "Table is read-only", operation);
    if (a->fShared && !a->fFLocked) return fileError(a, rt::EG_SHARED, EDB_SHARED, "Exclusive access required", operation);
    return SUCCESS;
}

// Pack and zap read and write the file directly: the record block gives up
// what it holds.
int settleRecordBlock(WorkArea* a, const char* operation) {
    if (writePendingRecords(a, operation) != SUCCESS) return FAILURE;
    if (RecordBlock* block = recordBlockOf(a)) block->clear();
    return SUCCESS;
}

// recordOffset(a, n) is where record n starts, so the file ends where record records + 1 would
// begin, followed by one end mark. With 0 the header and descriptors remain.
int truncateTo(WorkArea* a, uint32_t records, const char* operation) {
    int64_t end = recordOffset(a, records + 1);
    uint8_t eof = kEndOfFile;
    if (os::FChSize(a->hFile, end) < 0 || os::FWriteAt(a->hFile, end, &eof, 1) != 1)
        return fileError(a, rt::EG_WRITE, EDB_WRITE, "Write error", operation);
    // The count is set in memory and the header marked dirty before the write, so writeDBHeader
    // stores it with today's date.
    a->lRecCount = records;
    a->fHeaderDirty = true;
    return dispatch<Slot::WriteDBHeader>(a);
}

}  // namespace

// Pending edits and the record block are settled first, then the memo file is emptied before the
// table is cut, so a failed memo reset leaves the table untouched.
int zap(WorkArea* a) {
    if (needTableToItself(a, "ZAP") != SUCCESS) return FAILURE;
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
    if (settleRecordBlock(a, "ZAP") != SUCCESS) return FAILURE;
    return shielded([&] {
        std::string why;
        if (!resetMemoFile(a, &why))
            return raiseRddError(a, {rt::EG_WRITE, EDB_WRITE, why, areaState(a->uiArea)->memoPath, "ZAP"});
        if (truncateTo(a, 0, "ZAP") != SUCCESS) return FAILURE;
        return dispatch<Slot::GoTo>(a, 0u);
    });
}

int pack(WorkArea* a) {
    if (needTableToItself(a, "PACK") != SUCCESS) return FAILURE;
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
    if (settleRecordBlock(a, "PACK") != SUCCESS) return FAILURE;
    // The redo file's header is copied from disk, so a dirty in-memory header is written first for
    // the copy to hold it.
    if (a->fHeaderDirty && dispatch<Slot::WriteDBHeader>(a) != SUCCESS) return FAILURE;
    return shielded([&] {
        // The packed table is written whole into the redo file first, then over
        // the table: a process that ends half way leaves the table as it was or
        // a redo file that the next open finishes.
        const std::string redo = packRedoPath(tablePath(a));
        PackRedo file(redo);
        if (!file.ok()) return fileError(a, rt::EG_CREATE, EDB_CREATE, "Cannot create " + redo, "PACK");
        std::vector<uint8_t> bytes(a->uiHeaderLen);
        if (os::FReadAt(a->hFile, 0, bytes.data(), bytes.size()) != bytes.size())
            return fileError(a, rt::EG_READ, EDB_READ, "Read error: header", "PACK");
        uint64_t at = bytes.size();
        if (!file.write(0, bytes.data(), bytes.size()))
            return fileError(a, rt::EG_WRITE, EDB_WRITE, "Write error: " + redo, "PACK");
        std::vector<uint8_t> chunk;
        uint32_t kept = 0;
        constexpr uint32_t kChunkRecords = 512;
        // Records go in chunks of up to 512: with 1200 records the chunks start at 1, 513 and 1025
        // and hold 512, 512 and 176.
        for (uint32_t first = 1; first <= a->lRecCount; first += kChunkRecords) {
            const uint32_t n = std::min(kChunkRecords, a->lRecCount - first + 1);
            chunk.resize(size_t(n) * a->uiRecSize);
            if (os::FReadAt(a->hFile, recordOffset(a, first), chunk.data(), chunk.size()) != chunk.size())
                return fileError(a, rt::EG_READ, EDB_READ, "Read error: record " + std::to_string(first), "PACK");
            size_t out = 0;
            // Kept records slide down within the chunk; out never passes the record being read,
            // and memmove allows the overlap when they meet.
            for (uint32_t i = 0; i < n; ++i) {
                const uint8_t* rec = chunk.data() + size_t(i) * a->uiRecSize;
                if (rec[0] == kDeletedMark) continue;
                std::memmove(chunk.data() + out, rec, a->uiRecSize);
                out += a->uiRecSize;
                ++kept;
            }
            if (out && !file.write(at, chunk.data(), out))
                return fileError(a, rt::EG_WRITE, EDB_WRITE, "Write error: " + redo, "PACK");
            at += out;
        }
        // The kept count, little-endian, goes into the redo header and then into both in-memory
        // headers, so they agree with the file after applyTo.
        const uint8_t counts[4] = {uint8_t(kept), uint8_t(kept >> 8), uint8_t(kept >> 16), uint8_t(kept >> 24)};
        const uint8_t eof = kEndOfFile;
        // at + 1 is the packed length: a 130-byte header with three 20-byte records puts the end
        // mark at 190 and ends at 191 bytes.
        if (!file.write(kRecordCount, counts, 4) || !file.write(at, &eof, 1) || !file.finish(at + 1))
            return fileError(a, rt::EG_WRITE, EDB_WRITE, "Write error: " + redo, "PACK");
        // The redo file is erased only once applied; any earlier failure returns with it still
        // there.
        if (!file.applyTo(a->hFile)) return fileError(a, rt::EG_WRITE, EDB_WRITE, "Write error", "PACK");
        file.erase();
        a->lRecCount = kept;
        std::memcpy(a->abHeader + kRecordCount, counts, 4);
        std::memcpy(a->abHeaderOnDisk + kRecordCount, counts, 4);
        a->fHeaderDirty = true;
        if (dispatch<Slot::WriteDBHeader>(a) != SUCCESS) return FAILURE;
        return dispatch<Slot::GoTop>(a);
    });
}

}  // namespace rdd::dbf
