// What the window layer's files tell each other: the back-end's calls for the
// display, the private messages that carry display input to a window's thread, and
// the hooks of the OS layer's back-end interface. Internal to platform/gui.
#pragma once
#include "platform/gui/window_data.h"

namespace gui {

// Private messages (in the range of registered messages) from the display to a
// top-level window's thread. kRawMouse: wParam = message | keys << 16 | (wheel
// delta + 0x8000) << 32, lParam = client x, y. kRawExpose: show the picture again.
// kRawResize: the display resized the window to (wParam, lParam). kRawKey: wParam =
// message | virtual key << 16, lParam = the typed character.
inline constexpr UINT kRawMouse = 0xC7F1;
inline constexpr UINT kRawExpose = 0xC7F2;
inline constexpr UINT kRawResize = 0xC7F3;
inline constexpr UINT kRawKey = 0xC7F4;

void windowCreatedHook(HWND hwnd, const os::CREATESTRUCT& cs);
void windowDestroyedHook(HWND hwnd);
// DefWindowProc's share of the GUI: true when handled.
bool guiDefaultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
void routeMouse(HWND top, UINT message, int x, int y, WPARAM keys, int wheel);
void routeKey(HWND top, UINT message, WPARAM key, LPARAM ch);
void forgetInputOf(HWND hwnd);

// Display calls for a top-level window (nothing happens off-screen).
void backendShow(HWND hwnd, bool show);
void backendMove(HWND hwnd);
void backendDestroyed(HWND hwnd);
// Keeps a top-level window above the others on the display, or lets it go.
void backendSetTopmost(HWND hwnd, bool topmost);
bool backendIsX11();

// Registers the control window classes ("Static", "Button", "msctls_progress32",
// "ComboBox", "ListBox", "tooltips_class32") and the dialog class; once.
void RegisterControlClasses();
void registerDialogClass();

// Paints the window's class background into the update area (WM_ERASEBKGND).
void eraseBackground(HWND hwnd, HDC dc);

// The topmost flag of a window (WS_EX_TOPMOST).
bool isTopmost(HWND hwnd);

// Registers the MDI client window class ("MDIClient"); once.
void RegisterMdiClientClass();

}  // namespace gui
