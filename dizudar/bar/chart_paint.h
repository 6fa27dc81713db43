// One paint of a chart: the window's paint begun, a memory bitmap of the control's
// size in a memory device context, and at the end the whole bitmap copied to the
// window in one transfer. Everything the paint makes is freed when the scope ends,
// also when an error breaks out of the drawing; the objects first selected into the
// memory context are selected back before it goes. A grid method that leaves its
// pen selected in the memory context hands it to the paint (adoptPen), which frees
// it at the end. One thread; scopes nest per thread.
#pragma once
#include "platform/gui/gdi.h"
#include "platform/gui/window_types.h"

namespace dizudar {

class ChartPaint {
public:
    ChartPaint(gui::HWND hwnd, int width, int height);
    ~ChartPaint();
    ChartPaint(const ChartPaint&) = delete;
    ChartPaint& operator=(const ChartPaint&) = delete;

    gui::HDC dc() const { return mem_; }
    // Copies the whole bitmap to the window at (0, 0).
    void present();

    // The pen goes into the memory context and stays there; the paint that owns
    // that context frees it. Outside any paint of that context the pen is used for
    // `draw` only and freed at once.
    template <class Draw>
    static void withAdoptedPen(gui::HDC dc, gui::HPEN pen, Draw draw) {
        gui::HGDIOBJ old = gui::SelectObject(dc, pen);
        draw();
        if (!adopt(dc, pen, old)) {
            gui::SelectObject(dc, old);
            gui::DeleteObject(pen);
        }
    }

private:
    static bool adopt(gui::HDC dc, gui::HPEN pen, gui::HGDIOBJ previous);

    gui::HWND hwnd_;
    gui::PAINTSTRUCT ps_;
    gui::HDC window_ = nullptr;
    gui::HDC mem_ = nullptr;
    gui::HBITMAP bitmap_ = nullptr;
    gui::HGDIOBJ oldBitmap_ = nullptr, oldPen_ = nullptr, oldBrush_ = nullptr, oldFont_ = nullptr;
    gui::HPEN adopted_ = nullptr;
    int width_, height_;
    ChartPaint* outer_;
};

// Selects an object for a scope and selects the previous one back.
class Selected {
public:
    Selected(gui::HDC dc, gui::HGDIOBJ obj) : dc_(dc), old_(obj ? gui::SelectObject(dc, obj) : nullptr) {}
    ~Selected() {
        if (old_) gui::SelectObject(dc_, old_);
    }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

private:
    gui::HDC dc_;
    gui::HGDIOBJ old_;
};

// A GDI object made for a scope and deleted at its end (select it out first).
class Owned {
public:
    explicit Owned(gui::HGDIOBJ obj) : obj_(obj) {}
    ~Owned() {
        if (obj_) gui::DeleteObject(obj_);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    gui::HGDIOBJ get() const { return obj_; }

private:
    gui::HGDIOBJ obj_;
};

}  // namespace dizudar
