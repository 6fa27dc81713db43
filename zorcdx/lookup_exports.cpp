// By-name exports of the local look-ups, the seek helpers and the decoders of
// record data. _FG runs inside every generated row block, so it has no frame.
#include "platform/runtime/usual.h"
#include "zorcdx/export_helpers.h"
#include "zorcdx/extensions/lookups.h"

namespace zorcdx::exports {
namespace {

// A work area given as a pointer becomes its number; other values stay.
rt::Usual areaValue(rt::Args a, size_t i) {
    const rt::Usual& v = rt::arg(a, i);
    if (!v.isPointer()) return v;
    rdd::WorkArea* area = areaArg(a, i);
    return area ? rt::Usual(int32_t(area->uiArea)) : rt::Usual();
}

std::string_view bytesArg(rt::Args a, size_t i) {
    const rt::Usual& v = rt::arg(a, i);
    return v.isString() ? v.str() : std::string_view();
}

}  // namespace

void registerLookUpExports() {
    exportFn("LOCALLOOKUPTABLE", rt::Usual(rt::Array()), [](rt::Args a) {
        const rt::Usual& specs = rt::arg(a, 1);
        const rt::Usual& unique = rt::arg(a, 6);
        return rt::Usual(LocalLookUpTable(areaValue(a, 0), specs.isArray() ? specs.array() : rt::Array(),
                                          rt::arg(a, 2), rt::arg(a, 3), rt::arg(a, 4), rt::arg(a, 5),
                                          unique.isLogic() && unique.asLogic(), rt::arg(a, 7)));
    });
    exportFn("SEEKANDGET", rt::Usual(),
             [](rt::Args a) { return SeekAndGet(rt::arg(a, 0), areaValue(a, 1), rt::arg(a, 2)); });
    exportFn("SEEKANY", rt::Usual(false), [](rt::Args a) {
        return rt::Usual(SeekAny(rt::arg(a, 0), areaValue(a, 1), rt::arg(a, 2), rt::arg(a, 3)));
    });
    exportBare("_FG", [](rt::Args a) { return _Fg(rt::arg(a, 0)); });
    exportFn("ARRAYAPPEND", rt::Usual(), [](rt::Args a) { return ArrayAppend(rt::arg(a, 0), rt::arg(a, 1)); });
    exportFn("FBIN2DATE", rt::Usual::date(0), [](rt::Args a) { return FBin2Date(bytesArg(a, 0)); });
    exportFn("FBIN2DATETIME", rt::Usual(""), [](rt::Args a) { return rt::Usual(FBin2DateTime(bytesArg(a, 0))); });
    exportFn("FBIN2DW", rt::Usual(0), [](rt::Args a) { return u32Value(FBin2DW(bytesArg(a, 0))); });
}

}  // namespace zorcdx::exports
