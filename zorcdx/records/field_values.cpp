/*
 * Reads and writes the field values of a remote work area's current record. Fixed-width fields are
 * kept as DBF text in the area's record buffer at per-field offsets. Memo values are kept in a
 * serialized BLOB block in AreaInfo, or, when BLOB reading is deferred, fetched from the server
 * one at a time with BLOBGET. Every write first passes through zorGoHot, which requires a lock on
 * shared areas and resets the written-field flags; zorPutValue and zorPutRec then flag each field
 * they fill in writtenFields. A value of the wrong kind, or a number too wide for its field,
 * raises a data type or data width error before the buffer changes.
 */
#include "zorcdx/records/field_values.h"

#include <cmath>
#include <cstring>

#include "platform/rdd/core/driver_error.h"
#include "platform/rdd/core/field_codec.h"
#include "platform/rdd/core/lock_list.h"
#include "platform/runtime/callstack.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numtext.h"
#include "zor40/diag/client_log.h"
#include "zor40/diag/value_text.h"
#include "zor40/wire/value_blob.h"
#include "zorcdx/cache/internal.h"
#include "zorcdx/cache/record_cache.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/streams.h"
#include "zorcdx/driver/utilities.h"
#include "zorcdx/records/relations.h"
#include "zorcdx/remote/calls.h"
#include "zorcdx/replies/record_reader.h"

