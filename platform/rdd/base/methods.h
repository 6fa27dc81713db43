// Folder platform/rdd/base: the file-less base driver, root of every chain. Uses
// core/.
//
// Internal to platform/rdd: the methods of the file-less base driver, the root of
// every chain. Its areas have no file: fields, flags, a record buffer when a
// layer allocates one, filters, relations, evaluation, errors and transfers work
// alike for every driver. Movement is generic: Skip = SkipRaw + SkipFilter,
// SkipRaw moves in natural order through GoTo, GoTop and GoBottom go through GoTo
// and SkipFilter; a layer with records supplies GoTo (the DBF layer) or its own
// movement (an index layer). Every call to another method goes through the
// area's table.
#pragma once
#include <utility>
#include <vector>

#include "platform/rdd/core/work_area.h"

namespace rdd::base {

// Fields and the record.
int addField(WorkArea* a, const FieldDesc* f);
int createFields(WorkArea* a, const rt::Usual& structure);
int setFieldExtent(WorkArea* a, uint32_t count);
int fieldCount(WorkArea* a, uint32_t* n);
int fieldInfo(WorkArea* a, uint32_t field, uint32_t code, rt::Usual* item);
int fieldName(WorkArea* a, uint32_t field, std::string* out);
int alias(WorkArea* a, std::string* out);
int newArea(WorkArea* a);
int open(WorkArea* a, DbOpenInfo* info);
int create(WorkArea* a, DbOpenInfo* info);
int close(WorkArea* a);
int release(WorkArea* a);
int structSize(WorkArea* a, uint32_t* size);
int sysName(WorkArea* a, std::string* out);
int info(WorkArea* a, uint32_t code, rt::Usual* value);
int compile(WorkArea* a, std::string_view text);
int evalBlock(WorkArea* a, const rt::Usual& block);
int error(WorkArea* a, DbErrorInfo* info, int32_t arg);

// Position and movement.
int bof(WorkArea* a, bool* r);
int eof(WorkArea* a, bool* r);
int found(WorkArea* a, bool* r);
int goTo(WorkArea* a, uint32_t recno);
int goToId(WorkArea* a, const rt::Usual& id);
int goTop(WorkArea* a);
int goBottom(WorkArea* a);
int skip(WorkArea* a, int32_t count);
int skipRaw(WorkArea* a, int32_t count);
int skipFilter(WorkArea* a, int32_t direction);
int recno(WorkArea* a, rt::Usual* r);
int reccount(WorkArea* a, uint32_t* n);

// Values and record state.
int getValue(WorkArea* a, uint32_t index, rt::Usual* r);
int putValue(WorkArea* a, uint32_t index, const rt::Usual& v);
int getValueFile(WorkArea* a, uint32_t index, std::string_view file);
int putValueFile(WorkArea* a, uint32_t index, std::string_view file);
int goHot(WorkArea* a);
int goCold(WorkArea* a);
int flush(WorkArea* a);
int getRec(WorkArea* a, uint8_t** buffer);
int putRec(WorkArea* a, const uint8_t* image);
int deleteRecord(WorkArea* a);
int recall(WorkArea* a);
int deleted(WorkArea* a, bool* r);
int append(WorkArea* a, bool unlockAll);
int recinfo(WorkArea* a, const rt::Usual& id, uint32_t code, rt::Usual* r);
int lock(WorkArea* a, DbLockInfo* info);
int unlock(WorkArea* a, const rt::Usual& id);
int unsupported(WorkArea* a);

// Filters, relations, evaluation, transfers.
int setFilter(WorkArea* a, DbFilterInfo* info);
int clearFilter(WorkArea* a);
int filterText(WorkArea* a, rt::Usual* item);
int setRel(WorkArea* a, DbRelInfo* rel);
int clearRel(WorkArea* a);
int relArea(WorkArea* a, uint32_t n, uint32_t* child);
int relText(WorkArea* a, uint32_t n, rt::Usual* item);
int relEval(WorkArea* a, DbRelInfo* rel);
int syncChildren(WorkArea* a);
int childSync(WorkArea* a, DbRelInfo* rel);
int childStartEnd(WorkArea* a, DbRelInfo* rel);
int forceRel(WorkArea* a);
int dbEval(WorkArea* a, DbEvalInfo* info);
int trans(WorkArea* a, DbTransInfo* info);
int transRec(WorkArea* a, DbTransInfo* info);

// Orders: a table without an index layer has none.
int seek(WorkArea* a, DbSeekInfo* info);
int orderListAdd(WorkArea* a, DbOrderInfo* info, std::string_view bag);
int orderListDelete(WorkArea* a, DbOrderInfo* info);
int orderListFocus(WorkArea* a, DbOrderInfo* info);
int orderListRebuild(WorkArea* a);
int orderCondition(WorkArea* a, DbOrderCondInfo* info);
int orderCreate(WorkArea* a, DbOrderCreateInfo* info);
int orderDestroy(WorkArea* a, DbOrderInfo* info);
int orderInfo(WorkArea* a, uint32_t code, DbOrderInfo* info);
int clearScope(WorkArea* a);
int setScope(WorkArea* a, DbScopeInfo* info);
int scopeInfo(WorkArea* a, uint32_t n, rt::Usual* item);

// Helpers shared with the layers.
// TRUE when the current record passes SET DELETED and the filter.
bool recordVisible(WorkArea* a);
// Evaluates a block with the area selected, through the area's EvalBlock; the value.
rt::Usual evalInArea(WorkArea* a, const rt::Usual& block);
// Syncs the relations of which the area is the parent (after a move).
void afterMove(WorkArea* a);
// While it lives, the children of the area's relations (and theirs) stay where
// they stand: a question that walks the area and puts it back (a key count, a
// key position) moves nothing, so no child follows its walk.
class KeptChildren {
public:
    explicit KeptChildren(WorkArea* a);
    ~KeptChildren();
    KeptChildren(const KeptChildren&) = delete;
    KeptChildren& operator=(const KeptChildren&) = delete;

private:
    void keep(WorkArea* a, int depth);
    struct Kept {
        WorkArea* child;
        DbRelInfo* relation;  // the one that moves it
        DbRelInfo* pending;   // as it was
        uint32_t recno;
        bool eof;
    };
    std::vector<Kept> kept_;
};

}  // namespace rdd::base
