// WindowData: the GUI's own state of a window, kept in the OS layer's extension
// slot: position and size, visibility, its surface, the update region, scroll bars,
// the window region. Guarded by one lock for the whole layer (windows are few and
// their state is small). Internal to platform/gui.
#pragma once
#include <memory>
#include <mutex>
#include <optional>

#include "platform/gui/region.h"
#include "platform/gui/surface.h"
#include "platform/gui/window_types.h"

namespace gui {

struct ScrollBarState {
    int min = 0, max = 0;
    int page = 0;
    int pos = 0;
    int trackPos = 0;
    bool shown = false;
    bool enabled = true;
};

// What a control class keeps per window (items of a list, a progress position...).
struct ControlState {
    virtual ~ControlState() = default;
};

struct WindowData : os::WindowExtension {
    HWND hwnd = nullptr;
    RECT rect;             // in the parent's client coordinates (screen for a top-level window)
    bool visible = false;
    bool enabled = true;
    SurfaceRef surface;    // the whole window: client area and scroll bars
    Region update;         // client coordinates
    bool erasePending = false;
    int paints = 0;
    ScrollBarState vert, horz;
    std::optional<Region> shape;  // window region, window coordinates
    unsigned long xwindow = 0;    // the X window of a top-level window
    int thumbDrag = -1;           // bar being dragged by its thumb (SB_VERT / SB_HORZ), -1 none
    HFONT font = nullptr;         // WM_SETFONT (not owned)
    std::shared_ptr<ControlState> control;

    int width() const { return rect.right - rect.left; }
    int height() const { return rect.bottom - rect.top; }
    // The client area within the window (scroll bars take the right and bottom edges).
    RECT clientInWindow() const;
};

std::mutex& guiLock();
// The data of a window, null for a window the GUI does not know.
std::shared_ptr<WindowData> dataOf(HWND hwnd);
// Makes sure the surface matches the window's size (lock held).
void ensureSurface(WindowData& w);
// The top-level ancestor and the offset of a window's origin within it (lock not held).
HWND topLevelOf(HWND hwnd);
bool isChild(HWND hwnd);
// Window origin in screen coordinates.
POINT screenOrigin(HWND hwnd);
// Composes a window's surface with its visible children into `out` at `at`, clipped
// to `clip` (coordinates of `out`).
void composeInto(HWND hwnd, Surface& out, POINT at, const RECT& clip);
// Shows the composed picture of a top-level window on the display (X11 mode).
void presentTopLevel(HWND top);

// Scroll bars: drawing into the window surface and clicks on them.
int scrollBarSize();
void paintScrollBars(WindowData& w);
// True when (x, y) in window coordinates lies on a scroll bar; sends the message.
bool scrollBarClick(HWND hwnd, UINT message, int x, int y);

}  // namespace gui
