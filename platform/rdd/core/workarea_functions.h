// The runtime's work-area functions: the xBase table functions that every caller
// uses, each going through the method table of the area it works on, so that
// they reach any driver alike. They work on the calling thread's selected area.
// Failures raise through the error block as xBase does (a table that cannot be
// opened, a work area not in use: EG_NOTABLE, ...), and the function then answers
// FALSE, NIL or 0; TryDbUseArea is the open that never raises.
//
// All are also registered by name (module "Platform": DBUSEAREA, DBSKIP, FIELDGET,
// ORDSETFOCUS, DBSEEK, RECSIZE, DBFILTER, ...), so that the macro compiler, keys and filters reach
// them ("DELETED()", "DBINFO(2280, X)"). Thread-safe as far as areas are: one
// thread works on an area at a time.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rdd/core/work_area.h"
#include "platform/runtime/usual.h"

namespace rdd {

inline constexpr std::string_view kWorkAreaModule = "Platform";

struct UseAreaArgs {
    bool newArea = false;
    std::string driver;              // "" takes the default driver (RddSetDefault)
    std::string file;
    std::string alias;               // "" takes the file name
    std::optional<bool> shared;      // unset: NOT SET EXCLUSIVE
    bool readOnly = false;
    rt::Usual structure;             // an array: the table is created with it first
    std::vector<std::string> additional;  // additional drivers laid over the main one
};

bool DbUseArea(const UseAreaArgs& args);
bool DbUseArea(bool newArea, std::string_view driver, std::string_view file, std::string_view alias = {},
               std::optional<bool> shared = {}, bool readOnly = false);
// The same open without raising: FALSE for any failure.
bool TryDbUseArea(const UseAreaArgs& args);
// Creates a table; with keepOpen set it stays open (in a new area when newArea),
// else it is closed again.
bool DbCreate(std::string_view file, const rt::Usual& structure, std::string_view driver = {}, bool keepOpen = false,
              bool newArea = false, std::string_view alias = {}, const std::vector<std::string>& additional = {});
bool DbCloseArea();
bool DbCloseAll();
// A number (0: the first free area) or an alias.
bool DbSelectArea(const rt::Usual& areaOrAlias);
uint32_t DbSetSelect(uint32_t area);
// NIL: the selected area; an alias: its area or 0.
uint32_t Select(const rt::Usual& alias = {});
bool Used();
std::string Alias(uint32_t area = 0);

bool DbSkip(int32_t count = 1);
bool DbGoTop();
bool DbGoBottom();
bool DbGoto(const rt::Usual& recno);
bool Eof();
bool Bof();
bool Found();
uint32_t RecNo();
uint32_t RecCount();
uint32_t LastRec();
// Moves to a record by the driver's record identity (the record number for DBF tables).
bool DbGoToId(const rt::Usual& id);

rt::Usual FieldGet(uint32_t pos);
rt::Usual FieldPut(uint32_t pos, const rt::Usual& value);
uint32_t FieldPos(std::string_view name);
std::string FieldName(uint32_t pos);
uint32_t FCount();
rt::Usual DbStruct();

bool DbAppend(bool releaseLocks = true);
bool DbDelete();
bool DbRecall();
bool Deleted();
bool DbCommit();
bool DbCommitAll();
// Writes a whole record image, deletion flag included.
bool DbPutRec(std::string_view image);
bool DbZap();
bool DbPack();

bool RLock();
// NIL: the current record, the area's other locks released; a number: that
// record, the others kept.
bool DbRLock(const rt::Usual& recno = {});
// NIL: every record lock; a number: that record.
bool DbRUnlock(const rt::Usual& recno = {});
bool DbUnlock();
bool DbUnlockAll();
bool FLock();

// A block and its text; a text alone is compiled; a block alone is "UNKNOWN".
bool DbSetFilter(const rt::Usual& block, const rt::Usual& text = {});
bool DbClearFilter();
bool DbEval(const rt::Usual& block, const rt::Usual& forCond = {}, const rt::Usual& whileCond = {},
            const rt::Usual& next = {}, const rt::Usual& record = {}, bool rest = false);
bool DbSetRelation(const rt::Usual& child, const rt::Usual& keyBlock, const rt::Usual& keyText = {});
bool DbClearRelation();

rt::Usual DbInfo(uint32_t code, const rt::Usual& value = {});
rt::Usual DbRecordInfo(uint32_t code, const rt::Usual& recno = {}, const rt::Usual& value = {});
rt::Usual DbFieldInfo(uint32_t code, uint32_t field, const rt::Usual& value = {});
rt::Usual RddInfo(uint32_t code, const rt::Usual& value = {});

// SET DELETED (by name it is the runtime's SETDELETED).
// The selected area's number (0 when none is selected), its record length and its
// header length in bytes (0 when no table is open there), the text of its active
// filter ("" when none), and its driver's name (the default driver when no table
// is open there).
uint32_t DbGetSelect();
uint32_t RecSize();
uint32_t Header();
std::string DbFilter();
std::string RddName();
// The default extension of order bags (".CDX").
std::string OrdBagExt();

bool SetDeleted();
bool SetDeleted(bool on);  // answers the old setting
std::string RddSetDefault();
std::string RddSetDefault(std::string_view driver);  // answers the old default

// Orders (reaching the index layer of the area's chain).
bool DbSeek(const rt::Usual& key, const rt::Usual& soft = {}, bool last = false);
rt::Usual OrdSetFocus(const rt::Usual& order = {}, const rt::Usual& bag = {});
uint32_t IndexOrd();
bool OrdCreate(const rt::Usual& bag, const rt::Usual& order, const rt::Usual& keyText, const rt::Usual& keyBlock = {},
               bool unique = false);
bool OrdDestroy(const rt::Usual& order, const rt::Usual& bag = {});
bool OrdListAdd(const rt::Usual& bag, const rt::Usual& order = {});
bool OrdListClear();
rt::Usual OrdKeyCount(const rt::Usual& order = {}, const rt::Usual& bag = {});
rt::Usual OrdKeyNo(const rt::Usual& order = {}, const rt::Usual& bag = {});
// scope 0 top, 1 bottom; NIL clears it. Answers the previous scope.
rt::Usual OrdScope(uint32_t scope, const rt::Usual& value = {});
uint32_t OrdNumber(const rt::Usual& order = {}, const rt::Usual& bag = {});
std::string OrdName(const rt::Usual& order = {}, const rt::Usual& bag = {});
// The condition of the next OrdCreate.
bool OrdCondSet(const DbOrderCondInfo& condition);
bool OrdSkipUnique(int32_t direction = 1);
// Builds every order of the area again from its records (needs the table to itself).
bool OrdListRebuild();
// Any order information request (info_codes.h) about an order (NIL: the
// controlling one) of a bag (NIL: any); `newValue` sets what the code sets.
rt::Usual OrdInfo(uint32_t code, const rt::Usual& bag = {}, const rt::Usual& order = {},
                      const rt::Usual& newValue = {});
std::string OrdKey(const rt::Usual& order = {}, const rt::Usual& bag = {});
std::string OrdFor(const rt::Usual& order = {}, const rt::Usual& bag = {});
std::string OrdBagName(const rt::Usual& order = {});
// The current record's key in the order; NIL at the end of the file.
rt::Usual OrdKeyVal(const rt::Usual& order = {}, const rt::Usual& bag = {});
// Moves to the record at that position of the controlling order.
bool OrdKeyGoto(uint32_t position);

// The selected area's record when a table is open there (pending relations
// forced), else null after raising EG_NOTABLE for `function`.
WorkArea* selectedWorkArea(const char* function);

}  // namespace rdd
