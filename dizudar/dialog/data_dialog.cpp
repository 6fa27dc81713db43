/*
 * Registers the dialog template and the class dtaBarGraph_vo. An instance builds its child
 * controls in Init and forwards chart calls to the chart control kept in ODCCUS1. SetData gives
 * the rows to the chart and fills the combo box with row counts. A choice made there reaches the
 * chart as its maximum limit. The two copy buttons put on the clipboard either the chart's ADATI
 * rows as tab-separated text or a bitmap of the chart window, and Resize keeps the chart filling
 * the client area from its own top-left corner.
 */
#include "dizudar/dialog/data_dialog.h"

#include <algorithm>
#include <string>

#include "dizudar/common/chart_support.h"
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/registry.h"

namespace dizudar::dialog {
namespace {

using rt::Args;
using rt::Object;
using rt::Symbol;
using rt::Usual;
using rt::arg;

// The superclass name, used both for registering the class and for every SendSuper call.
constexpr const char* kSuper = "DIALOGWINDOW";
// Instance variables used in several places: the chart control, the combo box, and the hyperlabel
// slot that each control and the dialog itself receive.
const Symbol kChart{"ODCCUS1"}, kList{"ODCCBVISUALIZZA"}, kHyperLabel{"HYPERLABEL"};

// Each id appears both in a template item and in the CreateInstance call in init, and the two must
// agree for the object to pair with its control.
enum : int { kChartId = 100, kCalcCopyId = 101, kClipCopyId = 102, kTextId = 103, kListId = 104, kCloseId = 105 };

// Sizes are in dialog units. The chart item starts at y 20, just under the 19-unit-high row of
// buttons, and Resize keeps that offset.
void registerTemplate() {
    gui::DialogTemplate t;
    t.style = os::WS_POPUP | gui::WS_CAPTION | gui::WS_SYSMENU | gui::WS_THICKFRAME | gui::WS_MINIMIZEBOX |
              gui::WS_MAXIMIZEBOX | gui::DS_SETFONT | gui::DS_3DLOOK;
    t.x = 36;
    t.y = 49;
    t.cx = 396;
    t.cy = 294;
    t.fontFace = "MS Shell Dlg";
    t.pointSize = 8;
    const gui::DWORD button = os::WS_CHILD | os::WS_VISIBLE | gui::WS_TABSTOP | 0xF00;
    t.items = {
        {"ZorGuiWindow", "", kChartId, 0, 20, 396, 273, os::WS_CHILD | os::WS_VISIBLE},
        {"Button", "Copia Dati", kCalcCopyId, 137, 0, 67, 19, button},
        {"Button", "Copia Grafico", kClipCopyId, 69, 0, 67, 19, button},
        {"Static", "Visualizza", kTextId, 264, 3, 37, 13, os::WS_CHILD | os::WS_VISIBLE | gui::SS_LEFT},
        {"ComboBox", "", kListId, 305, 1, 90, 72, os::WS_CHILD | os::WS_VISIBLE | gui::WS_TABSTOP | 0x803},
        {"Button", "Chiudi", kCloseId, 1, 0, 67, 19, button},
    };
    gui::RegisterDialogTemplate("DTABARGRAPH_VO", t);
}

// Creates an instance of cls with the dialog as owner and the template id, then gives it a
// hyperlabel named name. A null caption or tip becomes NIL. If creation does not yield an object,
// that value is returned without a hyperlabel.
Usual control(Object& self, const char* cls, int id, const char* name, const char* caption, const char* tip) {
    Usual args[2] = {selfOf(self), Usual(id)};
    Usual c = rt::CreateInstance(Symbol(cls), args);
    if (c.isObject())
        rt::IVarPut(c, kHyperLabel,
                    gui::makeHyperLabel(Usual(Symbol(name)), caption ? Usual(caption) : Usual(), tip ? Usual(tip) : Usual()));
    return c;
}

// The order is PREINIT (only if the class defines it), then the superclass INIT with the resource
// name, then the controls, then the dialog's own variables, then POSTINIT. Both hooks get Init's
// first two arguments. POSTINIT is sent unchecked; this class defines it as a method that just
// returns self.
Usual init(Object& o, Args a) {
    Usual me = selfOf(o);
    Usual hookArgs[2] = {arg(a, 0), arg(a, 1)};
    if (rt::IsMethod(me, Symbol("PREINIT"))) rt::Send(o, Symbol("PREINIT"), hookArgs);
    Usual base[3] = {arg(a, 0), Usual("dtaBarGraph_vo"), Usual(true)};
    gui::SendSuper(o, kSuper, Symbol("INIT"), base);
    slot(o, kChart) = control(o, "CCBARGRAPH", kChartId, "CUS1", nullptr, nullptr);
    slot(o, Symbol("OCCPBCALCCOPY")) =
        control(o, "HPBEXCEL", kCalcCopyId, "PBCALCCOPY", "Copia Dati", "Copia dati per foglio di calcolo");
    slot(o, Symbol("OCCPBCLIPCOPY")) =
        control(o, "HPBCOPY", kClipCopyId, "PBCLIPCOPY", "Copia Grafico", "Copia il grafico negli appunti");
    slot(o, Symbol("ODCFIXEDTEXT2")) = control(o, "FIXEDTEXT", kTextId, "FIXEDTEXT2", "Visualizza", nullptr);
    slot(o, kList) = control(o, "COMBOBOX", kListId, "CBVISUALIZZA", nullptr, nullptr);
    slot(o, Symbol("OCCENDDIALOG")) = control(o, "HPBCLOSE", kCloseId, "ENDDIALOG", "Chiudi", nullptr);
    rt::IVarPut(me, Symbol("CAPTION"), Usual(""));
    rt::IVarPut(me, kHyperLabel, gui::makeHyperLabel(Usual(Symbol("DTABARGRAPH_VO")), Usual(), Usual()));
    rt::IVarPut(me, Symbol("USEHLFORTOOLTIP"), Usual(true));
    rt::Send(o, Symbol("POSTINIT"), hookArgs);
    return me;
}

// The chart follows the dialog's size: it keeps its place under the buttons and
// takes the rest of the client area.
Usual resize(Object& o, Args a) {
    // The superclass handles Resize first, so the client rectangle read below is the new one.
    gui::SendSuper(o, kSuper, Symbol("RESIZE"), a);
    gui::HWND dlg = gui::windowHandleOf(selfOf(o));
    gui::HWND chart = gui::windowHandleOf(slot(o, kChart));
    // While either window handle is missing, nothing is moved.
    if (!dlg || !chart) return Usual();
    gui::RECT client, r;
    gui::GetClientRect(dlg, &client);
    // GetWindowRect gives screen coordinates, so the top-left corner is converted to dialog client
    // coordinates. Example: a corner at (0, 30) in a 600x400 client area gives a 600x370 chart.
    gui::GetWindowRect(chart, &r);
    gui::POINT tl{r.left, r.top};
    gui::ScreenToClient(dlg, &tl);
    // max(0, ...) stops the size going negative when the dialog shrinks past the chart's corner.
    gui::MoveWindow(chart, tl.x, tl.y, std::max(0, client.right - tl.x), std::max(0, client.bottom - tl.y), true);
    return Usual();
}

// A non-array or empty row list leaves the chart and the list untouched and returns self;
// otherwise the method returns NIL. Argument 0 goes to the chart unchanged.
Usual setData(Object& o, Args a) {
    const Usual& rows = arg(a, 1);
    if (!rows.isArray() || rows.array().empty()) return selfOf(o);
    Usual chartArgs[2] = {arg(a, 0), rows};
    rt::Send(slot(o, kChart), Symbol("SETDATA"), chartArgs);
    Usual list = slot(o, kList);
    rt::Send(list, Symbol("DELETEALL"));
    auto add = [&](const Usual& text, int value) {
        Usual item[3] = {text, Usual(), Usual(value)};
        rt::Send(list, Symbol("ADDITEM"), item);
    };
    // The first entry, value -1, stands for all rows; ListBoxSelect passes the chosen value to
    // SETMAXLIMIT.
    add(Usual("< Tutti >"), -1);
    // Counts run from the row count minus 1 down to 2. With 5 rows the entries are 4, 3 and 2;
    // with 2 rows only the first entry exists.
    for (int n = int(rows.array().size()) - 1; n >= 2; --n) add(rt::NTrim(Usual(n)), n);
    rt::IVarPut(list, Symbol("CURRENTITEMNO"), Usual(1));
    return Usual();
}

// The rows as tab-separated lines: the label as stored, then each value.
std::string rowsText(const Usual& rows) {
    std::string text;
    if (!rows.isArray()) return text;
    for (const Usual& row : rows.array()) {
        // Each row is read as an array with the label at element 0 and its values at element 1. A
        // non-array element 1 gives a line holding only the label. Example: {"A", {1, 2}} gives
        // "A", tab, 1, tab, 2, CR LF.
        rt::Array r = row.array();
        text += textOf(r.at(0));
        Usual values = r.at(1);
        if (values.isArray())
            for (const Usual& v : values.array()) text += "\t" + rt::NTrim(v).string();
        text += "\r\n";
    }
    return text;
}

// Copies the chart window's pixels into a bitmap the size of its window rectangle, then clears the
// clipboard and inserts that bitmap.
Usual pbClipCopy(Object& o) {
    gui::HWND chart = gui::windowHandleOf(slot(o, kChart));
    if (!chart) return Usual();
    gui::RECT r;
    gui::GetWindowRect(chart, &r);
    gui::HDC window = gui::GetDC(chart);
    gui::HDC mem = gui::CreateCompatibleDC(window);
    gui::HBITMAP bitmap = gui::CreateCompatibleBitmap(window, r.right - r.left, r.bottom - r.top);
    gui::HGDIOBJ old = gui::SelectObject(mem, bitmap);
    gui::BitBlt(mem, 0, 0, r.right - r.left, r.bottom - r.top, window, 0, 0, gui::SRCCOPY);
    // The memory DC's own bitmap is put back before DeleteDC, so the new bitmap is no longer
    // selected into any DC when it is wrapped and handed to the clipboard.
    gui::SelectObject(mem, old);
    gui::ReleaseDC(chart, window);
    gui::DeleteDC(mem);
    Usual picture = gui::makeBitmap(bitmap);
    Usual clipboard = rt::CreateInstance(Symbol("CLIPBOARD"));
    rt::Send(clipboard, Symbol("CLEAR"));
    Usual item[1] = {picture};
    rt::Send(clipboard, Symbol("INSERT"), item);
    return Usual();
}

}  // namespace

// The template is registered before the class.
void registerDataDialogClass() {
    registerTemplate();
    rt::ExportedClassBuilder b(kModule, "dtaBarGraph_vo", kSuper);
    b.ivars({"ODCCUS1", "OCCPBCALCCOPY", "OCCPBCLIPCOPY", "ODCFIXEDTEXT2", "ODCCBVISUALIZZA", "OCCENDDIALOG"});
    b.method("Init", init);
    b.method("PostInit", [](Object& o, Args) { return selfOf(o); });
    b.method("SetData", setData);
    b.method("SetBrushes", [](Object& o, Args a) {
        Usual list[1] = {arg(a, 0)};
        rt::Send(slot(o, kChart), Symbol("SETBRUSHES"), list);
        return selfOf(o);
    });
    b.method("SetLegend", [](Object& o, Args a) {
        Usual list[1] = {arg(a, 0)};
        rt::Send(slot(o, kChart), Symbol("SETLEGEND"), list);
        return selfOf(o);
    });
    // The superclass is called first. The combo box's VALUE, -1 or a row count, then becomes the
    // chart's maximum limit.
    b.method("ListBoxSelect", [](Object& o, Args a) {
        gui::SendSuper(o, kSuper, Symbol("LISTBOXSELECT"), a);
        Usual limit[1] = {rt::IVarGet(slot(o, kList), Symbol("VALUE"))};
        rt::Send(slot(o, kChart), Symbol("SETMAXLIMIT"), limit);
        return Usual();
    });
    b.method("pbCalcCopy", [](Object& o, Args) {
        Usual clipboard = rt::CreateInstance(Symbol("CLIPBOARD"));
        rt::Send(clipboard, Symbol("CLEAR"));
        // The text comes from the chart control's ADATI instance variable, formatted by rowsText.
        Usual text[1] = {Usual(rowsText(rt::IVarGet(slot(o, kChart), Symbol("ADATI"))))};
        rt::Send(clipboard, Symbol("INSERT"), text);
        return selfOf(o);
    });
    b.method("pbClipCopy", [](Object& o, Args) { return pbClipCopy(o); });
    // Mouse events are answered with self and are not passed to the superclass.
    b.method("MouseButtonDown", [](Object& o, Args) { return selfOf(o); });
    b.method("MouseMove", [](Object& o, Args) { return selfOf(o); });
    b.method("Resize", resize);
}

}  // namespace dizudar::dialog
