// Record-level methods of the base driver: values through the record buffer
// (when a layer allocated one), hot and cold, deletion flags, record information
// and locks kept in the area's lock list only (the base driver has no file).
#include <cstring>

#include "platform/os/file_handles.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/base/methods.h"
#include "platform/rdd/core/driver_error.h"
#include "platform/rdd/core/field_codec.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/core/lock_list.h"
#include "platform/runtime/error.h"

namespace rdd::base {
namespace {

// Builds the error text from the general code: the data width and data type codes get their own
// wording, and any other code reads as an out-of-range field number. The field's name is added
// only when the index names a field, so an index past the field count raises with no name. The
// operation is always reported as PUTVALUE.
int fieldError(WorkArea* a, int gencode, int subcode, uint32_t index) {
    std::string name = index < a->uiFieldCount ? std::string(a->lpFields[index].symName.name()) : std::string();
    const char* what = gencode == rt::EG_DATAWIDTH ? "Data width error" : gencode == rt::EG_DATATYPE ? "Data type error"
                                                                                                  : "Field number out of range";
    return raiseRddError(a, {gencode, subcode, std::string(what) + (name.empty() ? "" : ": " + name), {}, "PUTVALUE"});
}

}  // namespace

// Fails only on a null result or an index past the field count. A field the buffer cannot supply
// still succeeds and answers the field's empty value: no buffer, a memo field, or a field whose
// offset plus length runs past the record size.
int getValue(WorkArea* a, uint32_t index, rt::Usual* r) {
    if (!r || index >= a->uiFieldCount) return FAILURE;
    const FieldDesc& f = a->lpFields[index];
    // Example: a field at offset 10 of length 8 in a 15-byte record would end at byte 18, past 15,
    // so it reads as empty rather than past the buffer.
    if (!a->lpRecord || f.uiType == VT_MEMO || a->lpuiOffsets[index] + f.uiLen > a->uiRecSize) {
        *r = emptyValue(f);
        return SUCCESS;
    }
    *r = decodeField(f, a->lpRecord + a->lpuiOffsets[index]);
    return SUCCESS;
}

// An index out of range raises an error, but a field the buffer cannot hold fails quietly, by the
// same test getValue uses. The record goes hot before any byte is encoded, so a read-only table
// stops the write in GoHot.
int putValue(WorkArea* a, uint32_t index, const rt::Usual& v) {
    if (index >= a->uiFieldCount) return fieldError(a, rt::EG_ARG, EDB_FIELDINDEX, index);
    const FieldDesc& f = a->lpFields[index];
    if (!a->lpRecord || f.uiType == VT_MEMO || a->lpuiOffsets[index] + f.uiLen > a->uiRecSize) return FAILURE;
    if (dispatch<Slot::GoHot>(a) != SUCCESS) return FAILURE;
    int code = encodeField(f, v, a->lpRecord + a->lpuiOffsets[index]);
    // encodeField answers 0 on success or a general error code; a width code maps to the data
    // width subcode and any other code to the data type subcode.
    if (code != 0) return fieldError(a, code, code == rt::EG_DATAWIDTH ? EDB_DATAWIDTH : EDB_DATATYPE, index);
    return SUCCESS;
}

// Reads the field through the GetValue slot, so a layer's own reading applies, and writes its
// string form to a newly created file. The file is closed before a short write is raised as a
// write error.
int getValueFile(WorkArea* a, uint32_t index, std::string_view file) {
    rt::Usual v;
    if (dispatch<Slot::GetValue>(a, index, &v) != SUCCESS) return FAILURE;
    int h = os::FCreate(file);
    if (h == os::F_ERROR) return raiseRddError(a, {rt::EG_CREATE, EDB_CREATE, {}, file, "GETVALUEFILE", os::FError()});
    std::string_view bytes = v.str();
    bool ok = os::FWrite(h, bytes) == bytes.size();
    os::FClose(h);
    return ok ? SUCCESS : raiseRddError(a, {rt::EG_WRITE, EDB_WRITE, {}, file, "GETVALUEFILE", os::FError()});
}

// Reads the whole file into memory and stores it through the PutValue slot. A negative size or a
// short read raises a read error after the file is closed.
int putValueFile(WorkArea* a, uint32_t index, std::string_view file) {
    int h = os::FOpen(file, os::FO_READ | os::FO_SHARED);
    if (h == os::F_ERROR) return raiseRddError(a, {rt::EG_OPEN, EDB_OPEN, {}, file, "PUTVALUEFILE", os::FError()});
    int64_t size = os::FSize(h);
    std::string bytes;
    bool ok = size >= 0 && os::FRead(h, bytes, size_t(size)) == size_t(size);
    os::FClose(h);
    if (!ok) return raiseRddError(a, {rt::EG_READ, EDB_READ, {}, file, "PUTVALUEFILE", os::FError()});
    return dispatch<Slot::PutValue>(a, index, rt::Usual(bytes));
}

// Only sets the hot flag; a read-only area raises an error instead, which every writer here relies
// on.
int goHot(WorkArea* a) {
    if (a->fReadOnly) return raiseRddError(a, {rt::EG_READONLY, EDB_READONLY, "Table is read-only", {}, "GOHOT"});
    a->fHot = true;
    return SUCCESS;
}

// Clears both the hot and the append flags. The base driver has nothing of its own to write, so
// flush is the same as going cold.
int goCold(WorkArea* a) {
    a->fHot = false;
    a->fAppend = false;
    return SUCCESS;
}

int flush(WorkArea* a) { return dispatch<Slot::GoCold>(a); }

// Hands out the record buffer itself. The out pointer is set even when the buffer is null, and in
// that case the call fails.
int getRec(WorkArea* a, uint8_t** buffer) {
    if (!buffer) return FAILURE;
    *buffer = a->lpRecord;
    return a->lpRecord ? SUCCESS : FAILURE;
}

// Copies a whole record image of uiRecSize bytes over the buffer and takes the deletion flag from
// its first byte, where '*' marks a deleted record.
int putRec(WorkArea* a, const uint8_t* image) {
    if (!image || !a->lpRecord) return FAILURE;
    if (dispatch<Slot::GoHot>(a) != SUCCESS) return FAILURE;
    std::memmove(a->lpRecord, image, a->uiRecSize);
    a->fDeleted = a->lpRecord[0] == '*';
    return SUCCESS;
}

// At end of file there is no record, so nothing changes and the call succeeds. Otherwise the mark
// ('*' or a space) goes into the first buffer byte when there is a buffer, and the flag is set
// even when there is none.
static int markDeleted(WorkArea* a, bool del) {
    if (a->fEof) return SUCCESS;
    if (dispatch<Slot::GoHot>(a) != SUCCESS) return FAILURE;
    if (a->lpRecord) a->lpRecord[0] = del ? '*' : ' ';
    a->fDeleted = del;
    return SUCCESS;
}

int deleteRecord(WorkArea* a) { return markDeleted(a, true); }
int recall(WorkArea* a) { return markDeleted(a, false); }

int deleted(WorkArea* a, bool* r) {
    if (r) *r = a->fDeleted;
    return SUCCESS;
}

int append(WorkArea* a, bool) { return unsupported(a); }

// A positive numeric id names a record; any other id means the current record.
int recinfo(WorkArea* a, const rt::Usual& id, uint32_t code, rt::Usual* r) {
    if (!r) return FAILURE;
    uint32_t rec = id.isNumeric() && id.toInt64() > 0 ? uint32_t(id.toInt64()) : a->lRecno;
    bool current = rec == a->lRecno;
    switch (code) {
        // For a record other than the current one, the area moves there, reads the flag and
        // returns to the saved record number.
        case DBRI_DELETED: {
            bool del = false;
            if (!current) {
                uint32_t back = a->lRecno;
                if (dispatch<Slot::GoTo>(a, rec) != SUCCESS) return FAILURE;
                dispatch<Slot::Deleted>(a, &del);
                dispatch<Slot::GoTo>(a, back);
            } else {
                dispatch<Slot::Deleted>(a, &del);
            }
            *r = rt::Usual(del);
            return SUCCESS;
        }
        // A file lock counts as a lock on every record.
        case DBRI_LOCKED: *r = rt::Usual(a->fFLocked || isRecordLocked(a, rec)); return SUCCESS;
        case DBRI_RECSIZE: *r = rt::Usual(int32_t(a->uiRecSize)); return SUCCESS;
        case DBRI_RECNO: *r = rt::Usual(int32_t(rec)); return SUCCESS;
        case DBRI_UPDATED: *r = rt::Usual(!a->fHot); return SUCCESS;
        // BUFFPTR answers the buffer pointer, null when there is none, and succeeds either way.
        // RAWRECORD copies uiRecSize bytes and fails when there is no buffer.
        case DBRI_BUFFPTR: {
            uint8_t* buf = nullptr;
            dispatch<Slot::GetRec>(a, &buf);
            *r = rt::Usual::pointer(buf);
            return SUCCESS;
        }
        case DBRI_RAWRECORD: {
            uint8_t* buf = nullptr;
            if (dispatch<Slot::GetRec>(a, &buf) != SUCCESS || !buf) return FAILURE;
            *r = rt::Usual(std::string_view(reinterpret_cast<const char*>(buf), a->uiRecSize));
            return SUCCESS;
        }
        default: return FAILURE;
    }
}

// A file lock only sets the flag and always reports success. A record lock uses a positive numeric
// id or else the current record. An exclusive lock first drops every record lock. Locking a record
// already in the list succeeds without adding it twice.
int lock(WorkArea* a, DbLockInfo* info) {
    if (!info) return FAILURE;
    if (info->uiMethod == DBLM_FILE) {
        a->fFLocked = true;
        info->fResult = true;
        return SUCCESS;
    }
    uint32_t rec = info->itmRecID.isNumeric() && info->itmRecID.toInt64() > 0 ? uint32_t(info->itmRecID.toInt64())
                                                                                : a->lRecno;
    if (info->uiMethod == DBLM_EXCLUSIVE) clearLockList(a);
    info->fResult = isRecordLocked(a, rec) || addLockedRecord(a, rec);
    return SUCCESS;
}

// Goes cold first. A positive numeric id releases that one record; any other id releases every
// record lock and the file lock.
int unlock(WorkArea* a, const rt::Usual& id) {
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
    if (id.isNumeric() && id.toInt64() > 0) {
        removeLockedRecord(a, uint32_t(id.toInt64()));
    } else {
        clearLockList(a);
        a->fFLocked = false;
    }
    return SUCCESS;
}

}  // namespace rdd::base
