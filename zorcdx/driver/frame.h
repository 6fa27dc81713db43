// Folder zorcdx/driver: what every part of the driver stands on: the
// driver-wide state and the per-area records (area info, cache descriptor), the
// frame of the methods (the parent's table, guarded calls, error reports), the
// driver log and trace, the small services and the process heap, the
// record-number pipes, whole files as byte strings. The lowest layer of the
// driver: it uses zor40/ and platform/ only.
//
// The frame every method of the driver stands on: the per-area copy of the
// parent's method table (taken by RDDINIT, driver_methods.h), the area info
// records, the guarded call that keeps runtime errors from escaping a method
// (RddErrorBlock logs the error and breaks out to the call's end), the ways
// methods report driver errors to the runtime (through the parent's Error
// method), codeblock evaluation and the counter of generated aliases. Used on
// the runtime's thread of each area; the driver-wide tables are not locked.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/rdd/core/method_table.h"
#include "platform/rdd/core/work_area.h"
#include "platform/runtime/error.h"
#include "zorcdx/driver/area_info.h"

namespace zorcdx {

// The parent's method table of an area (null when RDDINIT never ran for it).
const rdd::MethodTable* parentMethods(uint32_t area);
// Frees the area's copy of the parent's table (the release).
void dropParentMethods(uint32_t area);
// Calls the parent's method of a slot for the area (FAILURE when there is none).
template <rdd::Slot S, class... A>
int callParent(rdd::WorkArea* a, A&&... args);

// Makes the area's info record (zero) when it has none; sets its lpArea.
AreaInfo& _Zor_Create(rdd::WorkArea* a, rt::Symbol table = {});
// Frees an area's info record and everything it holds (pipes, BLOB block).
void freeAreaInfo(uint32_t area);

// Runs `body` as a guarded call: RddErrorBlock is the error block (the replaced
// one is put back afterwards) and a runtime error ends the body. Answers false when it ended that way; `caught` gets the error value.
// A template: the body is called as it is, where a std::function would take
// the heap for most bodies, and guarded calls run several times per request.
template <class F>
bool guarded(F&& body, rt::Usual* caught = nullptr);
// The error block of a guarded call, in force while the object lives.
// The replaced block is kept by the scope itself, on its thread: areas of
// other threads may run guarded calls meanwhile.
class GuardedScope : rt::ErrorBlockScope {
public:
    GuardedScope();
};
// The body of the guarded calls' error block: traces, logs the error and breaks.
[[noreturn]] void RddErrorBlock(const rt::Usual& error);
// Raises a driver error through the parent's Error method with the runtime's error information.
int __DoError(rdd::WorkArea* a, int32_t arg);
// Reports an error object through the parent's Error method.
int __SetRddError(rdd::WorkArea* a, const rt::Usual& error);
// Evaluates the error block in force with the error after reinstalling the standard one; NIL.
rt::Usual __RddDisplayError(const rt::Usual& error);
// The parent's EvalBlock as a guarded call: the area's result, NIL on failure.
rt::Usual __Eval(rdd::WorkArea* a, const rt::Usual& block);
// 1, 2, 3, ... for generated aliases.
int32_t GetInternalProg();

}  // namespace zorcdx

#include "zorcdx/driver/state.h"

template <class F>
bool zorcdx::guarded(F&& body, rt::Usual* caught) {
    GuardedScope scope;
    return rt::Sequence(body, caught);
}

template <rdd::Slot S, class... A>
int zorcdx::callParent(rdd::WorkArea* a, A&&... args) {
    const rdd::MethodTable* t = a ? parentMethods(a->uiArea) : nullptr;
    return t ? rdd::callMethod<S>(*t, a, std::forward<A>(args)...) : rdd::FAILURE;
}
