// Create: the hidden row columns added to the caller's structure, __ROW_UID
// always last (the record cipher leaves the last 8 bytes in clear for it), and
// the encryption marks in header bytes 20 to 22.
#include <cstring>
#include <string>
#include <vector>

#include "lumcdx/driver/area_state.h"
#include "lumcdx/driver/hidden_columns.h"
#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/row_id.h"
#include "lumcdx/driver/support.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/text.h"

namespace lumcdx::driver {
namespace {

// Builds one hidden column's descriptor. 'N' gives a long of kRowIdWidth bytes, and any other type
// gives a string of kStampWidth bytes, both with no decimals and tied to the caller's area.
rdd::FieldDesc hiddenColumn(const rt::Symbol& name, char type, uint32_t area) {
    rdd::FieldDesc f{};
    f.symName = name;
    f.cType[0] = type;
    f.uiType = type == 'N' ? rdd::VT_LONG : rdd::VT_STRING;
    f.uiLen = type == 'N' ? kRowIdWidth : kStampWidth;
    f.uiDec = 0;
    f.uiArea = area;
    return f;
}

// The structure as the parent writes it: the caller's columns (a declared
// __ROW_UID taken out), the missing __ROW_INS, __ROW_UPD and, with lock
// tracking, __ROW_LOCK, then __ROW_UID.
bool arrangeColumns(rdd::WorkArea* a, LumArea& st) {
    // Read once per create; it decides below whether a missing __ROW_LOCK column is added.
    const bool track = moduleState().trackLocks;
    std::vector<rdd::FieldDesc> columns;
    bool ins = false, upd = false, lock = false;
    for (uint32_t i = 0; i < a->uiFieldCount; ++i) {
        rdd::FieldDesc f = a->lpFields[i];
        // A declared __ROW_UID is skipped here so that the single copy appended after the loop
        // stays the last column.
        if (f.symName == rowUidColumn()) continue;
        // A declared __ROW_INS, __ROW_UPD or __ROW_LOCK keeps its place but has its length forced
        // to kStampWidth, and its flag stops a second copy from being appended below.
        bool* seen = f.symName == rowInsColumn() ? &ins : f.symName == rowUpdColumn() ? &upd : f.symName == rowLockColumn() ? &lock : nullptr;
        if (seen) {
            f.uiLen = kStampWidth;
            *seen = true;
        } else if (f.symName == rowGuidColumn()) {
            // A declared GUID column keeps its place with its length forced to kGuidWidth; no GUID
            // column is ever added when the caller has none.
            f.uiLen = kGuidWidth;
        }
        columns.push_back(f);
    }
    // Missing stamp columns go after the caller's columns in a fixed order: __ROW_INS, then
    // __ROW_UPD, then __ROW_LOCK when locks are tracked.
    if (!ins) columns.push_back(hiddenColumn(rowInsColumn(), 'C', a->uiArea));
    if (!upd) columns.push_back(hiddenColumn(rowUpdColumn(), 'C', a->uiArea));
    if (track && !lock) columns.push_back(hiddenColumn(rowLockColumn(), 'C', a->uiArea));
    columns.push_back(hiddenColumn(rowUidColumn(), 'N', a->uiArea));

    const uint32_t n = uint32_t(columns.size());
    // The parent grows the field arrays only when the new count exceeds the current extent. If
    // that fails, nothing is copied and lumCreate answers FAILURE.
    if (n > a->uiFieldExtent && parent<rdd::Slot::SetFieldExtent>(a, n) != rdd::SUCCESS) {
        traceWith([&] { return "   !!!!  lpa.lpuiOffsets " + std::to_string(n); });
        traceText("  !!!!!! lpa.lpFields");
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        // Every offset is reset to 0 while the arranged columns are copied over the caller's ones.
        a->lpFields[i] = columns[i];
        a->lpuiOffsets[i] = 0;
    }
    a->uiFieldCount = n;
    // The indices are 1-based and 0 means "no such column". Resetting them first keeps a column
    // that is absent at 0.
    st.UIFLDINS = st.UIFLDUPD = st.UIFLDUID = st.UIFLDGUID = 0;
    // The walk goes backwards so that the earliest position wins for a repeated name. For example,
    // __ROW_UPD at 0-based 2 and 5 leaves UIFLDUPD at 3.
    for (uint32_t i = n; i-- > 0;) {
        const rt::Symbol& name = columns[i].symName;
        if (name == rowInsColumn()) st.UIFLDINS = i + 1;
        if (name == rowUpdColumn()) st.UIFLDUPD = i + 1;
        if (name == rowUidColumn()) st.UIFLDUID = i + 1;
        if (name == rowGuidColumn()) st.UIFLDGUID = i + 1;
    }
    return true;
}

}  // namespace

int lumCreate(rdd::WorkArea* a, rdd::DbOpenInfo* info) {
    LumArea* st = lumArea(a);
    // A missing area state or open info fails before the module key is read or any column changes.
    if (!st || !info) return rdd::FAILURE;
    // The key is read before moduleState() is taken, so the encrypted flag and key copied below
    // are current for this table.
    readModuleKey();
    const ModuleState& m = moduleState();
    // The guard is held until the function returns, so it covers the column rewrite, the parent's
    // create and the header write.
    rt::DynLockGuard dyn;
    // On failure the area's columns are left as the caller gave them.
    if (!arrangeColumns(a, *st)) return rdd::FAILURE;
    traceText(m.encrypted ? "TRUE" : "FALSE");
    st->CTABLEEXT = std::string(rt::trimView(info->abExt));
    // arrangeColumns always appends __ROW_UID, so once it succeeds UIFLDUID is nonzero and this is
    // true.
    st->LAUTOUPDATEFIELDS = st->UIFLDUID != 0 || st->UIFLDGUID != 0;
    st->LCHECKROWIDCOUNTER = false;
    st->LSUSPENDCOLD = false;
    st->LISENCRYPTED = m.encrypted;
    st->LPENCKEY = m.key;
    st->dropCopy();

    // The new file is written with the counter at 0 and the encryption marks.
    std::memset(a->abHeader + kCounterOffset, 0, kCounterLength);
    // The 16-bit key check is stored low byte first. For example, a check of 0x1234 writes 0x34
    // and then 0x12. An unencrypted table gets flag 0 and check 0.
    const uint16_t check = st->LISENCRYPTED ? keyCheck(m.key) : 0;
    a->abHeader[kEncryptedFlagOffset] = st->LISENCRYPTED ? 1 : 0;
    a->abHeader[kKeyCheckLowOffset] = uint8_t(check);
    a->abHeader[kKeyCheckHighOffset] = uint8_t(check >> 8);
    // The three marks are saved because the parent's create may rewrite the header. They are put
    // back afterwards and written out again with lumWriteDBHeader.
    uint8_t marks[3];
    std::memcpy(marks, a->abHeader + kEncryptedFlagOffset, 3);

    if (parent<rdd::Slot::Create>(a, info) != rdd::SUCCESS) return rdd::FAILURE;
    std::memcpy(a->abHeader + kEncryptedFlagOffset, marks, 3);
    if (lumWriteDBHeader(a) != rdd::SUCCESS) return rdd::FAILURE;
    // The record buffer is marked valid only once the parent's create and the header write have
    // both succeeded.
    a->fValidBuffer = true;
    return rdd::SUCCESS;
}

}  // namespace lumcdx::driver
