// The painting helpers checked by pixels on the off-screen back-end: gradient rows,
// tiled, centred and stretched bitmaps, the shadowed caption; then the text and
// bitmap measures.
#include <fstream>
#include <string>

#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/os/path_map.h"
#include "tests/common/temp_work_dir.h"
#include "tests/supportlib/gui_fixture.h"
#include "tests/supportlib/support_test.h"

namespace supporttest {
namespace {

using namespace supportlib;
using gui::COLORREF;
using gui::RGB;

using Drawing = GuiTest;

// Expected colour of row y in a band of height h; for example, h = 40 and y = 0 gives 255/40 = 6,
// so RGB(0, 249, 249), and y = 39 gives 255, so black. For h = 300 and y = 0 the quotient is 0 and
// is raised to 1, giving 254.
COLORREF gradientAt(int y, int h) {
    int v = std::max((y + 1) * 255 / h, 1);
    return RGB(0, 255 - v, 255 - v);
}

// Each height is checked on both edge columns. The drawing must also leave the GDI object count
// unchanged.
TEST_F(Drawing, GradientRowsRunFromCyanToBlack) {
    for (int h : {1, 7, 40, 300}) {
        HWND w = window(16, h);
        Canvas c(16, h);
        size_t objects = gui::GdiObjectCount();
        GradientFill(w, c.dc);
        EXPECT_EQ(gui::GdiObjectCount(), objects) << "the band brushes are all deleted";
        for (int y = 0; y < h; ++y) {
            EXPECT_EQ(c.at(0, y), gradientAt(y, h)) << "row " << y << " of " << h;
            EXPECT_EQ(c.at(15, y), gradientAt(y, h)) << "row " << y << " of " << h;
        }
    }
    // A window with a client height of 0, painted on a 4-row canvas, must leave the canvas white.
    HWND flat = window(16, 0);
    Canvas c(16, 4);
    GradientFill(flat, c.dc);
    EXPECT_EQ(c.at(3, 0), kWhite) << "a client area of height 0 draws nothing";
}

TEST_F(Drawing, ShellBitmapTilesTheWholeClientArea) {
    HWND w = window(11, 7);
    Canvas c(11, 7);
    gui::HBITMAP tile = pattern3x2();
    EXPECT_TRUE(DrawShellBitMap(w, c.dc, tile));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x) ASSERT_EQ(c.at(x, y), patternAt(x % 3, y % 2)) << x << "," << y;

    Canvas untouched(11, 7);
    // A null bitmap still reports success but leaves the canvas white.
    EXPECT_TRUE(DrawShellBitMap(w, untouched.dc, nullptr)) << "no bitmap: nothing drawn, the DC deleted";
    EXPECT_EQ(untouched.at(5, 5), kWhite);
    gui::DeleteObject(tile);
}

TEST_F(Drawing, CentredBitmapSitsInTheMiddle) {
    HWND w = window(10, 6);
    Canvas c(10, 6);
    gui::HBITMAP red = solidBitmap(4, 2, kRed);
    CentreBitMap(w, c.dc, red);
    // Offsets (10 - 4) / 2 = 3 and (6 - 2) / 2 = 2; beyond the bitmap nothing is copied.
    for (int y = 0; y < 6; ++y) EXPECT_EQ(c.row(y, kRed), y == 2 || y == 3 ? "...####..." : "..........") << y;
    gui::DeleteObject(red);
}

TEST_F(Drawing, ALargerBitmapIsStretchedOverTheClientArea) {
    HWND w = window(10, 6);
    // Twice as wide as the client, left half red and right half blue, shorter than it.
    gui::HBITMAP wide = solidBitmap(20, 3, kRed);
    {
        Canvas paint(1, 1);
        gui::HGDIOBJ old = gui::SelectObject(paint.dc, wide);
        gui::HBRUSH blue = gui::CreateSolidBrush(kBlue);
        gui::RECT right{10, 0, 20, 3};
        gui::FillRect(paint.dc, &right, blue);
        gui::DeleteObject(blue);
        gui::SelectObject(paint.dc, old);
    }
    Canvas c(10, 6);
    // The 20x3 bitmap is squeezed to 10 columns and stretched to 6 rows, so its red columns 0 to 9
    // land in columns 0 to 4 of every row and its blue columns land in 5 to 9.
    CentreBitMap(w, c.dc, wide);
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(c.row(y, kRed), "#####.....") << y;
        EXPECT_EQ(c.row(y, kBlue), ".....#####") << y;
    }
    gui::DeleteObject(wide);
}

