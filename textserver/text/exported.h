// The boundary of TextServer's exports: the module name, the registration of a
// plain function (a call-stack frame under its name, BREAK passing through, any
// other C++ exception becoming NIL: class_exports.h), and the console output of the
// runtime that the data servers write to. Stateless; thread-safe.
#pragma once
#include <string_view>

#include "platform/runtime/class_exports.h"

namespace textserver {

inline constexpr const char* kModule = "TextServer";

template <class F>
void exportFunction(const char* name, F fn) {
    rt::registerExportedFunction(kModule, name, fn);
}

// Writes one value to the runtime's console output, as QOut does.
void consoleOut(const rt::Usual& value);

}  // namespace textserver
