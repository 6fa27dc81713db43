// The work areas of the last report run: the data source of a section found by
// its abstract name through the host's LASTREPORTER, and a field read there.
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/array.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/object.h"
#include "reportext/report_ext.h"
#include "reportext/support.h"

namespace reportext {
namespace {

Usual ivar(const Usual& object, const char* name) { return rt::IVarGet(object, rt::Symbol(name)); }

bool namedAs(const Usual& table, const Usual& name) {
    return rt::AsSymbol(ivar(table, "ABSTRACTNAME")).asSymbol() == rt::AsSymbol(name).asSymbol();
}

}  // namespace

Usual RpDbArea(const Usual& xAlias) {
    Usual report = ivar(hostField("LASTREPORTER"), "RPOBJECT");
    Usual childArea(0);
    for (const Usual& section : ivar(report, "SECTIONS").array()) {
        // Sections without a data source (titles, page headers) have nothing to match.
        Usual source = section.isObject() ? ivar(section, "DATASOURCE") : Usual();
        Usual primary = source.isObject() ? ivar(source, "OPRIMARY") : Usual();
        if (!primary.isObject()) continue;
        if (namedAs(primary, xAlias)) return ivar(primary, "NAREA");
        for (const Usual& child : ivar(primary, "ACHILDTABLES").array()) {
            if (child.isObject() && namedAs(child, xAlias)) {
                childArea = ivar(child, "NAREA");
                break;
            }
        }
    }
    return childArea;
}

Usual rpFieldGetAlias(const Usual& xAlias, const Usual& xField) {
    Usual area = RpDbArea(xAlias);
    if (!area.isNumeric() || area.toInt64() <= 0) return Usual();
    uint32_t previous = rdd::DbSetSelect(uint32_t(area.toInt64()));
    struct Restore {
        uint32_t area;
        ~Restore() { rdd::DbSetSelect(area); }
    } restore{previous};
    std::string_view name = rt::AsSymbol(xField).asSymbol().name();
    uint32_t pos = rdd::FieldPos(name);
    if (pos == 0) return raiseError(rt::EG_NOVAR, "RPFIELDGETALIAS", {xAlias, xField}, "Field not found: " + std::string(name));
    return rdd::FieldGet(pos);
}

}  // namespace reportext