TEST_F(Drawing, CaptionInkStaysInItsBoxOverItsShadow) {
    const char* text = "Benvenuti";
    HWND w = window(240, 40);
    Canvas c(240, 40);
    size_t objects = gui::GdiObjectCount();
    gui::HGDIOBJ fontBefore = gui::GetCurrentObject(c.dc, gui::OBJ_FONT);
    EXPECT_TRUE(PEDrawText(w, c.dc, text));
    EXPECT_EQ(gui::GdiObjectCount(), objects) << "the font is deleted";
    // Both the object count and the selected font must be back to their earlier state after
    // drawing.
    EXPECT_EQ(gui::GetCurrentObject(c.dc, gui::OBJ_FONT), fontBefore) << "the earlier font is selected back";

    // The box: the text's extent in the caption font, centred, 5 pixels from the top.
    gui::SIZE extent = captionExtent(c.dc, text);
    ASSERT_GT(extent.cx, 0);
    // Centring example: an extent of 100 gives left (240 - 100) >> 1 = 70.
    int left = (240 - extent.cx) >> 1;
    gui::RECT ink = inkBox(c);
    EXPECT_GE(ink.left, left);
    // The box allows two extra pixels right and below, room for the one-pixel shadow offset.
    EXPECT_LE(ink.right, left + extent.cx + 2);
    EXPECT_GE(ink.top, 5);
    EXPECT_LE(ink.bottom, 5 + extent.cy + 2);
    EXPECT_GT(ink.right - ink.left, extent.cx / 2) << "the whole text is drawn";

    // The same text drawn alone in black: wherever it is fully inked one pixel up
    // and left while the top text leaves the pixel blank, the shadow shows pure.
    Canvas plain(240, 40);
    drawPlainCaption(plain.dc, text, left);
    int shadowPixels = 0, checked = 0;
    for (int y = 1; y < 40; ++y)
        for (int x = 1; x < 240; ++x) {
            // Only pixels that the shifted plain text inks and the unshifted plain text leaves
            // white are counted, so each one can hold nothing but shadow.
            if (plain.at(x - 1, y - 1) != kBlack || plain.at(x, y) != kWhite) continue;
            ++checked;
            if (c.at(x, y) == RGB(183, 183, 240)) ++shadowPixels;
        }
    EXPECT_GT(checked, 10);
    EXPECT_EQ(shadowPixels, checked);
    int black = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 240; ++x) black += plain.at(x, y) == kBlack && c.at(x, y) == kBlack;
    EXPECT_GT(black, 10) << "the black text lies over the shadow";
}

TEST_F(Drawing, ACaptionWiderThanTheWindowStartsLeftOfIt) {
    HWND w = window(20, 40);
    Canvas c(20, 40);
    EXPECT_TRUE(PEDrawText(w, c.dc, "A caption much wider than the window"));
    gui::RECT ink = inkBox(c);
    // A caption wider than 20 pixels inks from column 0 to the right edge.
    EXPECT_EQ(ink.left, 0);
    EXPECT_EQ(ink.right, 20);
}

