// ccBarGraph's pieces inside Dizudar: the names of its instance variables and
// properties, the state one drawing reads, and the helpers its drawing files
// share. The class itself is registered by registerBarGraphClass; every member is
// reached by name. GUI thread only.
#pragma once
#include <string>
#include <vector>

#include "platform/gui/gdi_types.h"
#include "platform/gui/window_types.h"
#include "platform/runtime/array.h"
#include "platform/runtime/object.h"

namespace dizudar::bar {

// Instance variables.
inline const rt::Symbol kTitle{"CTITOLO"}, kRows{"ADATI"}, kAreaWidth{"NAREAWIDTH"}, kAreaHeight{"NAREAHEIGHT"},
    kRowCount{"NROWCOUNT"}, kDataFont{"ODATAFONT"}, kTopMargin{"NTOPMARGIN"}, kSlotSize{"NSLOTSIZE"},
    kBrushes{"ABRUSHES"}, kBrushIndex{"NBRUSHINDEX"}, kLegend{"ALEGEND"}, kMaxLimit{"NMAXLIMIT"},
    kProperties{"OPROPERTIES"};
// Property keys.
inline const rt::Symbol kShowLegend{"SHOW_LEGEND"}, kGraphType{"GRAPH_TYPE"}, kDataFontKey{"DATA_FONT"},
    kTitleFont{"TITLE_FONT"}, kLeftAreaWidth{"LEFT_AREA_WIDTH"}, kBottomAreaHeight{"BOTTOM_AREA_HEIGHT"},
    kValueScale{"VALUE_SCALE"}, kValueReducer{"VALUE_REDUCER"}, kHdc{"HDC"};

inline constexpr int kTopMarginPixels = 27;
inline constexpr int kMinRowHeight = 13;
inline constexpr int kMaxColumnWidth = 150;
inline constexpr int kBottomBand = 16;
inline constexpr int kLegendSpace = 100;
inline constexpr int kScrollLine = 6;
inline constexpr gui::COLORREF kBackground = 0xF0FFFF;  // (255, 255, 240)
inline constexpr const char* kRestLabel = "Altri";

// The property bag: the value of a key (NIL when absent), and its replacement.
rt::Usual bagGet(const rt::Usual& bag, const rt::Usual& key);
void bagSet(const rt::Usual& bag, const rt::Usual& key, const rt::Usual& value);
void registerPropertiesClass();
void registerBarObjectClass();
void registerBarGraphClass();

// What one drawing knows of the chart: the rows, the limit in force, the control's
// size and the number of rows drawn one by one.
struct ChartView {
    rt::Object* self = nullptr;
    gui::HWND hwnd = nullptr;
    rt::Array rows;
    int width = 0, height = 0;
    // The limit as drawn: -1 for every row (also for 0, anything below -1, and a
    // limit past the rows, which leaves nothing to gather), else 1 .. rows.
    int limit = -1;
    size_t rowCount = 0;  // rows drawn one by one
    bool hasRest() const { return limit != -1; }
    // Rows after the first rowCount: the rest group.
    size_t restBegin() const { return rowCount; }
};
ChartView viewOf(rt::Object& self);

// A row's label (trimmed), its values (an empty array when the row has none) and
// the text of one of its values (formatter block, fixed text, or Str trimmed).
std::string rowLabel(const rt::Usual& row);
rt::Array rowValues(const rt::Usual& row);
std::string valueText(const rt::Usual& row, const rt::Usual& value);
// The rest row's totals: every value of the rows after the first rowCount, added
// position by position with the runtime's arithmetic (so that Str shows their
// decimals); as long as the first row's values, longer when a rest row is longer.
std::vector<rt::Usual> restTotals(const ChartView& v);

// The brush cursor: advances, wraps to 1 past the end of the brush list, and
// answers the brush's colour. An empty brush list reads as the default palette.
gui::COLORREF nextBrushColor(rt::Object& self);
rt::Array brushList(rt::Object& self);
rt::Array defaultPalette();

// __ScalaValore of a value, as a whole number of pixels (within 10^8 either way).
int scaled(rt::Object& self, const rt::Usual& value);
// The data font's handle (may be null: the context's font stays).
gui::HFONT dataFont(rt::Object& self);
// Width of a text in the context's current font.
int textWidth(gui::HDC dc, const std::string& text);
// The position of the vertical scroll bar, 0 when it is hidden.
int scrollPosition(gui::HWND hwnd);
// Hides the vertical scroll bar, back at the top: a hidden bar scrolls nothing.
void hideScrollBar(gui::HWND hwnd);
// Draws a text with DrawText.
void drawText(gui::HDC dc, const std::string& text, gui::RECT r, unsigned format);
// The gradient of a bar from the colour to its lighter shade (factor 1.3).
void barGradient(gui::HDC dc, gui::RECT r, gui::COLORREF c);

// The drawings.
rt::Usual drawHorizontal(rt::Object& self);
rt::Usual drawVertical(rt::Object& self, bool lines);
void drawGrid(rt::Object& self, gui::HDC dc);
void drawGridVertical(rt::Object& self, gui::HDC dc);
void drawLegend(rt::Object& self, gui::HDC dc);
double calcMaxValue(rt::Object& self);

}  // namespace dizudar::bar
