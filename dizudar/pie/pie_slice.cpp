// QuonPieObject, the pie shape of the chart, and QuonPieSlice, one slice with its
// label, value, percentage and tooltip text.
#include "dizudar/common/chart_support.h"
#include "dizudar/pie/pie.h"
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/strfuncs.h"
#include "platform/runtime/transform.h"

namespace dizudar::pie {
namespace {

using rt::Args;
using rt::Object;
using rt::Symbol;
using rt::Usual;
using rt::arg;

// Superclass of QuonPieSlice; it is registered below as a subclass of PIEOBJECT.
constexpr const char* kSliceSuper = "QUONPIEOBJECT";
const Symbol kLabel{"LABEL"}, kValue{"VALUE"}, kTextValue{"TEXTVALUE"}, kShowValue{"SHOWVALUE"},
    kShowLabel{"SHOWLABEL"}, kOutlinePen{"OUTLINEPEN"}, kToolTip{"TOOLTIP"}, kSliceShowPercent{"SHOWPERCENT"},
    kTextPercent{"TEXTPERCENT"}, kPercent{"PERCENT"}, kStartAngle{"STARTANGLE"}, kEndAngle{"ENDANGLE"};

std::string field(Object& o, const Symbol& name) { return textOf(slot(o, name)); }
bool flag(Object& o, const Symbol& name) { return slot(o, name).asLogic(); }

// A non-nil argument sets fixed text padded with one space on each side. Otherwise the tooltip is
// composed from the label, value and percent flags. E.g. "North", "1,200" and "25%", all shown,
// give "North: (1,200): 25%".
Usual setToolTip(Object& o, Args a) {
    Usual& tip = slot(o, kToolTip);
    if (!arg(a, 0).isNil()) {
        tip = Usual(" " + textOf(arg(a, 0)) + " ");
        return tip;
    }
    bool label = flag(o, kShowLabel), value = flag(o, kShowValue), percent = flag(o, kSliceShowPercent);
    std::string l = field(o, kLabel), v = field(o, kTextValue), p = field(o, kTextPercent);
    if (label) {
        if (value && percent) tip = Usual(l + ": (" + v + "): " + p);
        else if (value) tip = Usual(l + ": " + v);
        else if (percent) tip = Usual(l + ": " + p);
        else tip = Usual(l);
    } else if (value && percent) {
        // Without the label, the same pattern applies. With all three flags off, the tooltip keeps
        // its previous text.
        tip = Usual(v + ": " + p);
    } else if (value) {
        tip = Usual(v);
    } else if (percent) {
        tip = Usual(p);
    }
    return tip;
}

// Arguments are 1 size, 2 pen, 3 brush, 4 label, 5 value, 6 start and 7 end. The origin in
// argument 0 is not used; the superclass gets 0,0.
Usual sliceInit(Object& o, Args a) {
    Usual pen = arg(a, 2);
    if (pen.isNil()) {
        Usual black[1] = {gui::makeColor(0)};
        pen = rt::CreateInstance(Symbol("PEN"), black);
    }
    // An outline that is not a Pen raises EG_WRONGCLASS with the pen as its argument.
    if (!rt::IsInstanceOf(pen, Symbol("PEN"))) {
        rt::ErrorInfo e;
        e.gencode = rt::EG_WRONGCLASS;
        e.operation = "QuonPieSlice:Init";
        e.description = "the outline is not a Pen";
        e.args = Usual(rt::Array{pen});
        rt::Raise(e);
        pen = gui::makePen(0);
    }
    const Usual& value = arg(a, 5);
    double start = numberOf(arg(a, 6)), end = numberOf(arg(a, 7));
    slot(o, kOutlinePen) = pen;
    slot(o, kLabel) = Usual(arg(a, 4).isNil() ? std::string() : trimmed(textOf(arg(a, 4))));
    slot(o, kValue) = value;
    // The value is formatted with the picture "999,999,999" and left-trimmed.
    slot(o, kTextValue) = rt::LTrim(rt::Transform(value, Usual("999,999,999")));
    slot(o, kToolTip) = Usual("");
    slot(o, kShowLabel) = Usual(true);
    slot(o, kShowValue) = Usual(false);
    slot(o, kSliceShowPercent) = Usual(true);
    // The percentage comes from the angle span, e.g. 0 to 90 gives 25 and "25%".
    int percent = whole((end - start) / 360 * 100);
    slot(o, kPercent) = Usual(int32_t(percent));
    slot(o, kTextPercent) = Usual(rt::NTrim(Usual(int32_t(percent))).string() + "%");
    Usual base[6] = {gui::makePoint(0, 0), arg(a, 1), pen, arg(a, 3), arg(a, 6), arg(a, 7)};
    gui::SendSuper(o, kSliceSuper, Symbol("INIT"), base);
    // With the defaults above, the first tooltip reads "label: percent".
    setToolTip(o, {});
    return selfOf(o);
}

// An assign that stores its value and composes the tooltip anew.
rt::MethodFn storeAndCompose(const Symbol& name, bool text) {
    // Label is stored as text and the flags as given. Every store recomposes the tooltip, so a
    // fixed tooltip set through SetToolTip is replaced.
    return [name, text](Object& o, Args a) {
        slot(o, name) = text ? Usual(textOf(a[0])) : a[0];
        setToolTip(o, {});
        return slot(o, name);
    };
}

// Reads the superclass's angle slot as a whole number.
int32_t angle(Object& o, const Symbol& name) { return int32_t(whole(numberOf(slot(o, name)))); }

}  // namespace

void registerSliceClasses() {
    rt::ExportedClassBuilder(kModule, "QuonPieObject", "PIEOBJECT");
    rt::ExportedClassBuilder b(kModule, "QuonPieSlice", kSliceSuper);
    b.ivars({"LABEL", "VALUE", "TEXTVALUE", "SHOWVALUE", "SHOWLABEL", "OUTLINEPEN", "TOOLTIP", "SHOWPERCENT",
             "TEXTPERCENT", "PERCENT"});
    b.method("Init", sliceInit);
    b.method("SetToolTip", setToolTip);
    b.assign("Label", storeAndCompose(kLabel, true));
    b.assign("ShowLabel", storeAndCompose(kShowLabel, false));
    b.assign("ShowValue", storeAndCompose(kShowValue, false));
    b.assign("ShowPercent", storeAndCompose(kSliceShowPercent, false));
    b.access("Label", [](Object& o, Args) { return slot(o, kLabel); });
    b.access("Value", [](Object& o, Args) { return slot(o, kValue); });
    b.access("TextValue", [](Object& o, Args) { return slot(o, kTextValue); });
    b.access("ToolTip", [](Object& o, Args) { return slot(o, kToolTip); });
    b.access("StartAngle", [](Object& o, Args) { return Usual(angle(o, kStartAngle)); });
    b.access("EndAngle", [](Object& o, Args) { return Usual(angle(o, kEndAngle)); });
    // Both bounds are inclusive: a slice from 0 to 90 matches 0, 45 and 90.
    b.method("SliceHitTest", [](Object& o, Args a) {
        double deg = numberOf(arg(a, 0));
        return Usual(angle(o, kStartAngle) <= deg && deg <= angle(o, kEndAngle));
    });
    b.method("HitTest", [](Object& o, Args a) { return gui::SendSuper(o, kSliceSuper, Symbol("HITTEST"), a); });
}

}  // namespace dizudar::pie
