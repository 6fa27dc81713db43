// Window, the class library's base of visible things: its window, its message
// dispatch to named handlers, its geometry in class-library coordinates.
#include <map>
#include <mutex>

#include "platform/gui/class_library.h"
#include "platform/gui/class_natives.h"
#include "platform/gui/class_window_native.h"
#include "platform/gui/controls.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/sys_colors.h"
#include "platform/gui/tooltips.h"
#include "platform/gui/window_data.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/text.h"

namespace gui {
namespace {

using rt::Args;
using rt::Object;
using rt::Symbol;
using rt::Usual;
using rt::arg;

// Maps each window handle to its object with a strong reference, so a bound object lives at least
// as long as its window, until unbind at WM_NCDESTROY. The mutex guards every lookup and change.
struct Bindings {
    std::mutex mu;
    std::map<HWND, rt::ObjectRef> objects;
};
Bindings& bindings() {
    // Allocated once and never freed, so the map stays usable during static destruction.
    static Bindings* b = new Bindings;
    return *b;
}

// The object whose own-class window CreateWindowEx is making on this thread. Messages sent during
// creation reach objectProc before CreateWindowEx returns the handle, so objectProc binds them
// through this pointer.
thread_local Object* t_creating = nullptr;

void bind(HWND hwnd, Object& obj) {
    Bindings& b = bindings();
    std::lock_guard<std::mutex> lk(b.mu);
    // Binding a handle again replaces its earlier object.
    b.objects[hwnd] = rt::ObjectRef(&obj);
}

void unbind(HWND hwnd) {
    rt::ObjectRef gone;  // released outside the lock
    Bindings& b = bindings();
    std::lock_guard<std::mutex> lk(b.mu);
    auto it = b.objects.find(hwnd);
    // An unknown handle is ignored.
    if (it == b.objects.end()) return;
    gone = std::move(it->second);
    b.objects.erase(it);
}


// Sends a handler when the object has it; answers whether it did.
bool sendIf(Object& self, const char* name, const Usual& ev) {
    Usual me{rt::ObjectRef(&self)};
    // The handler is sent only if the object's class has it, so a class without ListBoxSelect or
    // ButtonClick is never sent one.
    if (!rt::IsMethod(me, symOf(name))) return false;
    Usual a[1] = {ev};
    rt::Send(self, symOf(name), a);
    return true;
}

// The procedure of every ZorGuiWindow and of every control bound through bindWindow. It looks up
// or binds the object, turns the message into an event for Dispatch, and returns whatever the
// handlers left in eventReturn.
LRESULT objectProc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
    Usual obj = windowObjectOf(hwnd);
    if (obj.isNil() && t_creating) {
        bind(hwnd, *t_creating);
        if (auto* w = dynamic_cast<WindowObjectRt*>(t_creating)) w->hwnd = hwnd;
        obj = windowObjectOf(hwnd);
        // Cleared at once so that only the first window created gets this binding, not any window
        // its creation makes in turn.
        t_creating = nullptr;
    }
    WindowObjectRt* w = nativeWindow(obj);
    // A window with no bound object gets plain default handling.
    if (!w) return os::DefWindowProc(hwnd, m, wp, lp);
    if (m == os::WM_NCDESTROY) {
        // The base procedure runs while hwnd is still set; only then is the object cut loose from
        // its window and the binding removed.
        LRESULT r = callBase(*w, hwnd, m, wp, lp);
        w->hwnd = nullptr;
        // An owner keeps its controls in its fields and each control keeps its owner:
        // the window's end breaks that circle, or neither object would ever go.
        w->owner = Usual();
        w->control = Usual();
        unbind(hwnd);
        return r;
    }
    // Saved and restored so that a message sent to the same window from inside a handler cannot
    // overwrite the outer message's result. For example, Expose setting the caption dispatches
    // WM_SETTEXT within WM_PAINT.
    LRESULT saved = w->eventReturn;
    w->eventReturn = 0;
    Usual ev = makeEvent(hwnd, m, wp, lp, obj);
    Usual a[1] = {ev};
    // Dispatch's own answer is not used; the message result is only what the handlers wrote to
    // eventReturn, through callBase or EventReturnValue.
    rt::Send(obj, symOf("DISPATCH"), a);
    LRESULT r = w->eventReturn;
    w->eventReturn = saved;
    return r;
}

void registerWindowClass() {
    os::WNDCLASS wc;
    wc.style = os::CS_GLOBALCLASS;
    wc.lpfnWndProc = objectProc;
    wc.lpszClassName = "ZorGuiWindow";
    // A system colour index plus one is the Windows convention for a class background brush, here
    // the button face colour.
    wc.hbrBackground = COLOR_BTNFACE + 1;
    os::RegisterClass(&wc);
}

// Assumes the object's native part is a WindowObjectRt, as it is for Window and its subclasses.
WindowObjectRt& windowSelf(Object& o) { return static_cast<WindowObjectRt&>(o); }

Usual eventIvar(const Usual& ev, const char* name) { return rt::IVarGet(ev, symOf(name)); }

// Selection changes come from list boxes and drop-down lists; the same code from a
// static text is a double click.
bool isListControl(HWND h) {
    std::string cls = os::GetClassNameString(h);
    // Class names are compared ignoring case.
    return rt::equalsIgnoreCase(cls, "ComboBox") || rt::equalsIgnoreCase(cls, "ListBox");
}

// The default dispatch of Window: named handlers, then the base behaviour.
Usual windowDispatch(Object& o, Args a) {
    WindowObjectRt& w = windowSelf(o);
    HWND hwnd = w.hwnd;
    const Usual& ev = arg(a, 0);
    UINT m = UINT(eventIvar(ev, "MESSAGE").toInt64());
    WPARAM wp = WPARAM(eventIvar(ev, "WPARAM").toInt64());
    LPARAM lp = LPARAM(eventIvar(ev, "LPARAM").toInt64());
    // An object with no window answers 0 without any base behaviour.
    if (!hwnd) return Usual(0);
    // The event handlers below default to Window's own (class_window_events.cpp),
    // which give the message its base behaviour; an override that does not call
    // its superclass's handler replaces that behaviour.
    auto handle = [&](const char* handler) {
        Usual args[1] = {ev};
        rt::Send(o, symOf(handler), args);
        // It always answers 1, whatever the handler did, and the early returns skip callBase, so
        // the base behaviour comes only from the handler (Window's own, or an override that calls
        // it).
        return Usual(1);
    };
    switch (m) {
        case os::WM_PAINT:
            handle("EXPOSE");
            // Whatever the handler drew, the window is painted now: no endless repaint.
            if (w.hwnd && os::IsPaintPending(hwnd)) ValidateRect(hwnd, nullptr);
            return Usual(1);
        case os::WM_ERASEBKGND:
            // With a background set, PaintBackground fills the client area, and an eventReturn of
            // 1 tells Windows the background is erased. Without one, the base procedure erases
            // with the class brush.
            if (!w.background.isNil()) {
                Usual args[1] = {Usual::pointer(reinterpret_cast<void*>(wp))};
                rt::Send(o, symOf("PAINTBACKGROUND"), args);
                w.eventReturn = 1;
                return Usual(1);
            }
            break;
        case os::WM_SIZE: return handle("RESIZE");
        case os::WM_LBUTTONDOWN:
        case os::WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN: return handle("MOUSEBUTTONDOWN");
        case os::WM_LBUTTONUP:
        case os::WM_RBUTTONUP:
        case WM_MBUTTONUP: return handle("MOUSEBUTTONUP");
        // Any pressed button makes the move a drag. For example, wp holding MK_LBUTTON gives
        // MouseDrag.
        case os::WM_MOUSEMOVE: return handle((wp & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) ? "MOUSEDRAG" : "MOUSEMOVE");
        case os::WM_SETFOCUS:
        case os::WM_KILLFOCUS: return handle("FOCUSCHANGE");
        case os::WM_DESTROY:
            // A window destroyed from outside (its parent went, a dialog ended) still
            // runs its object's Destroy, once; Destroy itself sets the flag first.
            if (!w.destroying) {
                w.destroying = true;
                handle("DESTROY");
            }
            // Both paths go on to the base procedure.
            break;
        case os::WM_COMMAND: {
            // lp is the sending control's handle. A menu command has lp 0, and so no control
            // object. Its notification code 0 equals BN_CLICKED, so it still reaches ButtonClick.
            Usual control = windowObjectOf(reinterpret_cast<HWND>(lp));
            WORD code = os::HIWORD(wp);
            if (!control.isNil() && code == BN_CLICKED && nativeWindow(control) &&
                !nativeWindow(control)->hyperLabel.isNil()) {
                Symbol name = rt::IVarGet(nativeWindow(control)->hyperLabel, symOf("NAMESYM")).asSymbol();
                // A button whose hyper label is named EndDialog closes a dialog. Any other name
                // calls the method of that name on this window, the control's parent. ButtonClick
                // is tried only if no such method exists.
                if (name == symOf("ENDDIALOG") && w.dialog) {
                    EndDialog(hwnd, 0);
                    return Usual(1);
                }
                if (CallOwnerMethod(Usual(rt::ObjectRef(&o)), name, {})) return Usual(1);
            }
            if (code == CBN_SELCHANGE && isListControl(reinterpret_cast<HWND>(lp))) sendIf(o, "LISTBOXSELECT", ev);
            else if (code == BN_CLICKED) sendIf(o, "BUTTONCLICK", ev);
            // Every WM_COMMAND ends here, without the base procedure.
            return Usual(1);
        }
        // wp is the static control's device context and lp its handle. A control's own background
        // wins, with its foreground as text colour. Otherwise the owner's background is used, and
        // otherwise the base procedure supplies the default colours.
        case WM_CTLCOLORSTATIC: {
            WindowObjectRt* c = nativeWindow(windowObjectOf(reinterpret_cast<HWND>(lp)));
            if (c && !c->background.isNil()) {
                if (auto tc = colorOf(c->foreground)) SetTextColor(reinterpret_cast<HDC>(wp), *tc);
                w.eventReturn = reinterpret_cast<LRESULT>(brushHandle(c->background));
                return Usual(1);
            }
            if (c && c->foreground.isObject())
                if (auto tc = colorOf(c->foreground)) SetTextColor(reinterpret_cast<HDC>(wp), *tc);
            // A static control without a brush of its own shows its owner's background.
            if (c && !w.background.isNil()) {
                w.eventReturn = reinterpret_cast<LRESULT>(brushHandle(w.background));
                return Usual(1);
            }
            break;
        }
        case os::WM_CLOSE:
            // A dialog ends on close; any other window gets the base behaviour, which for
            // DefWindowProc destroys it.
            if (w.dialog) {
                EndDialog(hwnd, 0);
                return Usual(1);
            }
            break;
        default: break;
    }
    // Every message that did not return early gets its base behaviour, the result becoming the
    // message's return value.
    w.eventReturn = callBase(w, hwnd, m, wp, lp);
    return Usual(0);
}

Usual windowHandleMethod(Object& o, Args) { return Usual::pointer(windowSelf(o).hwnd); }


}  // namespace

