// Registers LUMCDX's copies of the trace and log helpers when the library loads.
#include <mutex>

#include "lumcdx/common/exported.h"
#include "lumcdx/common/helpers.h"

namespace lumcdx {
namespace {

using rt::arg;

void registerAll() {
    rt::registerModule(kModule, 1, 0);
    exportFunction("XQOut", [](rt::Args a) { XQOut(arg(a, 0)); return rt::Usual(); });
    exportFunction("XShowArray", [](rt::Args a) { XShowArray(arg(a, 0), arg(a, 1)); return rt::Usual(); });
    exportFunction("AddLog", [](rt::Args a) { AddLog(arg(a, 0)); return rt::Usual(); });
    exportFunction("GetCallStackString", [](rt::Args) { return rt::Usual(GetCallStackString()); });
}

const bool registeredOnLoad = (registerHelperExports(), true);

}  // namespace

void registerHelperExports() {
    static std::once_flag once;
    std::call_once(once, registerAll);
}

}  // namespace lumcdx
