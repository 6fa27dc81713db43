// "CAVODBF": records. The current record is read lazily into the buffer and
// written back by GoCold; every I/O is positional on the table's handle. Memo
// values are read from and written to the FPT file as they are asked for.
#include <cstring>
#include <vector>

#include "platform/os/file_handles.h"
#include "platform/os/region_lock.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/base/methods.h"
#include "platform/rdd/dbf/format.h"
#include "platform/rdd/dbf/methods.h"
#include "platform/rdd/dbf/record_block.h"
#include "platform/rdd/core/driver_error.h"
#include "platform/rdd/core/field_codec.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/core/lock_list.h"
#include "platform/rdd/dbf/memo_file.h"
#include "platform/rdd/dbf/read_run.h"
#include "platform/runtime/error.h"

namespace rdd::dbf {
namespace {

// An empty record: blanks, and zeros where the table's writer keeps them.
void blankRecord(const WorkArea* a, uint8_t* record) {
    // Uses the area's stored blank image only when its length matches the record size, else fills
    // the record with spaces.
    const AreaState* st = areaState(a->uiArea);
    if (st && st->blankRecord.size() == a->uiRecSize)
        std::memcpy(record, st->blankRecord.data(), a->uiRecSize);
    else
        std::memset(record, ' ', a->uiRecSize);
}

// Marks the buffer valid, so loadRecord does not read the file for a phantom or failed record.
void blankBuffer(WorkArea* a) {
    if (a->lpRecord) blankRecord(a, a->lpRecord);
    a->fDeleted = false;
    a->fValidBuffer = true;
}

int fieldError(WorkArea* a, int gencode, int subcode, uint32_t index, const char* what) {
    // An index within range is named by its field symbol, otherwise by its 1-based number: index 7
    // with 5 fields gives "8".
    std::string name = index < a->uiFieldCount ? std::string(a->lpFields[index].symName.name()) : std::to_string(index + 1);
    return raiseRddError(a, {gencode, subcode, std::string(what) + ": " + name, tablePath(a), "PUTVALUE"});
}

// Keeps the buffer of a shared table's record about to go hot as the file
// holds it.
void noteHotImage(WorkArea* a) {
    AreaState* st = areaState(a->uiArea);
    if (!st) return;
    // The snapshot lets goCold skip the write when the shared record comes back unchanged; an
    // exclusive table keeps none, so its hot record is always written.
    if (a->fShared) {
        st->hotImage.assign(reinterpret_cast<const char*>(a->lpRecord), a->uiRecSize);
        st->hotImageRecno = a->lRecno;
    } else {
        st->hotImage.clear();
    }
}

}  // namespace

int64_t recordOffset(const WorkArea* a, uint32_t recno) {
    // Header length plus the records before it: header 194 and 50-byte records put record 3 at
    // 294.
    return int64_t(a->uiHeaderLen) + int64_t(recno - 1) * int64_t(a->uiRecSize);
}

void refreshRecordCount(WorkArea* a) {
    if (!a->fShared || a->hFile <= 0) return;
    uint8_t b[4];
    if (os::FReadAt(a->hFile, kRecordCount, b, 4) != 4) return;
    // The count is 4 little-endian bytes at kRecordCount in the header.
    uint32_t n = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    // Another process only adds records to a shared table; a smaller number is a torn read.
    if (n > a->lRecCount) {
        int64_t size = os::FSize(a->hFile);
        // The larger count is taken only when the file is long enough to hold it: header 194,
        // 50-byte records and n = 10 need at least 694 bytes.
        if (size >= 0 && uint64_t(a->uiHeaderLen) + uint64_t(n) * a->uiRecSize <= uint64_t(size)) a->lRecCount = n;
    }
}

int loadRecord(WorkArea* a) {
    if (a->fValidBuffer || !a->lpRecord) return SUCCESS;
    // EOF, record 0 or a number past the count all give a blank buffer without any read.
    if (a->fEof || a->lRecno == 0 || a->lRecno > a->lRecCount) {
        blankBuffer(a);
        return SUCCESS;
    }
    // The block's copy comes first; on a run of reads the block is refilled; a shared table tries
    // the thread's ReadRun; otherwise the record is read alone.
    RecordBlock* block = recordBlockOf(a);
    bool loaded = block && block->copyOut(a->lRecno, a->lpRecord);
    if (!loaded && block && block->continuesRun(a->lRecno)) {
        // fill refuses while appended records wait, so they are written before the refill.
        if (writePendingRecords(a, "GETVALUE") != SUCCESS) return FAILURE;
        loaded = block->fill(a, a->lRecno, a->lRecCount) && block->copyOut(a->lRecno, a->lpRecord);
    }
    if (!loaded && !block) loaded = ReadRun::load(a, a->lRecno);
    if (!loaded) {
        // A short read leaves a blank buffer behind the error, so callers never see a stale
        // record.
        if (os::FReadAt(a->hFile, recordOffset(a, a->lRecno), a->lpRecord, a->uiRecSize) != a->uiRecSize) {
            blankBuffer(a);
            return fileError(a, rt::EG_READ, EDB_READ, "Read error: record " + std::to_string(a->lRecno), "GETVALUE");
        }
        // Recording the read lets the next neighbouring record start a block fill or a run.
        if (block) block->noteRead(a->lRecno);
        else ReadRun::noteRead(a, a->lRecno);
    }
    a->fDeleted = a->lpRecord[0] == kDeletedMark;
    a->fValidBuffer = true;
    ++a->dwRecordLoads;
    return SUCCESS;
}

int goTo(WorkArea* a, uint32_t recno) {
    // GoCold goes through the area's own table so a layer above writes its changes before the
    // move.
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
    // Only a number past the known count re-reads a shared header, which picks up records that
    // others appended.
    if (recno > a->lRecCount) refreshRecordCount(a);
    a->fFound = false;
    if (recno >= 1 && recno <= a->lRecCount) {
        a->lRecno = recno;
        a->fEof = a->fBof = false;
        a->fValidBuffer = false;
    } else {
        a->lRecno = a->lRecCount + 1;
        a->fEof = true;
        a->fBof = a->lRecCount == 0;
        blankBuffer(a);
    }
    base::afterMove(a);
    return SUCCESS;
}

int reccount(WorkArea* a, uint32_t* n) {
    refreshRecordCount(a);
    if (n) *n = a->lRecCount;
    return SUCCESS;
}

int getValue(WorkArea* a, uint32_t index, rt::Usual* r) {
    if (!r || index >= a->uiFieldCount) return FAILURE;
    return shielded([&] {
        if (loadRecord(a) != SUCCESS) return FAILURE;
        const FieldDesc& f = a->lpFields[index];
        const uint8_t* bytes = a->lpRecord + a->lpuiOffsets[index];
        if (f.uiType != VT_MEMO) {
            *r = decodeField(f, bytes);
            return SUCCESS;
        }
        std::string memo, why;
        // A memo field holds a block number in the FPT file; on a failed read the value is an
        // empty string and the error names the memo file.
        if (!readMemo(a, memoBlock(f, bytes), memo, &why)) {
            *r = rt::Usual("");
            return raiseRddError(a, {rt::EG_CORRUPTION, EDB_CORRUPT, "Corruption detected: " + why,
                                     areaState(a->uiArea)->memoPath, "GETVALUE"});
        }
        *r = rt::Usual(memo);
        return SUCCESS;
    });
}

int putValue(WorkArea* a, uint32_t index, const rt::Usual& v) {
    if (index >= a->uiFieldCount) return fieldError(a, rt::EG_ARG, EDB_FIELDINDEX, index, "Field number out of range");
    return shielded([&] {
        // At EOF an assignment is dropped and still reports success.
        if (a->fEof) return SUCCESS;
        if (dispatch<Slot::GoHot>(a) != SUCCESS) return FAILURE;
        const FieldDesc& f = a->lpFields[index];
        uint8_t* bytes = a->lpRecord + a->lpuiOffsets[index];
        if (f.uiType != VT_MEMO) {
            // encodeField answers 0 on success; a width error is reported as such and every other
            // code as a type error.
            int code = encodeField(f, v, bytes);
            if (code == rt::EG_DATAWIDTH) return fieldError(a, code, EDB_DATAWIDTH, index, "Data width error");
            if (code != 0) return fieldError(a, code, EDB_DATATYPE, index, "Data type error");
            return SUCCESS;
        }
        if (!v.isString()) return fieldError(a, rt::EG_DATATYPE, EDB_DATATYPE, index, "Data type error");
        uint32_t block = 0;
        std::string why;
        if (!writeMemo(a, v.str(), f.cType[0] == 'O', &block, &why))
            return raiseRddError(a, {rt::EG_WRITE, EDB_WRITE, "Write error: " + why, areaState(a->uiArea)->memoPath,
                                     "PUTVALUE"});
        // The field takes the new block number only after the memo was written.
        setMemoBlock(f, block, bytes);
        return SUCCESS;
    });
}

int goHot(WorkArea* a) {
    if (a->fHot) return SUCCESS;
    // Read-only is refused even at EOF, before the EOF check.
    if (a->fReadOnly) return fileError(a, rt::EG_READONLY, EDB_READONLY, "Table is read-only", "GOHOT");
    if (a->fEof) return SUCCESS;
    // A shared record may change only under a file lock, a record lock or an append.
    if (a->fShared && !a->fFLocked && !a->fAppend && !isRecordLocked(a, a->lRecno))
        return fileError(a, rt::EG_UNLOCKED, EDB_UNLOCKED, "Record is not locked", "GOHOT");
    if (loadRecord(a) != SUCCESS) return FAILURE;
    // A shared record goes hot only under its lock, and was read under it.
    noteHotImage(a);
    a->fHot = true;
    return SUCCESS;
}

namespace {

// Whether the hot record of a shared table is still as the file holds it.
bool unchangedOnDisk(WorkArea* a) {
    AreaState* st = areaState(a->uiArea);
    // Without a snapshot the record counts as changed; the snapshot is cleared on every call, so
    // it serves one GoCold only.
    if (!st || st->hotImage.empty()) return false;
    bool same = a->fShared && st->hotImageRecno == a->lRecno && st->hotImage.size() == a->uiRecSize &&
                std::memcmp(st->hotImage.data(), a->lpRecord, a->uiRecSize) == 0;
    st->hotImage.clear();
    return same;
}

}  // namespace

int goCold(WorkArea* a) {
    if (!a->fHot) return SUCCESS;
    return shielded([&] {
        // Nothing is written at EOF, or when the shared record is byte for byte what was read
        // under its lock.
        if (!a->fEof && a->lpRecord && !unchangedOnDisk(a)) {
            // Runs on this area drop their bytes, so later reads see this write.
            ReadRun::forget(a);
            // On an exclusive open an appended record waits in the block for
            // the others (a changed one that still waits is only copied there).
            RecordBlock* block = recordBlockOf(a);
            // On an exclusive table an appended record goes into the block; a changed record is
            // also copied there, and update answers true only when that record is still waiting.
            bool written = block && (a->fAppend ? block->append(a, a->lRecno, a->lpRecord)
                                                : block->update(a->lRecno, a->lpRecord));
            // An exclusive append that the block could not take is not written directly; it raises
            // the write error.
            if (!written && !(block && a->fAppend) &&
                os::FWriteAt(a->hFile, recordOffset(a, a->lRecno), a->lpRecord, a->uiRecSize) == a->uiRecSize)
                written = true;
            if (!written)
                return fileError(a, rt::EG_WRITE, EDB_WRITE, "Write error: record " + std::to_string(a->lRecno),
                                 "GOCOLD");
        }
        a->fHot = false;
        a->fAppend = false;
        // An exclusive table's header is only marked, and flush or a later write of the header
        // brings it up to date.
        if (!a->fShared) a->fHeaderDirty = true;
        return SUCCESS;
    });
}

int flush(WorkArea* a) {
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
    // The waiting records reach the file before the header that counts them.
    if (writePendingRecords(a, "FLUSH") != SUCCESS) return FAILURE;
    if (a->fHeaderDirty) return dispatch<Slot::WriteDBHeader>(a);
    return SUCCESS;
}

int append(WorkArea* a, bool unlockAll) {
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
    if (a->fReadOnly) return fileError(a, rt::EG_READONLY, EDB_READONLY, "Table is read-only", "APPEND");
    return shielded([&] {
        // With unlockAll, the record locks held go before the header lock is taken.
        if (a->fShared && unlockAll) releaseRecordLocks(a);
        if (a->fShared && dispatch<Slot::HeaderLock>(a, 1u) != SUCCESS)
            return fileError(a, rt::EG_APPENDLOCK, EDB_APPENDLOCK, "Append lock failed", "APPEND");
        // The guard drops the header lock (mode 0) on every return after mode 1 was granted.
        struct HeaderRelease {
            WorkArea* a;
            ~HeaderRelease() {
                if (a->fShared) dispatch<Slot::HeaderLock>(a, 0u);
            }
        } release{a};
        // The header is re-read under its lock, so the new number follows any record another
        // process appended.
        if (a->fShared && dispatch<Slot::ReadDBHeader>(a) != SUCCESS) return FAILURE;
        uint32_t recno = a->lRecCount + 1;
        ReadRun::forget(a);
        // The new record is locked for this process unless the whole file already is.
        if (a->fShared && !a->fFLocked && !os::FFLock(a->hFile, recordLockOffset(recno), 1))
            return fileError(a, rt::EG_APPENDLOCK, EDB_APPENDLOCK, "Append lock failed", "APPEND");
        // Others see a shared table's new record as soon as the header lock
        // goes, so it must be on disk by then; an exclusive append leaves the
        // record to GoCold and the record block.
        AreaState* state = areaState(a->uiArea);
        const bool appendDeleted = state && state->appendDeleted;
        if (a->fShared) {
            // The blank record and the end-of-file byte go out in one write.
            std::vector<uint8_t> blank(a->uiRecSize + 1);
            blankRecord(a, blank.data());
            if (appendDeleted) blank[0] = kDeletedMark;
            blank[a->uiRecSize] = kEndOfFile;
            if (os::FWriteAt(a->hFile, recordOffset(a, recno), blank.data(), blank.size()) != blank.size()) {
                // On failure the new record's lock is given back, unless it came from a file lock.
                if (!a->fFLocked) os::FFUnLock(a->hFile, recordLockOffset(recno), 1);
                return fileError(a, rt::EG_WRITE, EDB_WRITE, "Write error: append", "APPEND");
            }
        }
        a->lRecCount = recno;
        if (a->fShared) {
            if (dispatch<Slot::WriteDBHeader>(a) != SUCCESS) return FAILURE;
            // The new record joins the lock list, so a later unlock releases it.
            if (!a->fFLocked) addLockedRecord(a, recno);
        } else {
            a->fHeaderDirty = true;
        }
        a->lRecno = recno;
        // The snapshot taken next matches the blank already on disk, so an appended shared record
        // left as it is is not written again by goCold.
        blankRecord(a, a->lpRecord);
        if (appendDeleted) a->lpRecord[0] = kDeletedMark;
        noteHotImage(a);
        a->fValidBuffer = true;
        ++a->dwRecordLoads;
        a->fEof = a->fBof = a->fFound = false;
        a->fDeleted = appendDeleted;
        // fAppend routes the record through the block's append in goCold on an exclusive table.
        a->fAppend = a->fHot = true;
        // The children of relations stay where they stand until the area moves.
        return SUCCESS;
    });
}

static int setDeletedMark(WorkArea* a, bool del) {
    // Deleting or recalling at EOF does nothing and reports success.
    if (a->fEof) return SUCCESS;
    if (loadRecord(a) != SUCCESS) return FAILURE;
    if (dispatch<Slot::GoHot>(a) != SUCCESS) return FAILURE;
    a->lpRecord[0] = del ? kDeletedMark : kActiveMark;
    a->fDeleted = del;
    return SUCCESS;
}

int deleteRecord(WorkArea* a) { return setDeletedMark(a, true); }
int recall(WorkArea* a) { return setDeletedMark(a, false); }

int deleted(WorkArea* a, bool* r) {
    if (loadRecord(a) != SUCCESS) return FAILURE;
    if (r) *r = a->fDeleted;
    return SUCCESS;
}

int getRec(WorkArea* a, uint8_t** buffer) {
    if (!buffer) return FAILURE;
    if (loadRecord(a) != SUCCESS) return FAILURE;
    *buffer = a->lpRecord;
    return SUCCESS;
}

int putRec(WorkArea* a, const uint8_t* image) {
    if (!image || !a->lpRecord) return FAILURE;
    if (a->fEof) return SUCCESS;
    if (dispatch<Slot::GoHot>(a) != SUCCESS) return FAILURE;
    // memmove allows an image that overlaps the buffer, such as the pointer getRec hands out.
    std::memmove(a->lpRecord, image, a->uiRecSize);
    a->fDeleted = a->lpRecord[0] == kDeletedMark;
    return SUCCESS;
}

int recinfo(WorkArea* a, const rt::Usual& id, uint32_t code, rt::Usual* r) {
    // A positive numeric id names the record; 0, a negative number or a non-numeric id means the
    // current one.
    uint32_t rec = id.isNumeric() && id.toInt64() > 0 ? uint32_t(id.toInt64()) : a->lRecno;
    // Another record's deleted flag is its first byte read from the file; waiting appended records
    // are written first, since the file may not hold them yet.
    if (code == DBRI_DELETED && r && rec != a->lRecno) {
        // Another record's flag, read without moving.
        if (writePendingRecords(a, "RECINFO") != SUCCESS) return FAILURE;
        uint8_t mark = ' ';
        // A record number outside 1..lRecCount is not read and reports not deleted.
        if (rec >= 1 && rec <= a->lRecCount && os::FReadAt(a->hFile, recordOffset(a, rec), &mark, 1) != 1)
            return fileError(a, rt::EG_READ, EDB_READ, "Read error: record " + std::to_string(rec), "RECINFO");
        *r = rt::Usual(mark == kDeletedMark);
        return SUCCESS;
    }
    // Every other code, and the current record's flag, go to the parent driver.
    return parentTables().call<Slot::Recinfo>(a, id, code, r);
}

}  // namespace rdd::dbf