WindowObjectRt* nativeWindow(const Usual& v) { return dynamic_cast<WindowObjectRt*>(v.object()); }

HWND windowHandleOf(const Usual& window) {
    WindowObjectRt* w = nativeWindow(window);
    return w ? w->hwnd : nullptr;
}

// An unbound handle gives nil. The lock is held only for the lookup.
Usual windowObjectOf(HWND hwnd) {
    Bindings& b = bindings();
    std::lock_guard<std::mutex> lk(b.mu);
    auto it = b.objects.find(hwnd);
    return it == b.objects.end() ? Usual() : Usual(it->second);
}

LRESULT callBase(WindowObjectRt& w, HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
    // baseProc is set only for subclassed controls; own-class windows fall to DefWindowProc.
    return w.baseProc ? os::CallWindowProc(w.baseProc, hwnd, m, wp, lp) : os::DefWindowProc(hwnd, m, wp, lp);
}

HWND createObjectWindow(Object& o, const char* cls, DWORD exStyle, DWORD style, RECT r, HWND parent, int id,
                        const char* text) {
    WindowObjectRt& w = windowSelf(o);
    HWND hwnd;
    // For the own class, t_creating lets objectProc bind the object during creation. A standard
    // control is created first and then subclassed, so messages sent during its creation reach
    // only its own procedure. On failure hwnd is null and t_creating is cleared all the same.
    if (!cls || rt::equalsIgnoreCase(cls, "ZorGuiWindow")) {
        t_creating = &o;
        hwnd = gui::CreateWindowEx(exStyle, "ZorGuiWindow", text, style, r.left, r.top, r.right - r.left,
                                   r.bottom - r.top, parent, reinterpret_cast<void*>(intptr_t(id)), nullptr, nullptr);
        t_creating = nullptr;
    } else {
        hwnd = gui::CreateWindowEx(exStyle, cls, text, style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                                   reinterpret_cast<void*>(intptr_t(id)), nullptr, nullptr);
        if (hwnd) bindWindow(o, hwnd);
    }
    if (hwnd && parent) {
        // A parent answering WM_GETFONT with 0 uses the system font, and then the child keeps its
        // own.
        if (HFONT f = reinterpret_cast<HFONT>(os::SendMessage(parent, WM_GETFONT, 0, 0)))
            os::SendMessage(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(f), 0);
    }
    w.hwnd = hwnd;
    return hwnd;
}

