// QuonPieChart10: at most ten slices from the owner's values (with labels, brushes
// and pens when it gives them as definitions), drawn on the control, and the timed
// tooltip of the slice under the mouse.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "dizudar/common/chart_support.h"
#include "dizudar/dizudar.h"
#include "dizudar/pie/pie.h"
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/registry.h"

namespace dizudar::pie {
namespace {

using rt::Args;
using rt::Array;
using rt::Object;
using rt::Symbol;
using rt::Usual;
using rt::arg;

// Superclass that Init, MouseMove, Expose and Resize forward to through SendSuper. It is the
// control class whose TOOLTIPDISPLAY slot tooltipShows reads.
constexpr const char* kSuper = "QUONPIECHARTCONTROL";
// Cap on slices. When more non-zero values remain, cleanValues keeps the nine largest and merges
// the rest into one "All Others" slice, so the pie never has more than ten.
constexpr size_t kMaxSlices = 10;
// TOOLTIPDISPLAY is not in this class's own ivars list; it belongs to the QuonPieChartControl
// superclass. SIZE is read from the object's own SIZE instance variable through IVarGet.
const Symbol kSlices{"SLICES"}, kBrushes{"BRUSHES"}, kPens{"PENS"}, kLabels{"LABELS"}, kValues{"VALUES"},
    kStartAngles{"STARTANGLES"}, kEndAngles{"ENDANGLES"}, kSliceCount{"SLICECOUNT"}, kDefinitions{"DEFINITIONS"},
    kDefinitionsMode{"DEFINITIONSMODE"}, kShowValues{"SHOWVALUES"}, kShowToolTips{"SHOWTOOLTIPS"},
    kShowPercent{"SHOWPERCENT"}, kDisplay{"TOOLTIPDISPLAY"}, kSize{"SIZE"};

// Lets callers treat a missing or non-array slot as Array::null() rather than calling array() on a
// value that is not an array.
Array arrayOf(const Usual& v) { return v.isArray() ? v.array() : Array::null(); }
// Goes through the object's own method dispatch by name rather than calling the local C++
// function, so the registered method for that name runs.
Usual send(Object& o, const char* method, Args a = {}) { return rt::Send(o, Symbol(method), a); }

// The slices' size: the control's, less 5 pixels each way.
Usual sliceSize(Object& o) {
    // A missing or malformed SIZE reads as 0 by 0, which gives a slice size of -5 by -5.
    gui::SIZE s = gui::dimensionOf(rt::IVarGet(selfOf(o), kSize)).value_or(gui::SIZE{0, 0});
    return gui::makeDimension(s.cx - 5, s.cy - 5);
}

// Appends the trimmed number text to the prefix, e.g. ("Value#", 3) gives "Value#3".
std::string numbered(const char* prefix, size_t n) { return prefix + rt::NTrim(Usual(int32_t(n))).string(); }

// A fresh palette pen of width 2 for a definition.
Usual definitionPen(int position) {
    // The pen colour is the palette outline for this position, and the third argument is 2, the
    // width.
    Usual args[3] = {makeSmartColor(Usual(int32_t(paletteOutline(position)))), Usual(0), Usual(2)};
    return rt::CreateInstance(Symbol("PEN"), args);
}

// Has two modes. While DEFINITIONS is nil, it builds entries {value, label, brush, pen} from the
// arguments (values, labels, brushes, pens). Once definitions exist, it ignores the arguments and
// merges the VALUES slot (and LABELS, BRUSHES, PENS) into them.
Usual buildDefinitions(Object& o, Args a) {
    Usual& defs = slot(o, kDefinitions);
    if (defs.isNil()) {
        Array values = arrayOf(arg(a, 0)), labels = arrayOf(arg(a, 1)), brushes = arrayOf(arg(a, 2)),
              pens = arrayOf(arg(a, 3));
        Array made;
        // One entry per value; shorter label, brush or pen lists are filled in. E.g. values {5, 7}
        // with labels {"A"} give the labels "A" and "Value#2".
        for (size_t i = 0; i < values.size(); ++i) {
            int position = int(i) + 1;
            Usual label = i < labels.size() ? Usual(trimmed(textOf(labels[i]))) : Usual(numbered("Value#", i + 1));
            Usual brush, pen;
            // A given brush takes its pen from the same index, or a pen made from colour 0 when
            // none is given. Without a brush, both come from the palette by 1-based position.
            if (i < brushes.size()) {
                brush = brushes[i];
                pen = i < pens.size() ? pens[i] : gui::makePen(0);
            } else if (position < kPaletteSize) {
                // Entries past the ninth take the palette colour of their slice later.
                brush = paletteBrush(position);
                pen = definitionPen(position);
            }
            made.push_back(Usual(Array{values[i], label, brush, pen}));
        }
        // defs is a reference to the DEFINITIONS slot, so this stores the new entries on the
        // object.
        defs = Usual(made);
        return Usual();
    }
    Array entries = defs.array(), values = arrayOf(slot(o, kValues)), labels = arrayOf(slot(o, kLabels)),
          brushes = arrayOf(slot(o, kBrushes)), pens = arrayOf(slot(o, kPens));
    // With equal counts, values are taken to be in definition order. Each entry's value is
    // overwritten and the labels are not consulted.
    if (values.size() == entries.size()) {
        for (size_t i = 0; i < values.size(); ++i) entries[i].array()[0] = values[i];
        return Usual();
    }
    for (size_t i = 0; i < values.size(); ++i) {
        // A value with no label of its own becomes a new entry named from the entry count after
        // adding, e.g. three entries give "AddedValue#4". Its nil brush and pen fall back to the
        // palette later.
        if (i >= labels.size()) {
            entries.push_back(Usual(Array{values[i], Usual(numbered("AddedValue#", entries.size() + 1)), Usual(), Usual()}));
            continue;
        }
        std::string label = textOf(labels[i]);
        // Matches by label text. The first entry with that label gets the value; with no match, a
        // new entry takes the label, brush and pen at the same index.
        auto same = std::find_if(entries.begin(), entries.end(),
                                 [&](const Usual& e) { return textOf(e.array().at(1)) == label; });
        if (same != entries.end()) same->array()[0] = values[i];
        else entries.push_back(Usual(Array{values[i], labels[i], brushes.at(i), pens.at(i)}));
    }
    return Usual();
}

// Keeps each value paired with its label while cleanValues filters and sorts them.
struct Candidate {
    Usual value;
    Usual label;
};

// Gathers candidate values, drops the ones that make no slice, caps them at ten, then rewrites
// SLICECOUNT, VALUES and LABELS. It resets BRUSHES and PENS to arrays of the same size before
// _BuildBrushesPens fills them.
Usual cleanValues(Object& o) {
    std::vector<Candidate> candidates;
    // In definitions mode, pending VALUES are first merged into the definitions. The candidates
    // then come from each definition's value and label.
    if (slot(o, kDefinitionsMode).asLogic()) {
        if (!slot(o, kValues).isNil()) send(o, "_BUILDDEFINITIONS");
        for (const Usual& d : arrayOf(slot(o, kDefinitions))) candidates.push_back({d.array().at(0), d.array().at(1)});
    } else {
        Array values = arrayOf(slot(o, kValues));
        // Labels count original positions, before zero filtering. E.g. values {0, 4} give one
        // slice labelled "Value #2".
        for (size_t i = 0; i < values.size(); ++i) candidates.push_back({values[i], Usual(numbered("Value #", i + 1))});
    }
    // Only numbers other than 0 make slices.
    std::erase_if(candidates, [](const Candidate& c) { return !c.value.isNumeric() || c.value.asDouble() == 0; });
    // The sort is descending and stable, so equal values keep their order. With 12 values, the top
    // nine stay and items 10 to 12 are summed into the tenth, "All Others".
    if (candidates.size() > kMaxSlices) {
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.value.asDouble() > b.value.asDouble(); });
        double others = 0;
        for (size_t i = kMaxSlices - 1; i < candidates.size(); ++i) others += candidates[i].value.asDouble();
        candidates.resize(kMaxSlices - 1);
        candidates.push_back({Usual(others), Usual("All Others")});
    }
    Array values, labels;
    for (const Candidate& c : candidates) {
        values.push_back(c.value);
        labels.push_back(c.label);
    }
    // SLICECOUNT and the arrays are all sized from the same candidate list, so every per-slice
    // array has one place per slice.
    slot(o, kSliceCount) = Usual(int32_t(candidates.size()));
    slot(o, kValues) = Usual(values);
    slot(o, kLabels) = Usual(labels);
    slot(o, kBrushes) = Usual(Array(candidates.size()));
    slot(o, kPens) = Usual(Array(candidates.size()));
    // Must follow the resets above, because buildBrushesPens only walks as far as the shortest of
    // LABELS, BRUSHES and PENS.
    send(o, "_BUILDBRUSHESPENS");
    return Usual();
}

