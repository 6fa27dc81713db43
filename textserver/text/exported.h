// The boundary of TextServer's exports: the module name, the registration of a
// plain function under a call-stack frame of its name (BREAK passes through to the
// caller's sequence; any other C++ exception becomes the failure result NIL), and
// the console output of the runtime (QOut) that the data servers write to.
// Stateless; thread-safe.
#pragma once
#include <exception>
#include <string_view>

#include "platform/runtime/callstack.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registry.h"

namespace textserver {

inline constexpr const char* kModule = "TextServer";

template <class F>
void exportFunction(const char* name, F fn) {
    rt::registerFunction(kModule, name, [name, fn](rt::Args a) -> rt::Usual {
        rt::CallFrame frame(name);
        try {
            return fn(a);
        } catch (const rt::BreakException&) {
            throw;
        } catch (const std::exception&) {
            return rt::Usual();
        }
    });
}

// Writes one value to the runtime's console output, as QOut does.
void consoleOut(const rt::Usual& value);

}  // namespace textserver