void bindWindow(Object& o, HWND hwnd) {
    WindowObjectRt& w = windowSelf(o);
    w.hwnd = hwnd;
    bind(hwnd, o);
    auto proc = reinterpret_cast<os::WNDPROC>(os::GetWindowLongPtr(hwnd, os::GWLP_WNDPROC));
    // Binding a window that already runs objectProc leaves baseProc alone, so objectProc never
    // becomes its own base and recurses.
    if (proc != objectProc) {
        w.baseProc = proc;
        os::SetWindowLongPtr(hwnd, os::GWLP_WNDPROC, reinterpret_cast<os::LONG_PTR>(objectProc));
    }
}

int parentClientHeight(HWND parent) {
    // Without a parent, the screen height serves for flipping y.
    if (!parent) return GetSystemMetrics(SM_CYSCREEN);
    RECT c;
    GetClientRect(parent, &c);
    return c.bottom;
}

Usual originOf(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    HWND parent = isChild(hwnd) ? os::GetParent(hwnd) : nullptr;
    POINT tl{r.left, r.top};
    if (parent) ScreenToClient(parent, &tl);
    // Class-library coordinates put the origin at the parent's bottom left, with y growing upward.
    // For example, with a parent client height of 300 and a window whose top is 50 and height 100,
    // y = 300 - (50 + 100) = 150.
    return makePoint(tl.x, parentClientHeight(parent) - (tl.y + (r.bottom - r.top)));
}

