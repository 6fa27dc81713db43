/*
 * Implements the shared helpers: trace output, errors raised with a BASE-subsystem ErrorInfo,
 * checked 1-based element reads, access to the host application object, and the alias and
 * record-number matching the picture caches key on. recNoOfAlias selects the alias's area only for
 * the moment of the read and then reselects the previous area, so callers keep their work area.
 */
#include "reportext/support.h"

#include <vector>

#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/array.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/object.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/text.h"
#include "platform/runtime/trace.h"

namespace reportext {

void XQOut(const rt::Usual& value) { rt::trace(value.isNil() ? std::string(" ") : rt::asStringText(value)); }

// The function name serves as both operation and function symbol, and the arguments are packed
// into one array; the answer is whatever Raise returns.
rt::Usual raiseError(int gencode, std::string_view function, std::initializer_list<rt::Usual> args,
                     std::string_view description) {
    rt::ErrorInfo info;
    info.gencode = gencode;
    info.subsystem = "BASE";
    info.description = std::string(description);
    info.operation = std::string(function);
    info.funcSym = rt::Symbol(function);
    info.args = rt::Usual(rt::Array(args));
    return rt::Raise(info);
}

rt::Usual elementAt(const rt::Usual& array, const rt::Usual& index, std::string_view function) {
    // A non-array or a non-numeric index raises EG_ARG before any read.
    if (!array.isArray() || !index.isNumeric()) return raiseError(rt::EG_ARG, function, {array, index});
    rt::Array a = array.array();
    long long i = index.toInt64();
    // Index 1 reads a[0]; 0, negatives and size+1 raise EG_BOUND.
    if (i < 1 || size_t(i) > a.size()) return raiseError(rt::EG_BOUND, function, {array, index}, "Bound error: array access");
    return a[size_t(i - 1)];
}

rt::Usual hostField(const char* name) { return rt::IVarGet(rt::GetAppObject(), rt::Symbol(name)); }

rt::Usual sendHost(const char* method, std::initializer_list<rt::Usual> args) {
    std::vector<rt::Usual> a(args);
    return rt::Send(rt::GetAppObject(), rt::Symbol(method), a);
}

namespace {
rt::Symbol aliasSymbol(const rt::Usual& alias) {
    if (alias.isSymbol()) return alias.asSymbol();
    // Text aliases are trimmed first; any other type gives an empty symbol.
    if (alias.isString()) return rt::Symbol(rt::trimView(alias.str()));
    return rt::Symbol();
}
}  // namespace

uint32_t recNoOfAlias(const rt::Usual& alias) {
    // NIL means the selected area; an alias with no area gives 0 and returns at once.
    uint32_t area = alias.isNil() ? rdd::Select() : rdd::Select(rt::Usual(aliasSymbol(alias)));
    if (area == 0) return 0;
    uint32_t previous = rdd::DbSetSelect(area);
    // A selected but unused area counts as record 0.
    uint32_t recno = rdd::Used() ? rdd::RecNo() : 0;
    rdd::DbSetSelect(previous);
    return recno;
}

bool sameAlias(const rt::Usual& a, const rt::Usual& b) {
    // NIL matches only NIL.
    if (a.isNil() || b.isNil()) return a.isNil() && b.isNil();
    return aliasSymbol(a) == aliasSymbol(b);
}

}  // namespace reportext
