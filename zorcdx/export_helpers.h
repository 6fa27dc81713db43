// Helpers of the driver's by-name exports: registration under the module
// "ZORCDX" (a frame naming the export, C++ failures turned into the export's
// failure result, BREAK passing through) and the argument readers. Work areas
// are passed as a pointer to the runtime's work area or as the area number;
// pipes, connections and blocks as pointers. Internal to the driver.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "platform/rdd/core/area_table.h"
#include "platform/runtime/guarded_export.h"
#include "platform/runtime/registry.h"
#include "zorcdx/driver/state.h"

namespace zorcdx::exports {

template <class F>
void exportFn(const char* name, rt::Usual failure, F body) {
    rt::registerGuarded(kModule, name, std::move(failure), std::move(body));
}

// Without a frame of its own, so that the caller stays the innermost frame.
template <class F>
void exportBare(const char* name, F body) {
    rt::registerFunction(kModule, name, [body](rt::Args a) -> rt::Usual { return body(a); });
}

inline long long numArg(rt::Args a, size_t i, long long dflt = 0) {
    const rt::Usual& v = rt::arg(a, i);
    return v.isNumeric() ? v.toInt64() : dflt;
}
inline uint32_t u32Arg(rt::Args a, size_t i) { return uint32_t(numArg(a, i)); }
inline void* ptrArg(rt::Args a, size_t i) {
    const rt::Usual& v = rt::arg(a, i);
    return v.isPointer() ? v.asPointer() : nullptr;
}
inline std::string textArg(rt::Args a, size_t i) {
    const rt::Usual& v = rt::arg(a, i);
    if (v.isString()) return v.string();
    if (v.isSymbol()) return std::string(v.asSymbol().name());
    return {};
}
inline rt::Symbol symbolArg(rt::Args a, size_t i) {
    const rt::Usual& v = rt::arg(a, i);
    return v.isSymbol() ? v.asSymbol() : rt::Symbol(textArg(a, i));
}
// A work area: a pointer to the record, or its number.
inline rdd::WorkArea* areaArg(rt::Args a, size_t i) {
    const rt::Usual& v = rt::arg(a, i);
    if (v.isPointer()) return static_cast<rdd::WorkArea*>(v.asPointer());
    return v.isNumeric() ? rdd::areaRecord(uint32_t(v.toInt64())) : nullptr;
}
// A driver method by name: its first argument is the work area, the result its
// SUCCESS or FAILURE code.
template <class F>
void areaMethod(const char* name, F method) {
    exportFn(name, rt::Usual(int32_t(rdd::FAILURE)), [method](rt::Args a) {
        rdd::WorkArea* area = areaArg(a, 0);
        return rt::Usual(int32_t(area ? method(area, a) : rdd::FAILURE));
    });
}

inline void setRef(rt::Args a, size_t i, const rt::Usual& v) {
    if (i < a.size()) a[i] = v;
}
inline rt::Usual u32Value(uint32_t v) { return v < 0x80000000u ? rt::Usual(int32_t(v)) : rt::Usual(double(v)); }

void registerUtilityExports();
void registerPipeExports();
void registerConnectionExports();
void registerCacheExports();
void registerTableExports();
void registerEntryPoints();
void registerNavigationExports();
void registerRecordExports();
void registerExtensionExports();
void registerLookUpExports();

}  // namespace zorcdx::exports
