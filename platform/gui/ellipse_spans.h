// The pixels of an ellipse whose box holds the pixels l..r-1 and t..b-1: one span
// per row, symmetric about the box centre, as Windows ellipses are. Used by the
// Ellipse drawing and by elliptic regions so that both cover the same pixels.
#pragma once
#include <vector>

namespace gui {

struct Span {
    int y, x0, x1;  // pixels x0..x1-1 of row y
};

std::vector<Span> ellipseSpans(int l, int t, int r, int b);
// The outline of a span set with one span per row, rows in order (as ellipseSpans
// makes them): its pixels that touch a pixel outside it (4-neighbours).
std::vector<Span> spanOutline(const std::vector<Span>& spans);
// The span set less its outline.
std::vector<Span> spanInterior(const std::vector<Span>& spans);

}  // namespace gui
