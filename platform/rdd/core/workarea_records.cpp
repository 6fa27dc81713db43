// Movement, fields, records and locks of the selected work area.
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/array.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace rdd {
namespace {

bool ok(int r) { return r == SUCCESS; }

rt::Usual fieldRangeError(const char* function, uint32_t pos) {
    rt::ErrorInfo e;
    e.gencode = rt::EG_ARG;
    e.subsystem = "DBCMD";
    e.description = "Field number out of range: " + std::to_string(pos);
    e.operation = function;
    return rt::Raise(e);
}

// Success needs both a successful dispatch and the driver setting fResult in the lock information.
bool lockWith(const char* function, uint32_t method, const rt::Usual& recno) {
    WorkArea* a = selectedWorkArea(function);
    if (!a) return false;
    DbLockInfo info;
    info.uiMethod = method;
    info.itmRecID = recno;
    return ok(dispatch<Slot::Lock>(a, &info)) && info.fResult;
}

}  // namespace

bool DbSkip(int32_t count) {
    WorkArea* a = selectedWorkArea("DBSKIP");
    return a && ok(dispatch<Slot::Skip>(a, count));
}

bool DbGoTop() {
    WorkArea* a = selectedWorkArea("DBGOTOP");
    return a && ok(dispatch<Slot::GoTop>(a));
}

bool DbGoBottom() {
    WorkArea* a = selectedWorkArea("DBGOBOTTOM");
    return a && ok(dispatch<Slot::GoBottom>(a));
}

bool DbGoto(const rt::Usual& recno) {
    WorkArea* a = selectedWorkArea("DBGOTO");
    return a && ok(dispatch<Slot::GoToId>(a, recno));
}

bool DbGoToId(const rt::Usual& id) {
    WorkArea* a = selectedWorkArea("DBGOTOID");
    return a && ok(dispatch<Slot::GoToId>(a, id));
}

// With no table open, Eof answers TRUE without raising; Bof does the same, and Found answers
// FALSE. The slot's result code is ignored, so r keeps its default if the driver does not set it.
bool Eof() {
    AreaState* st = workingArea(currentAreaNumber());
    if (!st) return true;
    bool r = true;
    dispatch<Slot::Eof>(settledRecord(*st), &r);
    return r;
}

bool Bof() {
    AreaState* st = workingArea(currentAreaNumber());
    if (!st) return true;
    bool r = true;
    dispatch<Slot::Bof>(settledRecord(*st), &r);
    return r;
}

bool Found() {
    AreaState* st = workingArea(currentAreaNumber());
    if (!st) return false;
    bool r = false;
    dispatch<Slot::Found>(settledRecord(*st), &r);
    return r;
}

uint32_t RecNo() {
    // workingArea is checked first so that no EG_NOTABLE is raised; selectedWorkArea then only
    // settles the record. A non-numeric record number gives 0.
    if (!workingArea(currentAreaNumber())) return 0;
    rt::Usual r;
    dispatch<Slot::Recno>(selectedWorkArea("RECNO"), &r);
    return r.isNumeric() ? uint32_t(r.toInt64()) : 0;
}

uint32_t RecCount() {
    if (!workingArea(currentAreaNumber())) return 0;
    uint32_t n = 0;
    dispatch<Slot::Reccount>(selectedWorkArea("RECCOUNT"), &n);
    return n;
}

// Answers the same count as RecCount.
uint32_t LastRec() { return RecCount(); }

rt::Usual FieldGet(uint32_t pos) {
    WorkArea* a = selectedWorkArea("FIELDGET");
    if (!a) return rt::Usual();
    // Positions are 1-based here and 0-based in the driver slot, so FIELDGET(1) reads index 0.
    // Outside 1..uiFieldCount an error is raised and its block's answer returned.
    if (pos < 1 || pos > a->uiFieldCount) return fieldRangeError("FIELDGET", pos);
    rt::Usual v;
    dispatch<Slot::GetValue>(a, pos - 1, &v);
    return v;
}

rt::Usual FieldPut(uint32_t pos, const rt::Usual& value) {
    WorkArea* a = selectedWorkArea("FIELDPUT");
    if (!a) return rt::Usual();
    if (pos < 1 || pos > a->uiFieldCount) return fieldRangeError("FIELDPUT", pos);
    // Answers the value given, or NIL when the driver refuses it.
    if (!ok(dispatch<Slot::PutValue>(a, pos - 1, value))) return rt::Usual();
    return value;
}

uint32_t FieldPos(std::string_view name) {
    AreaState* st = workingArea(currentAreaNumber());
    if (!st) return 0;
    // The name is trimmed before lookup; the record is not settled, since only the field list is
    // read.
    return fieldPosition(st->wa, rt::Symbol(rt::trimView(name)));
}

std::string FieldName(uint32_t pos) {
    AreaState* st = workingArea(currentAreaNumber());
    std::string name;
    // pos goes to the driver as given, not lowered by one as in FieldGet; an area with no table
    // open answers "".
    if (st) dispatch<Slot::FieldName>(&st->wa, pos, &name);
    return name;
}

uint32_t FCount() {
    AreaState* st = workingArea(currentAreaNumber());
    uint32_t n = 0;
    if (st) dispatch<Slot::FieldCount>(&st->wa, &n);
    return n;
}

// Each field gives one entry holding its name, type, length and decimals, asked through FieldInfo
// with 1-based field numbers; no table open gives an empty array.
rt::Usual DbStruct() {
    rt::Array list;
    AreaState* st = workingArea(currentAreaNumber());
    if (!st) return rt::Usual(list);
    for (uint32_t i = 1; i <= st->wa.uiFieldCount; ++i) {
        rt::Array entry;
        for (uint32_t code : {DBS_NAME, DBS_TYPE, DBS_LEN, DBS_DEC}) {
            rt::Usual v;
            dispatch<Slot::FieldInfo>(&st->wa, i, code, &v);
            entry.push_back(v);
        }
        list.push_back(rt::Usual(entry));
    }
    return rt::Usual(list);
}

bool DbAppend(bool releaseLocks) {
    WorkArea* a = selectedWorkArea("DBAPPEND");
    return a && ok(dispatch<Slot::Append>(a, releaseLocks));
}

bool DbDelete() {
    WorkArea* a = selectedWorkArea("DBDELETE");
    return a && ok(dispatch<Slot::DeleteRecord>(a));
}

bool DbRecall() {
    WorkArea* a = selectedWorkArea("DBRECALL");
    return a && ok(dispatch<Slot::Recall>(a));
}

bool Deleted() {
    if (!workingArea(currentAreaNumber())) return false;
    bool r = false;
    dispatch<Slot::Deleted>(selectedWorkArea("DELETED"), &r);
    return r;
}

bool DbCommit() {
    WorkArea* a = selectedWorkArea("DBCOMMIT");
    return a && ok(dispatch<Slot::Flush>(a));
}

bool DbCommitAll() {
    bool all = true;
    for (uint32_t n : ownedUsedAreas())
        if (AreaState* st = usedArea(n)) all = ok(dispatch<Slot::Flush>(&st->wa)) && all;
    return all;
}

bool DbPutRec(std::string_view image) {
    WorkArea* a = selectedWorkArea("DBPUTREC");
    if (!a) return false;
    // The image length must equal the record size exactly, deletion flag byte included.
    if (image.size() != a->uiRecSize) {
        rt::ErrorInfo e;
        e.gencode = rt::EG_ARG;
        e.subsystem = "DBCMD";
        e.description = "Record image of " + std::to_string(image.size()) + " bytes for a record of " +
                        std::to_string(a->uiRecSize);
        e.operation = "DBPUTREC";
        rt::Raise(e);
        return false;
    }
    return ok(dispatch<Slot::PutRec>(a, reinterpret_cast<const uint8_t*>(image.data())));
}

bool DbZap() {
    WorkArea* a = selectedWorkArea("DBZAP");
    return a && ok(dispatch<Slot::Zap>(a));
}

bool DbPack() {
    WorkArea* a = selectedWorkArea("DBPACK");
    return a && ok(dispatch<Slot::Pack>(a));
}

bool RLock() { return lockWith("RLOCK", DBLM_EXCLUSIVE, rt::Usual()); }

bool DbRLock(const rt::Usual& recno) {
    // NIL locks the current record with DBLM_EXCLUSIVE, as RLock does; a record number takes
    // DBLM_MULTIPLE.
    return lockWith("DBRLOCK", recno.isNil() ? DBLM_EXCLUSIVE : DBLM_MULTIPLE, recno);
}

bool DbRUnlock(const rt::Usual& recno) {
    WorkArea* a = selectedWorkArea("DBRUNLOCK");
    return a && ok(dispatch<Slot::Unlock>(a, recno));
}

bool DbUnlock() {
    WorkArea* a = selectedWorkArea("DBUNLOCK");
    // A NIL record asks the driver to release every record lock of the area.
    return a && ok(dispatch<Slot::Unlock>(a, rt::Usual()));
}

bool DbUnlockAll() {
    bool all = true;
    for (uint32_t n : ownedUsedAreas())
        if (AreaState* st = usedArea(n)) all = ok(dispatch<Slot::Unlock>(&st->wa, rt::Usual())) && all;
    return all;
}

bool FLock() { return lockWith("FLOCK", DBLM_FILE, rt::Usual()); }

}  // namespace rdd