TEST_F(Drawing, TextMeasures) {
    HWND w = window(100, 40);
    int width = GetTextWidth(w, Usual("Misura"));
    EXPECT_GT(width, 0);
    EXPECT_GT(GetTextHeight(w, Usual("Misura")), 0);
    EXPECT_GT(GetTextWidth(w, Usual("Misura misura")), width);
    // A null window is measured on the screen's DC.
    EXPECT_GT(GetTextWidth(nullptr, Usual("Misura")), 0) << "the screen's DC";
    HWND gone = window(10, 10);
    os::DestroyWindow(gone);
    // A destroyed window gives 0 for both width and height.
    EXPECT_EQ(GetTextWidth(gone, Usual("Misura")), 0) << "a window that is gone measures nothing";
    EXPECT_EQ(GetTextHeight(gone, Usual("Misura")), 0);

    Usual small = gui::makeFont(8, "Arial"), large = gui::makeFont(24, "Arial");
    int s = GetTextWidthFont(small, Usual("Misura")), l = GetTextWidthFont(large, Usual("Misura"));
    EXPECT_GT(s, 0);
    // Text in a 24-point font must measure more than twice as wide as in an 8-point font.
    EXPECT_GT(l, s * 2);
    EXPECT_EQ(GetTextWidthFont(Usual(), Usual("Misura")), 0) << "no font object";
}

TEST_F(Drawing, BitmapSizeFromTheFileHeader) {
    testcommon::TempWorkDir dir("supportlib-bmp");
    // Maps drive C to the temporary folder, so the DOS-style paths below resolve into it.
    os::setDriveRoot('C', dir.path().string());
    auto write = [&](const std::string& name, std::string bytes) {
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    };
    std::string header(54, '\0');
    header[0] = 'B';
    header[1] = 'M';
    // Width 640 (0x280) and height -480 (a top-down picture) as little-endian fields.
    header.replace(18, 4, std::string("\x80\x02\x00\x00", 4));
    header.replace(22, 4, std::string("\x20\xFE\xFF\xFF", 4));
    write("Logo.bmp", header);
    // short.bmp ends at offset 24 and so loses the last byte of the height field; edge.bmp's 26
    // bytes hold it in full.
    write("short.bmp", header.substr(0, 25));
    write("edge.bmp", header.substr(0, 26));

    struct Case {
        const char* path;
        int width, height;
    };
    const Case cases[] = {
        {"C:\\LOGO.BMP", 640, -480},   // through the drive mapping, case ignored
        {"C:\\edge.bmp", 640, -480},   // 26 bytes are enough
        {"C:\\short.bmp", 0, 0},
        {"C:\\missing.bmp", 0, 0},
        {"C:\\", 0, 0},
    };
    for (const Case& c : cases) {
        // Both values start at 99, so the failure cases show that the call writes 0 back.
        Usual width(99), height(99);
        GetBitMapSize(Usual(c.path), width, height);
        EXPECT_EQ(width.asInt(), c.width) << c.path;
        EXPECT_EQ(height.asInt(), c.height) << c.path;
    }
    Usual args[3] = {Usual("C:\\logo.bmp"), Usual(), Usual()};
    // Called by name, the function writes the size into args[1] and args[2] in place.
    rt::CallFunction(rt::Symbol("GETBITMAPSIZE"), args);
    EXPECT_EQ(args[1].asInt(), 640);
    EXPECT_EQ(args[2].asInt(), -480);
    // The mapping is cleared so later tests do not resolve C into a removed folder.
    os::setDriveRoot('C', "");
}

TEST_F(Drawing, CalledByNameWithHandles) {
    HWND w = window(12, 5);
    Canvas c(12, 5);
    // Handles are passed as pointer values when the functions are called by name.
    Usual args[2] = {Usual::pointer(w), Usual::pointer(c.dc)};
    rt::CallFunction(rt::Symbol("GRADIENTFILL"), args);
    EXPECT_EQ(c.at(4, 4), gradientAt(4, 5));
    Usual text[3] = {Usual::pointer(w), Usual::pointer(c.dc), Usual("x")};
    EXPECT_TRUE(rt::CallFunction(rt::Symbol("PEDRAWTEXT"), text).asLogic());
}

}  // namespace
}  // namespace supporttest