RECT rectFromClassLibrary(HWND parent, const Usual& point, const Usual& size, int defaultW, int defaultH) {
    POINT p = pointOf(point).value_or(POINT{0, 0});
    SIZE s = dimensionOf(size).value_or(SIZE{defaultW, defaultH});
    // For example, point (10, 20), size (100, 50) and parent client height 300 give top = 300 - 20
    // - 50 = 230 and the rect {10, 230, 110, 280}. A missing point means the bottom left corner,
    // and a missing size takes the defaults.
    int top = parentClientHeight(parent) - p.y - s.cy;
    return {p.x, top, p.x + s.cx, top + s.cy};
}

Usual SendSuper(Object& o, std::string_view cls, Symbol method, Args args) {
    const rt::ClassDef* c = rt::findClass(cls);
    // The method is looked up on the named class, not on the object's class, so an override in the
    // object's own class is bypassed. An unknown class or method gives nil.
    const rt::MethodFn* fn = c ? c->findMethod(method) : nullptr;
    return fn ? (*fn)(o, args) : Usual();
}

bool CallOwnerMethod(const Usual& owner, Symbol name, Args args, Usual* result) {
    // An empty name or an owner without that method answers false and sends nothing. result is
    // written only when given.
    if (name.empty() || !rt::IsMethodOf(owner, name)) return false;
    Usual r = rt::Send(owner, name, args);
    if (result) *result = r;
    return true;
}

