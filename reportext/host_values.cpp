// The values that come straight from the host application object, and the page
// counter per report group.
#include "platform/runtime/ops.h"
#include "platform/runtime/settings.h"
#include "reportext/report_ext.h"
#include "reportext/support.h"

namespace reportext {
namespace {

// GroupPgNo's state, for the life of the process.
struct GroupPages {
    int32_t counter = 0;
    Usual group;
};
GroupPages& groupPages() {
    static GroupPages* g = new GroupPages;
    return *g;
}

}  // namespace

Usual DatiAzienda() { return hostField("DATIAZIENDA"); }

Usual RpGetEnumItemName(const Usual& group, const Usual& item, const Usual& defaultValue) {
    return sendHost("GETENUMITEMNAME", {group, item, defaultValue});
}

Usual GroupPgNo(const Usual& group, const Usual& page) {
    GroupPages& g = groupPages();
    bool firstPage = page.isNumeric() && page.asDouble() == 1.0;
    // The runtime's "!=" (SET EXACT decides for texts); values of different kinds differ.
    if (firstPage || !rt::looseEquals(group, g.group, rt::setExact())) {
        g.counter = 1;
        g.group = group;
    } else {
        ++g.counter;
    }
    return Usual(g.counter);
}

}  // namespace reportext
