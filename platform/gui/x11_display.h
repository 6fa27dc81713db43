// The X11 side of the GUI: one connection to an X display, top-level X windows that
// show our window surfaces (the same Cairo pixels the off-screen back-end keeps,
// copied with XPutImage), and an event thread that turns X events into neutral
// events for the window layer. Thread-safe: drawing calls come from GUI threads,
// events are delivered on the display's own thread.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/gui/gdi_types.h"
#include "platform/gui/surface.h"

namespace gui {

struct X11Event {
    enum Kind { Paint, ButtonDown, ButtonUp, Motion, Wheel, KeyDown, KeyUp, Resize, Close, Activate, Deactivate };
    Kind kind = Paint;
    unsigned long window = 0;  // the X window id
    int x = 0, y = 0;          // pointer position in the window, or the exposed area's corner
    int width = 0, height = 0; // exposed area, or the new size
    int button = 0;            // 1 left, 2 middle, 3 right
    int wheel = 0;             // +1 away from the user, -1 towards
    unsigned state = 0;        // X modifier and button mask
    unsigned long keysym = 0;
    std::string text;          // the characters a key press types, Windows-1252
};

class X11Display {
public:
    // Connects to the display (null: $DISPLAY); null when no display answers.
    static std::unique_ptr<X11Display> open(const char* name = nullptr);
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    int screenWidth() const;
    int screenHeight() const;
    // A top-level window (unmapped until show); 0 on failure.
    unsigned long createWindow(int x, int y, int width, int height, const std::string& title);
    void destroyWindow(unsigned long window);
    void show(unsigned long window, bool visible);
    void move(unsigned long window, int x, int y, int width, int height);
    void setTitle(unsigned long window, const std::string& title);
    // Asks the window manager to keep the window above the others (_NET_WM_STATE_ABOVE), or not.
    void setAbove(unsigned long window, bool above);
    // Copies the area (device pixels of the surface) to the same place in the window.
    void present(unsigned long window, Surface& surface, const RECT& area);
    void flush();
    // Waits until the server has handled every request sent so far.
    void sync();

    // Events go to the handler on the display's thread, from start() until the
    // display is closed.
    void start(std::function<void(const X11Event&)> handler);

    // Sends a synthetic button press and release to a window through the server,
    // as a person's click arrives (tests and automation).
    void click(unsigned long window, int x, int y, int button = 1);

private:
    X11Display() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace gui
