// The driver method table: 92 slots, each the entry point of one driver method.
// A driver's RDDINIT fills the slots it owns and inherits the others from the
// table it is handed (RddInherit); the runtime dispatches every table operation
// of a work area through the area's table. The slot numbers and the signatures
// below are the contract between the runtime and every driver, built-in or
// loaded; one enumeration serves all of them.
//
// A table is plain data (92 function pointers) that drivers copy byte for byte
// ("super tables"). Methods answer SUCCESS (0) or FAILURE (-1). Tables are not
// synchronised: the runtime builds an area's table before the area is used.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/usual.h"

namespace rdd {

inline constexpr int SUCCESS = 0;
inline constexpr int FAILURE = -1;

struct WorkArea;
struct FieldDesc;
struct DbOpenInfo;
struct DbSeekInfo;
struct DbOrderInfo;
struct DbOrderCreateInfo;
struct DbOrderCondInfo;
struct DbLockInfo;
struct DbFilterInfo;
struct DbRelInfo;
struct DbEvalInfo;
struct DbScopeInfo;
struct DbTransInfo;
struct DbErrorInfo;

// X(name, number, signature). Field indexes of GetValue, PutValue, GetVarLen,
// GetValueFile and PutValueFile are 0-based; FieldInfo and FieldName take 1-based
// field numbers. AppendLock and HeaderLock take 1 to lock and 0 to release;
// Unlock takes a record number, or NIL (or 0) for every lock of the area. GoHot
// runs before the first change of a record, so a layer takes the record's old
// index keys there.
#define RDD_METHOD_SLOTS(X)                                                          \
    X(Bof, 0, int(WorkArea*, bool*))                                                 \
    X(Eof, 1, int(WorkArea*, bool*))                                                 \
    X(Found, 2, int(WorkArea*, bool*))                                               \
    X(GoBottom, 3, int(WorkArea*))                                                   \
    X(GoTo, 4, int(WorkArea*, uint32_t))                                             \
    X(GoToId, 5, int(WorkArea*, const rt::Usual&))                                   \
    X(GoTop, 6, int(WorkArea*))                                                      \
    X(Seek, 7, int(WorkArea*, DbSeekInfo*))                                          \
    X(Skip, 8, int(WorkArea*, int32_t))                                              \
    X(SkipFilter, 9, int(WorkArea*, int32_t))                                        \
    X(SkipRaw, 10, int(WorkArea*, int32_t))                                          \
    X(AddField, 11, int(WorkArea*, const FieldDesc*))                                \
    X(Append, 12, int(WorkArea*, bool))                                              \
    X(CreateFields, 13, int(WorkArea*, const rt::Usual&))                            \
    X(DeleteRecord, 14, int(WorkArea*))                                              \
    X(Deleted, 15, int(WorkArea*, bool*))                                            \
    X(FieldCount, 16, int(WorkArea*, uint32_t*))                                     \
    X(FieldDisplay, 17, int(WorkArea*, void*))                                       \
    X(FieldInfo, 18, int(WorkArea*, uint32_t, uint32_t, rt::Usual*))                 \
    X(FieldName, 19, int(WorkArea*, uint32_t, std::string*))                         \
    X(Flush, 20, int(WorkArea*))                                                     \
    X(GetRec, 21, int(WorkArea*, uint8_t**))                                         \
    X(GetValue, 22, int(WorkArea*, uint32_t, rt::Usual*))                            \
    X(GetVarLen, 23, int(WorkArea*, uint32_t, uint32_t*))                            \
    X(GoCold, 24, int(WorkArea*))                                                    \
    X(GoHot, 25, int(WorkArea*))                                                     \
    X(PutRec, 26, int(WorkArea*, const uint8_t*))                                    \
    X(PutValue, 27, int(WorkArea*, uint32_t, const rt::Usual&))                      \
    X(Recall, 28, int(WorkArea*))                                                    \
    X(Reccount, 29, int(WorkArea*, uint32_t*))                                       \
    X(Recinfo, 30, int(WorkArea*, const rt::Usual&, uint32_t, rt::Usual*))           \
    X(Recno, 31, int(WorkArea*, rt::Usual*))                                         \
    X(SetFieldExtent, 32, int(WorkArea*, uint32_t))                                  \
    X(Alias, 33, int(WorkArea*, std::string*))                                       \
    X(Close, 34, int(WorkArea*))                                                     \
    X(Create, 35, int(WorkArea*, DbOpenInfo*))                                       \
    X(Info, 36, int(WorkArea*, uint32_t, rt::Usual*))                                \
    X(NewArea, 37, int(WorkArea*))                                                   \
    X(Open, 38, int(WorkArea*, DbOpenInfo*))                                         \
    X(Release, 39, int(WorkArea*))                                                   \
    X(StructSize, 40, int(WorkArea*, uint32_t*))                                     \
    X(SysName, 41, int(WorkArea*, std::string*))                                     \
    X(DbEval, 42, int(WorkArea*, DbEvalInfo*))                                       \
    X(Pack, 43, int(WorkArea*))                                                      \
    X(PackRec, 44, int(WorkArea*, uint32_t, bool*))                                  \
    X(Sort, 45, int(WorkArea*, void*))                                               \
    X(Trans, 46, int(WorkArea*, DbTransInfo*))                                       \
    X(TransRec, 47, int(WorkArea*, DbTransInfo*))                                    \
    X(Zap, 48, int(WorkArea*))                                                       \
    X(ChildEnd, 49, int(WorkArea*, DbRelInfo*))                                      \
    X(ChildStart, 50, int(WorkArea*, DbRelInfo*))                                    \
    X(ChildSync, 51, int(WorkArea*, DbRelInfo*))                                     \
    X(SyncChildren, 52, int(WorkArea*))                                              \
    X(ClearRel, 53, int(WorkArea*))                                                  \
    X(ForceRel, 54, int(WorkArea*))                                                  \
    X(RelArea, 55, int(WorkArea*, uint32_t, uint32_t*))                              \
    X(RelEval, 56, int(WorkArea*, DbRelInfo*))                                       \
    X(RelText, 57, int(WorkArea*, uint32_t, rt::Usual*))                             \
    X(SetRel, 58, int(WorkArea*, DbRelInfo*))                                        \
    X(OrderListAdd, 59, int(WorkArea*, DbOrderInfo*, std::string_view))              \
    X(OrderListDelete, 60, int(WorkArea*, DbOrderInfo*))                             \
    X(OrderListFocus, 61, int(WorkArea*, DbOrderInfo*))                              \
    X(OrderListRebuild, 62, int(WorkArea*))                                          \
    X(OrderCondition, 63, int(WorkArea*, DbOrderCondInfo*))                          \
    X(OrderCreate, 64, int(WorkArea*, DbOrderCreateInfo*))                           \
    X(OrderDestroy, 65, int(WorkArea*, DbOrderInfo*))                                \
    X(OrderInfo, 66, int(WorkArea*, uint32_t, DbOrderInfo*))                         \
    X(ClearFilter, 67, int(WorkArea*))                                               \
    X(ClearScope, 68, int(WorkArea*))                                                \
    X(CountScope, 69, int(WorkArea*, void*, int32_t*))                               \
    X(FilterText, 70, int(WorkArea*, rt::Usual*))                                    \
    X(ScopeInfo, 71, int(WorkArea*, uint32_t, rt::Usual*))                           \
    X(SetFilter, 72, int(WorkArea*, DbFilterInfo*))                                  \
    X(SetScope, 73, int(WorkArea*, DbScopeInfo*))                                    \
    X(SkipScope, 74, int(WorkArea*, void*, int32_t))                                 \
    X(Compile, 75, int(WorkArea*, std::string_view))                                 \
    X(Error, 76, int(WorkArea*, DbErrorInfo*, int32_t))                              \
    X(EvalBlock, 77, int(WorkArea*, const rt::Usual&))                               \
    X(AppendLock, 78, int(WorkArea*, uint32_t))                                      \
    X(HeaderLock, 79, int(WorkArea*, uint32_t))                                      \
    X(Lock, 80, int(WorkArea*, DbLockInfo*))                                         \
    X(Unlock, 81, int(WorkArea*, const rt::Usual&))                                  \
    X(CloseMemFile, 82, int(WorkArea*))                                              \
    X(CreateMemFile, 83, int(WorkArea*, DbOpenInfo*))                                \
    X(BlobInfo, 84, int(WorkArea*, void*))                                           \
    X(GetValueFile, 85, int(WorkArea*, uint32_t, std::string_view))                  \
    X(OpenMemFile, 86, int(WorkArea*, DbOpenInfo*))                                  \
    X(PutValueFile, 87, int(WorkArea*, uint32_t, std::string_view))                  \
    X(ReadDBHeader, 88, int(WorkArea*))                                              \
    X(WriteDBHeader, 89, int(WorkArea*))                                             \
    X(Exit, 90, int(WorkArea*))                                                      \
    X(WhoCares, 91, int(WorkArea*))

enum class Slot : int {
#define RDD_SLOT_ENUM(name, number, sig) name = number,
    RDD_METHOD_SLOTS(RDD_SLOT_ENUM)
#undef RDD_SLOT_ENUM
};

inline constexpr uint32_t kSlotCount = 92;

// The function type of each slot.
template <Slot S>
struct SlotTraits;
#define RDD_SLOT_TRAITS(name, number, sig) \
    template <>                            \
    struct SlotTraits<Slot::name> {        \
        using Fn = sig;                    \
        static constexpr const char* kName = #name; \
    };
RDD_METHOD_SLOTS(RDD_SLOT_TRAITS)
#undef RDD_SLOT_TRAITS

template <Slot S>
using SlotFn = typename SlotTraits<S>::Fn*;

// A slot as stored: the method's entry point of its own type, or null.
using AnyMethod = void (*)();

struct MethodTable {
    AnyMethod slots[kSlotCount];