POINT ClientPointFromClassLibrary(HWND hwnd, const Usual& point) {
    POINT p = pointOf(point).value_or(POINT{0, 0});
    RECT c;
    GetClientRect(hwnd, &c);
    // y is flipped within the client area. For example, a client bottom of 200 and a point y of 30
    // give client y 170.
    return {p.x, c.bottom - p.y};
}

Usual ClassLibraryPointFromClient(HWND hwnd, POINT p) {
    RECT c;
    GetClientRect(hwnd, &c);
    // The inverse of ClientPointFromClassLibrary: client y 170 in a 200-high client area gives y
    // 30.
    return makePoint(p.x, c.bottom - p.y);
}

void RegisterWindowClasses() {
    static std::once_flag once;
    // The order matters: the class library (VOBJECT, Color, Point and the rest) and the Windows
    // class come before WINDOW. The calls after the builder add to or derive from WINDOW, so they
    // come after it.
    std::call_once(once, [] {
        StartGui();
        RegisterClassLibrary();
        registerWindowClass();
        defineEventClasses();
        rt::ClassBuilder b("WINDOW", "VOBJECT");
        b.native<WindowObjectRt>()
            .method("INIT",
                    [](Object& o, Args a) {
                        // Window{owner}: a top-level window of the owner.
                        WindowObjectRt& w = windowSelf(o);
                        // The owner's window becomes the parent; a nil owner makes a window
                        // without a parent. The 400 by 300 window has no WS_VISIBLE, so it stays
                        // hidden until Show.
                        w.owner = arg(a, 0);
                        HWND parent = windowHandleOf(w.owner);
                        createObjectWindow(o, nullptr, 0, os::WS_POPUP | WS_CAPTION, RECT{0, 0, 400, 300}, parent, 0, "");
                        return selfOf(o);
                    })
            .method("DISPATCH", windowDispatch)
            .method("HANDLE", windowHandleMethod)
            .method("SHOW",
                    [](Object& o, Args) {
                        ShowWindow(windowSelf(o).hwnd, SW_SHOWNORMAL);
                        return Usual();
                    })
            .method("HIDE",
                    [](Object& o, Args) {
                        ShowWindow(windowSelf(o).hwnd, SW_HIDE);
                        return Usual();
                    })
            .method("ISVISIBLE", [](Object& o, Args) { return Usual(bool(IsWindowVisible(windowSelf(o).hwnd))); })
            .method("DESTROY",
                    [](Object& o, Args) {
                        WindowObjectRt& w = windowSelf(o);
                        // A window already gone (hwnd is cleared at WM_NCDESTROY) or already being
                        // destroyed is left alone.
                        if (w.hwnd && !w.destroying) {
                            w.destroying = true;
                            os::DestroyWindow(w.hwnd);
                        }
                        return Usual();
                    })
            .method("REPAINT",
                    [](Object& o, Args) {
                        // Erasing as well makes WM_ERASEBKGND run PaintBackground before Expose.
                        InvalidateRect(windowSelf(o).hwnd, nullptr, true);
                        return Usual();
                    })
            .method("UPDATE",
                    [](Object& o, Args) {
                        os::UpdateWindow(windowSelf(o).hwnd);
                        return Usual();
                    })
            .method("PAINTBACKGROUND",
                    [](Object& o, Args a) {
                        WindowObjectRt& w = windowSelf(o);
                        // The device context comes from WM_ERASEBKGND's wParam or from
                        // CanvasErase.
                        HDC dc = static_cast<HDC>(arg(a, 0).asPointer());
                        RECT r;
                        GetClientRect(w.hwnd, &r);
                        HBRUSH b = brushHandle(w.background);
                        // When no brush comes from the background, the button face colour fills
                        // the area.
                        FillRect(dc, &r, b ? b : GetSysColorBrush(COLOR_BTNFACE));
                        return Usual(true);
                    })
            .method("DRAW",
                    [](Object& o, Args a) {
                        // Draws a shape (or an array of shapes) on the window.
                        Usual shapes = arg(a, 0);
                        // A single shape is drawn as a one-element list, and non-objects in the
                        // list are skipped.
                        rt::Array list = shapes.isArray() ? shapes.array() : rt::Array{shapes};
                        HDC dc = GetDC(windowSelf(o).hwnd);
                        for (const Usual& s : list) {
                            if (!s.isObject()) continue;
                            // The shape knows its owner while it draws only: a window that
                            // keeps its shapes would otherwise never go.
                            Usual previousOwner = rt::IVarGet(s, symOf("OWNER"));
                            rt::IVarPut(s, symOf("OWNER"), Usual(rt::ObjectRef(&o)));
                            // The device context is set for the draw only and cleared afterwards,
                            // so a shape never keeps a context after ReleaseDC.
                            rt::IVarPut(s, symOf("HDC"), Usual::pointer(dc));
                            rt::Send(s, symOf("DRAW"));
                            rt::IVarPut(s, symOf("HDC"), Usual());
                            rt::IVarPut(s, symOf("OWNER"), previousOwner);
                        }
                        ReleaseDC(windowSelf(o).hwnd, dc);
                        return Usual();
                    })
            .access("HANDLE", windowHandleMethod)
            .access("OWNER", [](Object& o, Args) { return windowSelf(o).owner; })
            .access("EVENTRETURNVALUE", [](Object& o, Args) { return Usual(int32_t(windowSelf(o).eventReturn)); })
            .assign("EVENTRETURNVALUE",
                    [](Object& o, Args a) {
                        // A handler sets the message's result here, since objectProc returns
                        // eventReturn after Dispatch.
                        windowSelf(o).eventReturn = LRESULT(a[0].toInt64());
                        return a[0];
                    })
            .access("ORIGIN", [](Object& o, Args) { return originOf(windowSelf(o).hwnd); })
            .assign("ORIGIN",
                    [](Object& o, Args a) {
                        HWND h = windowSelf(o).hwnd;
                        RECT wr;
                        GetWindowRect(h, &wr);
                        HWND parent = isChild(h) ? os::GetParent(h) : nullptr;
                        // The current outer size is passed so that the top edge is computed from
                        // the new bottom left origin, and SWP_NOSIZE keeps the size.
                        RECT r = rectFromClassLibrary(parent, a[0], makeDimension(wr.right - wr.left, wr.bottom - wr.top), 0, 0);
                        SetWindowPos(h, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
                        return a[0];
                    })
            .access("SIZE",
                    [](Object& o, Args) {
                        RECT r;
                        // The window rectangle includes the frame, while CanvasArea gives the
                        // client area only.
                        GetWindowRect(windowSelf(o).hwnd, &r);
                        return makeDimension(r.right - r.left, r.bottom - r.top);
                    })
            .assign("SIZE",
                    [](Object& o, Args a) {
                        HWND h = windowSelf(o).hwnd;
                        HWND parent = isChild(h) ? os::GetParent(h) : nullptr;
                        // The origin (bottom left corner) stays where it is.
                        RECT r = rectFromClassLibrary(parent, originOf(h), a[0], 0, 0);
                        MoveWindow(h, r.left, r.top, r.right - r.left, r.bottom - r.top, true);
                        return a[0];
                    })
            .access("CANVASAREA",
                    [](Object& o, Args) {
                        RECT c;
                        GetClientRect(windowSelf(o).hwnd, &c);
                        return makeDimension(c.right, c.bottom);
                    })
            .access("CAPTION", [](Object& o, Args) { return Usual(os::GetWindowTextString(windowSelf(o).hwnd)); })
            .assign("CAPTION",
                    [](Object& o, Args a) {
                        // The string is held in a local so its text stays valid for the whole
                        // SendMessage.
                        std::string t = a[0].string();
                        os::SendMessage(windowSelf(o).hwnd, os::WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
                        return a[0];
                    })
            .access("BACKGROUND", [](Object& o, Args) { return windowSelf(o).background; })
            .assign("BACKGROUND",
                    [](Object& o, Args a) {
                        windowSelf(o).background = a[0];
                        InvalidateRect(windowSelf(o).hwnd, nullptr, true);
                        return a[0];
                    })
            .access("FOREGROUND", [](Object& o, Args) { return windowSelf(o).foreground; })
            .assign("FOREGROUND",
                    [](Object& o, Args a) {
                        windowSelf(o).foreground = a[0];
                        InvalidateRect(windowSelf(o).hwnd, nullptr, true);
                        return a[0];
                    })
            .access("FONT", [](Object& o, Args) { return windowSelf(o).font; })
            .assign("FONT",
                    [](Object& o, Args a) {
                        windowSelf(o).font = a[0];
                        // The last argument of 1 asks the window to redraw with the new font.
                        os::SendMessage(windowSelf(o).hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(fontHandle(a[0])), 1);
                        return a[0];
                    })
            .access("HYPERLABEL", [](Object& o, Args) { return windowSelf(o).hyperLabel; })
            .assign("HYPERLABEL",
                    [](Object& o, Args a) {
                        WindowObjectRt& w = windowSelf(o);
                        w.hyperLabel = a[0];
                        WindowObjectRt* owner = nativeWindow(w.owner);
                        // The tooltip is set only when the owner has UseHLforToolTip on; turning
                        // that on later sets the tips from the stored labels.
                        if (owner && owner->hyperLabelTips && a[0].isObject())
                            SetToolTipText(w.hwnd, rt::IVarGet(a[0], symOf("DESCRIPTION")).string());
                        return a[0];
                    })
            .assign("USEHLFORTOOLTIP",
                    [](Object& o, Args a) {
                        WindowObjectRt& w = windowSelf(o);
                        w.hyperLabelTips = a[0].asLogic();
                        // Child windows without a hyper label object keep their tooltip. Turning
                        // the option off clears the labelled ones to empty text.
                        for (HWND c : os::ChildWindows(w.hwnd)) {
                            WindowObjectRt* cw = nativeWindow(windowObjectOf(c));
                            if (cw && cw->hyperLabel.isObject())
                                SetToolTipText(c, w.hyperLabelTips ? rt::IVarGet(cw->hyperLabel, symOf("DESCRIPTION")).string() : "");
                        }
                        return a[0];
                    })
            .access("USEHLFORTOOLTIP", [](Object& o, Args) { return Usual(windowSelf(o).hyperLabelTips); })
            .assign("TOOLTIPTEXT",
                    [](Object& o, Args a) {
                        // A value that is not a string clears the tooltip.
                        SetToolTipText(windowSelf(o).hwnd, a[0].isString() ? a[0].string() : "");
                        return a[0];
                    })
            .access("TOOLTIPTEXT", [](Object& o, Args) { return Usual(GetToolTipText(windowSelf(o).hwnd)); })
            .assign("TEXTCOLOR",
                    [](Object& o, Args a) {
                        // TextColor writes the same field as Foreground.
                        windowSelf(o).foreground = a[0];
                        InvalidateRect(windowSelf(o).hwnd, nullptr, true);
                        return a[0];
                    })
            .method("CANVASERASE", [](Object& o, Args) {
                // Paints the background now, as an erase would.
                HWND h = windowSelf(o).hwnd;
                HDC dc = GetDC(h);
                Usual arg1[1] = {Usual::pointer(dc)};
                // Sending PaintBackground, rather than filling directly, lets a subclass's
                // override paint, with a window device context in place of the erase message's.
                rt::Send(o, symOf("PAINTBACKGROUND"), arg1);
                ReleaseDC(h, dc);
                return Usual();
            });
        // These calls run after the builder above, as they add methods to WINDOW or define classes
        // based on it.
        defineWindowEventMethods();
        defineControlClasses();
        defineShapeClasses();
        defineAppClasses();
        defineTimerClass();
    });
}

}  // namespace gui
