// ShapeObject and PieObject, the application object App, Clipboard and the
// message boxes of the class library.
#include <cmath>

#include "platform/gui/class_library.h"
#include "platform/gui/class_natives.h"
#include "platform/gui/class_window_native.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/os/message_box.h"
#include "platform/os/message_queue.h"
#include "platform/runtime/registry.h"

namespace gui {
namespace {

using rt::Args;
using rt::Object;
using rt::Symbol;
using rt::Usual;
using rt::arg;

// Reads and writes go straight to the slot of the named instance variable.
Usual& slot(Object& o, const char* name) { return *o.ivarSlot(symOf(name)); }

// The shape's rectangle in its owner's client area (Windows coordinates).
RECT deviceRect(Object& o) {
    POINT p = pointOf(slot(o, "ORIGIN")).value_or(POINT{0, 0});
    SIZE s = dimensionOf(slot(o, "SIZE")).value_or(SIZE{0, 0});
    HWND owner = windowHandleOf(slot(o, "OWNER"));
    // Class-library y counts up from the bottom of the owner's client area, so it is flipped:
    // height 100, origin (10, 20) and size (30, 40) give {10, 40, 40, 80}. Without an owner, the
    // height is origin y plus size height, which puts the shape's top at 0.
    int h = owner ? parentClientHeight(owner) : s.cy + p.y;
    return {p.x, h - p.y - s.cy, p.x + s.cx, h - p.y};
}

// Selects the shape's pen and brush (or its owner's foreground brush), runs the
// drawing, selects the former ones back.
template <class Fn>
void withPenAndBrush(Object& o, HDC dc, Fn fn) {
    HPEN pen = penHandle(slot(o, "PEN"));
    HBRUSH brush = brushHandle(slot(o, "BRUSH"));
    // A shape without its own brush uses its owner window's foreground brush; with neither, the
    // stock black pen and brush are used.
    if (!brush)
        if (WindowObjectRt* w = nativeWindow(slot(o, "OWNER"))) brush = brushHandle(w->foreground);
    HGDIOBJ oldPen = SelectObject(dc, pen ? HGDIOBJ(pen) : GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, brush ? HGDIOBJ(brush) : GetStockObject(BLACK_BRUSH));
    fn();
    // Selecting the former objects back leaves the DC as the caller had it.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
}

void initShape(Object& o, Args a) {
    // A NIL origin or size defaults to a zero point or dimension; a NIL pen or brush is kept and
    // resolved when drawing.
    slot(o, "ORIGIN") = arg(a, 0).isNil() ? makePoint(0, 0) : arg(a, 0);
    slot(o, "SIZE") = arg(a, 1).isNil() ? makeDimension(0, 0) : arg(a, 1);
    slot(o, "PEN") = arg(a, 2);
    slot(o, "BRUSH") = arg(a, 3);
}

// HDC holds a raw device-context pointer; while it is null, DRAW does nothing and answers FALSE.
HDC shapeDc(Object& o) { return static_cast<HDC>(slot(o, "HDC").asPointer()); }

// The point on the edge of a box at a pie angle (degrees from 12 o'clock, clockwise).
POINT radial(const RECT& r, double pieDegrees) {
    // Pie angle 0 becomes a standard angle of 90 degrees, so its point lies straight above the
    // centre, and 90 lands at 3 o'clock.
    double t = (90.0 - pieDegrees) * M_PI / 180.0;
    double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    double rx = (r.right - r.left) / 2.0 + 1, ry = (r.bottom - r.top) / 2.0 + 1;
    return {LONG(std::lround(cx + std::cos(t) * rx)), LONG(std::lround(cy - std::sin(t) * ry))};
}

void boxClass(const char* name, unsigned type) {
    // Each box class subclasses TEXTBOX and overrides INIT only to set its own message-box type.
    rt::ClassBuilder(name, "TEXTBOX").method("INIT", [type](Object& o, Args a) {
        slot(o, "OWNER") = arg(a, 0);
        slot(o, "CAPTION") = arg(a, 1);
        slot(o, "TEXT") = arg(a, 2);
        slot(o, "TYPE") = Usual(int32_t(type));
        return selfOf(o);
    });
}

}  // namespace

void defineShapeClasses() {
    rt::ClassBuilder("SHAPEOBJECT", "VOBJECT")
        .ivars({"ORIGIN", "SIZE", "PEN", "BRUSH", "OWNER", "HDC"})
        .method("INIT",
                [](Object& o, Args a) {
                    initShape(o, a);
                    return selfOf(o);
                })
        .access("HANDLE", [](Object& o, Args) { return slot(o, "HDC"); })
        .method("DRAW",
                [](Object& o, Args) {
                    HDC dc = shapeDc(o);
                    if (!dc) return Usual(false);
                    RECT r = deviceRect(o);
                    withPenAndBrush(o, dc, [&] { Rectangle(dc, r.left, r.top, r.right, r.bottom); });
                    return Usual(true);
                })
        .method("HITTEST", [](Object& o, Args a) {
            auto p = pointOf(arg(a, 0));
            POINT org = pointOf(slot(o, "ORIGIN")).value_or(POINT{0, 0});
            SIZE s = dimensionOf(slot(o, "SIZE")).value_or(SIZE{0, 0});
            // A half-open test in class-library coordinates: a point at origin plus size, on the
            // right or top edge, is outside.
            return Usual(p && p->x >= org.x && p->x < org.x + s.cx && p->y >= org.y && p->y < org.y + s.cy);
        });
    rt::ClassBuilder("PIEOBJECT", "SHAPEOBJECT")
        .ivars({"STARTANGLE", "ENDANGLE"})
        .method("INIT",
                [](Object& o, Args a) {
                    initShape(o, a);
                    slot(o, "STARTANGLE") = arg(a, 4).isNil() ? Usual(0) : arg(a, 4);
                    slot(o, "ENDANGLE") = arg(a, 5).isNil() ? Usual(360) : arg(a, 5);
                    return selfOf(o);
                })
        .method("DRAW",
                [](Object& o, Args) {
                    HDC dc = shapeDc(o);
                    if (!dc) return Usual(false);
                    RECT r = deviceRect(o);
                    double a0 = slot(o, "STARTANGLE").asDouble(), a1 = slot(o, "ENDANGLE").asDouble();
                    withPenAndBrush(o, dc, [&] {
                        // A span of 360 degrees or more draws the whole ellipse; an empty or
                        // reversed span draws nothing but still answers TRUE.
                        if (a1 - a0 >= 360) {
                            Ellipse(dc, r.left, r.top, r.right, r.bottom);
                        } else if (a1 > a0) {
                            // Pie degrees run clockwise; Windows pies run counter-clockwise.
                            POINT from = radial(r, a1), to = radial(r, a0);
                            // For angles 0 to 90, the pie runs counter-clockwise from the 3
                            // o'clock point to 12 o'clock, which is the clockwise wedge from 0 to
                            // 90.
                            Pie(dc, r.left, r.top, r.right, r.bottom, from.x, from.y, to.x, to.y);
                        }
                    });
                    return Usual(true);
                })
        .method("HITTEST", [](Object& o, Args a) {
            // Inside the pie's ellipse (class-library coordinates).
            auto p = pointOf(arg(a, 0));
            POINT org = pointOf(slot(o, "ORIGIN")).value_or(POINT{0, 0});
            SIZE s = dimensionOf(slot(o, "SIZE")).value_or(SIZE{0, 0});
            if (!p || s.cx <= 0 || s.cy <= 0) return Usual(false);
            // The point is scaled so that the ellipse becomes the unit circle; the angles play no
            // part in the test.
            double dx = (p->x - (org.x + s.cx / 2.0)) / (s.cx / 2.0), dy = (p->y - (org.y + s.cy / 2.0)) / (s.cy / 2.0);
            return Usual(dx * dx + dy * dy <= 1.0);
        });
}

void defineAppClasses() {
    rt::ClassBuilder("APP", "VOBJECT")
        .method("INIT", [](Object& o, Args) { return selfOf(o); })
        .method("START", [](Object&, Args) { return Usual(); })
        .method("EXEC",
                [](Object&, Args a) {
                    // EXECWHILEEVENT handles pending events once and answers what DoEvents
                    // returns; any other mode runs the message loop.
                    if (arg(a, 0).toInt64() == EXECWHILEEVENT) return Usual(int32_t(os::DoEvents()));
                    os::MSG msg;
                    // The loop ends when GetMessage answers 0 or less; the answer is the quit
                    // message's wParam, which is 0 after the QUIT method below.
                    while (os::GetMessage(&msg, nullptr, 0, 0) > 0) {
                        os::TranslateMessage(&msg);
                        os::DispatchMessage(&msg);
                    }
                    return Usual(int32_t(msg.wParam));
                })
        .method("QUIT", [](Object&, Args) {
            os::PostQuitMessage(0);
            return Usual();
        });
    rt::registerFunction("Platform", "APPLICATIONEXEC", [](Args a) {
        Usual app = rt::GetAppObject();
        Usual mode[1] = {arg(a, 0)};
        // With an application object, the mode goes to its EXEC, so an overriding EXEC is
        // honoured; without one, only pending events are handled.
        if (app.isObject()) return rt::Send(app, symOf("EXEC"), mode);
        return Usual(int32_t(os::DoEvents()));
    });

    rt::ClassBuilder("CLIPBOARD", "VOBJECT")
        .method("INIT", [](Object& o, Args) { return selfOf(o); })
        .method("CLEAR",
                [](Object&, Args) {
                    EmptyClipboard();
                    return Usual(true);
                })
        .method("INSERT",
                [](Object&, Args a) {
                    if (arg(a, 0).isString()) {
                        SetClipboardText(arg(a, 0).string());
                        return Usual(true);
                    }
                    // Strings go in as text and bitmaps as bitmaps; any other value leaves the
                    // clipboard as it was and answers FALSE.
                    if (HBITMAP bm = bitmapHandle(arg(a, 0))) return Usual(bool(SetClipboardBitmap(bm)));
                    return Usual(false);
                })
        .method("RETRIEVESTRING", [](Object&, Args) { return Usual(GetClipboardText().value_or("")); });

    rt::ClassBuilder("TEXTBOX", "VOBJECT")
        .ivars({"OWNER", "CAPTION", "TEXT", "TYPE"})
        .method("INIT",
                [](Object& o, Args a) {
                    slot(o, "OWNER") = arg(a, 0);
                    slot(o, "CAPTION") = arg(a, 1);
                    slot(o, "TEXT") = arg(a, 2);
                    // A plain TEXTBOX shows only an OK button, with no icon flag; the box classes
                    // below set their own type.
                    slot(o, "TYPE") = Usual(int32_t(os::MB_OK));
                    return selfOf(o);
                })
        .method("SHOW", [](Object& o, Args) {
            // The owner's window handle, possibly null, is passed as an integer; the answer is the
            // button code that MessageBox returns.
            uintptr_t owner = reinterpret_cast<uintptr_t>(windowHandleOf(slot(o, "OWNER")));
            return Usual(int32_t(os::MessageBox(owner, slot(o, "TEXT").str(), slot(o, "CAPTION").str(),
                                                unsigned(slot(o, "TYPE").toInt64()))));
        });
    boxClass("INFOBOX", os::MB_OK | os::MB_ICONINFORMATION);
    boxClass("ERRORBOX", os::MB_OK | os::MB_ICONERROR);
    boxClass("WARNINGBOX", os::MB_OK | os::MB_ICONWARNING);
}

Usual RunApplication(std::string_view appClass) {
    // Window classes are registered before the application object exists, and the object becomes
    // the app object before START runs, so that APPLICATIONEXEC called from START finds it.
    RegisterWindowClasses();
    Usual app = rt::CreateInstance(Symbol(appClass));
    rt::SetAppObject(app);
    // If the class cannot be instantiated, the answer is NIL and START is not sent.
    return app.isObject() ? rt::Send(app, symOf("START")) : Usual();
}

}  // namespace gui