    template <Slot S>
    void set(SlotFn<S> fn) {
        slots[int(S)] = reinterpret_cast<AnyMethod>(fn);
    }
    template <Slot S>
    SlotFn<S> get() const {
        return reinterpret_cast<SlotFn<S>>(slots[int(S)]);
    }
    bool filled(Slot s) const { return slots[int(s)] != nullptr; }
};

// Calls the method of a table; an empty slot answers FAILURE.
template <Slot S, class... A>
int callMethod(const MethodTable& table, WorkArea* area, A&&... args) {
    SlotFn<S> fn = table.get<S>();
    return fn ? fn(area, std::forward<A>(args)...) : FAILURE;
}

// The name of a slot ("GoCold"), "" past the table.
std::string_view slotName(int slot);

// target[i] := own[i] when own fills slot i, else parent[i], for the first `count`
// slots (at most 92). target and parent may be the same table. FAILURE on a null
// table or a count above 92.
int RddInherit(MethodTable* target, const MethodTable* parent, const MethodTable* own, uint32_t count);

// The 5-argument entry point of a driver: arguments 1 and 3 are passed through
// unread, 2 is the method table being built, 4 the work-area number, 5 the
// runtime's error information record of the area.
using RddInitFn = int (*)(void* arg1, MethodTable* table, void* arg3, uint32_t area, DbErrorInfo* errorInfo);

}  // namespace rdd
