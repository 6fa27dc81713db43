/*
 * Implements the base driver's field, lifecycle, info, evaluation and error methods on a WorkArea,
 * and builds the method table that every driver chain starts from. Fields live in two parallel
 * arrays that grow together: descriptors and record offsets. createFields checks each entry of a
 * structure array and hands the field to the AddField slot. Methods that call other methods go
 * through dispatch, so a layer that replaced a slot takes part. baseRddInit builds the base table
 * once and passes it to RddInherit together with the caller's table.
 */
#include <algorithm>
#include <cstring>

#include "platform/rdd/core/area_table.h"
#include "platform/rdd/base/methods.h"
#include "platform/rdd/core/driver_error.h"
#include "platform/rdd/core/driver_registry.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/core/lock_list.h"
#include "platform/runtime/array.h"
#include "platform/runtime/context.h"
#include "platform/runtime/error.h"
#include "platform/runtime/macro.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"

namespace rdd {
namespace base {
namespace {

// Returns at once when both arrays exist and already hold need entries. Otherwise it reallocates
// both to max(need, 8). From empty, the first add gets room for 8. The 9th add asks for 9 and gets
// exactly 9, the 10th gets 10. If the second reallocation fails, the first array keeps its new
// block but uiFieldExtent keeps its old value, so the next call tries again.
bool growFieldTables(WorkArea* a, uint32_t need) {
    if (a->lpFields && a->lpuiOffsets && a->uiFieldExtent >= need) return true;
    uint32_t cap = std::max<uint32_t>(need, 8);
    void* f = rt::MemRealloc(a->lpFields, size_t(cap) * sizeof(FieldDesc));
    if (!f) return false;
    a->lpFields = static_cast<FieldDesc*>(f);
    void* o = rt::MemRealloc(a->lpuiOffsets, size_t(cap) * sizeof(uint32_t));
    if (!o) return false;
    a->lpuiOffsets = static_cast<uint32_t*>(o);
    a->uiFieldExtent = cap;
    return true;
}

// A name must have 1 to 10 characters, start with a letter or underscore, and continue with
// letters, digits or underscores. "_A1" passes, while "1A" and an 11-character name fail. The cast
// to uint8_t keeps bytes above 127 from reaching the ctype functions as negative values.
bool validFieldName(std::string_view n) {
    if (n.empty() || n.size() > 10) return false;
    if (!(std::isalpha(uint8_t(n[0])) || n[0] == '_')) return false;
    return std::all_of(n.begin(), n.end(), [](char c) { return std::isalnum(uint8_t(c)) || c == '_'; });
}

// Returns whatever raiseRddError returns, so the result of createFields on bad input depends on
// how the raised error is answered.
int badStructure(WorkArea* a, const std::string& what) {
    return raiseRddError(a, {rt::EG_CREATE, EDB_BADFIELD, "Invalid field definition: " + what, {}, "CREATEFIELDS"});
}

// Alias from a table name: the file name without directory and extension.
rt::Symbol aliasFromName(std::string_view name) {
    // Cuts at the last backslash, slash or colon, then at the first dot: "C:\data\cust.dbf" gives
    // "cust", and "a.b.dbf" gives "a".
    size_t slash = name.find_last_of("\\/:");
    if (slash != std::string_view::npos) name = name.substr(slash + 1);
    size_t dot = name.find('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return rt::Symbol(rt::trimView(name));
}

}  // namespace

// Appends a copy of the descriptor and stamps it with this area's number, so a caller's FieldDesc
// need not set uiArea.
int addField(WorkArea* a, const FieldDesc* f) {
    if (!f || !growFieldTables(a, a->uiFieldCount + 1)) return FAILURE;
    uint32_t i = a->uiFieldCount;
    a->lpFields[i] = *f;
    a->lpFields[i].uiArea = a->uiArea;
    // A layer that laid out the record itself has set the offset already.
    if (a->lpuiOffsets[i] == 0)
        a->lpuiOffsets[i] = i == 0 ? 1 : a->lpuiOffsets[i - 1] + a->lpFields[i - 1].uiLen;
    // Taking the maximum keeps a layer-supplied offset from shrinking the record: in the example,
    // 1+10 = 11, then 11+8 = 19.
    a->uiRecSize = std::max(a->uiRecSize, a->lpuiOffsets[i] + f->uiLen);
    ++a->uiFieldCount;
    return SUCCESS;
}

// Each entry is {name, type, len[, dec]}. The name is trimmed and upper-cased before it is
// checked, and only the first character of the type counts. A later bad entry returns without
// undoing earlier ones: if entry 3 fails, entries 1 and 2 stay in the area.
int createFields(WorkArea* a, const rt::Usual& structure) {
    if (!structure.isArray()) return badStructure(a, "not an array");
    rt::Array list = structure.array();
    for (size_t i = 0; i < list.size(); ++i) {
        rt::Array e = list[i].array();
        if (e.size() < 3 || !e[0].isString() || !e[1].isString() || !e[2].isNumeric())
            return badStructure(a, "entry " + std::to_string(i + 1));
        std::string name = rt::upper(rt::trimView(e[0].str()));
        std::string_view type = rt::trimView(e[1].str());
        long long len = e[2].toInt64();
        long long dec = e.size() > 3 && e[3].isNumeric() ? e[3].toInt64() : 0;
        char t = type.empty() ? ' ' : rt::upperChar(type[0]);
        if (!validFieldName(name)) return badStructure(a, name);
        // Compares against every field already in the area, so a name that repeats an existing
        // field, or one added earlier from the same list, is rejected.
        for (uint32_t k = 0; k < a->uiFieldCount; ++k)
            if (a->lpFields[k].symName.name() == name) return badStructure(a, name + " twice");
        // D, L, M and O get fixed sizes whatever len says: M and O keep 4 only when 4 was given,
        // otherwise 10. For N and F, len 3 with dec 1 passes, but len 2 with dec 1 fails, because
        // dec may not exceed len-2. A blank type becomes ' ' and is rejected.
        switch (t) {
            case 'D': len = 8; dec = 0; break;
            case 'L': len = 1; dec = 0; break;
            case 'M':
            case 'O': len = (len == 4) ? 4 : 10; dec = 0; break;
            case 'C': if (len < 1 || len > 65535) return badStructure(a, name); dec = 0; break;
            case 'N':
            case 'F':
                if (len < 1 || len > 20 || dec < 0 || (dec > 0 && dec > len - 2)) return badStructure(a, name);
                break;
            default: return badStructure(a, name);
        }
        FieldDesc f{};
        f.symName = rt::Symbol(name);
        f.cType[0] = t;
        f.uiLen = uint32_t(len);
        f.uiDec = uint32_t(dec);
        f.uiType = valueTypeOf(t, f.uiLen, f.uiDec);
        // Goes through the table, so an inheriting layer's AddField sees every created field.
        if (dispatch<Slot::AddField>(a, &f) != SUCCESS) return FAILURE;
    }
    return SUCCESS;
}

// Only grows the arrays, never shrinks them, and a count below 8 still reserves 8.
int setFieldExtent(WorkArea* a, uint32_t count) { return growFieldTables(a, count) ? SUCCESS : FAILURE; }

int fieldCount(WorkArea* a, uint32_t* n) {
    if (n) *n = a->uiFieldCount;
    return SUCCESS;
}

// Field numbers are 1-based, so 0 or a number above the field count fails without touching item.
int fieldInfo(WorkArea* a, uint32_t field, uint32_t code, rt::Usual* item) {
    if (!item || field < 1 || field > a->uiFieldCount) return FAILURE;
    const FieldDesc& f = a->lpFields[field - 1];
    switch (code) {
        case DBS_NAME: *item = rt::Usual(f.symName.name()); return SUCCESS;
        case DBS_TYPE: *item = rt::Usual(std::string_view(f.cType, 1)); return SUCCESS;
        case DBS_LEN: *item = rt::Usual(int32_t(f.uiLen)); return SUCCESS;
        case DBS_DEC: *item = rt::Usual(int32_t(f.uiDec)); return SUCCESS;
        default: return FAILURE;
    }
}

int fieldName(WorkArea* a, uint32_t field, std::string* out) {
    if (!out || field < 1 || field > a->uiFieldCount) return FAILURE;
    *out = std::string(a->lpFields[field - 1].symName.name());
    return SUCCESS;
}

int alias(WorkArea* a, std::string* out) {
    if (!out) return FAILURE;
    *out = std::string(a->symAlias.name());
    return SUCCESS;
}

// A fresh area stands at both BOF and EOF on record 1, with a record size of 1, the offset
// addField gives the first field.
int newArea(WorkArea* a) {
    a->uiRecSize = 1;
    a->fBof = a->fEof = true;
    a->lRecno = 1;
    return SUCCESS;
}

int open(WorkArea* a, DbOpenInfo* info) {
    if (!info) return FAILURE;
    // A derived alias is written back into info, so the caller also sees it.
    if (!info->symAlias) info->symAlias = aliasFromName(info->abName);
    a->symAlias = info->symAlias;
    a->fShared = info->fShared;
    a->fReadOnly = info->fReadOnly;
    a->fValid = true;
    return SUCCESS;
}

// The base driver has no file to create, so create only does what open does.
int create(WorkArea* a, DbOpenInfo* info) { return open(a, info); }

// ClearRel and ClearFilter go through the table so that a layer's versions run. The field arrays
// stay allocated until Release.
int close(WorkArea* a) {
    dispatch<Slot::ClearRel>(a);
    dispatch<Slot::ClearFilter>(a);
    a->lpdbPendingRel = nullptr;
    a->fFLocked = false;
    clearLockList(a);
    return SUCCESS;
}

// The pointers and counts are reset so that a later growFieldTables finds no arrays and allocates
// new ones.
int release(WorkArea* a) {
    rt::MemFree(a->lpFields);
    rt::MemFree(a->lpuiOffsets);
    rt::MemFree(a->lpRecord);
    a->lpFields = nullptr;
    a->lpuiOffsets = nullptr;
    a->lpRecord = nullptr;
    a->uiFieldCount = a->uiFieldExtent = 0;
    clearLockList(a);
    a->fValid = false;
    return SUCCESS;
}

int structSize(WorkArea*, uint32_t* size) {
    if (size) *size = uint32_t(sizeof(WorkArea));
    return SUCCESS;
}

int sysName(WorkArea*, std::string* out) {
    if (out) *out = "BASE";
    return SUCCESS;
}

// st may be null. It is read only for the filter text, which appears only while a filter is active
// and its stored text is a string.
int info(WorkArea* a, uint32_t code, rt::Usual* v) {
    if (!v) return FAILURE;
    AreaState* st = areaState(a->uiArea);
    switch (code) {
        case DBI_ISDBF: *v = rt::Usual(false); return SUCCESS;
        case DBI_CANPUTREC: {
            bool blobs = false;
            // Any memo-typed field makes CANPUTREC false.
            for (uint32_t i = 0; i < a->uiFieldCount; ++i) blobs = blobs || a->lpFields[i].uiType == VT_MEMO;
            *v = rt::Usual(!blobs);
            return SUCCESS;
        }
        case DBI_GETRECSIZE: *v = rt::Usual(int32_t(a->uiRecSize)); return SUCCESS;
        case DBI_GETLOCKARRAY: {
            rt::Array list;
            // No lock array yields an empty list, not a failure.
            for (uint32_t i = 0; a->lplRlock && i < a->ulRlockCount; ++i) list.push_back(rt::Usual(int32_t(a->lplRlock[i])));
            *v = rt::Usual(list);
            return SUCCESS;
        }
        case DBI_ISFLOCK: *v = rt::Usual(a->fFLocked); return SUCCESS;
        case DBI_CHILDCOUNT: *v = rt::Usual(int32_t(a->uiRelations)); return SUCCESS;
        case DBI_FILEHANDLE: *v = rt::Usual(a->hFile); return SUCCESS;
        case DBI_FULLPATH: *v = rt::Usual(a->symTable.name()); return SUCCESS;
        case DBI_ISANSI: *v = rt::Set(rt::SET_ANSI); return SUCCESS;
        case DBI_BOF: *v = rt::Usual(a->fBof); return SUCCESS;
        case DBI_EOF: *v = rt::Usual(a->fEof); return SUCCESS;
        case DBI_FOUND: *v = rt::Usual(a->fFound); return SUCCESS;
        case DBI_DBFILTER:
            *v = st && st->filterText.isString() && a->fFilter ? st->filterText : rt::Usual("");
            return SUCCESS;
        case DBI_FCOUNT: *v = rt::Usual(int32_t(a->uiFieldCount)); return SUCCESS;
        case DBI_LOCKCOUNT: *v = rt::Usual(int32_t(a->ulRlockCount)); return SUCCESS;
        case DBI_VALIDBUFFER: *v = rt::Usual(a->fValidBuffer); return SUCCESS;
        case DBI_ALIAS: *v = rt::Usual(a->symAlias.name()); return SUCCESS;
        case DBI_SHARED: *v = rt::Usual(a->fShared); return SUCCESS;
        case DBI_READONLY: *v = rt::Usual(a->fReadOnly); return SUCCESS;
        case DBI_MEMOHANDLE: *v = rt::Usual(a->hMemo); return SUCCESS;
        case DBI_RECORDLOADS: *v = rt::Usual::flt(double(a->dwRecordLoads), 0, 0); return SUCCESS;
        case DBI_RDD_NAME: {
            std::string name;
            // Goes through the table, so a layer that overrides SysName reports its own name, and
            // the base reports "BASE".
            dispatch<Slot::SysName>(a, &name);
            *v = rt::Usual(name);
            return SUCCESS;
        }
        default: return FAILURE;
    }
}

int compile(WorkArea* a, std::string_view text) {
    rt::Usual block = rt::MacroCompile(text);
    // The compiled value is stored even when it is not a block, so a caller can still inspect what
    // came back.
    resultItem(a) = block;
    return block.isBlock() ? SUCCESS : FAILURE;
}

int evalBlock(WorkArea* a, const rt::Usual& block) {
    AreaSelection selected(a->uiArea);
    // The block runs while the AreaSelection object for this area is alive. The result goes to
    // resultItem, which evalInArea then reads, and the return value is always SUCCESS.
    resultItem(a) = rt::Eval(block);
    return SUCCESS;
}

int error(WorkArea* a, DbErrorInfo* info, int32_t) {
    if (!info) return FAILURE;
    rt::ObjectRef err = makeRddErrorObject(a, *info);
    // The error object is stored in the thread context before it is raised, so the handler can
    // read it.
    rt::threadContext().lastDbError = rt::Usual(err);
    rt::Usual answer = rt::Raise(err);
    // A numeric answer from the handler becomes this method's result, and any other answer gives
    // FAILURE.
    return answer.isNumeric() ? answer.asInt() : FAILURE;
}

int unsupported(WorkArea* a) {
    return raiseRddError(a, {rt::EG_UNSUPPORTED, EDB_UNSUPPORTED, "Operation not supported"});
}

}  // namespace base

namespace {

// Fills a slot with a lambda wherever the signature differs from unsupported or the method is a
// no-op. Slot 91 is left empty on purpose.
MethodTable makeBaseTable() {
    using namespace base;
    MethodTable t{};
    t.set<Slot::Bof>(bof);
    t.set<Slot::Eof>(eof);
    t.set<Slot::Found>(found);
    t.set<Slot::GoBottom>(goBottom);
    t.set<Slot::GoTo>(goTo);
    t.set<Slot::GoToId>(goToId);
    t.set<Slot::GoTop>(goTop);
    t.set<Slot::Seek>(seek);
    t.set<Slot::Skip>(skip);
    t.set<Slot::SkipFilter>(skipFilter);
    t.set<Slot::SkipRaw>(skipRaw);
    t.set<Slot::AddField>(addField);
    t.set<Slot::Append>(append);
    t.set<Slot::CreateFields>(createFields);
    t.set<Slot::DeleteRecord>(deleteRecord);
    t.set<Slot::Deleted>(deleted);
    t.set<Slot::FieldCount>(fieldCount);
    t.set<Slot::FieldDisplay>([](WorkArea* a, void*) { return unsupported(a); });
    t.set<Slot::FieldInfo>(fieldInfo);
    t.set<Slot::FieldName>(fieldName);
    t.set<Slot::Flush>(flush);
    t.set<Slot::GetRec>(getRec);
    t.set<Slot::GetValue>(getValue);
    t.set<Slot::GetVarLen>([](WorkArea* a, uint32_t i, uint32_t* n) {
        // Unlike FieldInfo and FieldName, this index is 0-based: 0 is the first field.
        if (!n || i >= a->uiFieldCount) return FAILURE;
        *n = a->lpFields[i].uiLen;
        return SUCCESS;
    });
    t.set<Slot::GoCold>(goCold);
    t.set<Slot::GoHot>(goHot);
    t.set<Slot::PutRec>(putRec);
    t.set<Slot::PutValue>(putValue);
    t.set<Slot::Recall>(recall);
    t.set<Slot::Reccount>(reccount);
    t.set<Slot::Recinfo>(recinfo);
    t.set<Slot::Recno>(recno);
    t.set<Slot::SetFieldExtent>(setFieldExtent);
    t.set<Slot::Alias>(alias);
    t.set<Slot::Close>(close);
    t.set<Slot::Create>(create);
    t.set<Slot::Info>(info);
    t.set<Slot::NewArea>(newArea);
    t.set<Slot::Open>(open);
    t.set<Slot::Release>(release);
    t.set<Slot::StructSize>(structSize);
    t.set<Slot::SysName>(sysName);
    t.set<Slot::DbEval>(dbEval);
    t.set<Slot::Pack>(unsupported);
    t.set<Slot::PackRec>([](WorkArea* a, uint32_t, bool*) { return unsupported(a); });
    t.set<Slot::Sort>([](WorkArea* a, void*) { return unsupported(a); });
    t.set<Slot::Trans>(trans);
    t.set<Slot::TransRec>(transRec);
    t.set<Slot::Zap>(unsupported);
    t.set<Slot::ChildEnd>(childStartEnd);
    t.set<Slot::ChildStart>(childStartEnd);
    t.set<Slot::ChildSync>(childSync);
    t.set<Slot::SyncChildren>(syncChildren);
    t.set<Slot::ClearRel>(clearRel);
    t.set<Slot::ForceRel>(forceRel);
    t.set<Slot::RelArea>(relArea);
    t.set<Slot::RelEval>(relEval);
    t.set<Slot::RelText>(relText);
    t.set<Slot::SetRel>(setRel);
    t.set<Slot::OrderListAdd>(orderListAdd);
    t.set<Slot::OrderListDelete>(orderListDelete);
    t.set<Slot::OrderListFocus>(orderListFocus);
    t.set<Slot::OrderListRebuild>(orderListRebuild);
    t.set<Slot::OrderCondition>(orderCondition);
    t.set<Slot::OrderCreate>(orderCreate);
    t.set<Slot::OrderDestroy>(orderDestroy);
    t.set<Slot::OrderInfo>(orderInfo);
    t.set<Slot::ClearFilter>(clearFilter);
    t.set<Slot::ClearScope>(clearScope);
    t.set<Slot::CountScope>([](WorkArea* a, void*, int32_t*) { return unsupported(a); });
    t.set<Slot::FilterText>(filterText);
    t.set<Slot::ScopeInfo>(scopeInfo);
    t.set<Slot::SetFilter>(setFilter);
    t.set<Slot::SetScope>(setScope);
    t.set<Slot::SkipScope>([](WorkArea* a, void*, int32_t) { return unsupported(a); });
    t.set<Slot::Compile>(compile);
    t.set<Slot::Error>(error);
    t.set<Slot::EvalBlock>(evalBlock);
    // Append and header locks, memo files, header reads and writes, and Exit all succeed without
    // doing anything.
    t.set<Slot::AppendLock>([](WorkArea*, uint32_t) { return SUCCESS; });
    t.set<Slot::HeaderLock>([](WorkArea*, uint32_t) { return SUCCESS; });
    t.set<Slot::Lock>(lock);
    t.set<Slot::Unlock>(unlock);
    t.set<Slot::CloseMemFile>([](WorkArea*) { return SUCCESS; });
    t.set<Slot::CreateMemFile>([](WorkArea*, DbOpenInfo*) { return SUCCESS; });
    t.set<Slot::BlobInfo>([](WorkArea* a, void*) { return unsupported(a); });
    t.set<Slot::GetValueFile>(getValueFile);
    t.set<Slot::OpenMemFile>([](WorkArea*, DbOpenInfo*) { return SUCCESS; });
    t.set<Slot::PutValueFile>(putValueFile);
    t.set<Slot::ReadDBHeader>([](WorkArea*) { return SUCCESS; });
    t.set<Slot::WriteDBHeader>([](WorkArea*) { return SUCCESS; });
    t.set<Slot::Exit>([](WorkArea*) { return SUCCESS; });
    // Slot 91 stays empty: a driver handed a table without it knows that no
    // parent driver has filled the table yet.
    return t;
}

}  // namespace

// Rejects a null table and any area outside 1..kMaxAreas. The base table is built on the first
// call and reused after that.
int baseRddInit(void*, MethodTable* table, void*, uint32_t area, DbErrorInfo*) {
    if (!table || area < 1 || area > kMaxAreas) return FAILURE;
    static const MethodTable own = makeBaseTable();
    return RddInherit(table, table, &own, kSlotCount);
}

}  // namespace rdd
