/*
 * Checks the pixel rules of the gui layer's drawing calls on small Canvas bitmaps that start
 * white. Canvas row strings mark with '#' each pixel of one chosen colour. Fills leave out their
 * right and bottom edges, lines leave out their end point, and pens frame shapes while brushes
 * fill the inside. Further tests cover pen styles, ellipses, pies, polygons, regions and clipping,
 * block transfers, gradients, hatches, DIB sections, the viewport origin and saved DC states.
 * Selected keeps a pen or brush selected for the length of one scope.
 */
#include <gtest/gtest.h>

#include <vector>

#include "canvas.h"
#include "platform/gui/gdi.h"

using namespace gui;
using guitest::Canvas;
using guitest::kBlack;
using guitest::kBlue;
using guitest::kRed;
using guitest::kWhite;

namespace {

// Selects the object on construction; on destruction it puts the previous object back before
// deleting, so the deleted object is never still selected in the DC.
struct Selected {
    HDC dc;
    HGDIOBJ obj, old;
    Selected(HDC d, HGDIOBJ o) : dc(d), obj(o), old(SelectObject(d, o)) {}
    ~Selected() {
        SelectObject(dc, old);
        DeleteObject(obj);
    }
};

}  // namespace

TEST(Geometry, FillRectExcludesRightAndBottomEdges) {
    Canvas c(10, 8);
    HBRUSH red = CreateSolidBrush(kRed);
    RECT r{2, 3, 7, 6};
    // x 2 to 6 and rows 3 to 5 are filled; column 7 and row 6 are the excluded right and bottom
    // edges.
    EXPECT_EQ(FillRect(c.dc, &r, red), 1);
    DeleteObject(red);
    EXPECT_EQ(c.row(2, kRed), "..........");
    for (int y = 3; y < 6; ++y) EXPECT_EQ(c.row(y, kRed), "..#####...") << y;
    EXPECT_EQ(c.row(6, kRed), "..........");
}

TEST(Geometry, RectangleFramesWithPenAndFillsWithBrush) {
    Canvas c(8, 7);
    Selected pen(c.dc, CreatePen(PS_SOLID, 1, kBlack));
    Selected brush(c.dc, CreateSolidBrush(kBlue));
    // The pen draws the outline on pixels 1 to 6 across and 1 to 5 down, inside the bounds 7 and
    // 6, and the brush fills 2 to 5 by 2 to 4 within it.
    Rectangle(c.dc, 1, 1, 7, 6);
    const char* frame[] = {"........", ".######.", ".#....#.", ".#....#.", ".#....#.", ".######.", "........"};
    const char* fill[] = {"........", "........", "..####..", "..####..", "..####..", "........", "........"};
    for (int y = 0; y < 7; ++y) {
        EXPECT_EQ(c.row(y, kBlack), frame[y]) << y;
        EXPECT_EQ(c.row(y, kBlue), fill[y]) << y;
    }
}

TEST(Geometry, RectangleWithoutPenIsOnePixelSmaller) {
    Canvas c(6, 6);
    // A stock pen is selected directly, not through Selected, so nothing deletes it.
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    Selected brush(c.dc, CreateSolidBrush(kRed));
    // With no pen the fill covers x and y 1 to 3, one pixel less on the right and bottom than
    // FillRect would cover for the same bounds.
    Rectangle(c.dc, 1, 1, 5, 5);
    EXPECT_EQ(c.row(1, kRed), ".###..");
    EXPECT_EQ(c.row(3, kRed), ".###..");
    EXPECT_EQ(c.row(4, kRed), "......");
}

