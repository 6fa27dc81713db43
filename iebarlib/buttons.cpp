// BoxButton and RoundedButton: the two button shapes of the header looks. Each
// leaves its inner shape selected as the DC's clip region, so that a caller can go
// on drawing inside the button (the hot strip of the modern look does).
#include "iebarlib/iebar.h"
#include "platform/gui/gdi.h"
#include "platform/res/resource_library.h"

namespace iebar {
namespace {

// Selects a region as the clip and deletes it; answers what the deletion answers.
bool clipAndDelete(gui::HDC dc, gui::HRGN rgn) {
    gui::SelectClipRgn(dc, rgn);
    return gui::DeleteObject(rgn);
}

}  // namespace

bool BoxButton(gui::HDC dc, const gui::RECT& rect, gui::COLORREF inner, gui::COLORREF outer, int sides) {
    gui::RECT in = rect;
    int inset = res::GetDPIPixel(2);
    if (sides & kBoxTop) in.top += inset;
    if (sides & kBoxLeft) in.left += inset;
    if (sides & kBoxBottom) in.bottom -= inset;
    if (sides & kBoxRight) in.right -= inset;
    clipAndDelete(dc, gui::CreateRectRgnIndirect(&rect));
    res::kxGradientRect(rect, dc, outer, res::ColorLumen(outer, 0.8), res::GradientDirection::Vertical);
    bool deleted = clipAndDelete(dc, gui::CreateRectRgnIndirect(&in));
    res::kxGradientRect(in, dc, inner, outer, res::GradientDirection::Vertical);
    return deleted;
}

bool RoundedButton(gui::HDC dc, const gui::RECT& rect, gui::COLORREF inner, gui::COLORREF outer, int corner) {
    clipAndDelete(dc, gui::CreateRoundRectRgn(rect.left, rect.top, rect.right, rect.bottom, corner, corner));
    gui::HBRUSH brush = gui::CreateSolidBrush(outer);
    gui::FillRect(dc, &rect, brush);
    gui::DeleteObject(brush);
    bool deleted = clipAndDelete(
        dc, gui::CreateRoundRectRgn(rect.left + 2, rect.top + 2, rect.right - 2, rect.bottom - 2, corner, corner));
    brush = gui::CreateSolidBrush(inner);
    gui::FillRect(dc, &rect, brush);
    gui::DeleteObject(brush);
    return deleted;
}

}  // namespace iebar
