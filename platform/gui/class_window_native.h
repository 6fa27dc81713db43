// The C++ state behind the class library's window objects, and what the window
// classes' files share. Internal to platform/gui.
#pragma once
#include "platform/gui/class_windows.h"
#include <vector>

#include "platform/gui/gdi_types.h"

namespace gui {

struct WindowObjectRt : rt::Object {
    using rt::Object::Object;
    HWND hwnd = nullptr;
    os::WNDPROC baseProc = nullptr;  // the standard control's procedure under the object
    LRESULT eventReturn = 0;
    rt::Usual owner, background, foreground, font, hyperLabel;
    COLORREF textColor = CLR_INVALID;
    bool modal = false;
    bool hyperLabelTips = false;  // UseHLforToolTip: controls show their hyper label's description
    bool dialog = false;
    bool destroying = false;        // Destroy ran, or the window is being destroyed
    std::vector<rt::Usual> values;  // the values of a list's entries
    rt::Usual control;              // the control a ControlWindow hosts
};

WindowObjectRt* nativeWindow(const rt::Usual& v);
// The default behaviour of a message: the standard control's procedure, or DefWindowProc.
LRESULT callBase(WindowObjectRt& w, HWND hwnd, UINT m, WPARAM wp, LPARAM lp);
// Creates the window of an object (window class "ZorGuiWindow" unless given) and binds them.
HWND createObjectWindow(rt::Object& self, const char* cls, DWORD exStyle, DWORD style, RECT r, HWND parent, int id,
                        const char* text);
// Binds an existing window (a dialog's control) to an object: the object's procedure goes first.
void bindWindow(rt::Object& self, HWND hwnd);
// Class-library point and size of a rectangle in a parent's client area, and back.
rt::Usual originOf(HWND hwnd);
RECT rectFromClassLibrary(HWND parent, const rt::Usual& point, const rt::Usual& size, int defaultW, int defaultH);
int parentClientHeight(HWND parent);

void defineEventClasses();
// Window's event handlers with their default behaviour (Default, Expose, Resize,
// MouseButtonDown, MouseButtonUp, MouseMove, MouseDrag, FocusChange, ListBoxSelect).
void defineWindowEventMethods();
void defineTimerClass();
void defineControlClasses();
void defineShapeClasses();
void defineAppClasses();
rt::Usual makeEvent(HWND hwnd, UINT m, WPARAM w, LPARAM l, const rt::Usual& window);

}  // namespace gui
