// Pixels, block transfers with ternary raster operations, stretching, transparent
// copies and rectangle gradients: exact pixel work on the surfaces' memory.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gui/gdi.h"
#include "platform/gui/painter.h"

namespace gui {
namespace {

// Six 8x8 masks, one per hatch style 0 to 5; in row py, a set bit 0x80 >> px means the foreground
// colour.
constexpr uint8_t kHatchRows[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
    {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08}, {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},
};

// The three-operand raster operation: bit i of the code answers for pattern bit
// (i & 4), source bit (i & 2) and destination bit (i & 1).
uint32_t rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
    // The frequent codes are answered without the loop, and each gives what the general loop
    // would: 0x55 is not-destination, 0x5A is pattern XOR destination.
    switch (code) {
        case 0x00: return 0;
        case 0xFF: return 0xFFFFFF;
        case 0xCC: return s;
        case 0xF0: return p;
        case 0x55: return ~d & 0xFFFFFF;
        case 0x88: return s & d;
        case 0xEE: return s | d;
        case 0x66: return s ^ d;
        case 0x33: return ~s & 0xFFFFFF;
        case 0x5A: return p ^ d;
        default: break;
    }
    // Otherwise each set bit i adds the term for its combination: 0xCC sets bits 2, 3, 6 and 7,
    // all with (i & 2) set, so the union is s.
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if (!(code & (1 << i))) continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    // Masking drops the top byte that the complements ~p, ~s and ~d set.
    return r & 0xFFFFFF;
}

// The source matters when the bits with source set differ from those with it clear: for 0xCC,
// (0xCC >> 2) & 0x33 is 0x33 while 0xCC & 0x33 is 0; 0xF0 gives 0x30 both ways.
bool usesSource(uint8_t code) { return ((code >> 2) & 0x33) != (code & 0x33); }
// The same test for the pattern compares bits 4 to 7 with bits 0 to 3: 0xCC gives 0x0C both ways,
// so no pattern is read.
bool usesPattern(uint8_t code) { return ((code >> 4) & 0x0F) != (code & 0x0F); }

// The selected brush as a pixel source in device coordinates.
struct PatternSource {
    const BrushObject* brush = nullptr;
    uint32_t fg = 0, bg = 0;
    POINT org;
    uint32_t at(int x, int y) const {
        // Solid, null and absent brushes are a single colour.
        if (!brush || brush->style == BS_SOLID || brush->style == BS_NULL) return fg;
        // The double modulo keeps offsets in 0..7 for points left of or above the brush origin: x
        // = -3 with origin 0 gives 5.
        int px = ((x - org.x) % 8 + 8) % 8, py = ((y - org.y) % 8 + 8) % 8;
        if (brush->style == BS_HATCHED && brush->hatch >= 0 && brush->hatch <= 5)
            return (kHatchRows[brush->hatch][py] & (0x80 >> px)) ? fg : bg;
        // A pattern brush tiles its own bitmap from the brush origin, whatever the bitmap's size.
        if (brush->style == BS_PATTERN && brush->pattern) {
            const Surface& s = *brush->pattern;
            int tx = ((x - org.x) % s.width() + s.width()) % s.width();
            int ty = ((y - org.y) % s.height() + s.height()) % s.height();
            return s.row(ty)[tx] & 0xFFFFFF;
        }
        // Other styles, and hatch numbers out of range, fall back to the foreground colour.
        return fg;
    }
};

PatternSource patternOf(const DcObject& d) {
    PatternSource ps;
    ps.brush = d.s.brush.get();
    // The stock DC brush takes its colour from the DC's DC-brush colour rather than from the brush
    // object; the background colour fills the gaps in hatches.
    COLORREF c = ps.brush == stockObject(DC_BRUSH).get() ? d.s.dcBrushColor : ps.brush->color;
    ps.fg = pixelOf(c);
    ps.bg = pixelOf(d.s.bkColor);
    ps.org = d.s.brushOrg;
    return ps;
}

// A copy of a source area, so that overlapping transfers within one surface read
// the pixels as they were.
struct SourceCopy {
    std::vector<uint32_t> px;
    int x0 = 0, y0 = 0, w = 0, h = 0;
    int sw = 0, sh = 0;  // the whole source surface
    // Points outside the source surface or outside the copied area yield no pixel.
    bool has(int x, int y) const { return x >= 0 && y >= 0 && x < sw && y < sh && x >= x0 && y >= y0 && x < x0 + w && y < y0 + h; }
    uint32_t at(int x, int y) const { return px[size_t(y - y0) * size_t(w) + size_t(x - x0)] & 0xFFFFFF; }
};

SourceCopy copySource(Surface& s, int x, int y, int w, int h) {
    SourceCopy c;
    c.sw = s.width();
    c.sh = s.height();
    // The requested area is clipped to the surface; if nothing remains, the copy is empty and
    // has() is false everywhere.
    int l = std::max(0, x), t = std::max(0, y), r = std::min(s.width(), x + w), b = std::min(s.height(), y + h);
    if (l >= r || t >= b) return c;
    // The surface is flushed before its rows are read, as GetPixel and the DIB transfers also do.
    s.flush();
    c.x0 = l;
    c.y0 = t;
    c.w = r - l;
    c.h = b - t;
    c.px.resize(size_t(c.w) * size_t(c.h));
    for (int yy = t; yy < b; ++yy) std::memcpy(&c.px[size_t(yy - t) * size_t(c.w)], s.row(yy) + l, size_t(c.w) * 4);
    return c;
}

// Source offset (from the source area's left or top) of destination offset i, for a
// transfer of n destination pixels from m source pixels; opposite signs mirror.
int sampleOf(int i, int n, int m) {
    int64_t an = std::abs(n), am = std::abs(m);
    // Centre sampling: destination pixel i takes source pixel floor((2i+1)·m / 2n), so shrinking 4
    // pixels to 2 gives 0, 0, 1, 1.
    int k = int((int64_t(2 * i + 1) * am) / (2 * an));
    // With opposite signs the index counts from the far end, so k = 0 becomes m - 1.
    return (n < 0) != (m < 0) ? int(am) - 1 - k : k;
}

BOOL transfer(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop,
              const COLORREF* transparentKey) {
    auto d = findDc(dst);
    if (!d) return false;
    // The ternary code sits in bits 16 to 23 of rop.
    uint8_t code = uint8_t(rop >> 16);
    // A source DC is looked up only when the operation reads one, so PatBlt can pass a null
    // source.
    bool needSrc = transparentKey || usesSource(code);
    std::shared_ptr<DcObject> s;
    if (needSrc) {
        s = findDc(src);
        if (!s) return false;
    }
    Painter p(*d);
    if (!p.ok()) return false;
    // An empty area succeeds without touching any pixel, once the DCs and the painter are valid.
    if (w == 0 || h == 0) return true;
    // Destination area in device pixels, normalised; mirroring is handled by sampleOf.
    int dx0 = x + p.dx(), dy0 = y + p.dy();
    int aw = std::abs(w), ah = std::abs(h);
    // A negative extent runs backwards from the given point: x = 10 with w = -3 covers columns 8
    // to 10.
    int left = w < 0 ? dx0 + w + 1 : dx0, top = h < 0 ? dy0 + h + 1 : dy0;
    SourceCopy sc;
    int srcLeft = 0, srcTop = 0;
    if (needSrc) {
        SurfaceRef ss = s->target();
        if (!ss) return false;
        // Source coordinates reach device pixels through the source DC's viewport origin minus its
        // window origin; the destination uses the painter's offset instead.
        int sox = sx + s->s.viewportOrg.x - s->s.windowOrg.x;
        int soy = sy + s->s.viewportOrg.y - s->s.windowOrg.y;
        srcLeft = sw < 0 ? sox + sw + 1 : sox;
        srcTop = sh < 0 ? soy + sh + 1 : soy;
        sc = copySource(*ss, srcLeft, srcTop, std::abs(sw), std::abs(sh));
    }
    PatternSource pat = patternOf(*d);
    bool patterned = usesPattern(code);
    uint32_t key = transparentKey ? pixelOf(*transparentKey) & 0xFFFFFF : 0;
    p.beginPixels();
    // The same size and direction with no transparency allow a row-by-row copy without sampling.
    bool straight = needSrc && !transparentKey && w == sw && h == sh && w > 0 && h > 0;
    p.forEachVisibleRect(RECT{left, top, left + aw, top + ah}, [&](const RECT& part) {
        if (straight) {
            // One to one: no sampling; a plain copy moves whole runs.
            for (int yy = part.top; yy < part.bottom; ++yy) {
                uint32_t* row = p.surface().row(yy);
                int syy = srcTop + (yy - top);
                // Columns are clipped both to the visible part and to the part of the source that
                // exists, mapped into destination coordinates.
                int x0 = std::max<int>(part.left, sc.x0 - srcLeft + left);
                int x1 = std::min<int>(part.right, sc.x0 + sc.w - srcLeft + left);
                if (syy < sc.y0 || syy >= sc.y0 + sc.h || x0 >= x1) continue;
                const uint32_t* src = &sc.px[size_t(syy - sc.y0) * size_t(sc.w) + size_t(x0 - left + srcLeft - sc.x0)];
                if (code == 0xCC) {
                    std::memcpy(row + x0, src, size_t(x1 - x0) * 4);
                    continue;
                }
                for (int xx = x0; xx < x1; ++xx) {
                    uint32_t pv = patterned ? pat.at(xx, yy) : 0;
                    row[xx] = rop3(code, pv, src[xx - x0] & 0xFFFFFF, row[xx] & 0xFFFFFF);
                }
            }
            return;
        }
        for (int yy = part.top; yy < part.bottom; ++yy) {
            uint32_t* row = p.surface().row(yy);
            // In the sampled path the source row is worked out once per destination row.
            int syy = needSrc ? srcTop + sampleOf(yy - top, h, sh) : 0;
            for (int xx = part.left; xx < part.right; ++xx) {
                uint32_t sv = 0;
                if (needSrc) {
                    int sxx = srcLeft + sampleOf(xx - left, w, sw);
                    if (!sc.has(sxx, syy)) continue;  // nothing to copy from outside the source
                    sv = sc.at(sxx, syy);
                    if (transparentKey) {
                        // Pixels equal to the key colour leave the destination as it was; all
                        // others are copied whatever the rop.
                        if (sv != key) row[xx] = sv;
                        continue;
                    }
                }
                uint32_t pv = patterned ? pat.at(xx, yy) : 0;
                row[xx] = rop3(code, pv, sv, row[xx] & 0xFFFFFF);
            }
        }
    });
    return true;
}

}  // namespace

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    auto d = findDc(dc);
    if (!d) return CLR_INVALID;
    Painter p(*d);
    if (!p.ok()) return CLR_INVALID;
    int px = x + p.dx(), py = y + p.dy();
    // Points outside the visible region answer CLR_INVALID and nothing is drawn.
    if (!p.visible(px, py)) return CLR_INVALID;
    p.beginPixels();
    p.plot(px, py, pixelOf(color));
    // The answer is the colour asked for with its top byte cleared.
    return color & 0xFFFFFF;
}

