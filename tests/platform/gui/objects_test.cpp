/*
 * Exercises the GDI object layer through its object count, type queries and deletion rules. Pens,
 * brushes, fonts, regions, bitmaps and memory DCs are counted from creation until the matching
 * delete. Stock objects are shared and survive deletion. A bitmap can be selected into only one DC
 * at a time. GetObject fills a font's logical description. A chart-style paint loop repeated a
 * thousand times must leave the count unchanged, and a bitmap saved as PNG is checked by its
 * header bytes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "canvas.h"
#include "platform/gui/gdi.h"

using namespace gui;
using guitest::Canvas;

// The count is read relative to a base taken at the start, so objects that other code already made
// do not matter. The six objects here include the memory DC.
TEST(GdiObjects, CreatedObjectsAreCountedUntilDeleted) {
    size_t base = GdiObjectCount();
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(1, 2, 3));
    HBRUSH brush = CreateHatchBrush(HS_CROSS, 0);
    HFONT font = CreateFont(-12, 0, 0, 0, FW_BOLD, 1, 0, 0, 0, 0, 0, 0, 0, "Arial");
    HRGN rgn = CreateRectRgn(0, 0, 5, 5);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(dc, 4, 4);
    EXPECT_EQ(GdiObjectCount(), base + 6);
    EXPECT_EQ(GetObjectType(pen), DWORD(OBJ_PEN));
    EXPECT_EQ(GetObjectType(dc), DWORD(OBJ_MEMDC));
    // Five of the six go through DeleteObject.
    for (HGDIOBJ o : {HGDIOBJ(pen), HGDIOBJ(brush), HGDIOBJ(font), HGDIOBJ(rgn), HGDIOBJ(bm)}) EXPECT_TRUE(DeleteObject(o));
    // The memory DC is refused by DeleteObject and stays counted until DeleteDC, which brings the
    // count back to the base.
    EXPECT_FALSE(DeleteObject(dc)) << "a DC goes with DeleteDC";
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(GdiObjectCount(), base);
}

TEST(GdiObjects, StaleAndForeignHandlesFailWithoutHarm) {
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    DeleteObject(pen);
    EXPECT_FALSE(DeleteObject(pen));
    // Once deleted, a handle no longer reports a type.
    EXPECT_EQ(GetObjectType(pen), 0u);
    Canvas c(4, 4);
    EXPECT_EQ(SelectObject(c.dc, pen), nullptr);
    int local = 0;
    // A pointer to an ordinary local variable is rejected as an object and as a DC, with a null or
    // CLR_INVALID result and no crash.
    EXPECT_EQ(SelectObject(c.dc, &local), nullptr);
    EXPECT_EQ(GetPixel(reinterpret_cast<HDC>(&local), 0, 0), CLR_INVALID);
    EXPECT_FALSE(Rectangle(nullptr, 0, 0, 1, 1));
    RECT r{0, 0, 1, 1};
    // A pen passed where a brush is expected makes FillRect return 0.
    EXPECT_EQ(FillRect(c.dc, &r, reinterpret_cast<HBRUSH>(pen)), 0);
    EXPECT_EQ(DrawText(nullptr, "x", 1, &r, 0), 0);
}

TEST(GdiObjects, StockObjectsAreSharedAndNeverDeleted) {
    HGDIOBJ white = GetStockObject(WHITE_BRUSH);
    EXPECT_EQ(white, GetStockObject(WHITE_BRUSH));
    // DeleteObject reports success on a stock brush, yet the brush keeps its type afterwards and
    // the same handle stays valid.
    EXPECT_TRUE(DeleteObject(white));
    EXPECT_EQ(GetObjectType(white), DWORD(OBJ_BRUSH));
    // An index that names no stock object gives null.
    EXPECT_EQ(GetStockObject(99), nullptr);
    LOGBRUSH lb;
    ASSERT_EQ(GetObject(GetStockObject(LTGRAY_BRUSH), sizeof lb, &lb), int(sizeof lb));
    EXPECT_EQ(lb.lbColor, RGB(192, 192, 192));
}

TEST(GdiObjects, GetObjectReturnsTheLogicalFontOfSixtyBytes) {
    HFONT f = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 1, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    // A null buffer asks for the size: a font's logical description takes 60 bytes. A buffer one
    // byte short, 59, gets nothing and returns 0.
    EXPECT_EQ(GetObject(f, 0, nullptr), 60);
    LOGFONT lf;
    ASSERT_EQ(GetObject(f, 60, &lf), 60);
    EXPECT_EQ(lf.lfHeight, -11);
    EXPECT_EQ(lf.lfUnderline, 1);
    EXPECT_STREQ(lf.lfFaceName, "Arial");
    EXPECT_EQ(GetObject(f, 59, &lf), 0);
    // A bold copy, as the bar headers make one.
    lf.lfWeight = 800;
    HFONT bold = CreateFontIndirect(&lf);
    LOGFONT back;
    GetObject(bold, sizeof back, &back);
    EXPECT_EQ(back.lfWeight, 800);
    DeleteObject(f);
    DeleteObject(bold);
}

TEST(GdiObjects, ABitmapIsSelectedIntoOneDcAtATime) {
    HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(a, 3, 3);
    HGDIOBJ oldA = SelectObject(a, bm);
    ASSERT_NE(oldA, nullptr);
    // While a holds the bitmap, selecting it into b fails with null. Once a has its previous
    // bitmap back, b can take it.
    EXPECT_EQ(SelectObject(b, bm), nullptr);
    SelectObject(a, oldA);
    HGDIOBJ oldB = SelectObject(b, bm);
    EXPECT_NE(oldB, nullptr);
    SelectObject(b, oldB);
    DeleteObject(bm);
    DeleteDC(a);
    DeleteDC(b);
}

TEST(GdiObjects, DeletingASelectedObjectLeavesTheDcUsable) {
    Canvas c(4, 4);
    HBRUSH b = CreateSolidBrush(guitest::kRed);
    SelectObject(c.dc, b);
    // Deleting the brush while it is still selected does not stop it from painting, as the red
    // pixel inside the rectangle shows.
    DeleteObject(b);
    EXPECT_TRUE(Rectangle(c.dc, 0, 0, 4, 4));
    EXPECT_EQ(c.at(1, 1), guitest::kRed);
    // Puts a stock brush back into the canvas after the deleted one has been used.
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
}

// One paint as a chart control does it: a memory bitmap of the window's size,
// pens, brushes and fonts made and freed, one transfer at the end.
static void paintOnce(HDC window, int w, int h, int i) {
    // Everything drawn goes to a memory bitmap the size of the window and reaches the window in
    // one BitBlt at the end.
    HDC mem = CreateCompatibleDC(window);
    HBITMAP bm = CreateCompatibleBitmap(window, w, h);
    HGDIOBJ oldBm = SelectObject(mem, bm);
    HBRUSH back = CreateSolidBrush(RGB(255, 255, 240));
    RECT all{0, 0, w, h};
    FillRect(mem, &all, back);
    // FillRect takes the brush as an argument without selecting it, so the brush can be deleted at
    // once.
    DeleteObject(back);
    HPEN grid = CreatePen(PS_DOT, 0, RGB(170, 170, 170));
    HGDIOBJ oldPen = SelectObject(mem, grid);
    for (int x = 0; x < w; x += 10) {
        MoveToEx(mem, x, 0, nullptr);
        LineTo(mem, x, h);
    }
    HBRUSH bar = CreateSolidBrush(RGB(i % 256, 0, 0));
    HGDIOBJ oldBrush = SelectObject(mem, bar);
    Rectangle(mem, 5, 5, 5 + i % 40, 20);
    HFONT f = CreateFont(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    HGDIOBJ oldFont = SelectObject(mem, f);
    HRGN clip = CreateRoundRectRgn(0, 0, w, h, 6, 6);
    SelectClipRgn(mem, clip);
    // The clip region is deleted right after SelectClipRgn; the thousand-paint count check shows
    // nothing of it is left to free later.
    DeleteObject(clip);
    RECT t{0, 0, w, 20};
    DrawText(mem, "Altri", -1, &t, DT_CENTER | DT_SINGLELINE);
    BitBlt(window, 0, 0, w, h, mem, 0, 0, SRCCOPY);
    // The original font, brush, pen and bitmap go back into the DC before the created objects are
    // deleted, so no created object is still selected when it is freed.
    SelectObject(mem, oldFont);
    SelectObject(mem, oldBrush);
    SelectObject(mem, oldPen);
    SelectObject(mem, oldBm);
    DeleteObject(f);
    DeleteObject(bar);
    DeleteObject(grid);
    DeleteObject(bm);
    DeleteDC(mem);
}

// The base is taken after the canvas exists, so only what paintOnce creates is counted. Because i
// varies, each pass uses a different bar colour and width.
TEST(GdiObjects, AThousandPaintsLeakNothing) {
    Canvas window(60, 40);
    size_t base = GdiObjectCount();
    for (int i = 0; i < 1000; ++i) paintOnce(window.dc, 60, 40, i);
    EXPECT_EQ(GdiObjectCount(), base);
    // x=0 is the first grid line and y=30 is below the bar and the 20-pixel text row, so the last
    // transfer leaves the grid pen's grey there.
    EXPECT_EQ(window.at(0, 30), RGB(170, 170, 170));
}

TEST(GdiObjects, BitmapSnapshotIsAPngFile) {
    Canvas c(7, 5);
    SetPixel(c.dc, 2, 3, guitest::kRed);
    char path[] = "/tmp/gui_snapshotXXXXXX";
    // mkstemp replaces the six X characters with a unique name and creates the file. The
    // descriptor is closed because SaveBitmapPng is given the path.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(SaveBitmapPng(static_cast<HBITMAP>(GetCurrentObject(c.dc, OBJ_BITMAP)), path));
    FILE* f = std::fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    // 24 bytes cover the 8-byte PNG signature and the IHDR chunk's length, type, width and height.
    // Width and height are 4-byte big-endian values ending at bytes 19 and 23, and 7 and 5 fit in
    // their low bytes.
    unsigned char head[24];
    ASSERT_EQ(std::fread(head, 1, 24, f), 24u);
    std::fclose(f);
    EXPECT_EQ(std::memcmp(head, "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ(head[19], 7);  // width, big-endian, in the IHDR chunk
    EXPECT_EQ(head[23], 5);  // height
    // A null bitmap is refused.
    EXPECT_FALSE(SaveBitmapPng(nullptr, path));
    std::remove(path);
}