// Gives each slice its brush and pen. In definitions mode they come from the first definition
// whose label text matches. Otherwise, or when that definition holds nil, they come from the
// palette by 1-based position.
Usual buildBrushesPens(Object& o) {
    Array labels = arrayOf(slot(o, kLabels)), brushes = arrayOf(slot(o, kBrushes)), pens = arrayOf(slot(o, kPens));
    Array defs = arrayOf(slot(o, kDefinitions));
    bool definitions = slot(o, kDefinitionsMode).asLogic();
    // Taking the shortest of the three arrays keeps every index below valid.
    size_t n = std::min({labels.size(), brushes.size(), pens.size()});
    for (size_t i = 0; i < n; ++i) {
        int position = int(i) + 1;
        Usual brush, pen;
        if (definitions) {
            std::string label = textOf(labels[i]);
            for (const Usual& d : defs) {
                if (textOf(d.array().at(1)) != label) continue;
                brush = d.array().at(2);
                pen = d.array().at(3);
                break;
            }
        }
        // Slice 1 gets palette entry 1, and so on; positions outside the palette get nil from
        // paletteBrush and palettePen.
        brushes[i] = brush.isNil() ? paletteBrush(position) : brush;
        pens[i] = pen.isNil() ? palettePen(position) : pen;
    }
    return Usual();
}

