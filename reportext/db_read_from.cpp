// DBREADFROM and its short form RpDbGet: a table read by name into an array of
// rows, by the host when it offers the look-up, else from the local table. Every
// error inside becomes an empty result and a trace line; the caller's selected
// area and error block come back in every case.
#include <string>

#include "platform/rdd/core/workarea_functions.h"
#include "platform/res/resource_library.h"
#include "platform/runtime/array.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/error.h"
#include "platform/runtime/macro.h"
#include "platform/runtime/object.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/text.h"
#include "reportext/report_ext.h"
#include "reportext/support.h"

namespace reportext {
namespace {

// The data model names the outermost look-up's area; a look-up nested in a column
// expression takes the next free alias of the same stem.
constexpr std::string_view kReadAlias = "__DBREAD__";

std::string freeReadAlias() {
    std::string alias(kReadAlias);
    for (int n = 2; rdd::Select(Usual(alias)) != 0; ++n) alias = std::string(kReadAlias) + std::to_string(n);
    return alias;
}

// Puts the error block back, and the selected area, however the call ends.
class CallerState {
public:
    CallerState() : errorBlock_(rt::ErrorBlock(res::voBreakBlock())), area_(rdd::Select()) {}
    ~CallerState() {
        rt::ErrorBlock(errorBlock_);
        rdd::DbSetSelect(area_);
    }
    CallerState(const CallerState&) = delete;
    CallerState& operator=(const CallerState&) = delete;

private:
    Usual errorBlock_;
    uint32_t area_;
};

// Closes the area it opened (only that one) when the call ends.
class OwnArea {
public:
    ~OwnArea() {
        if (area_ == 0) return;
        rdd::DbSetSelect(area_);
        if (rdd::Used()) rdd::DbCloseArea();
    }
    void opened(uint32_t area) { area_ = area; }

private:
    uint32_t area_ = 0;
};

Usual readLocal(const Usual& cTable, const Usual& aFields, const Usual& nMax, const Usual& xSeek, const Usual& cWhile,
                const Usual& lUnique, OwnArea& own) {
    if (!cTable.isString()) return raiseError(rt::EG_ARG, "DBREADFROM", {cTable});
    std::string table = cTable.string(), order;
    if (size_t semi = table.find(';'); semi != std::string::npos) {
        order = table.substr(semi + 1);
        table.resize(semi);
    }
    std::string alias = freeReadAlias();
    if (!rdd::DbUseArea(true, "DBFCDX", table, alias, true, true)) return Usual();
    own.opened(rdd::Select());
    if (!order.empty()) {
        rdd::OrdSetFocus(Usual(order));
        if (!rt::equalsIgnoreCase(rdd::OrdName(), rt::trimView(order)))
            return raiseError(rt::EG_NOORDER, "DBREADFROM", {Usual(order)}, "Order not found: " + order);
    }
    // A condition text (RpDbGet's cFor) filters the rows, as a "=" seek text does.
    Usual unique = lUnique;
    if (lUnique.isString()) {
        unique = Usual(false);
        if (!rt::trimView(lUnique.str()).empty()) {
            Usual filter = rt::MacroCompile("{|| " + lUnique.string() + " }");
            if (!filter.isBlock()) return Usual();
            rdd::DbSetFilter(filter, lUnique);
        }
    }
    rdd::DbGoTop();
    return LookUpTable(Usual(int32_t(rdd::Select())), aFields, nMax, xSeek, cWhile, unique, Usual());
}

// The error's description for the trace, read without raising anything new.
std::string describe(const Usual& failure) {
    if (rt::Object* o = failure.object())
        if (Usual* d = o->ivarSlot(rt::Symbol("DESCRIPTION"))) return rt::asStringText(*d);
    return rt::asStringText(failure);
}

}  // namespace

Usual DBREADFROM(const Usual& cTable, const Usual& aFields, const Usual& nMax, const Usual& xSeek, const Usual& cWhile,
                 const Usual& lUnique) {
    XQOut(Usual("DBREADFROM"));
    Usual result;
    {
        CallerState caller;
        OwnArea own;
        Usual failure;
        bool finished = rt::Sequence(
            [&] {
                Usual host = rt::GetAppObject();
                if (rt::IsMethodOf(host, rt::Symbol("DBREADFROM"))) {
                    XQOut(Usual("GetAppObject(), #DBREADFROM"));
                    result = sendHost("DBREADFROM", {cTable, aFields, nMax, xSeek, cWhile, lUnique});
                } else {
                    result = readLocal(cTable, aFields, nMax, xSeek, cWhile, lUnique, own);
                }
            },
            &failure);
        if (!finished) {
            XQOut(Usual("DBREADFROM " + rt::asStringText(cTable) + ": " + describe(failure)));
            result = Usual();
        }
    }
    return result.isArray() ? result : Usual(rt::Array());
}

Usual RpDbGet(const Usual& cTable, const Usual& aFields, const Usual& cFor) {
    return DBREADFROM(cTable, aFields, Usual(), Usual(), Usual(), cFor);
}

}  // namespace reportext
