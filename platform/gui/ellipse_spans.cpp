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

// Membership of a span set, for rows that hold at most one span.
struct SpanRows {
    int y0 = 0;
    std::vector<std::pair<int, int>> rows;
    explicit SpanRows(const std::vector<Span>& spans) {
        if (spans.empty()) return;
        y0 = spans.front().y;
        int y1 = spans.back().y;
        rows.assign(size_t(y1 - y0 + 1), {0, 0});
        for (const Span& s : spans) rows[size_t(s.y - y0)] = {s.x0, s.x1};
    }
    bool in(int x, int y) const {
        if (y < y0 || y >= y0 + int(rows.size())) return false;
        auto [a, b] = rows[size_t(y - y0)];
        return x >= a && x < b;
    }
};

template <class Keep>
std::vector<Span> filter(const std::vector<Span>& spans, Keep keep) {
    std::vector<Span> out;
    for (const Span& s : spans) {
        int start = -1;
        for (int x = s.x0; x <= s.x1; ++x) {
            bool k = x < s.x1 && keep(x, s.y);
            if (k && start < 0) start = x;
            if (!k && start >= 0) {
                out.push_back({s.y, start, x});
                start = -1;
            }
        }
    }
    return out;
}

}  // namespace

std::vector<Span> spanOutline(const std::vector<Span>& spans) {
    SpanRows m(spans);
    return filter(spans, [&](int x, int y) {
        return !m.in(x - 1, y) || !m.in(x + 1, y) || !m.in(x, y - 1) || !m.in(x, y + 1);
    });
}

std::vector<Span> spanInterior(const std::vector<Span>& spans) {
    SpanRows m(spans);
    return filter(spans, [&](int x, int y) {
        return m.in(x - 1, y) && m.in(x + 1, y) && m.in(x, y - 1) && m.in(x, y + 1);
    });
}

}  // namespace gui