BOOL SetPixelV(HDC dc, int x, int y, COLORREF color) { return SetPixel(dc, x, y, color) != CLR_INVALID; }

COLORREF GetPixel(HDC dc, int x, int y) {
    auto d = findDc(dc);
    if (!d) return CLR_INVALID;
    Painter p(*d);
    if (!p.ok()) return CLR_INVALID;
    int px = x + p.dx(), py = y + p.dy();
    if (!p.visible(px, py)) return CLR_INVALID;
    // Pending drawing is flushed so that the read sees it.
    p.surface().flush();
    return colorOf(p.read(px, py) & 0xFFFFFF);
}

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
    return transfer(dst, x, y, w, h, src, sx, sy, w, h, rop, nullptr);
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
    return transfer(dst, x, y, w, h, src, sx, sy, sw, sh, rop, nullptr);
}

BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop) {
    // PatBlt has no source, so a rop that reads one is refused.
    if (usesSource(uint8_t(rop >> 16))) return false;
    return transfer(dc, x, y, w, h, nullptr, 0, 0, w, h, rop, nullptr);
}

BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, UINT transparent) {
    // Negative extents, which mirror in StretchBlt, are refused here.
    if (w < 0 || h < 0 || sw < 0 || sh < 0) return false;
    COLORREF key = transparent & 0xFFFFFF;
    return transfer(dst, x, y, w, h, src, sx, sy, sw, sh, SRCCOPY, &key);
}

