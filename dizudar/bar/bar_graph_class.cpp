// ccBarGraph, the bar and line chart control: its data and configuration, its
// message handling (paint, background, legend hover, vertical scrolling) and the
// value scale; the drawings live in their own files.
#include <algorithm>

#include "dizudar/bar/bar_graph.h"
#include "dizudar/common/chart_support.h"
#include "dizudar/dizudar.h"
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/runtime/arrayfuncs.h"
#include "platform/runtime/error.h"
#include "platform/runtime/ops.h"
#include "platform/runtime/registry.h"

namespace dizudar::bar {
namespace {

using rt::Args;
using rt::Object;
using rt::Usual;
using rt::arg;

// Symbols for the messages this class sends or forwards, the event's instance variables it reads
// and writes, the GRAPH_TYPE values it recognises, and the class name a DATA_FONT value must
// belong to.
const rt::Symbol kRepaint{"REPAINT"}, kDispatch{"DISPATCH"}, kDisegna{"DISEGNA"}, kMessage{"MESSAGE"},
    kWParam{"WPARAM"}, kLParam{"LPARAM"}, kEventReturn{"EVENTRETURNVALUE"}, kHorizontal{"HORIZONTAL_BARS"},
    kVertical{"VERTICAL_BARS"}, kLines{"LINES_2D"}, kPie{"PIECHART"}, kFont{"FONT"};

// Parent class name; registration and every SendSuper call use this one constant, so the declared
// parent and the class that forwarded calls reach stay the same.
constexpr const char* kSuper = "CUSTOMCONTROL";

// A non-array argument yields an empty array, so the rows slot always holds an array after
// SetData.
Usual deepCopy(const Usual& a) { return a.isArray() ? rt::AClone(a) : Usual(rt::Array()); }

// Nil, an empty string, an empty array, false and numeric zero count as empty; every other kind,
// objects included, does not. disegna uses this to tell whether DATA_FONT has been set.
bool isEmpty(const Usual& v) {
    switch (v.kind()) {
        case rt::Kind::Nil: return true;
        case rt::Kind::String: return v.str().empty();
        case rt::Kind::Array: return v.array().empty();
        case rt::Kind::Logic: return !v.asLogic();
        case rt::Kind::Integer:
        case rt::Kind::Float: return v.asDouble() == 0;
        default: return false;
    }
}

// The device context can arrive either as a pointer or as an integer handle; an integer is
// reinterpreted as an address, so 0 gives a null HDC.
gui::HDC dcArg(Args a) {
    const Usual& v = arg(a, 0);
    return static_cast<gui::HDC>(v.isPointer() ? v.asPointer() : reinterpret_cast<void*>(intptr_t(v.toInt64())));
}

// The superclass is initialised first, then the defaults are set. A max limit of 0 is read by
// viewOf as "draw every row", and the brush list starts with the single brush made from 1.
Usual init(Object& o, Args a) {
    gui::SendSuper(o, kSuper, rt::Symbol("INIT"), a);
    slot(o, kTitle) = Usual("");
    slot(o, kRows) = Usual(rt::Array());
    for (const rt::Symbol* n : {&kAreaWidth, &kAreaHeight, &kRowCount, &kTopMargin, &kSlotSize, &kBrushIndex, &kMaxLimit})
        slot(o, *n) = Usual(0);
    slot(o, kDataFont) = gui::makeFont(8, "Arial");
    slot(o, kBrushes) = Usual(rt::Array{gui::makeBrush(1)});
    slot(o, kLegend) = Usual(rt::Array());
    slot(o, kProperties) = rt::CreateInstance(rt::Symbol("PROPERTIES"));
    bagSet(slot(o, kProperties), kShowLegend, Usual(false));
    return selfOf(o);
}

void repaint(Object& o) { rt::Send(o, kRepaint); }

// Applies DATA_FONT if it is set, then runs the drawing chosen by GRAPH_TYPE. The drawing's result
// comes back as an integer, and dispatch treats a non-zero result as "painted".
Usual disegna(Object& o) {
    const Usual& bag = slot(o, kProperties);
    Usual font = bagGet(bag, kDataFontKey);
    // An unset font keeps the current data font; a value that is not a Font raises EG_WRONGCLASS
    // before anything is drawn.
    if (!isEmpty(font)) {
        if (rt::IsInstanceOf(font, kFont)) {
            slot(o, kDataFont) = font;
        } else {
            rt::ErrorInfo e;
            e.gencode = rt::EG_WRONGCLASS;
            e.operation = "ccBarGraph:Disegna";
            e.description = "DATA_FONT is not a Font";
            e.args = Usual(rt::Array{font});
            rt::Raise(e);
        }
    }
    Usual type = bagGet(bag, kGraphType);
    const char* method = type.isNil() || type.asSymbol() == kHorizontal ? "__DISEGNABARREORIZZ"
                         : type.asSymbol() == kVertical                   ? "__DISEGNABARREVERT"
                         : type.asSymbol() == kLines                      ? "__DISEGNALINEEORIZZ"
                         : type.asSymbol() == kPie                        ? "__DISEGNAPIECHART"
                                                                          : nullptr;
    // For an unrecognised type nothing is drawn and 0 is returned, so WM_PAINT goes on to the
    // superclass.
    if (!method) return Usual(0);
    return Usual(int32_t(rt::Send(o, rt::Symbol(method)).toInt64()));
}

// Works out the new vertical scroll position for a WM_VSCROLL code; -1 means leave the position
// alone. For example, with pos 100, nPage 200 and nMax 600, PAGEUP gives max(-100, 0) = 0 and
// PAGEDOWN gives min(300, 599) = 300.
int scrollTarget(gui::HWND hwnd, int code, int thumb) {
    gui::SCROLLINFO si;
    si.fMask = gui::SIF_ALL;
    if (!gui::GetScrollInfo(hwnd, gui::SB_VERT, &si)) return -1;
    int pos = si.nPos;
    switch (code) {
        case gui::SB_TOP: return 0;
        case gui::SB_BOTTOM: return GetScrollLimit(hwnd, gui::SB_VERT) - 1;
        case gui::SB_LINEUP: return std::max(pos - kScrollLine, 0);
        case gui::SB_LINEDOWN: return std::min(pos + kScrollLine, si.nMax - 1);
        case gui::SB_PAGEUP: return std::max(pos - int(si.nPage), 0);
        case gui::SB_PAGEDOWN: return std::min(pos + int(si.nPage), si.nMax - 1);
        case gui::SB_THUMBTRACK:
        // The thumb position is the 16-bit HIWORD of wParam, taken as it stands.
        case gui::SB_THUMBPOSITION: return thumb;
        default: return -1;
    }
}

// Handles background erase, legend hover, paint and vertical scroll. Every case except erase and a
// successful paint then goes on to the superclass's Dispatch with the same arguments.
Usual dispatch(Object& o, Args a) {
    const Usual& ev = arg(a, 0);
    Usual me = selfOf(o);
    gui::HWND hwnd = gui::windowHandleOf(me);
    uint32_t message = uint32_t(rt::IVarGet(ev, kMessage).toInt64());
    auto wp = uintptr_t(rt::IVarGet(ev, kWParam).toInt64());
    auto lp = uintptr_t(rt::IVarGet(ev, kLParam).toInt64());
    const Usual& bag = slot(o, kProperties);
    switch (message) {
        // Answers without erasing and without the superclass; the background is filled in the
        // memory bitmap by PaintBackground and copied in the paint's single transfer.
        case os::WM_ERASEBKGND: return Usual(1);
        case os::WM_MOUSEMOVE: {
            int x = os::LOWORD(lp), y = os::HIWORD(lp);
            gui::RECT r{0, 0, 0, 0};
            gui::GetWindowRect(hwnd, &r);
            // The legend zone lies within kLegendSpace pixels of the window's right edge and no
            // lower than 20 pixels below the top margin; the width comes from the window
            // rectangle.
            bool inZone = x >= (r.right - r.left) - kLegendSpace && y <= slot(o, kTopMargin).toInt64() + 20;
            // The window is invalidated only when the state changes, so moving the cursor within
            // the zone or outside it causes no repaint.
            if (inZone != bagGet(bag, kShowLegend).asLogic()) {
                bagSet(bag, kShowLegend, Usual(inZone));
                gui::InvalidateRect(hwnd, nullptr, false);
            }
            break;
        }
        case os::WM_PAINT: {
            // A non-zero wParam is stored in the property bag as the DC under kHdc before drawing.
            if (wp != 0) bagSet(bag, kHdc, Usual::pointer(reinterpret_cast<void*>(wp)));
            // A non-zero Disegna result clears the stored DC, sets the event's return value to 0
            // and stops the message here. A zero result falls through to the superclass with the
            // DC still stored.
            if (rt::Send(o, kDisegna).toInt64() != 0) {
                bagSet(bag, kHdc, Usual());
                rt::IVarPut(me, kEventReturn, Usual(0));
                return Usual(1);
            }
            break;
        }
        case os::WM_VSCROLL: {
            int target = scrollTarget(hwnd, os::LOWORD(wp), os::HIWORD(wp));
            if (target >= 0) {
                // After the position is set, the chart is repainted; drawHorizontal reads the
                // position back through scrollPosition and shifts the title and rows by it.
                gui::SetScrollPos(hwnd, gui::SB_VERT, target, true);
                repaint(o);
            }
            break;
        }
        default: break;
    }
    return gui::SendSuper(o, kSuper, kDispatch, a);
}

// Fills the whole client rectangle of the control with kBackground in the DC given as the first
// argument; the brush is deleted straight after.
Usual paintBackground(Object& o, Args a) {
    gui::HWND hwnd = gui::windowHandleOf(selfOf(o));
    gui::RECT r{0, 0, 0, 0};
    gui::GetClientRect(hwnd, &r);
    gui::HBRUSH b = gui::CreateSolidBrush(kBackground);
    gui::FillRect(dcArg(a), &r, b);
    gui::DeleteObject(b);
    return Usual(true);
}

Usual scalaValore(Object& o, Args a) {
    const Usual& bag = slot(o, kProperties);
    // Computes value / VALUE_REDUCER * VALUE_SCALE with the runtime's operators; for example, 250
    // / 10 * 2 = 50. A non-numeric result, such as one from nil properties, becomes 0.0.
    Usual r = rt::opMul(rt::opDiv(arg(a, 0), bagGet(bag, kValueReducer)), bagGet(bag, kValueScale));
    return Usual(r.isNumeric() ? r.asDouble() : 0.0);
}

}  // namespace

// Registers the class under kSuper. disegna and the drawings reach the __ methods by Send with
// their upper-case symbols, so their names here must match those symbols.
void registerBarGraphClass() {
    rt::ExportedClassBuilder b(kModule, "ccBarGraph", kSuper);
    b.ivars({"CTITOLO", "ADATI", "NAREAWIDTH", "NAREAHEIGHT", "NROWCOUNT", "ODATAFONT", "NTOPMARGIN", "NSLOTSIZE",
             "ABRUSHES", "NBRUSHINDEX", "ALEGEND", "NMAXLIMIT", "OPROPERTIES"});
    b.method("Init", init);
    b.method("SetData", [](Object& o, Args a) {
        // A new data set resets the limit to -1, which viewOf reads as "draw every row", so an
        // earlier SetMaxLimit does not carry over.
        slot(o, kMaxLimit) = Usual(-1);
        slot(o, kTitle) = arg(a, 0);
        slot(o, kRows) = deepCopy(arg(a, 1));
        // The row count covers all rows; the layout functions overwrite it later with the count of
        // rows actually drawn.
        slot(o, kRowCount) = Usual(int32_t(slot(o, kRows).array().size()));
        repaint(o);
        return Usual();
    });
    b.access("aDati", [](Object& o, Args) { return slot(o, kRows); });
    // Unlike SetData, this stores the value as given, without copying, repainting or updating the
    // row count.
    b.assign("aDati", [](Object& o, Args a) { return slot(o, kRows) = a[0]; });
    b.access("cTitolo", [](Object& o, Args) { return slot(o, kTitle); });
    b.assign("cTitolo", [](Object& o, Args a) { return slot(o, kTitle) = a[0]; });
    b.method("SetMaxLimit", [](Object& o, Args a) {
        // With limit N, viewOf draws N-1 rows one by one and puts the rest slot after them; for
        // example, 10 rows with limit 4 draw 3 rows. A limit below 1 or above the row count draws
        // every row.
        slot(o, kMaxLimit) = Usual(int32_t(arg(a, 0).toInt64()));
        repaint(o);
        return Usual();
    });
    b.method("SetBrushes", [](Object& o, Args a) {
        // An empty list would leave the bars without colours: it takes the palette too.
        const Usual& list = arg(a, 0);
        // A non-array argument also gets the palette.
        slot(o, kBrushes) = list.isArray() && !list.array().empty() ? rt::AClone(list) : Usual(defaultPalette());
        return Usual();
    });
    b.method("SetLegend", [](Object& o, Args a) {
        // A non-array argument leaves the legend unchanged; either way the current legend is
        // returned.
        if (arg(a, 0).isArray()) slot(o, kLegend) = rt::AClone(arg(a, 0));
        return slot(o, kLegend);
    });
    b.method("SetProperty", [](Object& o, Args a) {
        bagSet(slot(o, kProperties), arg(a, 0), arg(a, 1));
        return Usual();
    });
    b.method("GetProperty", [](Object& o, Args a) { return bagGet(slot(o, kProperties), arg(a, 0)); });
    b.method("Disegna", [](Object& o, Args) { return disegna(o); });
    b.method("Dispatch", dispatch);
    b.method("Expose", [](Object& o, Args a) {
        gui::SendSuper(o, kSuper, rt::Symbol("EXPOSE"), a);
        return Usual();
    });
    b.method("PaintBackground", paintBackground);
    b.method("__ScalaValore", scalaValore);
    b.method("__CalcMaxValue", [](Object& o, Args) { return Usual(calcMaxValue(o)); });
    b.method("__DisegnaBarreOrizz", [](Object& o, Args) { return drawHorizontal(o); });
    // Vertical bars and lines share one drawing; the flag selects lines.
    b.method("__DisegnaBarreVert", [](Object& o, Args) { return drawVertical(o, false); });
    b.method("__DisegnaLineeOrizz", [](Object& o, Args) { return drawVertical(o, true); });
    // Draws nothing and returns 0, so a pie chart's WM_PAINT goes to the superclass.
    b.method("__DisegnaPieChart", [](Object&, Args) { return Usual(0); });
    // The grid and legend methods take their DC as the first argument, read through dcArg.
    b.method("DrawGrid", [](Object& o, Args a) {
        drawGrid(o, dcArg(a));
        return Usual();
    });
    b.method("DrawGridVert", [](Object& o, Args a) {
        drawGridVertical(o, dcArg(a));
        return Usual();
    });
    b.method("__DisegnaLegenda", [](Object& o, Args a) {
        drawLegend(o, dcArg(a));
        return Usual();
    });
}

}  // namespace dizudar::bar
