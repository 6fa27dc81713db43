// Registers LUMCDX's copies of the trace and log helpers when the library loads.
#include <mutex>

#include "lumcdx/common/driver_utilities.h"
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
    exportFunction("GetGUID", [](rt::Args) { return rt::Usual(GetGUID()); });
    // A pointer argument is read directly. A string needs at least 4 bytes; anything else answers
    // 0.
    exportFunction("IBin2Dw", [](rt::Args a) {
        const rt::Usual& v = arg(a, 0);
        uint32_t n = 0;
        if (v.isPointer()) n = IBin2Dw(static_cast<const uint8_t*>(v.asPointer()));
        if (v.isString() && v.str().size() >= 4) n = IBin2Dw(reinterpret_cast<const uint8_t*>(v.str().data()));
        // A value above 0x7FFFFFFF does not fit a signed 32-bit integer, so it comes back as a
        // float: 0x80000000 gives 2147483648.0.
        return n <= 0x7FFFFFFFu ? rt::Usual(int32_t(n)) : rt::Usual::flt(double(n), 0, 0);
    });
    exportFunction("InvertDword", [](rt::Args a) {
        const rt::Usual& v = arg(a, 0);
        // A numeric argument is swapped in a local copy and the result is answered. A pointer
        // argument is swapped where it points, in place. Any other kind swaps 0.
        uint32_t n = v.isNumeric() ? uint32_t(v.toInt64()) : 0;
        uint32_t* target = v.isPointer() ? static_cast<uint32_t*>(v.asPointer()) : &n;
        uint32_t r = InvertDword(target);
        return r <= 0x7FFFFFFFu ? rt::Usual(int32_t(r)) : rt::Usual::flt(double(r), 0, 0);
    });
    // RddErrorBlock never returns, so the lambda needs no return statement.
    exportFunction("RddErrorBlock", [](rt::Args a) -> rt::Usual { RddErrorBlock(arg(a, 0)); });
}

// Initialising this static registers the exports when the library loads. The once flag keeps a
// later explicit call from registering a second time.
const bool registeredOnLoad = (registerHelperExports(), true);

}  // namespace

void registerHelperExports() {
    static std::once_flag once;
    std::call_once(once, registerAll);
}

}  // namespace lumcdx
