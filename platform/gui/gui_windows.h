// Visible windows on the OS layer's windows and message queues: geometry, showing,
// painting (update regions, WM_ERASEBKGND, BeginPaint/EndPaint), window DCs, mouse
// input with hit testing, capture and the wheel, focus, scroll bars, window regions,
// and snapshots. Each window keeps its own surface; a top-level window shows its
// surface and its children's, composed, on the display (X11) or keeps it in memory
// (off-screen). StartGui installs the back-end; windows made before it are plain
// hidden windows. Calls that change a window belong on its owner thread; the
// queries are thread-safe.
#pragma once
#include <string>

#include "platform/gui/window_types.h"

namespace gui {

enum class GuiMode { Auto, OffScreen, X11 };
// Installs the window back-end once per process. Auto takes X11 when a display
// answers ($DISPLAY) unless the environment variable ZOR_GUI says "offscreen",
// else off-screen. Answers the mode in force. Thread-safe.
GuiMode StartGui(GuiMode mode = GuiMode::Auto, const char* display = nullptr);
GuiMode CurrentGuiMode();
// The X window that shows a top-level window (X11 mode, once shown); 0 otherwise.
unsigned long XWindowOf(HWND hwnd);
// Removes the back-end and closes the display (tests; windows must be gone).
void StopGui();

// The theme switch of the class library: drawing here has one look, so it only
// remembers the setting.
void SetThemesEnabled(bool enabled);
bool ThemesEnabled();
// The message beep: there is no sound here; answers TRUE.
BOOL MessageBeep(UINT type);

// Creates a window: the OS layer's CreateWindowEx (any window made after StartGui
// has a position and size: a top-level one in screen coordinates, a child in its
// parent's client coordinates).
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, void* menu, os::HINSTANCE instance, void* param);

BOOL ShowWindow(HWND hwnd, int cmd);
BOOL IsWindowVisible(HWND hwnd);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
// `after` HWND_TOPMOST or HWND_NOTOPMOST sets or clears the topmost flag
// (WS_EX_TOPMOST) of a top-level window unless SWP_NOZORDER is given: a topmost
// window stays above the others on the display and in WindowFromPoint. Other
// z-order requests change nothing.
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
// Window rectangle in screen coordinates; client rectangle from (0, 0).
BOOL GetWindowRect(HWND hwnd, RECT* rc);
BOOL GetClientRect(HWND hwnd, RECT* rc);
BOOL ClientToScreen(HWND hwnd, POINT* p);
BOOL ScreenToClient(HWND hwnd, POINT* p);
int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
// The deepest visible, enabled child of a window under a point of its client area.
HWND ChildWindowFromPoint(HWND parent, POINT p);
HWND WindowFromPoint(POINT screen);

// Painting.
BOOL InvalidateRect(HWND hwnd, const RECT* rc, BOOL erase);
BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rc);
BOOL GetUpdateRect(HWND hwnd, RECT* rc, BOOL erase);
BOOL RedrawWindow(HWND hwnd, const RECT* rc, HRGN rgn, UINT flags);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// A DC on the window's client area (null: the screen); ReleaseDC frees it.
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// The window's picture with its visible children, as a new bitmap (caller frees).
HBITMAP CaptureWindow(HWND hwnd);
BOOL SaveWindowPng(HWND hwnd, const std::string& path);
// Rounded corners and other shapes: the window takes the region (and frees it).
int SetWindowRgn(HWND hwnd, HRGN rgn, BOOL redraw);
int GetWindowRgn(HWND hwnd, HRGN rgn);
// How many times a window has been painted (its WM_PAINT handled), for tests.
int PaintCount(HWND hwnd);

// Input.
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND GetActiveWindow();
// Delivers mouse input to a top-level window as the display does: (x, y) in its
// client coordinates, message WM_MOUSEMOVE, WM_LBUTTONDOWN... or WM_MOUSEWHEEL
// (wheelDelta in multiples of 120). The message goes through the window's queue and
// reaches, when its thread dispatches it, the child under the point (or the window
// that holds the capture) in that window's client coordinates.
BOOL InjectMouse(HWND topLevel, UINT message, int x, int y, WPARAM keys, int wheelDelta = 0);
BOOL InjectKey(HWND topLevel, UINT message, WPARAM virtualKey, const std::string& text = {});

// Scroll bars of a window (SB_VERT, SB_HORZ). Changing them repaints the bar; a
// click on a bar's arrows, track or thumb sends the owner WM_VSCROLL / WM_HSCROLL.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* si, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* si);
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int* min, int* max);
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows);

}  // namespace gui