TEST(Geometry, LinesLeaveOutTheirEndPoint) {
    struct Case {
        POINT from, to;
        std::vector<POINT> on;
        POINT off;
    };
    // Each case gives the end points, every pixel that must be black and the end point that must
    // stay white; the steep line from (0, 0) to (2, 6) steps right at y 2 and y 5.
    const Case cases[] = {
        {{0, 0}, {5, 0}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, {5, 0}},
        {{3, 6}, {3, 1}, {{3, 6}, {3, 5}, {3, 4}, {3, 3}, {3, 2}}, {3, 1}},
        {{0, 0}, {4, 4}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {4, 4}},
        {{0, 0}, {2, 6}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}}, {2, 6}},
    };
    for (const Case& k : cases) {
        Canvas c(8, 8);
        MoveToEx(c.dc, k.from.x, k.from.y, nullptr);
        LineTo(c.dc, k.to.x, k.to.y);
        int black = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) black += c.at(x, y) == kBlack;
        // Counting every black pixel proves that nothing beyond the listed pixels was drawn.
        EXPECT_EQ(black, int(k.on.size()));
        for (POINT p : k.on) EXPECT_EQ(c.at(p.x, p.y), kBlack) << p.x << "," << p.y;
        EXPECT_EQ(c.at(k.off.x, k.off.y), kWhite);
        POINT cur;
        // MoveToEx reports the previous current position, which LineTo left at the line's end
        // point.
        MoveToEx(c.dc, 0, 0, &cur);
        EXPECT_EQ(cur, k.to);
    }
}

TEST(Geometry, DottedPenAlternatesThreePixelRunsAndFillsGapsWhenOpaque) {
    Canvas c(14, 2);
    Selected pen(c.dc, CreatePen(PS_DOT, 0, kBlack));
    SetBkMode(c.dc, TRANSPARENT);
    MoveToEx(c.dc, 0, 0, nullptr);
    LineTo(c.dc, 14, 0);
    // Runs of three on and three off start at x 0; the last two pixels begin a run that is cut
    // short at 14.
    EXPECT_EQ(c.row(0, kBlack), "###...###...##");
    SetBkMode(c.dc, OPAQUE);
    SetBkColor(c.dc, kRed);
    MoveToEx(c.dc, 0, 1, nullptr);
    LineTo(c.dc, 14, 1);
    // In OPAQUE mode the gaps are drawn in the background colour, so the red row is the exact
    // complement of the black one.
    EXPECT_EQ(c.row(1, kRed), "...###...###..");
}

TEST(Geometry, EllipseStaysInItsBoxAndIsSymmetric) {
    Canvas c(13, 11);
    Selected pen(c.dc, CreatePen(PS_SOLID, 1, kBlack));
    Selected brush(c.dc, CreateSolidBrush(kRed));
    Ellipse(c.dc, 1, 1, 12, 10);  // pixels 1..11 by 1..9
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 13; ++x) {
            // Bounds 12 and 10 are exclusive, so the ellipse's pixels fit within 1 to 11 across
            // and 1 to 9 down.
            bool inBox = x >= 1 && x <= 11 && y >= 1 && y <= 9;
            if (!inBox) {
                EXPECT_EQ(c.at(x, y), kWhite) << x << "," << y;
            }
            // mirror images about the box centre (6, 5)
            EXPECT_EQ(c.at(x, y) == kWhite, c.at(12 - x, y) == kWhite) << x << "," << y;
            // x to 12 - x and y to 10 - y map the box 1 to 11 and 1 to 9 onto itself, so each
            // pixel's mirror must match it.
            EXPECT_EQ(c.at(x, y) == kWhite, c.at(x, 10 - y) == kWhite) << x << "," << y;
        }
    EXPECT_EQ(c.at(1, 5), kBlack);   // leftmost
    EXPECT_EQ(c.at(11, 5), kBlack);  // rightmost
    EXPECT_EQ(c.at(6, 1), kBlack);   // top
    EXPECT_EQ(c.at(6, 9), kBlack);   // bottom
    EXPECT_EQ(c.at(1, 1), kWhite);   // corners stay empty
    EXPECT_EQ(c.at(11, 9), kWhite);
    EXPECT_EQ(c.at(6, 5), kRed);     // inside is brushed
}

