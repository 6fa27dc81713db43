// Three-dimensional edges and the frame-control pictures (scroll arrows, push
// buttons) in the classic system colours.
#include "platform/gui/gdi.h"
#include "platform/gui/sys_colors.h"

namespace gui {
namespace {

// Fills a one-pixel-tall run from x0 up to, not including, x1. The brush is made and deleted in
// the call, so the live object count is unchanged afterwards.
void hline(HDC dc, int x0, int x1, int y, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    RECT r{x0, y, x1, y + 1};
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void vline(HDC dc, int x, int y0, int y1, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    RECT r{x, y0, x + 1, y1};
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// One ring of an edge: top-left colour and bottom-right colour.
void ring(HDC dc, RECT& r, COLORREF tl, COLORREF br, UINT flags) {
    if (flags & BF_TOP) hline(dc, r.left, r.right, r.top, tl);
    if (flags & BF_LEFT) vline(dc, r.left, r.top, r.bottom, tl);
    if (flags & BF_BOTTOM) hline(dc, r.left, r.right, r.bottom - 1, br);
    if (flags & BF_RIGHT) vline(dc, r.right - 1, r.top, r.bottom, br);
    // Each flagged side moves one pixel inward after drawing, so the next ring drawn on the same r
    // lies just inside this one.
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_BOTTOM) --r.bottom;
    if (flags & BF_RIGHT) --r.right;
}

}  // namespace

// Draws on a copy, so *rc is left as passed.
BOOL DrawEdge(HDC dc, RECT* rc, UINT edge, UINT flags) {
    if (!rc || GetObjectType(dc) == 0) return false;
    RECT r = *rc;
    COLORREF hi = GetSysColor(COLOR_BTNHIGHLIGHT), sh = GetSysColor(COLOR_BTNSHADOW);
    COLORREF dk = GetSysColor(COLOR_3DDKSHADOW), lt = GetSysColor(COLOR_3DLIGHT);
    // The outer ring goes first because ring shrinks r and the inner ring must land inside it.
    // When both the raised and sunken bits of one ring are set, the raised one wins.
    if (edge & BDR_RAISEDOUTER) ring(dc, r, lt, dk, flags);
    else if (edge & BDR_SUNKENOUTER) ring(dc, r, sh, hi, flags);
    if (edge & BDR_RAISEDINNER) ring(dc, r, hi, sh, flags);
    else if (edge & BDR_SUNKENINNER) ring(dc, r, dk, lt, flags);
    return true;
}

// Paints the face with COLOR_BTNFACE, then either a one-pixel frame (flat: button text when
// pushed, shadow otherwise) or a sunken or raised two-ring edge. Works on a copy, so *rc comes
// back unchanged.
BOOL DrawFrameControl(HDC dc, RECT* rc, UINT type, UINT state) {
    if (!rc || GetObjectType(dc) == 0) return false;
    RECT r = *rc;
    bool pushed = state & DFCS_PUSHED;
    bool flat = state & DFCS_FLAT;
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    if (flat) {
        HBRUSH b = CreateSolidBrush(GetSysColor(pushed ? COLOR_BTNTEXT : COLOR_BTNSHADOW));
        FrameRect(dc, &r, b);
        DeleteObject(b);
    } else {
        RECT e = r;
        DrawEdge(dc, &e, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    }
    // Only scroll controls get an arrow. A button answers TRUE after its face and edge; any other
    // type is painted but answers FALSE.
    if (type != DFC_SCROLL) return type == DFC_BUTTON;
    // The arrow: a small filled triangle in the middle, shifted when pushed.
    int w = r.right - r.left, h = r.bottom - r.top;
    // For a 16 x 16 control: min(16, 16) / 4 = 4, so four runs of 1, 3, 5 and 7 pixels. Tiny
    // controls still get at least 2.
    int size = std::max(2, std::min(w, h) / 4);
    int cx = r.left + w / 2 + (pushed ? 1 : 0), cy = r.top + h / 2 + (pushed ? 1 : 0);
    COLORREF c = GetSysColor((state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
    // The low two bits pick the direction. Anything other than up, down or left takes the default
    // branch, whose one-pixel tip sits at cx + size / 2 and widens leftward, so the arrow points
    // right.
    UINT dir = state & 0x3;
    for (int i = 0; i < size; ++i) {
        switch (dir) {
            // Run i is 2i + 1 wide on row cy - size/2 + i, so the single-pixel tip is on top. With
            // size 4 and cy 8, rows 6 to 9.
            case DFCS_SCROLLUP: hline(dc, cx - i, cx + i + 1, cy - size / 2 + i, c); break;
            case DFCS_SCROLLDOWN: hline(dc, cx - i, cx + i + 1, cy + size / 2 - i, c); break;
            case DFCS_SCROLLLEFT: vline(dc, cx - size / 2 + i, cy - i, cy + i + 1, c); break;
            default: vline(dc, cx + size / 2 - i, cy - i, cy + i + 1, c); break;
        }
    }
    return true;
}

}  // namespace gui
