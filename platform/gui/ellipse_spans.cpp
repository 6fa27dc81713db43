#include "platform/gui/ellipse_spans.h"

#include <algorithm>
#include <cmath>

namespace gui {

std::vector<Span> ellipseSpans(int l, int t, int r, int b) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    std::vector<Span> out;
    int w = r - l, h = b - t;
    if (w <= 0 || h <= 0) return out;
    // Pixel centres inside the ellipse inscribed in the box's outer edges.
    double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, ax = w / 2.0, ay = h / 2.0;
    for (int y = 0; y < h; ++y) {
        double dy = (y - cy) / ay;
        double q = 1 - dy * dy;
        if (q < 0) continue;
        double half = ax * std::sqrt(q);
        // x is inside when |x - cx| <= half: the span is symmetric about cx.
        int x0 = int(std::ceil(cx - half - 1e-9));
        int x1 = int(std::floor(cx + half + 1e-9)) + 1;
        x0 = std::max(x0, 0);
        x1 = std::min(x1, w);
        if (x1 > x0) out.push_back({t + y, l + x0, l + x1});
    }
    return out;
}

namespace {

// The interior of one row of a set with one span per row: the pixels whose four
// neighbours are in the set, that is the span narrowed by one and by the rows above
// and below.
Span interiorOf(const std::vector<Span>& spans, size_t i) {
    const Span& s = spans[i];
    int lo = s.x0 + 1, hi = s.x1 - 1;
    bool above = i > 0 && spans[i - 1].y == s.y - 1, below = i + 1 < spans.size() && spans[i + 1].y == s.y + 1;
    if (!above || !below) return {s.y, 0, 0};
    lo = std::max({lo, spans[i - 1].x0, spans[i + 1].x0});
    hi = std::min({hi, spans[i - 1].x1, spans[i + 1].x1});
    return {s.y, lo, std::max(lo, hi)};
}

}  // namespace

std::vector<Span> spanOutline(const std::vector<Span>& spans) {
    std::vector<Span> out;
    for (size_t i = 0; i < spans.size(); ++i) {
        Span in = interiorOf(spans, i);
        const Span& s = spans[i];
        if (in.x1 <= in.x0) {
            out.push_back(s);
            continue;
        }
        if (in.x0 > s.x0) out.push_back({s.y, s.x0, in.x0});
        if (s.x1 > in.x1) out.push_back({s.y, in.x1, s.x1});
    }
    return out;
}

std::vector<Span> spanInterior(const std::vector<Span>& spans) {
    std::vector<Span> out;
    for (size_t i = 0; i < spans.size(); ++i) {
        Span in = interiorOf(spans, i);
        if (in.x1 > in.x0) out.push_back(in);
    }
    return out;
}

}  // namespace gui