TEST(Geometry, PieGoesCounterClockwiseFromTheFirstRadial) {
    Canvas c(21, 21);
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    Selected brush(c.dc, CreateSolidBrush(kBlue));
    // From 3 o'clock to 12 o'clock, counter-clockwise: the upper right quarter.
    Pie(c.dc, 0, 0, 21, 21, 20, 10, 10, 0);
    // The centre is (10, 10), and (15, 5) and (12, 8) lie up and to the right of it, inside the
    // swept quarter.
    EXPECT_EQ(c.at(15, 5), kBlue);
    EXPECT_EQ(c.at(12, 8), kBlue);
    EXPECT_EQ(c.at(5, 5), kWhite);
    EXPECT_EQ(c.at(5, 15), kWhite);
    EXPECT_EQ(c.at(15, 15), kWhite);
    // Clockwise the same radials take the other three quarters.
    Canvas d(21, 21);
    SelectObject(d.dc, GetStockObject(NULL_PEN));
    Selected brush2(d.dc, CreateSolidBrush(kBlue));
    SetArcDirection(d.dc, AD_CLOCKWISE);
    Pie(d.dc, 0, 0, 21, 21, 20, 10, 10, 0);
    EXPECT_EQ(d.at(15, 5), kWhite);
    EXPECT_EQ(d.at(5, 5), kBlue);
    EXPECT_EQ(d.at(5, 15), kBlue);
    EXPECT_EQ(d.at(15, 15), kBlue);
}

TEST(Geometry, PolygonFillsTheInsideOfItsVertices) {
    Canvas c(10, 10);
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    Selected brush(c.dc, CreateSolidBrush(kRed));
    POINT square[] = {{2, 2}, {7, 2}, {7, 6}, {2, 6}};
    // The right edge x 7 and bottom edge y 6 are left out, so rows 2 to 5 and columns 2 to 6 are
    // filled.
    Polygon(c.dc, square, 4);
    EXPECT_EQ(c.row(1, kRed), "..........");
    EXPECT_EQ(c.row(2, kRed), "..#####...");
    EXPECT_EQ(c.row(5, kRed), "..#####...");
    EXPECT_EQ(c.row(6, kRed), "..........");
}

TEST(Geometry, ClippingToARegionLimitsEveryDrawing) {
    Canvas c(20, 16);
    HRGN rgn = CreateEllipticRgn(2, 3, 18, 14);
    // An elliptic region is not a single rectangle, so SelectClipRgn reports COMPLEXREGION.
    EXPECT_EQ(SelectClipRgn(c.dc, rgn), COMPLEXREGION);
    HBRUSH red = CreateSolidBrush(kRed);
    RECT all{0, 0, 20, 16};
    // Fills the whole canvas; only pixels inside the region change, which the loop checks point by
    // point against PtInRegion.
    FillRect(c.dc, &all, red);
    int inside = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) {
            bool in = PtInRegion(rgn, x, y);
            inside += in;
            EXPECT_EQ(c.at(x, y) == kRed, in) << x << "," << y;
        }
    // Requiring more than 100 inside pixels keeps the comparison from passing with an empty
    // region.
    EXPECT_GT(inside, 100);
    RECT box;
    EXPECT_EQ(GetClipBox(c.dc, &box), COMPLEXREGION);
    // The clip box equals the bounds the region was created with.
    EXPECT_EQ(box, (RECT{2, 3, 18, 14}));
    // Pixels outside the clip read as invalid and cannot be set.
    EXPECT_EQ(GetPixel(c.dc, 0, 0), CLR_INVALID);
    EXPECT_EQ(SetPixel(c.dc, 0, 0, kBlue), CLR_INVALID);
    SelectClipRgn(c.dc, nullptr);
    // (0, 0) is still white after the clip is removed, so the SetPixel outside the clip changed
    // nothing.
    EXPECT_EQ(c.at(0, 0), kWhite);
    DeleteObject(red);
    DeleteObject(rgn);
}

