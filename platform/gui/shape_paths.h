// Cairo paths of the rounded shapes, shared by the drawing calls and the shaped
// regions so that both lay a shape the same way. Internal to platform/gui.
#pragma once
#include <cairo.h>

namespace gui {

// An ellipse inscribed in the box (l, t)-(r, b), as a closed sub-path.
void ellipsePath(cairo_t* cr, double l, double t, double r, double b);
// A rectangle with elliptic corners of ellipse width ew and height eh.
void roundRectPath(cairo_t* cr, double l, double t, double r, double b, double ew, double eh);

}  // namespace gui
