// The class library's value and drawing objects as runtime classes, with typed C++
// access: Color (a Windows colour value, red in the low byte), Brush, Pen and Font
// (each owning the GDI object it makes, freed by Destroy or with the object), Point
// and Dimension (class-library coordinates: y measured upwards from the bottom of
// the canvas), Range, Bitmap, Icon and ImageList (HyperLabel is the OS layer's).
// RegisterClassLibrary defines the classes once (thread-safe); the make* helpers
// call it. Objects are the runtime's shared references; one thread uses one object.
#pragma once
#include <optional>
#include <string>

#include "platform/gui/gdi_types.h"
#include "platform/runtime/object.h"

namespace gui {

void RegisterClassLibrary();

// Color{red, green, blue}, or Color{colorref, -1}.
rt::Usual makeColor(COLORREF c);
rt::Usual makeColor(int red, int green, int blue);
// The colour value of a Color object (or of a plain number); none for anything else.
std::optional<COLORREF> colorOf(const rt::Usual& v);

// Brush{Color or colour value [, hatch style]}; Brush{Bitmap} tiles the bitmap.
rt::Usual makeBrush(COLORREF c, int hatch = -1);
// The brush's GDI handle (made on first use; the Brush keeps owning it); null if not a Brush.
HBRUSH brushHandle(const rt::Usual& brush);
std::optional<COLORREF> brushColor(const rt::Usual& brush);

// Pen{Color, line style (PS_*), width}.
rt::Usual makePen(COLORREF c, int style = PS_SOLID, int width = 1);
HPEN penHandle(const rt::Usual& pen);
std::optional<COLORREF> penColor(const rt::Usual& pen);

// Font{family, point size or Dimension, face}. A point size becomes a character
// height of -(size * 96 / 72) pixels; a Dimension's height is taken as it is.
rt::Usual makeFont(int pointSize, const std::string& face, bool bold = false);
HFONT fontHandle(const rt::Usual& font);

rt::Usual makePoint(int x, int y);
rt::Usual makeDimension(int width, int height);
std::optional<POINT> pointOf(const rt::Usual& point);
std::optional<SIZE> dimensionOf(const rt::Usual& dimension);
rt::Usual makeRange(const rt::Usual& lower, const rt::Usual& upper);
rt::Usual makeHyperLabel(const rt::Usual& name, const rt::Usual& caption, const rt::Usual& description);

// Bitmap{handle, resource name}: takes ownership of the handle.
rt::Usual makeBitmap(HBITMAP bitmap);
HBITMAP bitmapHandle(const rt::Usual& bitmap);
// Icon{handle}: takes ownership. ImageList{count, Dimension}: an empty list.
rt::Usual makeIcon(HICON icon);
HICON iconHandle(const rt::Usual& icon);
HIMAGELIST imageListHandle(const rt::Usual& list);

// Conversions between class-library points (y upwards from the bottom of a canvas
// of the given height) and Windows points (y downwards from the top).
inline int flipY(int y, int canvasHeight, int objectHeight = 0) { return canvasHeight - y - objectHeight; }

}  // namespace gui