namespace zorcdx {
namespace {

std::string fieldAlias(const rdd::WorkArea* a) { return std::string(a->symAlias.name()); }

// There is no bounds check here, so callers run fieldInRecord first.
uint8_t* fieldBytes(rdd::WorkArea* a, uint32_t index) { return a->lpRecord + a->lpuiOffsets[index]; }

bool fieldInRecord(const rdd::WorkArea* a, uint32_t index) {
    // The sum is taken in 64 bits so a large offset cannot wrap. For example, offset 10 with
    // length 5 fits a 15-byte record but not a 14-byte one.
    return a->lpRecord && a->lpuiOffsets && uint64_t(a->lpuiOffsets[index]) + a->lpFields[index].uiLen <= a->uiRecSize;
}

// A memo value read one at a time from the server (deferred BLOB reading); the
// reply is a value, never one to apply.
bool fetchBlob(rdd::WorkArea* a, uint32_t index, rt::Usual& value) {
    // Any earlier reply is dropped first, so the reply tested below can only come from this
    // BLOBGET.
    dropReply(a);
    value = invokeTable(a, tableCommand("BLOBGET", {u32Usual(a->lRecno), u32Usual(index + 1)}));
    // Success depends on whether a reply arrived, not on the value, so a NIL memo that came with a
    // reply still counts as answered.
    bool answered = !lastReply(a->uiArea).empty();
    dropReply(a);
    return answered;
}

void markWritten(rdd::WorkArea* a, AreaInfo& info, uint32_t index) {
    // The flag vector grows to the field count, filled with false; an index past it is ignored.
    if (info.writtenFields.size() < a->uiFieldCount) info.writtenFields.resize(a->uiFieldCount, false);
    if (index < info.writtenFields.size()) info.writtenFields[index] = true;
}

int refuse(rdd::WorkArea* a, uint32_t index, int genCode) {
    // Any code other than EG_DATAWIDTH is reported as a data type error. The result is whatever
    // raiseRddError returns.
    bool width = genCode == rt::EG_DATAWIDTH;
    std::string what = width ? "Data width error: " : "Data type error: ";
    return rdd::raiseRddError(a, {genCode, width ? rdd::EDB_DATAWIDTH : rdd::EDB_DATATYPE,
                                  what + std::string(a->lpFields[index].symName.name()), {}, "PUTVALUE"});
}

// The text of a number in a numeric field; false when it does not fit.
bool numberText(const rdd::FieldDesc& f, const rt::Usual& v, std::string& text) {
    // NaN and infinities are refused before any text is built.
    if (v.isFloat() && !std::isfinite(v.asDouble())) return false;
    text = rt::strOf(v, int(f.uiLen), int(f.uiDec));
    // A text that holds '*' or whose length differs from the field width counts as not fitting.
    return text.size() == f.uiLen && text.find('*') == std::string::npos;
}

// The memo value goes into the BLOB block; the record buffer keeps none.
void putBlob(AreaInfo& info, uint32_t index, const rt::Usual& value) {
    rt::Array values;
    if (info.hbCurrentBlob) values = zor40::bin2Array(info.hbCurrentBlob, info.dwCurrentBlobLen).array();
    // A deferred block is empty: it takes an element per BLOB field first.
    while (values.size() < info.nBlobFields) values.push_back(rt::Usual());
    // lpBlobFieldMap holds one-based element numbers, hence the minus one.
    values[info.lpBlobFieldMap[index] - 1] = value;
    uint32_t length = 0;
    uint8_t* blob = zor40::array2Bin(values, length);
    // The old block is freed only after the new one is built, and is then replaced by it.
    cache::freeCurrentBlob(info);
    info.hbCurrentBlob = blob;
    // When array2Bin returns null, the length is kept at 0 to match the null block.
    info.dwCurrentBlobLen = blob ? length : 0;
}

}  // namespace

rt::Usual currentBlobValue(const AreaInfo& info, uint32_t index) {
    // NIL is returned when there is no block, when the index is past the map, or when the map
    // entry is 0 (a field that is not a BLOB).
    if (!info.hbCurrentBlob || index >= info.lpBlobFieldMap.size() || info.lpBlobFieldMap[index] == 0) return rt::Usual();
    return zor40::bin2ArrayElement(info.hbCurrentBlob, info.dwCurrentBlobLen, info.lpBlobFieldMap[index]);
}

int zorGetValue(rdd::WorkArea* a, uint32_t index, rt::Usual* result) {
    rt::CallFrame frame("ZORGETVALUE");
    AreaInfo* info = areaInfo(a);
    if (!info || !a->fValid) {
        AddLog(rt::Usual("ZORGETVALUE !lpa.fValid " + fieldAlias(a)));
        return rdd::FAILURE;
    }
    // index is zero-based; n is its one-based number, checked against the field count.
    const uint32_t n = index + 1;
    if (n > a->uiFieldCount) {
        AddLog(rt::Usual("ZORGETVALUE uiItemRef>lpa.uiFieldCount " + std::to_string(n) + " " +
                         std::to_string(a->uiFieldCount)));
        return rdd::FAILURE;
    }
    if (!a->lpFields) {
        AddLog(rt::Usual("ZORGETVALUE pField = null !!!! uiIndex = " + std::to_string(index) + " lpFields=" +
                         zor40::valueText(rt::Usual::pointer(nullptr))));
        return rdd::FAILURE;
    }
    const rdd::FieldDesc& f = a->lpFields[index];
    // A stale buffer is reloaded from the server before any field is decoded.
    if (!a->fValidBuffer && _zorReadFieldsEx2(a, false) != rdd::SUCCESS) {
        AddLog(rt::Usual("ZORGETVALUE !_zorReadFields " + fieldAlias(a) + " " + std::string(f.symName.name())));
        return rdd::FAILURE;
    }
    rt::Usual value;
    switch (f.uiType) {
        case rdd::VT_MEMO:
            // With deferred reading, each memo read costs one server call; otherwise the value
            // comes from the block already held.
            if (driver().deferBlobGet) {
                if (!fetchBlob(a, index, value)) return rdd::FAILURE;
            } else {
                value = currentBlobValue(*info, index);
            }
            // An empty or missing memo reads as an empty string.
            if (value.isNil()) value = rt::Usual("");
            break;
        case rdd::VT_LONG:
        case rdd::VT_FLOAT:
        case rdd::VT_LOGIC:
        case rdd::VT_DATE:
        case rdd::VT_STRING:
            if (!fieldInRecord(a, index)) return rdd::FAILURE;
            // The DBF texts read as the local driver reads them: a numeric field
            // of ten digits or more keeps its width instead of a 32-bit integer.
            value = rdd::decodeField(f, fieldBytes(a, index));
            // While appending, a string field made only of zero bytes reads as the same number of
            // spaces. For example, three zero bytes read as "   ", while mixed content is left as
            // it is.
            if (f.uiType == rdd::VT_STRING && a->fAppend) {
                std::string_view text = value.str();
                if (!text.empty() && text.find_first_not_of('\0') == std::string_view::npos)
                    value = rt::Usual(std::string(text.size(), ' '));
            }
            break;
        default:
            AddLog(rt::Usual(std::string("ZORGETVALUE FIELD ") + std::to_string(index) + " in " + fieldAlias(a) +
                             " DATA TYPE UNKNOWN:" + std::to_string(f.uiType)));
            return rdd::FAILURE;
    }
    // result may be null; the call still reports SUCCESS.
    if (result) *result = value;
    return rdd::SUCCESS;
}

rt::Usual _Zor_RecordInfo(rdd::WorkArea* a, uint32_t code) {
    // The codes are: 1 deleted, 2 locked, 3 record size, 4 record number, 5 true when the record
    // is not hot, 6 a null pointer. Any other code is logged and gives NIL.
    switch (code) {
        case 1: return rt::Usual(bool(a->fDeleted));
        case 2:
            // A record appended locally and still last counts as locked, since no server lock
            // exists for it yet.
            if (a->fAppend && a->lRecno == a->lRecCount) return rt::Usual(true);
            return rt::Usual(rdd::isRecordLocked(a, a->lRecno));
        case 3: return u32Usual(a->uiRecSize);
        case 4: return u32Usual(a->lRecno);
        case 5: return rt::Usual(!a->fHot);
        case 6: return rt::Usual::pointer(nullptr);
        default:
            AddLog(rt::Usual("_ZOR_RECORDINFO " + std::to_string(code)));
            return rt::Usual();
    }
}

int zorGoHot(rdd::WorkArea* a) {
    if (a->fHot) return rdd::SUCCESS;
    if (a->fReadOnly) return rdd::FAILURE;
    // No record to change past the last one: nothing goes hot, nothing is sent.
    if (a->fEof && !a->fAppend) return rdd::SUCCESS;
    // A shared area without a file lock needs the record lock, which is tested through code 2.
    if (a->fShared && !a->fFLocked && !_Zor_RecordInfo(a, 2).asLogic()) {
        zor40::writeLogLine("ZORGOHOT Record is not locked [" + fieldAlias(a) + "]\r\n" + GetCallStackString());
        rdd::raiseRddError(a, {rt::EG_UNLOCKED, rdd::EDB_UNLOCKED, "Record is not locked.", {}, "GOHOT"});
        return rdd::FAILURE;
    }
    a->fHot = true;
    // Each switch to hot starts a fresh set of written-field flags, one per field, all false.
    if (AreaInfo* info = areaInfo(a)) info->writtenFields.assign(a->uiFieldCount, false);
    return rdd::SUCCESS;
}

int zorPutValue(rdd::WorkArea* a, uint32_t index, const rt::Usual& item) {
    rt::CallFrame frame("ZORPUTVALUE");
    AreaInfo* info = areaInfo(a);
    if (!info || !a->fValid) return rdd::FAILURE;
    // The value is copied before zorForceRel runs, so the relation work operates apart from the
    // caller's item.
    rt::Usual value = UsualCopyItem(item);
    if (a->lpdbPendingRel && zorForceRel(a) != rdd::SUCCESS) return rdd::FAILURE;
    // index is zero-based, so it must be below uiFieldCount.
    if (index >= a->uiFieldCount || !a->lpFields) {
        AddLog(rt::Usual("ZORPUTVALUE uiItemRef>lpa.uiFieldCount " + std::to_string(index + 1) + " " +
                         std::to_string(a->uiFieldCount)));
        return rdd::FAILURE;
    }
    // Past the last record there is nothing to change: the local driver writes
    // nothing and raises nothing, and neither does the commit that follows.
    if (a->fEof && !a->fAppend) return rdd::SUCCESS;
    // The buffer must hold this record before one field of it changes: a record
    // that was only appended locally has nothing else to load.
    if (!a->fValidBuffer) {
        if (a->fAppend)
            __ValidateBuff(a, true);
        else if (_zorReadFieldsEx2(a, false) != rdd::SUCCESS)
            return rdd::FAILURE;
    }
    // Going hot comes after the buffer is loaded, so a lock refusal leaves a valid, unchanged
    // buffer.
    if (zorGoHot(a) != rdd::SUCCESS) {
        XQOut(GetCallStackString());
        XQOut(std::string_view("zorGoHot( lpa ) = FAILURE"));
        return rdd::FAILURE;
    }
    // A value of another kind is refused before anything changes, with the
    // local driver's data type error: the field keeps what it holds.
    const rdd::FieldDesc& f = a->lpFields[index];
    std::string text;
    switch (f.uiType) {
        case rdd::VT_MEMO:
            if (!value.isString()) return refuse(a, index, rt::EG_DATATYPE);
            // A memo never touches the record buffer, so no fieldInRecord check is needed before
            // it returns.
            putBlob(*info, index, value);
            markWritten(a, *info, index);
            return rdd::SUCCESS;
        case rdd::VT_LONG:
        case rdd::VT_FLOAT:
            if (!value.isNumeric()) return refuse(a, index, rt::EG_DATATYPE);
            // A number of the right kind that does not fit the width gets the width error instead
            // of the type error.
            if (!numberText(f, value, text)) return refuse(a, index, rt::EG_DATAWIDTH);
            break;
        case rdd::VT_LOGIC:
            if (!value.isLogic()) return refuse(a, index, rt::EG_DATATYPE);
            text = value.asLogic() ? "T" : "F";
            break;
        case rdd::VT_DATE:
            if (!value.isDate()) return refuse(a, index, rt::EG_DATATYPE);
            // DToS gives the date as its eight-digit year-month-day text, the form a DBF date
            // field stores.
            text = rt::DToS(value).string();
            break;
        case rdd::VT_STRING:
            if (!value.isString()) return refuse(a, index, rt::EG_DATATYPE);
            text = value.string();
            break;
        default:
            AddLog(rt::Usual(fieldAlias(a) + " data unknown: " + zor40::valueText(value) + " Index:" +
                             std::to_string(a->lpuiOffsets ? a->lpuiOffsets[index] : 0) + " RecNo:" +
                             std::to_string(a->lRecno) + " Type:" + std::to_string(f.uiType)));
            // An unknown field type is logged and reports SUCCESS without writing or flagging
            // anything.
            return rdd::SUCCESS;
    }
    if (!fieldInRecord(a, index)) return rdd::FAILURE;
    // The text is padded with spaces or cut to the field width. For example, "AB" in a width of 4
    // becomes "AB  ", and "ABCDE" becomes "ABCD".
    text.resize(f.uiLen, ' ');
    std::memcpy(fieldBytes(a, index), text.data(), f.uiLen);
    markWritten(a, *info, index);
    return rdd::SUCCESS;
}

int zorGetRec(rdd::WorkArea* a, uint8_t** buffer) {
    // The caller gets the live record buffer itself, which later reads and writes overwrite.
    if (buffer) *buffer = a->lpRecord;
    return rdd::SUCCESS;
}

int zorPutRec(rdd::WorkArea* a, const uint8_t* image) {
    // Past the last record, with no append pending, the call succeeds and changes nothing.
    if (a->fEof && !a->fAppend) return rdd::SUCCESS;
    if (zorGoHot(a) != rdd::SUCCESS) return rdd::FAILURE;
    if (image && a->lpRecord) {
        // Exactly uiRecSize bytes are read from image, so it must hold at least that many.
        std::memmove(a->lpRecord, image, a->uiRecSize);
        // A whole image writes every field the record buffer holds.
        if (AreaInfo* info = areaInfo(a))
            for (uint32_t i = 0; i < a->uiFieldCount; ++i)
                if (a->lpFields[i].uiType != rdd::VT_MEMO) markWritten(a, *info, i);
    }
    return rdd::SUCCESS;
}

int zorGetValueFile(rdd::WorkArea* a, uint32_t index, std::string_view file) {
    rt::Usual value;
    if (zorGetValue(a, index, &value) != rdd::SUCCESS) return rdd::FAILURE;
    // A non-string value is written as its text form.
    std::string bytes = value.isString() ? value.string() : rt::asStringText(value);
    return stream2File(bytes, file) ? rdd::SUCCESS : rdd::FAILURE;
}

int zorPutValueFile(rdd::WorkArea* a, uint32_t index, std::string_view file) {
    std::string bytes;
    // A file that cannot be read is logged, and the field keeps its value.
    if (!readWholeFile(file, bytes)) {
        AddLog(rt::Usual("ZORPUTVALUEFILE cannot read " + std::string(file)));
        return rdd::FAILURE;
    }
    return zorPutValue(a, index, rt::Usual(bytes));
}

// Returns the item as given; zorPutValue works on this result rather than on its argument.
rt::Usual UsualCopyItem(const rt::Usual& item) { return item; }

}  // namespace zorcdx