TEST(Geometry, RegionsCombineAsSetsOfPixels) {
    HRGN a = CreateRectRgn(0, 0, 10, 10);
    HRGN b = CreateRectRgn(5, 5, 15, 15);
    HRGN out = CreateRectRgn(0, 0, 0, 0);
    struct Case {
        int mode, type;
        POINT in, out;
    };
    // a covers pixels 0 to 9 and b covers 5 to 14. AND leaves the single square 5 to 9 and so
    // reports SIMPLEREGION, while OR, XOR and DIFF give shapes that need more than one rectangle.
    // (15, 15) is outside OR because bounds are exclusive.
    const Case cases[] = {
        {RGN_AND, SIMPLEREGION, {5, 5}, {4, 4}},
        {RGN_OR, COMPLEXREGION, {14, 14}, {15, 15}},
        {RGN_XOR, COMPLEXREGION, {0, 0}, {7, 7}},
        {RGN_DIFF, COMPLEXREGION, {4, 9}, {5, 5}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(CombineRgn(out, a, b, k.mode), k.type) << k.mode;
        EXPECT_TRUE(PtInRegion(out, k.in.x, k.in.y)) << k.mode;
        EXPECT_FALSE(PtInRegion(out, k.out.x, k.out.y)) << k.mode;
    }
    HRGN round = CreateRoundRectRgn(0, 0, 20, 20, 8, 8);
    // Rounded 8 by 8 corners cut off (0, 0), while edge points such as (10, 0) and (19, 10) stay
    // inside; x 20 is past the exclusive right bound.
    EXPECT_FALSE(PtInRegion(round, 0, 0));
    EXPECT_TRUE(PtInRegion(round, 10, 0));
    EXPECT_TRUE(PtInRegion(round, 19, 10));
    EXPECT_FALSE(PtInRegion(round, 20, 10));
    RECT box;
    GetRgnBox(round, &box);
    EXPECT_EQ(box, (RECT{0, 0, 20, 20}));
    for (HRGN r : {a, b, out, round}) DeleteObject(r);
}

TEST(Geometry, BitBltCopiesBetweenMemoryBitmapsExactly) {
    Canvas src(6, 4), dst(10, 8);
    // Source pixel (x, y) gets red 40x and green 60y, so each position has its own colour.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) SetPixel(src.dc, x, y, RGB(x * 40, y * 60, 7));
    // Copies the 4 by 3 block at source (1, 1) to destination (3, 2), so destination (x, y) holds
    // source (x - 2, y - 1); for example (3, 2) gets source (1, 1), RGB(40, 60, 7).
    EXPECT_TRUE(BitBlt(dst.dc, 3, 2, 4, 3, src.dc, 1, 1, SRCCOPY));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            bool in = x >= 3 && x < 7 && y >= 2 && y < 5;
            COLORREF want = in ? RGB((x - 3 + 1) * 40, (y - 2 + 1) * 60, 7) : kWhite;
            EXPECT_EQ(dst.at(x, y), want) << x << "," << y;
        }
    // Raster operations combine source and destination.
    EXPECT_TRUE(BitBlt(dst.dc, 3, 2, 1, 1, nullptr, 0, 0, DSTINVERT));
    EXPECT_EQ(dst.at(3, 2), RGB(255 - 40, 255 - 60, 255 - 7));
    EXPECT_TRUE(PatBlt(dst.dc, 0, 0, 2, 1, BLACKNESS));
    EXPECT_EQ(dst.at(0, 0), kBlack);
    EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));  // a copy needs a source
}

