// The RECT helpers of USER: plain arithmetic on rectangles whose right and bottom
// edges lie outside them.
#include <algorithm>

#include "platform/gui/gdi.h"

namespace gui {

BOOL SetRect(RECT* r, int l, int t, int rr, int b) {
    if (!r) return false;
    *r = {l, t, rr, b};
    return true;
}

BOOL SetRectEmpty(RECT* r) { return SetRect(r, 0, 0, 0, 0); }

// A null pointer, or a rectangle whose right or bottom does not exceed its left or top, counts as
// empty.
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }

BOOL InflateRect(RECT* r, int dx, int dy) {
    if (!r) return false;
    *r = {r->left - dx, r->top - dy, r->right + dx, r->bottom + dy};
    return true;
}

BOOL OffsetRect(RECT* r, int dx, int dy) {
    if (!r) return false;
    *r = {r->left + dx, r->top + dy, r->right + dx, r->bottom + dy};
    return true;
}

// Right and bottom are exclusive: (0,0,10,10) contains (9,9) but not (10,5).
BOOL PtInRect(const RECT* r, POINT p) {
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

// Rectangles that only touch, such as (0,0,5,5) and (5,0,9,5), give a zeroed result and FALSE.
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return false;
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *out = {};
        return false;
    }
    *out = r;
    return true;
}

// An empty input is skipped, so it cannot stretch the union toward its own corner. Two empty
// inputs give a zeroed rectangle and FALSE.
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return false;
    if (IsRectEmpty(a)) *out = *b;
    else if (IsRectEmpty(b)) *out = *a;
    else
        *out = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
    if (IsRectEmpty(out)) {
        *out = {};
        return false;
    }
    return true;
}

BOOL EqualRect(const RECT* a, const RECT* b) { return a && b && *a == *b; }

BOOL CopyRect(RECT* out, const RECT* in) {
    if (!out || !in) return false;
    *out = *in;
    return true;
}

}  // namespace gui
