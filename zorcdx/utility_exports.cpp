// By-name exports of the driver's small services.
#include <algorithm>
#include <cstring>

#include "platform/runtime/memory.h"
#include "zorcdx/driver/pipes.h"
#include "zorcdx/driver/utilities.h"
#include "zorcdx/export_helpers.h"

namespace zorcdx::exports {

void registerUtilityExports() {
    exportFn("ADDLOG", rt::Usual(), [](rt::Args a) {
        AddLog(rt::arg(a, 0));
        return rt::Usual();
    });
    exportBare("XQOUT", [](rt::Args a) {
        XQOut(rt::arg(a, 0));
        return rt::Usual();
    });
    exportBare("GETCALLSTACKSTRING", [](rt::Args) { return rt::Usual(GetCallStackString()); });
    exportFn("XDUMPSTRING", rt::Usual(), [](rt::Args a) {
        // Only the string form of argument 0 is passed on.
        XDumpString(rt::arg(a, 0).str());
        return rt::Usual();
    });
    exportBare("PROFILER", [](rt::Args a) {
        Profiler(rt::arg(a, 0).asLogic());
        return rt::Usual();
    });
    exportFn("GETGUID", rt::Usual(""), [](rt::Args) { return rt::Usual(GetGUID()); });
    exportFn("IBIN2DW", rt::Usual(0), [](rt::Args a) {
        const rt::Usual& v = rt::arg(a, 0);
        uint8_t bytes[4] = {};
        // The first four bytes come from a non-null pointer or from a string of at least four
        // bytes. A three-byte string returns 0 without calling IBin2Dw. A pointer must reach four
        // readable bytes.
        if (v.isPointer() && v.asPointer()) std::memcpy(bytes, v.asPointer(), 4);
        else if (v.isString() && v.str().size() >= 4) std::memcpy(bytes, v.str().data(), 4);
        else return rt::Usual(0);
        return u32Value(IBin2Dw(bytes));
    });
    exportFn("INVERTDWORD", rt::Usual(0), [](rt::Args a) {
        auto* p = static_cast<uint32_t*>(ptrArg(a, 0));
        // Argument 0 is taken as a pointer to a 32-bit value, and a null pointer returns 0.
        return p ? u32Value(InvertDword(p)) : rt::Usual(0);
    });
    // TRUE whatever the arguments.
    exportFn("ATL", rt::Usual(true), [](rt::Args) { return rt::Usual(true); });
    exportFn("__DYNOBJECT", rt::Usual(false), [](rt::Args a) {
        auto* item = static_cast<rt::Usual*>(ptrArg(a, 0));
        if (!item) return rt::Usual(false);
        // TRUE for an array, float, object or string, and FALSE for a null pointer or any other
        // type.
        return rt::Usual(item->isArray() || item->isFloat() || item->isObject() || item->isString());
    });
    exportFn("SFSETVORDD", rt::Usual(""), [](rt::Args a) { return rt::Usual(SfSetVORDD(textArg(a, 0))); });
    exportFn("GETDLLMINORVERSION", rt::Usual(0), [](rt::Args a) { return rt::Usual(GetDLLMinorVersion(textArg(a, 0))); });
    // The size comes from a numeric argument converted to size_t.
    exportFn("HP_MEMALLOC", rt::Usual::pointer(nullptr),
             [](rt::Args a) { return rt::Usual::pointer(hp_MemAlloc(size_t(numArg(a, 0)))); });
    exportBare("HP_MEMFREE", [](rt::Args a) { return rt::Usual::pointer(hp_MemFree(ptrArg(a, 0))); });
    exportFn("HP_MEMREALLOC", rt::Usual::pointer(nullptr), [](rt::Args a) {
        // The pointer is argument 0; the two sizes are arguments 1 and 2, converted from numbers.
        return rt::Usual::pointer(hp_MemRealloc(ptrArg(a, 0), size_t(numArg(a, 1)), size_t(numArg(a, 2))));
    });
    exportFn("ITEMCOPYUSUAL", rt::Usual::pointer(nullptr), [](rt::Args a) {
        // The target is the item that argument 0 points to; the value to copy is argument 1.
        return rt::Usual::pointer(zorcdx::ItemCopyUsual(static_cast<rt::Usual*>(ptrArg(a, 0)), rt::arg(a, 1)));
    });
    exportFn("MYITEMPUTCL", rt::Usual::pointer(nullptr), [](rt::Args a) {
        const rt::Usual& text = rt::arg(a, 1);
        const char* bytes = text.isPointer() ? static_cast<const char*>(text.asPointer()) : text.str().data();
        size_t length = size_t(numArg(a, 2));
        // The length comes from argument 2 and is capped at the string's size. For example, "abc"
        // with 10 gives 3. Text given by pointer is not capped, so that pointer must reach the
        // full length.
        if (text.isString()) length = std::min(length, text.str().size());
        return rt::Usual::pointer(MyItemPutCL(static_cast<rt::Usual*>(ptrArg(a, 0)), bytes, length));
    });
    exportFn("HMEMALLOC", rt::Usual::pointer(nullptr),
             [](rt::Args a) { return rt::Usual::pointer(HMemAlloc(size_t(numArg(a, 0)))); });
    // The result of HMemFree is returned as a pointer value.
    exportBare("HMEMFREE", [](rt::Args a) { return rt::Usual::pointer(HMemFree(ptrArg(a, 0))); });
    exportFn("HMEMREALLOC", rt::Usual::pointer(nullptr),
             [](rt::Args a) { return rt::Usual::pointer(HMemRealloc(ptrArg(a, 0), size_t(numArg(a, 1)))); });
}

}  // namespace zorcdx::exports