TEST(Geometry, StretchBltRepeatsPixelsWhenEnlarging) {
    Canvas src(2, 2), dst(4, 4);
    SetPixel(src.dc, 0, 0, kRed);
    SetPixel(src.dc, 1, 1, kBlue);
    // Doubling the size turns each source pixel into a 2 by 2 block.
    StretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY);
    EXPECT_EQ(dst.row(0, kRed), "##..");
    EXPECT_EQ(dst.row(1, kRed), "##..");
    EXPECT_EQ(dst.row(3, kBlue), "..##");
    // A negative width mirrors.
    StretchBlt(dst.dc, 3, 0, -4, 4, src.dc, 0, 0, 2, 2, SRCCOPY);
    EXPECT_EQ(dst.row(0, kRed), "..##");
}

TEST(Geometry, GradientRunsFromFirstToLastRow) {
    Canvas c(5, 10);
    TRIVERTEX v[2];
    v[0].x = 0;
    v[0].y = 0;
    // Vertex colour parts are 16 bits wide, and 0xFF00 puts 255 in the high byte.
    v[0].Red = 0xFF00;
    v[1].x = 5;
    v[1].y = 10;
    v[1].Blue = 0xFF00;
    GRADIENT_RECT gr{0, 1};
    EXPECT_TRUE(GradientFill(c.dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_V));
    EXPECT_EQ(c.row(0, kRed), "#####");
    EXPECT_EQ(c.row(9, kBlue), "#####");
    // Red must fall on every one of the 10 rows while red plus blue stays 255, so the colour moves
    // straight from red to blue.
    int lastRed = 256;
    for (int y = 0; y < 10; ++y) {
        int red = GetRValue(c.at(0, y));
        EXPECT_LT(red, lastRed);
        EXPECT_EQ(red + GetBValue(c.at(0, y)), 255);
        lastRed = red;
    }
    TRIVERTEX h[2] = {v[0], v[1]};
    // With the second vertex at y 1, the horizontal fill covers only the top row, from red at x 0
    // to blue at x 4.
    h[1].y = 1;
    EXPECT_TRUE(GradientFill(c.dc, h, 2, &gr, 1, GRADIENT_FILL_RECT_H));
    EXPECT_EQ(c.at(0, 0), kRed);
    EXPECT_EQ(c.at(4, 0), kBlue);
}

TEST(Geometry, HatchedBrushesLeaveTheBackgroundWhenTransparent) {
    Canvas c(8, 8);
    Selected brush(c.dc, CreateHatchBrush(HS_CROSS, kBlack));
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    SetBkMode(c.dc, TRANSPARENT);
    // With no pen, bounds of 9 cover the whole 8 by 8 canvas.
    Rectangle(c.dc, 0, 0, 9, 9);
    // In transparent mode the cross hatch draws row 4 and column 4, and every other pixel keeps
    // the white canvas.
    EXPECT_EQ(c.row(4, kBlack), "########");
    EXPECT_EQ(c.row(0, kBlack), "....#...");
    SetBkMode(c.dc, OPAQUE);
    SetBkColor(c.dc, kRed);
    Rectangle(c.dc, 0, 0, 9, 9);
    // In OPAQUE mode the space between hatch lines takes the background colour, so in row 0 only
    // the vertical line at x 4 is not red.
    EXPECT_EQ(c.row(0, kRed), "####.###");
}

