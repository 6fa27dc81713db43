/*
 * Lays ellipses and rounded rectangles as Cairo sub-paths by scaling unit-circle arcs into the box
 * under cairo_save and cairo_restore. The path keeps its points while the caller's matrix is left
 * as it was, so later line widths are not scaled. Empty or inverted boxes add nothing.
 */
#include "platform/gui/shape_paths.h"

#include <algorithm>
#include <cmath>

namespace gui {

void ellipsePath(cairo_t* cr, double l, double t, double r, double b) {
    double w = r - l, h = b - t;
    if (w <= 0 || h <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, l + w / 2, t + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

void roundRectPath(cairo_t* cr, double l, double t, double r, double b, double ew, double eh) {
    double w = r - l, h = b - t;
    if (w <= 0 || h <= 0) return;
    // Radii are half the corner ellipse, by magnitude, capped at half the box: a 100×40 box with
    // ew 30 and eh 60 gives rx 15 and ry 20.
    double rx = std::min(std::abs(ew) / 2, w / 2), ry = std::min(std::abs(eh) / 2, h / 2);
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, l, t, w, h);
        return;
    }
    auto corner = [&](double cx, double cy, double a0) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
        cairo_restore(cr);
    };
    cairo_new_sub_path(cr);
    // cairo_arc joins each corner to the previous one with a line, which makes the straight sides.
    corner(r - rx, t + ry, -M_PI / 2);
    corner(r - rx, b - ry, 0);
    corner(l + rx, b - ry, M_PI / 2);
    corner(l + rx, t + ry, M_PI);
    cairo_close_path(cr);
}

}  // namespace gui