BOOL GradientFill(HDC dc, const TRIVERTEX* v, ULONG nv, const void* mesh, ULONG nm, UINT mode) {
    auto d = findDc(dc);
    if (!d || !v || !mesh || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V)) return false;
    Painter p(*d);
    if (!p.ok()) return false;
    const auto* rects = static_cast<const GRADIENT_RECT*>(mesh);
    p.beginPixels();
    for (ULONG m = 0; m < nm; ++m) {
        // A vertex index past nv ends the call with FALSE; rectangles earlier in the mesh stay
        // painted.
        if (rects[m].UpperLeft >= nv || rects[m].LowerRight >= nv) return false;
        const TRIVERTEX& a = v[rects[m].UpperLeft];
        const TRIVERTEX& b = v[rects[m].LowerRight];
        RECT r{std::min(a.x, b.x) + p.dx(), std::min(a.y, b.y) + p.dy(), std::max(a.x, b.x) + p.dx(),
               std::max(a.y, b.y) + p.dy()};
        // The colour runs from the vertex on the left (top) to the one on the right (bottom).
        const TRIVERTEX& first = (mode == GRADIENT_FILL_RECT_H ? a.x <= b.x : a.y <= b.y) ? a : b;
        const TRIVERTEX& last = &first == &a ? b : a;
        // Each pixel column (or row) is one step, so a rectangle 3 wide has 3 colours.
        int steps = mode == GRADIENT_FILL_RECT_H ? r.right - r.left : r.bottom - r.top;
        auto colourAt = [&](int64_t i) {
            auto mix = [&](COLOR16 c0, COLOR16 c1) {
                int64_t v0 = c0 >> 8, v1 = c1 >> 8, n = steps;
                // Each channel's top 8 bits are interpolated with rounding so both ends come out
                // exact: 3 steps from 0 to 255 give 0, 128, 255 (for i = 1, (510 + 2) / 4 is 128).
                return steps <= 1 ? v0 : v0 + ((v1 - v0) * i * 2 + (n - 1) * (v1 >= v0 ? 1 : -1)) / (2 * (n - 1));
            };
            return (uint32_t(mix(first.Red, last.Red)) << 16) | (uint32_t(mix(first.Green, last.Green)) << 8) |
                   uint32_t(mix(first.Blue, last.Blue));
        };
        p.forEachVisibleRect(r, [&](const RECT& part) {
            if (mode == GRADIENT_FILL_RECT_V) {
                for (int yy = part.top; yy < part.bottom; ++yy) {
                    uint32_t* row = p.surface().row(yy);
                    // A vertical gradient is constant along each row, so whole rows are filled.
                    std::fill(row + part.left, row + part.right, colourAt(int64_t(yy) - r.top));
                }
                return;
            }
            // The columns' colours of the visible part, worked out once for all its rows.
            std::vector<uint32_t> colours(size_t(part.right - part.left));
            for (int xx = part.left; xx < part.right; ++xx) colours[size_t(xx - part.left)] = colourAt(int64_t(xx) - r.left);
            for (int yy = part.top; yy < part.bottom; ++yy)
                std::copy(colours.begin(), colours.end(), p.surface().row(yy) + part.left);
        });
    }
    return true;
}

}  // namespace gui
