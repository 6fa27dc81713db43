// The class library's windows as runtime classes, all below the root VObject:
// Window (dispatching window messages by name to its event handlers Expose,
// Resize, MouseButtonDown, MouseButtonUp, MouseMove, MouseDrag, FocusChange,
// ListBoxSelect and Destroy, whose defaults give each message its base behaviour
// through Default; PaintBackground), Control, CustomControl, TextControl,
// FixedText, FixedIcon, ProgressBar, PushButton, ComboBox, ListBox, ControlWindow
// and DialogWindow; the events Event, MouseEvent, ExposeEvent, ResizeEvent,
// FocusChangeEvent and ControlEvent; ShapeObject and PieObject; WindowTimer (a
// periodic timer of an owner window: Start, Stop, its ID as WM_TIMER's wParam);
// App (Start, Exec), Clipboard and the message boxes TextBox, InfoBox, ErrorBox and
// WarningBox. A window object and its window live together: the object keeps the
// window, the window keeps the object until it is destroyed; a window destroyed
// from outside still runs its object's Destroy, once.
// Positions are class-library points: y upwards from the bottom of the owner's
// client area. Objects belong to their window's thread.
#pragma once
#include <string_view>

#include "platform/gui/dialogs.h"
#include "platform/gui/window_types.h"
#include "platform/runtime/object.h"

namespace gui {

// Defines the classes once (thread-safe); StartGui is called too.
void RegisterWindowClasses();

HWND windowHandleOf(const rt::Usual& window);
// The class-library object of a window, NIL when it has none.
rt::Usual windowObjectOf(HWND hwnd);

// Calls a method as the named class (or its ancestors) defines it: how a subclass
// reaches its superclass's behaviour ("SUPER:Dispatch").
rt::Usual SendSuper(rt::Object& self, std::string_view cls, rt::Symbol method, rt::Args args = {});
// An owner callback: calls owner:name(args) only when the owner has that method
// (IsMethodOf). Answers whether the call was made; the result goes to *result.
bool CallOwnerMethod(const rt::Usual& owner, rt::Symbol name, rt::Args args, rt::Usual* result = nullptr);

// A class-library point of a window (y upwards from the bottom of its client area)
// as a client point (y downwards from the top), and back: what the mouse events'
// Position gives and what hit tests on client rectangles need.
POINT ClientPointFromClassLibrary(HWND hwnd, const rt::Usual& point);
rt::Usual ClassLibraryPointFromClient(HWND hwnd, POINT p);

// The dialog templates DialogWindow finds by resource name (names compare without case).
void RegisterDialogTemplate(std::string_view name, const DialogTemplate& tpl);

// Start-up of a program: makes an object of the application class (App or a
// subclass), makes it the host application object (GetAppObject) and sends it
// Start. Answers Start's result.
rt::Usual RunApplication(std::string_view appClass);

// Exec modes of App:Exec (ApplicationExec).
inline constexpr int EXECNORMAL = 0, EXECWHILEEVENT = 1;

}  // namespace gui
