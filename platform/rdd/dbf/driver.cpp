// "CAVODBF": opening, creating, closing and describing DBF tables with FPT memo
// files, and the layer's RDDINIT.
#include <cstring>
#include <vector>

#include "platform/os/file_error.h"
#include "platform/os/file_handles.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/builtin_drivers.h"
#include "platform/rdd/dbf/format.h"
#include "platform/rdd/dbf/methods.h"
#include "platform/os/file_system.h"
#include "platform/rdd/dbf/pack_redo.h"
#include "platform/rdd/dbf/record_block.h"
#include "platform/rdd/core/driver_error.h"
#include "platform/rdd/core/driver_registry.h"
#include "platform/rdd/core/field_codec.h"
#include "platform/rdd/dbf/fpt_format.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/core/lock_list.h"
#include "platform/rdd/dbf/memo_file.h"
#include "platform/rdd/core/table_names.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/error.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"

namespace rdd::dbf {
namespace {

// Little-endian: bytes 0x41 0x01 give 0x0141, that is 321.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The name ends at the first zero byte inside the slot or at its end, then surrounding blanks are
// trimmed.
std::string trimmedField(const char* field, size_t size) {
    size_t n = strnlen(field, size);
    return std::string(rt::trimView(std::string_view(field, n)));
}

// Any backslash, slash or colon counts as naming a folder, so "C:cust" is kept out of the default
// path as well.
bool hasDirectory(std::string_view name) { return name.find_first_of("\\/:") != std::string_view::npos; }

// Name + extension (".DBF" or ".dbf" when none), in the default folder when it
// names none.
std::string tableFileName(const DbOpenInfo& info) {
    std::string name(rt::trimView(info.abName));
    std::string ext(rt::trimView(info.abExt));
    if (ext.empty() || ext == ".") ext = defaultTableExtension(name);
    if (!hasDirectory(name)) {
        std::string dir(rt::trimView(rt::setDefaultPath()));
        if (!dir.empty()) {
            // A separator is added when the default path lacks one: dir "D:\data", name "cust",
            // ext ".DBF" give "D:\data\cust.DBF".
            if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
            name = dir + name;
        }
    }
    return name + ext;
}

// The memo file beside the table: its name with ".FPT" (".fpt") for its
// extension, or ".DBT" for a dBase table of this version.
std::string memoFileName(const std::string& tablePath, uint8_t version = kVersionFpt) {
    return companionPath(tablePath, memoExtension(memoFormatOf(version)));
}

int corrupt(WorkArea* a, const std::string& what) {
    // Every structure fault shares this code, subcode and operation; only the detail text differs.
    return fileError(a, rt::EG_CORRUPTION, EDB_CORRUPT, "Corruption detected: " + what, "OPEN");
}

// Reads the field descriptors of an open table into the area and checks them
// against the header and the file's size.
int loadStructure(WorkArea* a) {
    int64_t fileSize = os::FSize(a->hFile);
    if (fileSize < int64_t(kHeaderSize)) return corrupt(a, "header truncated");
    uint32_t headerLen = le16(a->abHeader + kHeaderLength);
    uint32_t recLen = le16(a->abHeader + kRecordLength);
    // The header must hold the fixed part, at least one descriptor and the terminator byte.
    if (headerLen < kHeaderSize + kDescriptorSize + 1) return corrupt(a, "header length " + std::to_string(headerLen));
    if (int64_t(headerLen) > fileSize) return corrupt(a, "header past the end of the file");
    // A record needs its deletion-flag byte plus at least one byte of data.
    if (recLen < 2) return corrupt(a, "record length " + std::to_string(recLen));
    std::vector<uint8_t> header(headerLen);
    if (os::FReadAt(a->hFile, 0, header.data(), headerLen) != headerLen) return corrupt(a, "header truncated");

    uint32_t pos = kHeaderSize;
    // Byte 0 of each record is the deletion flag, so offsets start at 1: fields of length 10 and 8
    // get offsets 1 and 11, and the running sum 19 must not exceed the record length.
    uint32_t sum = 1;
    bool ended = false;
    // The template a new record starts from: blanks, with binary columns set to zeros further
    // down.
    std::string blank(recLen, ' ');
    bool binary = false;
    while (pos < headerLen) {
        if (header[pos] == kHeaderEnd) {
            ended = true;
            break;
        }
        if (pos + kDescriptorSize > headerLen) return corrupt(a, "field count does not fit the header");
        const uint8_t* d = header.data() + pos;
        std::string name = trimmedField(reinterpret_cast<const char*>(d + kFieldName), kFieldNameSize);
        char type = rt::upperChar(char(d[kFieldType]));
        uint32_t len = storedLength(type, d[kFieldLength], d[kFieldDecimals]);
        // `createFiles` keeps a character field's high length byte in the decimals slot, so a 'C'
        // field has no decimals.
        uint32_t dec = type == 'C' ? 0 : d[kFieldDecimals];
        if (name.empty() || len == 0) return corrupt(a, "field " + std::to_string((pos - kHeaderSize) / kDescriptorSize + 1));
        const uint32_t offset = sum;
        sum += len;
        if (sum > recLen) return corrupt(a, "fields longer than the record");
        pos += kDescriptorSize;
        // A system column (Visual FoxPro's _NullFlags) holds bits, not a value:
        // it is no field of the table, and a new record has zeros there.
        if (type == kSystemColumn) {
            std::memset(blank.data() + offset, 0, len);
            binary = true;
            continue;
        }
        FieldDesc f{};
        f.symName = rt::Symbol(name);
        f.cType[0] = type;
        f.uiLen = len;
        f.uiDec = dec;
        f.uiType = valueTypeOf(type, len, dec);
        const uint32_t before = a->uiFieldCount;
        if (dispatch<Slot::AddField>(a, &f) != SUCCESS) return FAILURE;
        // The descriptors' order lays out the record, system columns included.
        if (a->uiFieldCount > before) a->lpuiOffsets[a->uiFieldCount - 1] = offset;
        if (hasBinaryBlank(f)) {
            std::memset(blank.data() + offset, 0, len);
            binary = true;
        }
    }
    if (!ended) return corrupt(a, "header terminator missing");
    if (a->uiFieldCount == 0) return corrupt(a, "no fields");
    // The template is stored only when some column needed zeros.
    if (binary) areaState(a->uiArea)->blankRecord = std::move(blank);
    // Computed in 64 bits so a large count times the record length cannot wrap: header 98 plus 10
    // records of 20 need 298 bytes.
    uint64_t needed = uint64_t(headerLen) + uint64_t(a->lRecCount) * recLen;
    if (needed > uint64_t(fileSize)) return corrupt(a, "record count past the end of the file");
    // Header and record sizes are set only after every check passed.
    a->uiHeaderLen = headerLen;
    a->uiRecSize = recLen;
    return SUCCESS;
}

int openMemo(WorkArea* a, int mode) {
    AreaState* st = areaState(a->uiArea);
    st->memoPath = memoFileName(st->tablePath, a->abHeader[kVersion]);
    a->hMemo = os::FOpen(st->memoPath, mode);
    if (a->hMemo == os::F_ERROR) {
        // The handle goes back to 0 because `closeFiles` closes only handles above 0.
        a->hMemo = 0;
        int code = os::FError();
        return raiseRddError(a, {rt::EG_OPEN, EDB_OPEN, "Cannot open memo file", st->memoPath, "OPEN", code});
    }
    a->symMemo = rt::Symbol(st->memoPath);
    a->fHasMemo = true;
    std::string why;
    if (!readMemoHeader(a, &why))
        return raiseRddError(a, {rt::EG_CORRUPTION, EDB_CORRUPT, "Corruption detected: " + why, st->memoPath, "OPEN"});
    return SUCCESS;
}

int openTable(WorkArea* a, DbOpenInfo* info) {
    AreaState* st = areaState(a->uiArea);
    st->tablePath = tableFileName(*info);
    // Read-only or read-write, combined with shared or exclusive, exactly as the caller asked.
    int mode = (info->fReadOnly ? os::FO_READ : os::FO_READWRITE) | (info->fShared ? os::FO_SHARED : os::FO_EXCLUSIVE);
    a->fShared = info->fShared;
    a->fReadOnly = info->fReadOnly;
    // A read-only open finishes a pack left half way through a handle of its
    // own for writing, in the share mode asked for, before it opens the table
    // as asked: its own handle, exclusive, would refuse a second one. Without
    // the right to write it is refused below.
    auto unfinishedPack = [&] {
        return raiseRddError(a, {rt::EG_CORRUPTION, EDB_CORRUPT, "Corruption detected: a pack left half way cannot be finished",
                                 packRedoPath(st->tablePath), "OPEN"});
    };
    if (info->fReadOnly && os::fileExists(packRedoPath(st->tablePath))) {
        const int w = os::FOpen(st->tablePath, os::FO_READWRITE | (info->fShared ? os::FO_SHARED : os::FO_EXCLUSIVE));
        // When the table cannot be opened for writing, the check is left to the handle opened
        // next.
        if (w != os::F_ERROR) {
            const bool finished = finishInterruptedPack(st->tablePath, w, false);
            os::FClose(w);
            if (!finished) return unfinishedPack();
        }
    }
    int h = os::FOpen(st->tablePath, mode);
    if (h == os::F_ERROR) {
        int code = os::FError();
        return raiseRddError(a, {rt::EG_OPEN, EDB_OPEN, "Cannot open file", st->tablePath, "OPEN", code,
                                 code == os::FERR_SHARING_VIOLATION});
    }
    a->hFile = h;
    // Records are read one at a time: from a mapping of the file where it can.
    os::FMapReads(h);
    a->symTable = rt::Symbol(st->tablePath);
    // Runs again on the table's own handle, with the read-only flag passed, so a half-done pack is
    // dealt with before the header is read.
    if (!finishInterruptedPack(st->tablePath, h, info->fReadOnly)) return unfinishedPack();
    // Order matters: the header gives the lengths `loadStructure` checks, the fields decide
    // whether a memo file opens, and the record buffer is sized from `uiRecSize` before the first
    // `GoTop`.
    if (dispatch<Slot::ReadDBHeader>(a) != SUCCESS) return FAILURE;
    if (loadStructure(a) != SUCCESS) return FAILURE;
    bool memo = false;
    for (uint32_t i = 0; i < a->uiFieldCount; ++i) memo = memo || a->lpFields[i].uiType == VT_MEMO;
    if (memo && openMemo(a, mode) != SUCCESS) return FAILURE;
    if (parentTables().call<Slot::Open>(a, info) != SUCCESS) return FAILURE;
    a->lpRecord = static_cast<uint8_t*>(rt::MemAlloc(a->uiRecSize));
    if (!a->lpRecord) return FAILURE;
    attachRecordBlock(a);
    return dispatch<Slot::GoTop>(a);
}

void writeLe16(uint8_t* p, uint32_t v) {
    // Low byte first: 321 is written as 0x41 0x01.
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Writes a new table of the area's fields (laid out again in their order).
int createFiles(WorkArea* a, const std::string& path) {
    uint32_t n = a->uiFieldCount;
    if (n == 0 || n > kMaxFields) return fileError(a, rt::EG_CREATE, EDB_CREATE, "Invalid field count", "CREATE");
    uint64_t recLen = 1;
    bool memo = false;
    for (uint32_t i = 0; i < n; ++i) {
        // Offsets start after the deletion flag at 1, in field order.
        a->lpuiOffsets[i] = uint32_t(recLen);
        recLen += a->lpFields[i].uiLen;
        memo = memo || a->lpFields[i].uiType == VT_MEMO;
    }
    if (recLen > kMaxRecordLength) return fileError(a, rt::EG_CREATE, EDB_CREATE, "Record too long", "CREATE");
    a->uiRecSize = uint32_t(recLen);
    uint32_t headerLen = kHeaderSize + n * kDescriptorSize + kHeaderTail;
    // One byte more than the header, for the end-of-file mark after it.
    std::vector<uint8_t> bytes(headerLen + 1, 0);
    std::memcpy(bytes.data() + kKeptFrom, a->abHeader + kKeptFrom, kKeptLength);
    bytes[kVersion] = memo ? kVersionFpt : kVersionPlain;
    writeLe16(bytes.data() + kHeaderLength, headerLen);
    writeLe16(bytes.data() + kRecordLength, uint32_t(recLen));
    bytes[kCodePage] = kCodePageAnsi;
    int y = 0, m = 0, d = 0;
    if (rt::ymdFromJulian(rt::today(), y, m, d)) {
        // The year is stored as its distance from 1900 in a single byte; the date bytes stay zero
        // when today cannot be split into parts.
        bytes[kUpdateYear] = uint8_t(y - 1900);
        bytes[kUpdateMonth] = uint8_t(m);
        bytes[kUpdateDay] = uint8_t(d);
    }
    for (uint32_t i = 0; i < n; ++i) {
        const FieldDesc& f = a->lpFields[i];
        uint8_t* p = bytes.data() + kHeaderSize + i * kDescriptorSize;
        std::string_view name = f.symName.name();
        // The name is cut to leave the slot's last byte zero, since the buffer starts zero-filled.
        std::memcpy(p + kFieldName, name.data(), std::min<size_t>(name.size(), kFieldNameSize - 1));
        p[kFieldType] = uint8_t(f.cType[0]);
        if (f.cType[0] == 'C') {
            // A character field's length is split over two bytes: 300 is stored as 44 with 1 in
            // the decimals slot.
            p[kFieldLength] = uint8_t(f.uiLen & 0xFF);
            p[kFieldDecimals] = uint8_t(f.uiLen >> 8);
        } else {
            p[kFieldLength] = uint8_t(f.uiLen);
            p[kFieldDecimals] = uint8_t(f.uiDec);
        }
    }
    bytes[headerLen - kHeaderTail] = kHeaderEnd;
    bytes[headerLen] = kEndOfFile;
    int h = os::FCreate(path);
    if (h == os::F_ERROR) {
        int code = os::FError();
        return raiseRddError(a, {rt::EG_CREATE, EDB_CREATE, "Cannot create file", path, "CREATE", code});
    }
    bool ok = os::FWriteAt(h, 0, bytes.data(), bytes.size()) == bytes.size();
    os::FClose(h);
    if (!ok) return fileError(a, rt::EG_WRITE, EDB_WRITE, "Write error", "CREATE");
    std::string why;
    // Only a table with a memo field gets a memo file, created with the default block size.
    if (memo && !createMemoFile(memoFileName(path), fpt::kDefaultBlockSize, &why))
        return raiseRddError(a, {rt::EG_CREATE, EDB_CREATE, why, memoFileName(path), "CREATE", os::FError()});
    return SUCCESS;
}

void closeFiles(WorkArea* a) {
    // Appended records still waiting go out even when the close broke off.
    if (RecordBlock* block = recordBlockOf(a); block && a->hFile > 0) block->writePending(a);
    detachRecordBlock(a);
    if (a->hMemo > 0) os::FClose(a->hMemo);
    if (a->hFile > 0) os::FClose(a->hFile);
    // Both handles are zeroed so a second call closes nothing twice.
    a->hMemo = a->hFile = 0;
    a->fFLocked = false;
    clearLockList(a);
    a->uiHeaderLocks = 0;
}

}  // namespace

SuperTables& parentTables() {
    // Allocated once and never destroyed, so it outlives the static objects that may still use it.
    static SuperTables* tables = new SuperTables;
    return *tables;
}

std::string tablePath(const WorkArea* a) {
    AreaState* st = areaState(a->uiArea);
    return st ? st->tablePath : std::string();
}

int fileError(WorkArea* a, int gencode, int subcode, const std::string& description, const char* operation) {
    // The error carries the table's path and the last OS error code.
    return raiseRddError(a, {gencode, subcode, description, tablePath(a), operation, os::FError()});
}

int open(WorkArea* a, DbOpenInfo* info) {
    if (!info) return FAILURE;
    return shielded([&] { return openTable(a, info); });
}

int create(WorkArea* a, DbOpenInfo* info) {
    if (!info) return FAILURE;
    return shielded([&] {
        std::string path = tableFileName(*info);
        areaState(a->uiArea)->tablePath = path;
        if (createFiles(a, path) != SUCCESS) return FAILURE;
        // The new file is read back like any other table.
        std::memset(a->lpuiOffsets, 0, size_t(a->uiFieldExtent) * sizeof(uint32_t));
        a->uiFieldCount = 0;
        a->uiRecSize = 1;
        return openTable(a, info);
    });
}

int close(WorkArea* a) {
    // The files close even when writing the last changes breaks out.
    struct Files {
        WorkArea* a;
        ~Files() { closeFiles(a); }
    } files{a};
    int result = shielded([&] {
        if (a->hFile > 0) {
            if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
            if (writePendingRecords(a, "CLOSE") != SUCCESS) return FAILURE;
            if (a->fHeaderDirty && dispatch<Slot::WriteDBHeader>(a) != SUCCESS) return FAILURE;
        }
        return SUCCESS;
    });
    int parent = parentTables().call<Slot::Close>(a);
    // A failure of this layer's own steps is reported over whatever the parent returned.
    return result == SUCCESS ? parent : result;
}

int release(WorkArea* a) {
    // Files close before the parent releases the area.
    closeFiles(a);
    return parentTables().call<Slot::Release>(a);
}

int sysName(WorkArea*, std::string* out) {
    if (out) *out = std::string(kDbfDriver);
    return SUCCESS;
}

int info(WorkArea* a, uint32_t code, rt::Usual* v) {
    if (!v) return FAILURE;
    switch (code) {
        case DBI_ISDBF: *v = rt::Usual(true); return SUCCESS;
        case DBI_GETHEADERSIZE: *v = rt::Usual(int32_t(a->uiHeaderLen)); return SUCCESS;
        case DBI_LASTUPDATE: {
            // The header stores the year as its distance from 1900, so 1900 is added back.
            int32_t d = rt::julianFromYmd(1900 + a->abHeader[kUpdateYear], a->abHeader[kUpdateMonth], a->abHeader[kUpdateDay]);
            *v = rt::Usual::date(d);
            return SUCCESS;
        }
        case DBI_TABLEEXT: *v = rt::Usual(".DBF"); return SUCCESS;
        case DBI_MEMOEXT: *v = rt::Usual(memoExtension(memoFormatOf(a->abHeader[kVersion]))); return SUCCESS;
        case DBI_MEMOBLOCKSIZE: *v = rt::Usual(int32_t(a->uiMemoBlockSize)); return SUCCESS;
        case DBI_FULLPATH: *v = rt::Usual(tablePath(a)); return SUCCESS;
        case DBI_CODEPAGE: *v = rt::Usual(int32_t(a->abHeader[kCodePage])); return SUCCESS;
        // Any code not handled here goes to the parent layer.
        default: return parentTables().call<Slot::Info>(a, code, v);
    }
}

int whoCares(WorkArea*) { return SUCCESS; }

}  // namespace rdd::dbf

namespace rdd {
namespace {

MethodTable makeDbfTable() {
    using namespace dbf;
    MethodTable t{};
    t.set<Slot::GoTo>(goTo);
    t.set<Slot::Append>(append);
    t.set<Slot::DeleteRecord>(deleteRecord);
    t.set<Slot::Deleted>(deleted);
    t.set<Slot::Flush>(flush);
    t.set<Slot::GetRec>(getRec);
    t.set<Slot::GetValue>(getValue);
    t.set<Slot::GoCold>(goCold);
    t.set<Slot::GoHot>(goHot);
    t.set<Slot::PutRec>(putRec);
    t.set<Slot::PutValue>(putValue);
    t.set<Slot::Recall>(recall);
    t.set<Slot::Reccount>(reccount);
    t.set<Slot::Recinfo>(recinfo);
    t.set<Slot::Close>(close);
    t.set<Slot::Create>(create);
    t.set<Slot::Info>(info);
    t.set<Slot::Open>(open);
    t.set<Slot::Release>(release);
    t.set<Slot::SysName>(sysName);
    t.set<Slot::Pack>(pack);
    t.set<Slot::Zap>(zap);
    // Append locks and header locks share one method.
    t.set<Slot::AppendLock>(headerLock);
    t.set<Slot::HeaderLock>(headerLock);
    t.set<Slot::Lock>(lock);
    t.set<Slot::Unlock>(unlock);
    t.set<Slot::ReadDBHeader>(readDBHeader);
    t.set<Slot::WriteDBHeader>(writeDBHeader);
    t.set<Slot::WhoCares>(whoCares);
    return t;
}

int dbfRddInit(void*, MethodTable* table, void*, uint32_t area, DbErrorInfo*) {
    // The parent's methods for this area are captured first, so `parentTables()` can forward
    // calls; on failure nothing is inherited.
    if (!table || dbf::parentTables().capture(area, *table) != SUCCESS) return FAILURE;
    // Built once on the first init and shared by every area.
    static const MethodTable own = makeDbfTable();
    return RddInherit(table, table, &own, kSlotCount);
}

}  // namespace

// The driver is known by `kDbfDriver` and also by "CAVODBF.RDD".
void registerDbfDriver() { registerDriver(kDbfDriver, dbfRddInit, {}, {"CAVODBF.RDD"}); }

}  // namespace rdd
