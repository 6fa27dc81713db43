// The boundary of a by-name export or a method body: a C++ failure inside answers
// the export's failure result; BREAK passes through, being the one failure that
// unwinds to the caller. Header only; thread-safety is the body's.
#pragma once
#include <string_view>
#include <utility>

#include "platform/runtime/callstack.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registry.h"

namespace rt {

template <class F, class... A>
Usual guarded(const Usual& failure, const F& body, A&&... args) {
    try {
        return body(std::forward<A>(args)...);
    } catch (BreakException&) {
        throw;
    } catch (...) {
        return failure;
    }
}

// Registers `body` under `name` (a string literal: the frame keeps the pointer),
// run inside a call frame named after the export and guarded as above.
template <class F>
void registerGuarded(std::string_view module, const char* name, Usual failure, F body) {
    registerFunction(module, name, [name, failure = std::move(failure), body = std::move(body)](Args a) -> Usual {
        CallFrame frame(name);
        return guarded(failure, body, a);
    });
}

}  // namespace rt
