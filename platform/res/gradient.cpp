// kxGradientRect: a two-colour gradient over a rectangle, through the drawing
// layer's rectangle gradient fill.
#include "platform/gui/gdi.h"
#include "platform/res/resource_library.h"
#include "platform/runtime/symbol.h"

namespace res {

// Accepts a symbol or a string; any other value yields an empty Symbol that matches neither name,
// so it is horizontal.
GradientDirection gradientDirectionOf(const rt::Usual& direction) {
    rt::Symbol s = direction.isSymbol() ? direction.asSymbol() : direction.isString() ? rt::Symbol(direction.str()) : rt::Symbol();
    if (s == rt::Symbol("VERT") || s == rt::Symbol("VERTICAL")) return GradientDirection::Vertical;
    return GradientDirection::Horizontal;
}

bool kxGradientRect(const gui::RECT& rect, gui::HDC dc, gui::COLORREF first, gui::COLORREF second,
                    GradientDirection direction) {
    // An empty or inverted rectangle answers false before anything is drawn.
    if (rect.right <= rect.left || rect.bottom <= rect.top) return false;
    auto vertex = [](gui::LONG x, gui::LONG y, gui::COLORREF c) {
        gui::TRIVERTEX v;
        v.x = x;
        v.y = y;
        // Each 8-bit channel moves to the high byte of the 16-bit channel, so 0xC2 becomes 0xC200.
        v.Red = gui::COLOR16(gui::GetRValue(c) << 8);
        v.Green = gui::COLOR16(gui::GetGValue(c) << 8);
        v.Blue = gui::COLOR16(gui::GetBValue(c) << 8);
        return v;
    };
    // The first colour sits at the top-left corner and the second at the bottom-right.
    gui::TRIVERTEX v[2] = {vertex(rect.left, rect.top, first), vertex(rect.right, rect.bottom, second)};
    gui::GRADIENT_RECT mesh;
    // Vertical runs top to bottom and horizontal left to right.
    gui::UINT mode = direction == GradientDirection::Vertical ? gui::GRADIENT_FILL_RECT_V : gui::GRADIENT_FILL_RECT_H;
    return gui::GradientFill(dc, v, 2, &mesh, 1, mode);
}

}  // namespace res
