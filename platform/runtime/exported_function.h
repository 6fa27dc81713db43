// The boundary of a function that a library exports by name: a call-stack frame
// under the exported name, BREAK passing through to the caller's sequence, and any
// other C++ exception turned into NIL, the failure result of a by-name call.
// One implementation for every library: registerExportedFunction.
#pragma once
#include <string_view>
#include <utility>

#include "platform/runtime/class_exports.h"

namespace rt {

template <class F>
void registerExported(std::string_view module, std::string_view name, F fn) {
    registerExportedFunction(module, name, NativeFn(std::move(fn)));
}

}  // namespace rt
