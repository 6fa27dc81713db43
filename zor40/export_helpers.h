// Helpers of the exported entry points: registration under the module "Zor40",
// the call frame that names the export, the boundary that turns C++ failures
// into the export's failure result (BREAK passes through), and argument readers.
// Internal to the library.
#pragma once
#include <string>
#include <string_view>
#include <utility>

#include "platform/runtime/guarded_export.h"
#include "platform/runtime/registry.h"

namespace zor40 {

inline constexpr const char* kModule = "Zor40";

// Registers `body` under `name` (a string literal): it runs inside a frame named
// after the export, and any exception other than BREAK answers `failure`.
template <class F>
void exportFn(const char* name, rt::Usual failure, F body) {
    rt::registerGuarded(kModule, name, std::move(failure), std::move(body));
}

// Registers a function that runs without a frame of its own, so that the
// caller's frame stays the innermost (XQOut names its caller).
template <class F>
void exportBare(const char* name, F body) {
    rt::registerFunction(kModule, name, [body](rt::Args a) -> rt::Usual { return body(a); });
}

inline std::string textArg(rt::Args a, size_t i) {
    const rt::Usual& v = rt::arg(a, i);
    if (v.isString()) return v.string();
    if (v.isSymbol()) return std::string(v.asSymbol().name());
    return {};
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
// A connection handle argument (NULL when the caller passed no pointer).
inline void* handleArg(rt::Args a, size_t i) { return ptrArg(a, i); }
inline bool logicArg(rt::Args a, size_t i) { return rt::arg(a, i).asLogic(); }
// Writes a by-reference argument when the caller passed that position.
inline void setRef(rt::Args a, size_t i, const rt::Usual& v) {
    if (i < a.size()) a[i] = v;
}
// An unsigned 32-bit number as a value: an integer below 2^31, else a float.
inline rt::Usual u32Value(uint32_t v) { return v < 0x80000000u ? rt::Usual(int32_t(v)) : rt::Usual(double(v)); }

}  // namespace zor40