// Cleans the values first, then shares 360 degrees out in proportion to each value. Each slice
// starts where the previous one ended.
Usual calculateAngles(Object& o) {
    send(o, "_CLEANVALUES");
    Array values = arrayOf(slot(o, kValues)), starts, ends;
    double total = 0;
    for (const Usual& v : values) total += numberOf(v);
    // Values that add up to nothing cannot be shared out: no slices.
    if (total != 0 && std::isfinite(total)) {
        // E.g. values {1, 1, 1} with total 3 give 120 degrees each: 0–120, 120–240, 240–360. Each
        // share passes through whole on its own, so the last end can differ from 360 when shares
        // are not whole.
        int start = 0;
        for (const Usual& v : values) {
            int degrees = whole(360 * numberOf(v) / total);
            starts.push_back(Usual(int32_t(start)));
            ends.push_back(Usual(int32_t(start + degrees)));
            start += degrees;
        }
    } else {
        // VALUES keep their entries here, but the start and end arrays stay empty, so createSlices
        // makes no slice.
        slot(o, kSliceCount) = Usual(0);
    }
    slot(o, kStartAngles) = Usual(starts);
    slot(o, kEndAngles) = Usual(ends);
    return Usual();
}

// Recomputes the angles, then makes one QuonPieSlice per start angle. The arguments follow
// sliceInit's order: origin, size, pen, brush, label, value, start, end.
Usual createSlices(Object& o) {
    send(o, "_CALCULATEANGLES");
    Array values = arrayOf(slot(o, kValues)), labels = arrayOf(slot(o, kLabels)), brushes = arrayOf(slot(o, kBrushes)),
          pens = arrayOf(slot(o, kPens)), starts = arrayOf(slot(o, kStartAngles)), ends = arrayOf(slot(o, kEndAngles));
    Usual size = sliceSize(o);
    Array slices;
    for (size_t i = 0; i < starts.size(); ++i) {
        Usual args[8] = {gui::makePoint(0, 0), size,     pens.at(i), brushes.at(i), labels.at(i),
                         values.at(i),         starts[i], ends[i]};
        Usual s = rt::CreateInstance(Symbol("QUONPIESLICE"), args);
        // The chart's SHOWTOOLTIPS flag becomes each slice's SHOWLABEL, alongside SHOWVALUE and
        // SHOWPERCENT.
        rt::IVarPut(s, Symbol("SHOWLABEL"), slot(o, kShowToolTips));
        rt::IVarPut(s, Symbol("SHOWVALUE"), slot(o, kShowValues));
        rt::IVarPut(s, Symbol("SHOWPERCENT"), slot(o, kShowPercent));
        slices.push_back(s);
    }
    slot(o, kSlices) = Usual(slices);
    return Usual();
}

// Paints the background on a device context that is released straight after. It then draws every
// slice except the one whose 1-based position equals argument 0, so a value of 0 leaves none out.
Usual drawPie(Object& o, Args a) {
    Usual me = selfOf(o);
    gui::HWND hwnd = gui::windowHandleOf(me);
    // Without a window handle, nothing is painted.
    if (!hwnd) return Usual();
    gui::HDC dc = gui::GetDC(hwnd);
    Usual dcArg[1] = {Usual::pointer(dc)};
    rt::Send(o, Symbol("PAINTBACKGROUND"), dcArg);
    gui::ReleaseDC(hwnd, dc);
    long long skip = arg(a, 0).toInt64();
    Array shown, slices = arrayOf(slot(o, kSlices));
    for (size_t i = 0; i < slices.size(); ++i)
        if ((long long)i + 1 != skip) shown.push_back(slices[i]);
    Usual list[1] = {Usual(shown)};
    rt::Send(o, Symbol("DRAW"), list);
    return Usual();
}

