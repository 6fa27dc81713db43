/*
 * Implements the paint scope. The constructor begins the window's paint, makes a memory context
 * with a bitmap of the given size, records the pen, brush and font first selected into it, and
 * becomes the thread's innermost paint. The destructor unlinks it, selects those objects back,
 * deletes any adopted pen, the bitmap and the context, and ends the paint. The scopes form a stack
 * per thread through outer_, which adopt walks to find the paint that owns a given memory context.
 */
#include "dizudar/bar/chart_paint.h"

#include "platform/gui/gui_windows.h"

namespace dizudar {
namespace {
// Top of this thread's stack of open paints; each paint's outer_ points to the one opened before
// it.
thread_local ChartPaint* t_innermost = nullptr;
}

ChartPaint::ChartPaint(gui::HWND hwnd, int width, int height)
    : hwnd_(hwnd), width_(width > 0 ? width : 0), height_(height > 0 ? height : 0), outer_(t_innermost) {
    window_ = gui::BeginPaint(hwnd_, &ps_);
    mem_ = gui::CreateCompatibleDC(window_);
    // A zero or negative size still gets a 1×1 bitmap, while present copies with the clamped size
    // of 0.
    bitmap_ = gui::CreateCompatibleBitmap(window_, width_ > 0 ? width_ : 1, height_ > 0 ? height_ : 1);
    oldBitmap_ = gui::SelectObject(mem_, bitmap_);
    oldPen_ = gui::GetCurrentObject(mem_, gui::OBJ_PEN);
    oldBrush_ = gui::GetCurrentObject(mem_, gui::OBJ_BRUSH);
    oldFont_ = gui::GetCurrentObject(mem_, gui::OBJ_FONT);
    t_innermost = this;
}

ChartPaint::~ChartPaint() {
    t_innermost = outer_;
    gui::SelectObject(mem_, oldPen_);
    gui::SelectObject(mem_, oldBrush_);
    gui::SelectObject(mem_, oldFont_);
    gui::SelectObject(mem_, oldBitmap_);
    // The adopted pen is deleted only after the original pen has been selected back, so it is no
    // longer in the context.
    if (adopted_) gui::DeleteObject(adopted_);
    gui::DeleteObject(bitmap_);
    gui::DeleteDC(mem_);
    gui::EndPaint(hwnd_, &ps_);
}

void ChartPaint::present() { gui::BitBlt(window_, 0, 0, width_, height_, mem_, 0, 0, gui::SRCCOPY); }

// Searches from the innermost paint outward for the one whose memory context is dc; without a
// match the caller restores and deletes the pen itself.
bool ChartPaint::adopt(gui::HDC dc, gui::HPEN pen, gui::HGDIOBJ) {
    for (ChartPaint* p = t_innermost; p; p = p->outer_) {
        if (p->mem_ != dc) continue;
        if (p->adopted_) {
            // A second grid in one paint: the first pen is out of the context now.
            gui::DeleteObject(p->adopted_);
        }
        p->adopted_ = pen;
        return true;
    }
    return false;
}

}  // namespace dizudar