TEST(Geometry, DibSectionMemoryIsThePixels) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 4;
    bi.bmiHeader.biHeight = -3;  // top-down
    void* bits = nullptr;
    // bits receives the pixel memory the bitmap draws on, so writes on either side show on the
    // other.
    HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    ASSERT_NE(bits, nullptr);
    HGDIOBJ old = SelectObject(dc, dib);
    auto* px = static_cast<uint32_t*>(bits);
    // In a top-down section rows are 4 pixels apart, so index 1 * 4 + 2 is x 2 on row 1.
    px[1 * 4 + 2] = 0x00112233;  // 0x00RRGGBB
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0x11, 0x22, 0x33));
    SetPixel(dc, 3, 2, RGB(1, 2, 3));
    // SetPixel writes straight into the same memory; the top byte is masked off because it is not
    // part of the colour.
    EXPECT_EQ(px[2 * 4 + 3] & 0xFFFFFF, 0x00010203u);
    BITMAP bm;
    ASSERT_EQ(GetObject(dib, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 4);
    // bmHeight reads back as positive 3, although the section was made with -3.
    EXPECT_EQ(bm.bmHeight, 3);
    EXPECT_EQ(bm.bmBits, bits);
    SelectObject(dc, old);
    DeleteObject(dib);
    // Bottom-up: the first row in memory is the bottom row.
    bi.bmiHeader.biHeight = 3;
    dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, dib);
    // 0x00FF0000 in the 0x00RRGGBB layout is red, and memory row 0 is canvas row 2.
    static_cast<uint32_t*>(bits)[0] = 0x00FF0000;
    EXPECT_EQ(GetPixel(dc, 0, 2), kRed);
    SelectObject(dc, old);
    DeleteObject(dib);
    DeleteDC(dc);
    // Unsupported formats fail cleanly.
    bi.bmiHeader.biBitCount = 8;
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
}

TEST(Geometry, DibTransfersRoundTripInBothRowOrders) {
    Canvas c(3, 2);
    SetPixel(c.dc, 0, 0, kRed);
    SetPixel(c.dc, 2, 1, kBlue);
    HGDIOBJ bm = GetCurrentObject(c.dc, OBJ_BITMAP);
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 3;
    bi.bmiHeader.biHeight = 2;  // bottom-up
    bi.bmiHeader.biBitCount = 24;
    // A row of 3 pixels at 3 bytes each is 9 bytes, padded to 12, the next multiple of 4, so the
    // two rows need 24 bytes.
    std::vector<uint8_t> rows(2 * 12);
    ASSERT_EQ(GetDIBits(c.dc, static_cast<HBITMAP>(bm), 0, 2, rows.data(), &bi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(rows[12 + 2], 0xFF);  // top row comes second: red at x 0 (B, G, R)
    EXPECT_EQ(rows[6], 0xFF);       // bottom row first: blue at x 2
    // Swapping the top-left pixel's blue and red bytes turns red into blue.
    std::swap(rows[12 + 2], rows[12 + 0]);  // top-left becomes blue
    // SetDIBits reads the same bottom-up layout and returns the 2 rows it wrote.
    ASSERT_EQ(SetDIBits(c.dc, static_cast<HBITMAP>(bm), 0, 2, rows.data(), &bi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(c.at(0, 0), kBlue);
}

TEST(Geometry, ViewportOriginShiftsDrawing) {
    Canvas c(6, 3);
    // The origin (2, 1) maps logical (0, 0) to device (2, 1); it is reset before reading so that
    // the check uses device positions.
    SetViewportOrgEx(c.dc, 2, 1, nullptr);
    SetPixel(c.dc, 0, 0, kRed);
    SetViewportOrgEx(c.dc, 0, 0, nullptr);
    EXPECT_EQ(c.at(2, 1), kRed);
}

TEST(Geometry, SaveAndRestoreBringBackSelectionsAndClip) {
    Canvas c(4, 4);
    HPEN red = CreatePen(PS_SOLID, 1, kRed);
    int level = SaveDC(c.dc);
    SelectObject(c.dc, red);
    IntersectClipRect(c.dc, 0, 0, 1, 1);
    EXPECT_EQ(GetCurrentObject(c.dc, OBJ_PEN), red);
    // RestoreDC brings back the stock black pen and the clip from before the save, so (3, 3),
    // outside the 1 by 1 clip, can be read again.
    EXPECT_TRUE(RestoreDC(c.dc, level));
    EXPECT_EQ(GetCurrentObject(c.dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    EXPECT_NE(GetPixel(c.dc, 3, 3), CLR_INVALID);
    // Restoring uses up the saved state, so restoring the same level a second time fails.
    EXPECT_FALSE(RestoreDC(c.dc, level));
    DeleteObject(red);
}
