// The boundary of a function that a library exports by name: a call-stack frame
// under the exported name, BREAK passing through to the caller's sequence, and any
// other C++ exception turned into NIL, the failure result of a by-name call.
// Stateless; the name must outlive the registration (a string literal).
#pragma once
#include <exception>
#include <string_view>

#include "platform/runtime/callstack.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registry.h"

namespace rt {

template <class F>
void registerExported(std::string_view module, const char* name, F fn) {
    registerFunction(module, name, [name, fn](Args a) -> Usual {
        CallFrame frame(name);
        try {
            return fn(a);
        } catch (const BreakException&) {
            throw;
        } catch (const std::exception&) {
            return Usual();
        }
    });
}

}  // namespace rt
