// Folder platform/rdd/core: the driver framework: method tables and super
// tables, the driver registry and driver loading, work areas and the area
// table, field codecs and field access for the macro compiler, driver errors,
// lock lists, and the work-area and order functions. Uses platform/runtime and
// platform/os; the drivers (base/, dbf/, cdxdriver/) stand on it.
//
// The work-area record and the descriptor records that the runtime hands to
// driver methods. A work area is one open table, numbered 1 to 1023.
//
// WorkArea is plain data (trivially copyable, at least 968 bytes): drivers read
// and write its members directly, grow its field tables with the runtime's shared
// allocator (rt::MemAlloc / MemRealloc / MemFree) and may zero-fill it after
// their parent's Release. Values that need cleanup (the result item, the filter,
// the relations) live in the runtime's side table of the area (area_table.h);
// the record only points at them. The runtime owns the records; one thread works
// on an area at a time.
#pragma once
#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/rdd/core/method_table.h"
#include "platform/runtime/symbol.h"
#include "platform/runtime/usual.h"

namespace rdd {

inline constexpr uint32_t kMaxAreas = 1023;

// Value-type codes of field descriptions.
enum FieldValueType : uint32_t {
    VT_NONE = 0,
    VT_LONG = 1,    // N without decimals, shorter than 10
    VT_DATE = 2,
    VT_FLOAT = 3,   // other N, F
    VT_STRING = 7,  // C
    VT_LOGIC = 8,   // L
    VT_MEMO = 33,   // M and O
};

// The value-type code of a DBF field.
uint32_t valueTypeOf(char type, uint32_t length, uint32_t decimals);

// One field description: 32 bytes.
struct FieldDesc {
    rt::Symbol symName;
    char cType[4];      // the type letter, zero-terminated
    uint32_t uiType;    // FieldValueType
    uint32_t uiLen;
    uint32_t uiDec;
    uint32_t uiArea;    // work-area number
    uint32_t dwFlags;
};
static_assert(sizeof(FieldDesc) == 32, "a field description is 32 bytes");
static_assert(std::is_trivially_copyable_v<FieldDesc>);

inline constexpr size_t kDbfHeaderSize = 32;

struct WorkArea {
    uint32_t uiArea;              // work-area number; first member
    rt::Symbol symAlias;
    uint32_t uiFieldCount;
    uint32_t uiFieldExtent;       // capacity of lpFields and lpuiOffsets
    FieldDesc* lpFields;
    uint32_t* lpuiOffsets;        // per field its offset in the record; byte 0 is the deletion flag
    uint32_t uiRecSize;
    rt::Symbol symTable;          // table file name with its directory
    rt::Symbol symMemo;           // memo file name with its directory, or empty
    int32_t hFile;                // runtime file handle of the table, 0 when none
    int32_t hMemo;                // runtime file handle of the memo file, 0 when none
    bool fHasMemo;
    bool fShared;
    bool fReadOnly;
    bool fFLocked;                // this area holds the file lock
    bool fValid;                  // a table is open
    bool fValidBuffer;            // the record buffer holds lRecno
    bool fHot;                    // the buffer holds unwritten changes
    bool fAppend;                 // the current record was appended and is not written yet
    bool fBof;
    bool fEof;
    bool fFound;
    bool fDeleted;
    bool fFilter;                 // a filter is active
    bool fHeaderDirty;            // the in-memory header changed and is not written yet
    uint8_t abHeader[kDbfHeaderSize];  // in-memory DBF header
    uint8_t abHeaderOnDisk[kDbfHeaderSize];  // the header as last read or written
    uint32_t uiHeaderLen;         // bytes before the first record
    uint32_t uiMemoBlockSize;
    uint32_t uiMemoHeaderLen;
    uint8_t* lpRecord;            // record buffer of uiRecSize bytes
    uint32_t lRecno;
    uint32_t lRecCount;           // also the last-record number
    uint32_t* lplRlock;           // record numbers this area has locked, in locking order
    uint32_t ulRlockCount;
    uint32_t uiHeaderLocks;       // depth of the header (append) lock
    uint32_t uiOrder;             // controlling order, 0 none
    uint32_t uiRelations;         // relations of which this area is the parent
    DbRelInfo* lpdbPendingRel;    // relation to force before the next access
    rt::Usual* valResult;         // result item (in the side table)
    const MethodTable* lpMethods; // the area's method table (in the side table)
    uint64_t dwRecordLoads;       // bumped whenever a record is read into the buffer
    uint32_t dwGeneration;        // changes with every open; never repeats for the area
    uint8_t abReserved[768];       // room for drivers' growth; keeps the record above 968 bytes
};
static_assert(std::is_trivially_copyable_v<WorkArea>, "drivers copy and zero-fill work areas");
static_assert(sizeof(WorkArea) >= 968, "drivers zero-fill the first 968 bytes");

// Open and create information. The name is kept whole: a remote driver's source
// may be a query text of any length.
struct DbOpenInfo {
    std::string abName;   // table name without extension, possibly with a directory
    std::string abExt;    // extension with its dot (".DBF")
    rt::Symbol symAlias;
    bool fShared = false;
    bool fReadOnly = false;
    uint32_t uiArea = 0;
    // The production bag is left for the layer above to open (it must be able
    // to read keys first: a bag found half updated is rebuilt as it opens).
    bool fNoAutoOpen = false;
};

struct DbSeekInfo {
    rt::Usual itmKey;
    bool fSoft = false;
    bool fLast = false;
};

// Order requests: bag name first; the order as a number, a name or NIL; the result.
struct DbOrderInfo {
    rt::Symbol atomBagName;
    rt::Usual itmOrder;
    rt::Usual itmResult;
    // A value to set, NIL when none. For OrderListAdd: not NIL when the caller
    // sets the focus and moves itself (a driver opening a table's production
    // bag as the open does), so that no order takes it and nothing moves.
    rt::Usual itmNewVal;
};

// The order condition, members in this declared order: the remote driver sends
// flag 4, the four numbers and flags 1, 2 and 5 and never flag 3, so descending
// is flag 2.
struct DbOrderCondInfo {
    bool fActive = false;
    std::string abFor;        // FOR text
    rt::Usual itmCobFor;      // FOR block
    rt::Usual itmCobWhile;    // first dynamic value
    rt::Usual itmCobEval;     // second dynamic value: progress block
    int32_t lStep = 0;
    int32_t lStartRecno = 0;
    int32_t lNextCount = 0;
    int32_t lRecno = 0;
    bool fRest = false;       // flag 1
    bool fDescending = false; // flag 2
    bool fUnused = false;     // flag 3
    bool fAll = false;        // flag 4
    bool fAdditive = false;   // flag 5
};

struct DbOrderCreateInfo {
    rt::Symbol atomBagName;
    std::string abBagName;
    std::string abOrder;      // order (tag) name
    bool fUnique = false;
    std::string abExpr;       // key expression text
    rt::Usual itmCobExpr;     // key block
    DbOrderCondInfo* lpdbOrdCondInfo = nullptr;
};

enum LockMethod : uint32_t {
    DBLM_EXCLUSIVE = 1,   // lock the record, release the area's other locks
    DBLM_MULTIPLE = 2,    // lock the record, keep the others
    DBLM_FILE = 3,
};

struct DbLockInfo {
    rt::Usual itmRecID;   // NIL or 0: the current record
    uint32_t uiMethod = DBLM_EXCLUSIVE;
    bool fResult = false;
};

struct DbFilterInfo {
    rt::Usual itmCobExpr;
    rt::Usual abFilterText;
    bool fFilter = false;
};

struct DbRelInfo {
    rt::Usual itmCobExpr;     // key block, evaluated in the parent
    rt::Usual abKey;          // key text
    uint32_t uiParent = 0;
    uint32_t uiChild = 0;
};

struct DbScopeInfo {
    rt::Usual itmCobFor;
    rt::Usual itmCobWhile;
    rt::Usual lNext;          // NIL or 0: none
    rt::Usual itmRecID;       // NIL: none
    bool fRest = false;
};

struct DbEvalInfo {
    rt::Usual itmBlock;
    DbScopeInfo dbsci;
};

// Transfer of records between two areas: for each item the source field is
// read and written to the destination field (1-based numbers).
struct DbTransItem {
    uint32_t uiSource;
    uint32_t uiDest;
};
struct DbTransInfo {
    WorkArea* lpaSource = nullptr;
    WorkArea* lpaDest = nullptr;
    DbScopeInfo dbsci;
    uint32_t uiItemCount = 0;
    DbTransItem* lpTransItems = nullptr;
};

// The 1-based position of the field named `name` in the area's table (the first
// of that name), 0 when it has none.
inline uint32_t fieldPosition(const WorkArea& wa, rt::Symbol name) {
    for (uint32_t i = 0; i < wa.uiFieldCount; ++i)
        if (wa.lpFields[i].symName == name) return i + 1;
    return 0;
}

// Error information handed to the Error method.
struct DbErrorInfo {
    int32_t dwSeverity = 2;
    int32_t dwGenCode = 0;
    int32_t dwSubCode = 0;
    std::string pszSubCodeText;
    std::string pszDescription;
    std::string pszFileName;
    std::string pszOperation;
    rt::Symbol symFuncSym;
    rt::Symbol symCallFuncSym;
    rt::Usual arg;
    bool fCanRetry = false;
    bool fCanDefault = false;
    int32_t dwOsCode = 0;
};

}  // namespace rdd
