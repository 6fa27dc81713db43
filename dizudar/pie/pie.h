// The pie family inside Dizudar: QuonSmartColor, QuonTimedTextDisplay,
// QuonPieChartControl, QuonPieObject, QuonPieSlice and QuonPieChart10, registered
// by registerPieClasses in that order (each stands on the one before), and the
// shared palette of the charts. GUI thread only.
#pragma once
#include "platform/gui/gdi_types.h"
#include "platform/runtime/object.h"

namespace dizudar::pie {

void registerSmartColorClass();
void registerTimedTextClass();
void registerPieControlClass();
void registerSliceClasses();
void registerPieChartClass();
inline void registerPieClasses() {
    registerSmartColorClass();
    registerTimedTextClass();
    registerPieControlClass();
    registerSliceClasses();
    registerPieChartClass();
}

// A QuonSmartColor of a colour value, or of a text "red,green,blue".
rt::Usual makeSmartColor(const rt::Usual& colour);
// The red, green and blue of a colour text: each part as Val reads it, 0 for a
// part that the text lacks.
gui::COLORREF colorFromText(std::string_view text);

// The palette's ten colours: the nine of the charts, and a grey of its own for the
// tenth slice so that it never looks like the first beside it. Positions count
// from 1; outside 1 .. 10 there is no palette colour.
inline constexpr int kPaletteSize = 10;
gui::COLORREF paletteFill(int position);
// The outline of a fill: darker for a light colour, lighter for a dark one.
gui::COLORREF paletteOutline(int position);
// The shared palette brush and pen (default width) of a position, made once.
rt::Usual paletteBrush(int position);
rt::Usual palettePen(int position);

}  // namespace dizudar::pie
