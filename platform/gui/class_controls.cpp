// Events and the class library's controls, ControlWindow and DialogWindow.
#include <map>
#include <mutex>

#include "platform/gui/class_library.h"
#include "platform/gui/class_natives.h"
#include "platform/gui/class_window_native.h"
#include "platform/gui/controls.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/icons.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/text.h"

namespace gui {
namespace {

using rt::Args;
using rt::Object;
using rt::Symbol;
using rt::Usual;
using rt::arg;

// Unchecked downcast: callers must pass an object whose native part is a WindowObjectRt, as every
// window, control and dialog class here is.
WindowObjectRt& self(Object& o) { return static_cast<WindowObjectRt&>(o); }
HWND hwndOf(Object& o) { return self(o).hwnd; }

// Yields a nil Usual when the object has no instance variable of that name, instead of failing.
Usual ivar(Object& o, const char* name) {
    Usual* s = o.ivarSlot(symOf(name));
    return s ? *s : Usual();
}

// In the Windows numbering this range covers mouse moves, the left, right and middle button down,
// up and double-click messages, and the vertical wheel.
bool isMouse(UINT m) { return m >= os::WM_MOUSEMOVE && m <= os::WM_MOUSEWHEEL; }

// ---- events

Usual mousePosition(Object& ev) {
    HWND h = static_cast<HWND>(ivar(ev, "HWND").asPointer());
    UINT m = UINT(ivar(ev, "MESSAGE").toInt64());
    LPARAM l = LPARAM(ivar(ev, "LPARAM").toInt64());
    // GET_X_LPARAM and GET_Y_LPARAM sign-extend, so negative coordinates from a captured mouse
    // outside the client area stay negative.
    POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    // Wheel messages carry screen coordinates, while the other mouse messages are already relative
    // to the client area, so only the wheel needs converting.
    if (m == os::WM_MOUSEWHEEL) ScreenToClient(h, &p);
    RECT c;
    GetClientRect(h, &c);
    // For example, with a client height of 300, a click 20 pixels below the top becomes y = 280.
    return makePoint(p.x, c.bottom - p.y);  // class-library points count upwards
}

bool buttonIs(Object& ev, WPARAM key, UINT down, UINT up) {
    UINT m = UINT(ivar(ev, "MESSAGE").toInt64());
    // Besides the button's own messages, any message whose WPARAM key-state flags include the key
    // counts, so a mouse move with the button held reads as that button.
    return m == down || m == up || m == down + 1 || (WPARAM(ivar(ev, "WPARAM").toInt64()) & key);
}

// ---- controls

struct ControlKind {
    // Borrowed pointer: it must stay valid until initControl returns, which holds for the CONTROL
    // INIT local string that supplies it.
    const char* windowClass;
    // Class-specific style bits; initControl always adds WS_CHILD.
    DWORD style;
    bool visible = true;  // false: visible only when the style says WS_VISIBLE
};

// Control{owner, id, point, size, class, style}: a new child window, or with no
// point the owner's existing control of that id (a dialog's).
Usual initControl(Object& o, Args a, ControlKind kind, const Usual& text) {
    WindowObjectRt& w = self(o);
    w.owner = arg(a, 0);
    HWND parent = windowHandleOf(w.owner);
    int id = int(arg(a, 1).toInt64());
    // An object in the id position supplies its ID instance variable instead, so a resource-id
    // object can stand in for a number.
    if (arg(a, 1).isObject()) id = int(rt::IVarGet(arg(a, 1), symOf("ID")).toInt64());
    // With no point and an owner that has a window, the control binds to the owner's existing
    // child of that id. If GetDlgItem finds none, a new window is created below.
    if (arg(a, 2).isNil() && parent) {
        if (HWND existing = GetDlgItem(parent, id)) {
            bindWindow(o, existing);
            // Text is applied only when a string is given, so an existing dialog control keeps its
            // resource text otherwise.
            if (text.isString()) os::SetWindowText(existing, text.string().c_str());
            return selfOf(o);
        }
    }
    RECT r = rectFromClassLibrary(parent, arg(a, 2), arg(a, 3), 100, 20);
    std::string t = text.isString() ? text.string() : "";
    // When kind.visible is false, the control shows only if kind.style itself contains WS_VISIBLE.
    DWORD style = os::WS_CHILD | kind.style | (kind.visible ? os::WS_VISIBLE : 0);
    createObjectWindow(o, kind.windowClass, 0, style, r, parent, id, t.c_str());
    return selfOf(o);
}

// One implementation serves both combo boxes and list boxes: the matching CB_ or LB_ message for
// each operation is chosen once here and captured by the lambdas.
void listClass(const char* name, const char* windowClass, DWORD style, bool combo) {
    UINT add = combo ? CB_ADDSTRING : LB_ADDSTRING, getSel = combo ? CB_GETCURSEL : LB_GETCURSEL;
    UINT setSel = combo ? CB_SETCURSEL : LB_SETCURSEL, reset = combo ? CB_RESETCONTENT : LB_RESETCONTENT;
    UINT count = combo ? CB_GETCOUNT : LB_GETCOUNT, getText = combo ? CB_GETLBTEXT : LB_GETTEXT;
    rt::ClassBuilder(name, "CONTROL")
        .method("INIT", [windowClass, style](Object& o, Args a) {
            return initControl(o, a, {windowClass, style}, Usual());
        })
        .method("ADDITEM",
                [add](Object& o, Args a) {
                    std::string t = arg(a, 0).string();
                    os::SendMessage(hwndOf(o), add, 0, reinterpret_cast<LPARAM>(t.c_str()));
                    // values runs parallel to the box's items. Neither style passed to listClass
                    // below includes a sort flag, so the Nth added item sits at index N-1 and
                    // matches values[N-1]. The item's value is the third argument, or the text
                    // itself when that is nil.
                    self(o).values.push_back(arg(a, 2).isNil() ? arg(a, 0) : arg(a, 2));
                    // The new count, which is also the 1-based position of the added item.
                    return Usual(int32_t(self(o).values.size()));
                })
        .method("DELETEALL",
                [reset](Object& o, Args) {
                    // Emptying the box and values together keeps them aligned for VALUE.
                    os::SendMessage(hwndOf(o), reset, 0, 0);
                    self(o).values.clear();
                    return Usual(true);
                })
        .method("CLEARLIST",
                [reset](Object& o, Args) {
                    os::SendMessage(hwndOf(o), reset, 0, 0);
                    self(o).values.clear();
                    return Usual(true);
                })
        .access("ITEMCOUNT", [count](Object& o, Args) { return Usual(int32_t(os::SendMessage(hwndOf(o), count, 0, 0))); })
        .access("CURRENTITEMNO",
                [getSel](Object& o, Args) { return Usual(int32_t(os::SendMessage(hwndOf(o), getSel, 0, 0) + 1)); })
        .assign("CURRENTITEMNO",
                [setSel](Object& o, Args a) {
                    // Assigning 0 sends -1, which clears the selection for both LB_SETCURSEL and
                    // CB_SETCURSEL.
                    os::SendMessage(hwndOf(o), setSel, WPARAM(a[0].toInt64() - 1), 0);
                    return a[0];
                })
        .access("CURRENTITEM",
                [getSel, getText](Object& o, Args) {
                    LRESULT i = os::SendMessage(hwndOf(o), getSel, 0, 0);
                    // No selection gives an empty string rather than nil.
                    if (i < 0) return Usual("");
                    char buf[1024] = {};
                    os::SendMessage(hwndOf(o), getText, WPARAM(i), reinterpret_cast<LPARAM>(buf));
                    return Usual(std::string(buf));
                })
        .access("VALUE", [getSel](Object& o, Args) {
            LRESULT i = os::SendMessage(hwndOf(o), getSel, 0, 0);
            auto& v = self(o).values;
            // Nil when nothing is selected, or when the selected index has no entry in values (for
            // example, items added to the box by other means).
            return i >= 0 && size_t(i) < v.size() ? v[size_t(i)] : Usual();
        });
}

// Dialog templates keyed by upper-cased name. The mutex guards the map because
// RegisterDialogTemplate and DialogWindow INIT both reach it.
struct Templates {
    std::mutex mu;
    std::map<std::string, DialogTemplate> byName;
};
Templates& templates() {
    // The instance is never deleted, so it stays usable regardless of static destruction order.
    static Templates* t = new Templates;
    return *t;
}

}  // namespace

Usual makeEvent(HWND hwnd, UINT m, WPARAM w, LPARAM l, const Usual& window) {
    const char* cls = isMouse(m) ? "MOUSEEVENT"
                      : m == os::WM_PAINT ? "EXPOSEEVENT"
                      : m == os::WM_SIZE ? "RESIZEEVENT"
                      : m == os::WM_COMMAND ? "CONTROLEVENT"
                      : m == os::WM_SETFOCUS || m == os::WM_KILLFOCUS ? "FOCUSCHANGEEVENT"
                                            : "EVENT";
    // Classes are looked up by name, so defineEventClasses must already have registered them.
    rt::ObjectRef ev = rt::newObject(rt::findClass(cls));
    Object& e = *ev;
    *e.ivarSlot(symOf("HWND")) = Usual::pointer(hwnd);
    *e.ivarSlot(symOf("MESSAGE")) = Usual(int32_t(m));
    *e.ivarSlot(symOf("WPARAM")) = Usual(double(w));
    *e.ivarSlot(symOf("LPARAM")) = Usual(double(l));
    *e.ivarSlot(symOf("WINDOW")) = window;
    // out shares the same object as ev, so the narrowing below still reaches the returned event.
    Usual out(ev);
    // Exact integers where they fit, as the runtime's numbers are.
    for (const char* f : {"WPARAM", "LPARAM"}) {
        Usual& v = *e.ivarSlot(symOf(f));
        if (v.asDouble() >= -2147483648.0 && v.asDouble() <= 2147483647.0) v = Usual(int32_t(v.asDouble()));
    }
    return out;
}

void defineEventClasses() {
    // These five ivars are the slots that makeEvent writes into unconditionally.
    rt::ClassBuilder("EVENT", "VOBJECT").ivars({"HWND", "MESSAGE", "WPARAM", "LPARAM", "WINDOW"});
    rt::ClassBuilder("MOUSEEVENT", "EVENT")
        .access("POSITION", [](Object& e, Args) { return mousePosition(e); })
        .access("ISLEFTBUTTON", [](Object& e, Args) { return Usual(buttonIs(e, MK_LBUTTON, os::WM_LBUTTONDOWN, os::WM_LBUTTONUP)); })
        .access("ISRIGHTBUTTON", [](Object& e, Args) { return Usual(buttonIs(e, MK_RBUTTON, os::WM_RBUTTONDOWN, os::WM_RBUTTONUP)); })
        .access("ISMIDDLEBUTTON", [](Object& e, Args) { return Usual(buttonIs(e, MK_MBUTTON, WM_MBUTTONDOWN, WM_MBUTTONUP)); })
        .access("ISSHIFTBUTTON", [](Object& e, Args) { return Usual(bool(WPARAM(ivar(e, "WPARAM").toInt64()) & MK_SHIFT)); })
        .access("ISCONTROLBUTTON", [](Object& e, Args) { return Usual(bool(WPARAM(ivar(e, "WPARAM").toInt64()) & MK_CONTROL)); });
    rt::ClassBuilder("EXPOSEEVENT", "EVENT");
    rt::ClassBuilder("FOCUSCHANGEEVENT", "EVENT").access("GOTFOCUS", [](Object& e, Args) {
        // True for WM_SETFOCUS, false for WM_KILLFOCUS.
        return Usual(ivar(e, "MESSAGE").toInt64() == os::WM_SETFOCUS);
    });
    rt::ClassBuilder("RESIZEEVENT", "EVENT").access("SIZE", [](Object& e, Args) {
        LPARAM l = LPARAM(ivar(e, "LPARAM").toInt64());
        // WM_SIZE packs the new client width in the low word of LPARAM and the height in the high
        // word.
        return makeDimension(os::LOWORD(uintptr_t(l)), os::HIWORD(uintptr_t(l)));
    });
    rt::ClassBuilder("CONTROLEVENT", "EVENT")
        .access("CONTROL", [](Object& e, Args) { return windowObjectOf(reinterpret_cast<HWND>(ivar(e, "LPARAM").toInt64())); })
        .access("CONTROLID", [](Object& e, Args) { return Usual(int32_t(os::LOWORD(uintptr_t(ivar(e, "WPARAM").toInt64())))); })
        .access("NAMESYM", [](Object& e, Args) {
            WindowObjectRt* c = nativeWindow(windowObjectOf(reinterpret_cast<HWND>(ivar(e, "LPARAM").toInt64())));
            // Nil when LPARAM maps to no window object, or when that object has no hyperLabel.
            return c && !c->hyperLabel.isNil() ? rt::IVarGet(c->hyperLabel, symOf("NAMESYM")) : Usual();
        });
}

void defineControlClasses() {
    rt::ClassBuilder("CONTROL", "WINDOW")
        .method("INIT", [](Object& o, Args a) {
            // Control{owner, id, point, size, class, style}: the style as given decides
            // whether the control shows (a ControlWindow shows the control it hosts).
            std::string cls = arg(a, 4).isString() ? arg(a, 4).string() : "Static";
            // With no numeric style the control always shows. With one, it shows only if that
            // number contains WS_VISIBLE; for example, WS_TABSTOP alone leaves it hidden until a
            // ControlWindow shows it.
            bool styled = arg(a, 5).isNumeric();
            return initControl(o, a, {cls.c_str(), DWORD(arg(a, 5).toInt64()), !styled}, Usual());
        })
        .access("CONTROLID", [](Object& o, Args) { return Usual(int32_t(os::GetWindowLongPtr(hwndOf(o), os::GWLP_ID))); })
        .access("VALUE", [](Object& o, Args) { return Usual(os::GetWindowTextString(hwndOf(o))); })
        .assign("VALUE",
                [](Object& o, Args a) {
                    std::string t = a[0].isString() ? a[0].string() : "";
                    // A non-string value clears the text.
                    os::SendMessage(hwndOf(o), os::WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
                    return a[0];
                })
        .access("TEXTVALUE", [](Object& o, Args) { return Usual(os::GetWindowTextString(hwndOf(o))); })
        .assign("TEXTVALUE", [](Object& o, Args a) {
            std::string t = a[0].isString() ? a[0].string() : "";
            os::SendMessage(hwndOf(o), os::WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
            return a[0];
        });
    rt::ClassBuilder("CUSTOMCONTROL", "CONTROL").method("INIT", [](Object& o, Args a) {
        // CustomControl{owner, id, point, size, style, data aware}
        return initControl(o, a, {"ZorGuiWindow", DWORD(arg(a, 4).toInt64())}, Usual());
    });
    rt::ClassBuilder("TEXTCONTROL", "CONTROL");
    rt::ClassBuilder("FIXEDTEXT", "TEXTCONTROL").method("INIT", [](Object& o, Args a) {
        return initControl(o, a, {"Static", SS_LEFT}, arg(a, 4));
    });
    rt::ClassBuilder("FIXEDICON", "CONTROL")
        .method("INIT", [](Object& o, Args a) { return initControl(o, a, {"Static", SS_ICON}, Usual()); })
        .access("ICON", [](Object& o, Args) { return self(o).values.empty() ? Usual() : self(o).values[0]; })
        .assign("ICON", [](Object& o, Args a) {
            os::SendMessage(hwndOf(o), STM_SETICON, reinterpret_cast<WPARAM>(iconHandle(a[0])), 0);
            self(o).values = {a[0]};  // keeps the icon alive as long as the control shows it
            return a[0];
        });
    rt::ClassBuilder("PROGRESSBAR", "CONTROL")
        .method("INIT", [](Object& o, Args a) { return initControl(o, a, {"msctls_progress32", PBS_SMOOTH}, Usual()); })
        .access("POSITION", [](Object& o, Args) { return Usual(int32_t(os::SendMessage(hwndOf(o), PBM_GETPOS, 0, 0))); })
        .assign("POSITION",
                [](Object& o, Args a) {
                    // PBM_SETPOS takes the new position in WPARAM.
                    os::SendMessage(hwndOf(o), PBM_SETPOS, WPARAM(a[0].toInt64()), 0);
                    return a[0];
                })
        .assign("RANGE",
                [](Object& o, Args a) {
                    // Reads the MIN and MAX instance variables of the assigned object, normally a
                    // Range.
                    os::SendMessage(hwndOf(o), PBM_SETRANGE32, WPARAM(rt::IVarGet(a[0], symOf("MIN")).toInt64()),
                                    LPARAM(rt::IVarGet(a[0], symOf("MAX")).toInt64()));
                    return a[0];
                })
        .assign("BARCOLOR",
                [](Object& o, Args a) {
                    // A value that is not a colour gives black (0).
                    os::SendMessage(hwndOf(o), PBM_SETBARCOLOR, 0, LPARAM(colorOf(a[0]).value_or(0)));
                    return a[0];
                })
        .assign("BACKCOLOR", [](Object& o, Args a) {
            // A value that is not a colour gives white (0xFFFFFF).
            os::SendMessage(hwndOf(o), PBM_SETBKCOLOR, 0, LPARAM(colorOf(a[0]).value_or(0xFFFFFF)));
            return a[0];
        });
    rt::ClassBuilder("PUSHBUTTON", "CONTROL").method("INIT", [](Object& o, Args a) {
        return initControl(o, a, {"Button", BS_PUSHBUTTON}, arg(a, 4));
    });
    listClass("COMBOBOX", "ComboBox", CBS_DROPDOWNLIST, true);
    listClass("LISTBOX", "ListBox", LBS_NOTIFY, false);

    rt::ClassBuilder("CONTROLWINDOW", "WINDOW")
        .method("INIT", [](Object& o, Args a) {
            // The window of a control, now dispatched to this object.
            WindowObjectRt& w = self(o);
            WindowObjectRt* c = nativeWindow(arg(a, 0));
            // With no window object or no window, the new object is returned unbound.
            if (!c || !c->hwnd) return selfOf(o);
            w.control = arg(a, 0);
            w.owner = c->owner;
            w.hwnd = c->hwnd;
            // Set again after bindWindow, so the value left in baseProc is the control's own,
            // whatever bindWindow stores there.
            w.baseProc = c->baseProc;
            bindWindow(o, c->hwnd);
            w.baseProc = c->baseProc;
            // SW_SHOWNA shows the control without activating it; this shows controls that CONTROL
            // INIT left hidden.
            ShowWindow(c->hwnd, SW_SHOWNA);
            return selfOf(o);
        })
        .access("CONTROL", [](Object& o, Args) { return self(o).control; });

    rt::ClassBuilder("DIALOGWINDOW", "WINDOW")
        .method("INIT",
                [](Object& o, Args a) {
                    // DialogWindow{owner, resource name, modal}
                    WindowObjectRt& w = self(o);
                    w.owner = arg(a, 0);
                    w.dialog = true;
                    // A nil third argument means modal.
                    w.modal = arg(a, 2).isNil() ? true : arg(a, 2).asLogic();
                    // Upper-cased to match RegisterDialogTemplate's keys, so lookup ignores case.
                    // A symbol supplies its name.
                    std::string name = rt::upper(arg(a, 1).isString() ? arg(a, 1).str() : arg(a, 1).asSymbol().name());
                    DialogTemplate tpl;
                    {
                        Templates& t = templates();
                        std::lock_guard<std::mutex> lk(t.mu);
                        auto it = t.byName.find(name);
                        // An unknown name leaves tpl default-constructed.
                        if (it != t.byName.end()) tpl = it->second;
                    }
                    // WS_VISIBLE is cleared so the dialog stays hidden until SHOW decides between
                    // modal and modeless display.
                    tpl.style &= ~os::WS_VISIBLE;
                    HWND dlg = CreateDialogIndirectParam(tpl, windowHandleOf(w.owner), nullptr, 0);
                    // If creation fails, hwnd stays null: SHOW then returns nil, ENDDIALOG returns
                    // false and ISENDED is true.
                    if (dlg) bindWindow(o, dlg);
                    return selfOf(o);
                })
        .method("SHOW",
                [](Object& o, Args) {
                    WindowObjectRt& w = self(o);
                    if (!w.hwnd) return Usual();
                    // Modal: returns the dialog's result code once RunModalDialog finishes.
                    if (w.modal) return Usual(int32_t(RunModalDialog(w.hwnd, windowHandleOf(w.owner))));
                    ShowWindow(w.hwnd, SW_SHOWNORMAL);
                    return Usual();
                })
        .method("ENDDIALOG",
                [](Object& o, Args a) {
                    WindowObjectRt& w = self(o);
                    if (!w.hwnd) return Usual(false);
                    EndDialog(w.hwnd, intptr_t(arg(a, 0).toInt64()));
                    // A modeless dialog is also destroyed, since nothing else ends its window.
                    if (!w.modal) os::DestroyWindow(w.hwnd);
                    return Usual(true);
                })
        .access("ISENDED", [](Object& o, Args) { return Usual(!self(o).hwnd || bool(IsDialogEnded(self(o).hwnd))); });
}

void RegisterDialogTemplate(std::string_view name, const DialogTemplate& tpl) {
    Templates& t = templates();
    std::lock_guard<std::mutex> lk(t.mu);
    // A second registration under the same name, in any case, replaces the first.
    t.byName[rt::upper(name)] = tpl;
}

}  // namespace gui
