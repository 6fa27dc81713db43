/*
 * Keeps the per-area parts of the driver-wide state (the parent's method tables and the area info
 * records) and reports errors through the parent's Error method. Area numbers run from 1 to
 * kMaxAreas and use slot area - 1. A number outside that range answers null or does nothing.
 * Guarded calls and __Eval install one shared codeblock that calls RddErrorBlock. That function
 * logs the error and breaks out, so a runtime error ends the guarded body instead of leaving the
 * method. callParent answers FAILURE for an area that has no parent table.
 */
#include "zorcdx/driver/frame.h"

#include "platform/rdd/core/area_table.h"
#include "platform/runtime/error.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/registry.h"
#include "zorcdx/driver/pipes.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/utilities.h"

namespace zorcdx {
namespace {

// The block is built once, on first use, and every guarded call shares it. Its single argument is
// the error value, which goes straight to RddErrorBlock, and that call never returns.
const rt::Usual& errorBlockOfGuardedCalls() {
    static const rt::Usual block(rt::makeBlock([](rt::Args a) -> rt::Usual { RddErrorBlock(rt::arg(a, 0)); }, 1));
    return block;
}

// A missing field or a value that is not a string gives an empty string.
std::string textOf(const rt::ObjectRef& err, const char* field) {
    rt::Usual v = rt::errGet(err, field);
    return v.isString() ? v.string() : std::string();
}

}  // namespace

// Area 1 uses slot 0. Area 0 or any area above kMaxAreas answers null, so callParent answers
// FAILURE for it.
const rdd::MethodTable* parentMethods(uint32_t area) {
    return area >= 1 && area <= kMaxAreas ? driver().parents[area - 1].get() : nullptr;
}

void dropParentMethods(uint32_t area) {
    if (area >= 1 && area <= kMaxAreas) driver().parents[area - 1].reset();
}

// There is no range check here, so uiArea must be between 1 and kMaxAreas. An existing record is
// reused with its contents, and only lpArea is refreshed.
AreaInfo& _Zor_Create(rdd::WorkArea* a, rt::Symbol) {
    std::unique_ptr<AreaInfo>& slot = driver().areaInfo[a->uiArea - 1];
    if (!slot) slot = std::make_unique<AreaInfo>();
    slot->lpArea = a;
    return *slot;
}

// The pipes and the BLOB block are freed before the record that points to them. An area out of
// range, or one with no record, does nothing.
void freeAreaInfo(uint32_t area) {
    if (area < 1 || area > kMaxAreas) return;
    std::unique_ptr<AreaInfo>& slot = driver().areaInfo[area - 1];
    if (!slot) return;
    PipeFree(slot->aOrderPointers);
    PipeFree(slot->aRecnoPointers);
    rt::MemFree(slot->hbCurrentBlob);
    slot.reset();
}

GuardedScope::GuardedScope() : rt::ErrorBlockScope(errorBlockOfGuardedCalls()) {}

// A NIL or empty error carries nothing to log, so the call stack text is logged in its place.
// rt::Break then leaves the guarded body.
void RddErrorBlock(const rt::Usual& error) {
    XQOut(std::string_view("RDDERRORBLOCK"));
    if (error.isNil() || (error.isString() && error.str().empty()))
        AddLog(rt::Usual("RddErrorBlock\r\n" + GetCallStackString()));
    else
        AddLog(error);
    rt::Break(error);
}

// When no runtime error information is pending, a local default record is used. In both cases the
// severity is set to error before the parent's Error method gets it.
int __DoError(rdd::WorkArea* a, int32_t arg) {
    DriverState& d = driver();
    rdd::DbErrorInfo fallback;
    rdd::DbErrorInfo* info = d.runtimeErrorInfo ? d.runtimeErrorInfo : &fallback;
    info->dwSeverity = rt::ES_ERROR;
    return callParent<rdd::Slot::Error>(a, info, arg);
}

// An error that is not an object sends an empty DbErrorInfo.
int __SetRddError(rdd::WorkArea* a, const rt::Usual& error) {
    rdd::DbErrorInfo info;
    if (error.isObject()) {
        rt::ObjectRef err = error.objectRef();
        info.pszSubCodeText = textOf(err, "SUBCODETEXT");
        info.symFuncSym = rt::errGet(err, "FUNCSYM").asSymbol();
        info.dwGenCode = int32_t(rt::errGet(err, "GENCODE").toInt64());
        info.symCallFuncSym = rt::errGet(err, "CALLFUNCSYM").asSymbol();
        info.arg = rt::errGet(err, "ARG");
        info.pszDescription = textOf(err, "DESCRIPTION");
        info.pszFileName = textOf(err, "FILENAME");
    }
    return callParent<rdd::Slot::Error>(a, &info, 0);
}

rt::Usual __RddDisplayError(const rt::Usual& error) {
    // The default block is reinstalled first, so the following Eval runs the standard block rather
    // than the guarded one.
    rt::ErrorBlock(rt::defaultErrorBlock());
    rt::Eval(rt::ErrorBlock(), {error});
    return rt::Usual();
}

rt::Usual __Eval(rdd::WorkArea* a, const rt::Usual& block) {
    rt::ErrorBlockScope scope(errorBlockOfGuardedCalls());
    int result = rdd::FAILURE;
    // If the body breaks out, Sequence answers false and the result is NIL. The result item is
    // read only on SUCCESS.
    if (!rt::Sequence([&] { result = callParent<rdd::Slot::EvalBlock>(a, block); })) return rt::Usual();
    return result == rdd::SUCCESS ? rdd::resultItem(a) : rt::Usual();
}

// A counter of -1 is treated as 0, so the first call answers 1 either way: -1 becomes 0, which
// becomes 1.
int32_t GetInternalProg() {
    int32_t& n = driver().internalProg;
    if (n == -1) n = 0;
    return ++n;
}

}  // namespace zorcdx
