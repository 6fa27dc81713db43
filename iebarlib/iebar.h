// IEBarLib: the explorer-style button bar. The library registers, when it loads
// (module "IEBarLib"), the classes IEBar (a CustomControl), IEBarHeader, IEBarItem,
// IEBarElement, IEBarBase, IEBarArrow, WRect and ExtraBarProperties, every member
// of which is also a function under its class-qualified name ("IEBar:AddHeader",
// "IEBar:HeaderHeight:Assign": the object first, then the member's arguments),
// the registration functions of the classes, the functions __RGB2Color,
// IEThemeColor, IEThemeTextColor, IsVertScroll, GetScrollLimit, BoxButton,
// RoundedButton and ConvPntToDim, and the icon resources "ICO_AVANTI" and
// "ICO_INDIETRO". This header gives typed access to the plain functions for C++
// callers; the classes are reached through the runtime (CreateInstance, Send).
// Colours are Windows colour values (red in the low byte). The theme colours are
// process-wide and thread-safe; the bar and its elements belong to the bar's
// window thread.
#pragma once
#include <optional>
#include <string_view>

#include "platform/gui/gdi_types.h"
#include "platform/gui/window_types.h"
#include "platform/runtime/usual.h"

namespace iebar {

inline constexpr std::string_view kModule = "IEBarLib";

// Makes sure the functions and classes are registered. The element classes and
// the functions register when the library loads; the bar's class needs the class
// library's windows, which this registers first (starting the GUI back-end).
void registerIEBarLib();

// A new class-library Color from a Windows colour value.
rt::Usual RGB2Color(gui::COLORREF color);

// The theme colour of every bar of the process. A value above 0 becomes it; no
// value reads it, taking RGB 176, 207, 238 while it is still 0; 0 or less only reads it.
gui::COLORREF IEThemeColor(std::optional<int32_t> color = std::nullopt);
// The theme text colour: any value becomes it; no value reads it, taking
// RGB 76, 107, 138 while it is 0.
gui::COLORREF IEThemeTextColor(std::optional<int32_t> color = std::nullopt);

// TRUE when the maximum of the window's vertical scroll range is not 0.
bool IsVertScroll(gui::HWND hwnd);
// The maximum of a scroll bar's range (SB_VERT, SB_HORZ); 0 for a bad window.
int GetScrollLimit(gui::HWND hwnd, int bar);

// Side flags of BoxButton: which edges of the box show the outer gradient.
enum : int { kBoxTop = 1, kBoxLeft = 2, kBoxBottom = 4, kBoxRight = 8, kBoxAll = 15 };
// A box of two vertical gradients: the outer one over the rectangle, the inner one
// inset by GetDPIPixel 2 on the flagged sides. Leaves the inner rectangle selected
// as the DC's clip region.
bool BoxButton(gui::HDC dc, const gui::RECT& rect, gui::COLORREF inner, gui::COLORREF outer, int sides);
// A rounded button: the rectangle's rounded shape (corner ellipse n x n) in the
// outer colour, the shape 2 pixels in in the inner colour. Leaves the inner rounded
// shape selected as the DC's clip region.
bool RoundedButton(gui::HDC dc, const gui::RECT& rect, gui::COLORREF inner, gui::COLORREF outer, int corner);

// The class-library Dimension {0, -points * screen pixels per inch / 72}: the
// height a Font of that size takes.
rt::Usual ConvPntToDim(int points);

}  // namespace iebar
