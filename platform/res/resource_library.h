// The product's resource library as the reports, the charts and the button bar
// call it: colours, gradients, DPI scaling, the error-block body that breaks,
// signature fields, HTML stripping, and the small push buttons of the chart data
// dialog. A shared library of its own ("KarnexRes") below the deliverables; its
// functions and classes register in the runtime's registry (module "KarnexRes")
// when it loads, and the typed forms below serve C++ callers.
// Colours are packed Windows colour values (red in the low byte). Everything is
// stateless except the classes, which belong to their window's thread.
#pragma once
#include <string>
#include <string_view>

#include "platform/gui/gdi_types.h"
#include "platform/runtime/usual.h"

namespace res {

inline constexpr std::string_view kModule = "KarnexRes";

// Registers the functions (when the library loads; running it again changes
// nothing), and the push-button classes too when the GUI class library is there.
void registerResourceLibrary();
// Defines the push-button classes HPBEXCEL, HPBCOPY and HPBCLOSE over the class
// library's PushButton, registering the window classes (and starting the GUI) first.
// {owner dialog, resource id} binds the dialog's button of that id (default
// captions "Excel", "Copia", "Chiudi" when it has none); assigning a HyperLabel
// {name, caption, description} shows the caption and takes the description as its
// tooltip; a click calls the dialog's method of the label's name, when it has one.
void registerPushButtonClasses();

// The colour of a Brush object; 0 for anything else.
gui::COLORREF GetBrushColor(const rt::Usual& brush);
// The same hue lighter (factor above 1) or darker (below 1). A factor of 2 or more
// gives white, 0 or less black.
gui::COLORREF ColorLumen(gui::COLORREF color, double factor);
// Perceived brightness from 0 (black) to 100 (white); callers compare it with 50.
int ColorLuxIndex(gui::COLORREF color);
// The colour of a hovered ("hot") element.
gui::COLORREF GetHotThemeColor();
// A distance in pixels of a 96-dot-per-inch screen scaled to the screen's resolution.
int GetDPIPixel(int pixels);

// Gradient directions: HORZ runs left to right, VERT and VERTICAL top to bottom.
enum class GradientDirection { Horizontal, Vertical };
// The direction a symbol names; HORZ, and anything unknown, is horizontal.
GradientDirection gradientDirectionOf(const rt::Usual& direction);
// Fills the rectangle with a gradient from the first colour (left or top row) to
// the second (right or bottom row). FALSE for a bad DC or an empty rectangle.
bool kxGradientRect(const gui::RECT& rect, gui::HDC dc, gui::COLORREF first, gui::COLORREF second,
                    GradientDirection direction);

// The body of the error blocks that the report functions install: breaks out of
// the innermost BEGIN SEQUENCE with the error, so that it never reaches the
// runtime's default handler.
[[noreturn]] void VoBreak(const rt::Usual& error);
// An error block ({|e| __VoBreak(e)}) to install with rt::ErrorBlock.
rt::Usual voBreakBlock();

// Stored signatures have no format known here: every attribute reads as "".
std::string ReadSignatureField(const rt::Usual& signature, std::string_view attribute);

// The text without its HTML markup: tags, comments, the content of <script>,
// <style> and <head>, entities decoded (&nbsp; as a blank). Mode 1 also trims
// blanks, tabs and line breaks from both ends, so that markup around nothing
// gives "". Bytes stay Windows-1252; entities outside it become "?".
std::string StripHTML(std::string_view html, int mode = 0);

}  // namespace res
