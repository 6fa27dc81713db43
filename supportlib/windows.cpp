// Window helpers on the GUI class library's window objects (StayOnTop, WinCenter),
// the two message boxes and the debugger output line.
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/sys_colors.h"
#include "platform/runtime/object.h"
#include "platform/runtime/trace.h"
#include "supportlib/arguments.h"
#include "supportlib/support_lib.h"

namespace supportlib {
namespace {

// The window handle of a window object (a bare handle passes as it is).
HWND handleOfWindow(const Usual& window) {
    if (window.isPointer()) return static_cast<HWND>(window.asPointer());
    return gui::windowHandleOf(window);
}

gui::SIZE sizeOf(const Usual& window) {
    return gui::dimensionOf(rt::IVarGet(window, rt::Symbol("SIZE"))).value_or(gui::SIZE{});
}

Usual showBox(const char* cls, const char* caption, const Usual& text, int type) {
    gui::RegisterWindowClasses();
    Usual args[3] = {Usual(), Usual(caption), text.isNil() ? Usual("") : text};
    Usual box = rt::CreateInstance(rt::Symbol(cls), args);
    if (!box.isObject()) return box;
    if (type) rt::IVarPut(box, rt::Symbol("TYPE"), Usual(int32_t(type)));
    return rt::Send(box, rt::Symbol("SHOW"));
}

}  // namespace

bool StayOnTop(const Usual& window) {
    HWND hwnd = handleOfWindow(window);
    return gui::SetWindowPos(hwnd, gui::HWND_TOPMOST, 0, 0, 0, 0, gui::SWP_NOMOVE | gui::SWP_NOSIZE) != 0;
}

void WinCenter(const Usual& window) {
    if (!window.isObject()) return;
    gui::SIZE own = sizeOf(window);
    int halfW = own.cx / 2, halfH = own.cy / 2;
    Usual owner = rt::IVarGet(window, rt::Symbol("OWNER"));
    int cx, cy;
    // Without an owner window (none, or the application object) the screen is the reference.
    if (!owner.isObject() || rt::IsInstanceOf(owner, rt::Symbol("APP"))) {
        cx = gui::GetSystemMetrics(gui::SM_CXSCREEN) / 2;
        cy = gui::GetSystemMetrics(gui::SM_CYSCREEN) / 2;
    } else {
        gui::SIZE o = sizeOf(owner);
        cx = o.cx / 2;
        cy = o.cy / 2;
    }
    rt::IVarPut(window, rt::Symbol("ORIGIN"), gui::makePoint(cx - halfW, cy - halfH));
}

Usual ShowMyError(const Usual& text) {
    return answer([&] {
        textArg(text, "SHOWMYERROR");
        gui::MessageBeep(1);
        return showBox("TEXTBOX", "Error", text, 16);
    });
}

Usual DebugMsg(const Usual& text) {
    return answer([&] {
        textArg(text, "DEBUGMSG");
        return showBox("INFOBOX", "Debugging...", text, 0);
    });
}

void OutputDebugStr(const Usual& text) {
    // The channel ends each line with CR LF itself.
    answer([&] {
        rt::trace(textArg(text, "OUTPUTDEBUGSTR"));
        return Usual();
    });
}

}  // namespace supportlib
