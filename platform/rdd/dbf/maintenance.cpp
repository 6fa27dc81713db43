// "CAVODBF": pack and zap. Both need the table to themselves (an exclusive open
// or the file lock) and rewrite the header through the area's table.
#include <vector>

#include "platform/os/file_handles.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/dbf/format.h"
#include "platform/rdd/dbf/methods.h"
#include "platform/rdd/dbf/record_block.h"
#include "platform/rdd/core/driver_error.h"
#include "platform/rdd/core/lock_list.h"
#include "platform/rdd/dbf/memo_file.h"
#include "platform/runtime/error.h"

namespace rdd::dbf {
namespace {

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

int truncateTo(WorkArea* a, uint32_t records, const char* operation) {
    int64_t end = recordOffset(a, records + 1);
    uint8_t eof = kEndOfFile;
    if (os::FChSize(a->hFile, end) < 0 || os::FWriteAt(a->hFile, end, &eof, 1) != 1)
        return fileError(a, rt::EG_WRITE, EDB_WRITE, "Write error", operation);
    a->lRecCount = records;
    a->fHeaderDirty = true;
    return dispatch<Slot::WriteDBHeader>(a);
}

}  // namespace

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
    return shielded([&] {
        std::vector<uint8_t> rec(a->uiRecSize);
        uint32_t kept = 0;
        for (uint32_t r = 1; r <= a->lRecCount; ++r) {
            if (os::FReadAt(a->hFile, recordOffset(a, r), rec.data(), rec.size()) != rec.size())
                return fileError(a, rt::EG_READ, EDB_READ, "Read error: record " + std::to_string(r), "PACK");
            if (rec[0] == kDeletedMark) continue;
            ++kept;
            if (kept != r && os::FWriteAt(a->hFile, recordOffset(a, kept), rec.data(), rec.size()) != rec.size())
                return fileError(a, rt::EG_WRITE, EDB_WRITE, "Write error", "PACK");
        }
        if (truncateTo(a, kept, "PACK") != SUCCESS) return FAILURE;
        return dispatch<Slot::GoTop>(a);
    });
}

}  // namespace rdd::dbf
