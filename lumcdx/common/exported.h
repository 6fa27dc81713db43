// The boundary of an exported LUMCDX function: a call-stack frame under the
// exported name, BREAK passing through to the caller's sequence, and any other
// C++ exception turned into the failure result NIL. Stateless.
#pragma once
#include <exception>

#include "platform/runtime/callstack.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registry.h"

namespace lumcdx {

inline constexpr const char* kModule = "LUMCDX";

template <class F>
rt::Usual guarded(const char* name, F&& body) {
    rt::CallFrame frame(name);
    try {
        return body();
    } catch (const rt::BreakException&) {
        throw;
    } catch (const std::exception&) {
        return rt::Usual();
    }
}

// Registers `fn(args)` under `name` in the module's registry.
template <class F>
void exportFunction(const char* name, F fn) {
    rt::registerFunction(kModule, name, [name, fn](rt::Args a) { return guarded(name, [&] { return fn(a); }); });
}

}  // namespace lumcdx
