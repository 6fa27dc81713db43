// Drawing one line of text with a resolved font: glyphs placed at the advances that
// measuring uses, underline and strike-out, an optional opaque background.
// Internal to platform/gui.
#pragma once
#include <string_view>

#include "platform/gui/font_face.h"
#include "platform/gui/painter.h"

namespace gui {

// (x, top) is the top-left corner of the line's cell in logical coordinates.
// `underlineAt` (a byte offset, -1 for none) underlines one character: the mark of a
// prefix "&".
void drawTextRun(Painter& p, const FontFace& font, int x, int top, std::string_view text, COLORREF color,
                 int underlineAt = -1);

// The font selected into a DC.
const FontFace& fontOf(const DcObject& d);

}  // namespace gui