// True only when the display object exists and reports itself visible.
bool tooltipShows(Object& o) {
    const Usual& display = slot(o, kDisplay);
    return display.isObject() && rt::Send(display, Symbol("ISVISIBLE")).asLogic();
}

// Answers the slice under the point, or false. First the point must fall in the pie shape, which
// is tested through the first slice's inherited HitTest. Then it is turned into centre-relative
// coordinates and a polar angle, and each slice tests the pie degrees.
Usual pieHitTest(Object& o, Args a) {
    Array slices = arrayOf(slot(o, kSlices));
    auto p = gui::pointOf(arg(a, 0));
    if (slices.empty() || !p || p->x < 0 || p->y < 0) return Usual(false);
    if (!rt::Send(slices[0], Symbol("HITTEST"), a.first(1)).asLogic()) return Usual(false);
    auto c = gui::pointOf(send(o, "POINT2CARTESIAN", a.first(1)));
    // The exact centre has no angle, so it hits nothing.
    if (!c || (c->x == 0 && c->y == 0)) return Usual(false);
    constexpr double pi = std::numbers::pi;
    // atan alone covers only -90 to 90 degrees, so pi is added when x is negative. E.g. (-1, 1)
    // gives -pi/4 + pi = 135 degrees, which Polor2PieDegrees turns into 90 - 135 + 360 = 315.
    double angle = c->x == 0   ? (c->y > 0 ? pi / 2 : -pi / 2)
                   : c->y == 0 ? (c->x > 0 ? 0 : pi)
                               : std::atan(double(c->y) / c->x) + (c->x < 0 ? pi : 0);
    Usual degrees[1] = {Usual(int32_t(Polor2PieDegrees(angle)))};
    // Both bounds are inclusive, so a degree on a shared boundary returns the earlier slice.
    for (const Usual& s : slices)
        if (rt::Send(s, Symbol("SLICEHITTEST"), degrees).asLogic()) return s;
    return Usual(false);
}

// Reads the mouse POSITION and forwards the move to the superclass. It then shows the tooltip of
// the slice under the mouse unless that same slice's tooltip is already visible.
Usual mouseMove(Object& o, Args a) {
    Usual position = rt::IVarGet(arg(a, 0), Symbol("POSITION"));
    gui::SendSuper(o, kSuper, Symbol("MOUSEMOVE"), a);
    Usual p[1] = {position};
    Usual s = send(o, "PIEHITTEST", p);
    // Outside every slice the current tooltip is left as it is, not hidden.
    if (!s.isObject()) return Usual();
    // cargo holds the last slice shown. Comparing identities keeps a visible tooltip from being
    // hidden and shown again while the mouse stays on one slice.
    if (tooltipShows(o) && o.cargo.identity() == s.identity()) return Usual();
    send(o, "HIDETOOLTIP");
    DoEvents();
    o.cargo = s;
    Usual show[2] = {position, rt::IVarGet(s, Symbol("TOOLTIP"))};
    send(o, "SHOWTOOLTIP", show);
    return Usual();
}

// Arguments 0 to 3 go to the control's Init. An array in argument 5 selects definitions mode,
// where arguments 4 to 7 are values, labels, brushes and pens; otherwise argument 4 alone holds
// the values.
Usual init(Object& o, Args a) {
    slot(o, kDefinitionsMode) = Usual(arg(a, 5).isArray());
    // Builds the shared palette on the first chart; the returned brush is discarded.
    paletteBrush(1);
    Usual control[4] = {arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3)};
    gui::SendSuper(o, kSuper, Symbol("INIT"), control);
    if (slot(o, kDefinitionsMode).asLogic()) {
        Usual defs[4] = {arg(a, 4), arg(a, 5), arg(a, 6), arg(a, 7)};
        send(o, "_BUILDDEFINITIONS", defs);
    } else {
        slot(o, kValues) = arg(a, 4);
    }
    if (arg(a, 0).isObject()) rt::IVarPut(selfOf(o), Symbol("BACKGROUND"), rt::IVarGet(arg(a, 0), Symbol("BACKGROUND")));
    // Tooltips, values and percentages start switched on for every chart.
    for (const Symbol* flag : {&kShowToolTips, &kShowValues, &kShowPercent}) slot(o, *flag) = Usual(true);
    send(o, "_CREATESLICES");
    return selfOf(o);
}

// Values are recreated and drawn anew.
void redraw(Object& o) {
    // Slices are rebuilt before the canvas is erased and the pie drawn, so the drawing uses the
    // new values.
    send(o, "_CREATESLICES");
    send(o, "CANVASERASE");
    send(o, "DRAWPIE");
}

}  // namespace

void registerPieChartClass() {
    rt::ExportedClassBuilder b(kModule, "QuonPieChart10", kSuper);
    b.ivars({"SLICES", "BRUSHES", "PENS", "LABELS", "VALUES", "STARTANGLES", "ENDANGLES", "SLICECOUNT", "DEFINITIONS",
             "DEFINITIONSMODE", "SHOWVALUES", "SHOWTOOLTIPS", "SHOWPERCENT"});
    b.method("Init", init);
    b.method("SetData", [](Object& o, Args a) {
        // Does nothing until the window exists.
        if (!os::IsWindow(gui::windowHandleOf(selfOf(o)))) return Usual();
        slot(o, kDefinitionsMode) = Usual(true);
        // Clearing DEFINITIONS makes _BuildDefinitions take its first-build branch with the new
        // arguments. Clearing VALUES keeps _CleanValues from merging old values into them.
        for (const Symbol* s : {&kValues, &kLabels, &kDefinitions}) slot(o, *s) = Usual();
        Usual defs[4] = {arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3)};
        send(o, "_BUILDDEFINITIONS", defs);
        redraw(o);
        return Usual();
    });
    // In definitions mode, the next _CleanValues merges these values into the definitions by
    // label.
    b.assign("Values", [](Object& o, Args a) {
        slot(o, kValues) = a[0];
        redraw(o);
        return a[0];
    });
    // Switching percentages on also switches tooltips on; switching off leaves tooltips alone.
    // Slices only receive these flags when _CreateSlices next runs.
    b.assign("ShowPercent", [](Object& o, Args a) {
        if (a[0].asLogic()) slot(o, kShowToolTips) = Usual(true);
        return slot(o, kShowPercent) = a[0];
    });
    b.assign("ShowValues", [](Object& o, Args a) {
        if (a[0].asLogic()) slot(o, kShowToolTips) = Usual(true);
        return slot(o, kShowValues) = a[0];
    });
    b.assign("ShowToolTips", [](Object& o, Args a) { return slot(o, kShowToolTips) = a[0]; });
    b.method("DrawPie", drawPie);
    // While the tooltip is visible, an expose does not redraw the pie.
    b.method("Expose", [](Object& o, Args a) {
        gui::SendSuper(o, kSuper, Symbol("EXPOSE"), a);
        if (!tooltipShows(o)) send(o, "DRAWPIE");
        return Usual();
    });
    // Slices are resized to the event's SIZE, without the 5-pixel reduction, before the canvas is
    // erased and the superclass resizes. The pie is drawn last.
    b.method("Resize", [](Object& o, Args a) {
        Usual size[1] = {rt::IVarGet(arg(a, 0), kSize)};
        send(o, "_RESIZEPIESLICES", size);
        send(o, "CANVASERASE");
        gui::SendSuper(o, kSuper, Symbol("RESIZE"), a);
        send(o, "DRAWPIE");
        return Usual();
    });
    b.method("MouseMove", mouseMove);
    b.method("PieHitTest", pieHitTest);
    b.method("_BuildDefinitions", buildDefinitions);
    b.method("_CleanValues", [](Object& o, Args) { return cleanValues(o); });
    b.method("_CalculateAngles", [](Object& o, Args) { return calculateAngles(o); });
    b.method("_CreateSlices", [](Object& o, Args) { return createSlices(o); });
    b.method("_BuildBrushesPens", [](Object& o, Args) { return buildBrushesPens(o); });
    b.method("_ResizePieSlices", [](Object& o, Args a) {
        // A valid dimension is used as given; anything else falls back to the control's SIZE less
        // 5.
        Usual size = gui::dimensionOf(arg(a, 0)) ? arg(a, 0) : sliceSize(o);
        for (const Usual& s : arrayOf(slot(o, kSlices))) rt::IVarPut(s, kSize, size);
        return Usual();
    });
}

}  // namespace dizudar::pie
