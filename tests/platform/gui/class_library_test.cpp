/*
 * Checks how the class library's value objects map onto drawing handles and plain values. COLOR
 * packs red, green and blue parts into one colour value. BRUSH keeps one handle until DESTROY or
 * its last reference, and FONT rebuilds its handle after a change. POINT, DIMENSION, RANGE and
 * HYPERLABEL expose their parts as instance variables. The icon and image-list calls blend pixels
 * by their alpha over whatever is already drawn.
 */
#include <gtest/gtest.h>

#include "canvas.h"
#include "platform/gui/class_library.h"
#include "platform/gui/gdi.h"
#include "platform/gui/icons.h"
#include "platform/runtime/runtime.h"

using namespace gui;
using guitest::Canvas;
using rt::Symbol;
using rt::Usual;

namespace {
// Registers the class library on every call, so each test can make instances without setup of its
// own. The initializer list is copied into a vector to hand to CreateInstance.
Usual create(const char* cls, std::initializer_list<Usual> args) {
    RegisterClassLibrary();
    std::vector<Usual> a(args);
    return rt::CreateInstance(Symbol(cls), a);
}
int intOf(const Usual& v) { return int(v.toInt64()); }
}  // namespace

TEST(ClassLibrary, ColorKeepsRedInTheLowByte) {
    // Red 94 (0x5E) lands in the low byte, green 146 (0x92) in the middle and blue 253 (0xFD) in
    // the high byte, which gives 0xFD925E.
    Usual c = create("COLOR", {Usual(94), Usual(146), Usual(253)});
    EXPECT_EQ(intOf(rt::IVarGet(c, Symbol("COLORREF"))), 0xFD925E);
    EXPECT_EQ(intOf(rt::IVarGet(c, Symbol("RED"))), 94);
    EXPECT_EQ(intOf(rt::IVarGet(c, Symbol("BLUE"))), 253);
    // A packed value followed by a second argument is taken as the packed colour: 0xCCFFFF reads
    // back as red 255, green 255 and blue 204 (0xCC).
    Usual one = create("COLOR", {Usual(0xCCFFFF), Usual(-1)});
    EXPECT_EQ(colorOf(one), RGB(255, 255, 204));
    Usual dim = create("COLOR", {Usual(1)});
    EXPECT_EQ(colorOf(dim), RGB(1, 0, 0)) << "a lone number is the red part";
    // Writing one part through its instance variable changes the packed colour, so colorOf sees
    // green 0 afterwards.
    rt::IVarPut(one, Symbol("GREEN"), Usual(0));
    EXPECT_EQ(colorOf(one), RGB(255, 0, 204));
    // colorOf also accepts a bare number as a packed colour, while a string gives an empty
    // optional rather than a colour.
    EXPECT_EQ(colorOf(Usual(0x123456)), COLORREF(0x123456));
    EXPECT_FALSE(colorOf(Usual("red")).has_value());
}

TEST(ClassLibrary, SubclassesOfColorKeepTheNativeState) {
    RegisterClassLibrary();
    // A subclass built at run time, with no methods of its own, must still carry the native colour
    // state that the COLOR constructor sets up.
    rt::ClassBuilder("TESTSMARTCOLOR", "COLOR");
    Usual args[3] = {Usual(255), Usual(255), Usual(204)};
    Usual c = rt::CreateInstance(Symbol("TESTSMARTCOLOR"), args);
    EXPECT_EQ(colorOf(c), RGB(255, 255, 204));
    EXPECT_TRUE(rt::IsInstanceOf(c, Symbol("COLOR")));
}

TEST(ClassLibrary, BrushOwnsItsHandleUntilDestroyed) {
    // Comparing the GDI object count with this base shows exactly when the brush's handle exists.
    size_t base = GdiObjectCount();
    {
        Usual b = makeBrush(RGB(0, 128, 192));
        HBRUSH h = brushHandle(b);
        ASSERT_NE(h, nullptr);
        // The second call returns the same handle, so the handle is kept on the object and not
        // rebuilt on each call.
        EXPECT_EQ(brushHandle(b), h) << "made once";
        LOGBRUSH lb;
        GetObject(h, sizeof lb, &lb);
        EXPECT_EQ(lb.lbColor, RGB(0, 128, 192));
        EXPECT_EQ(GdiObjectCount(), base + 1);
        // DESTROY frees the handle at once but keeps the COLOR variable, which the next
        // brushHandle call uses to build a new handle.
        rt::Send(b, Symbol("DESTROY"));
        EXPECT_EQ(GdiObjectCount(), base);
        EXPECT_EQ(colorOf(rt::IVarGet(b, Symbol("COLOR"))), RGB(0, 128, 192));
        // Rebuilds a handle after DESTROY; leaving the scope drops the last reference to b, which
        // must free this second handle too.
        brushHandle(b);
    }
    EXPECT_EQ(GdiObjectCount(), base) << "the last reference frees the handle";
    // A value that is not a brush object gives a null handle instead of an error.
    EXPECT_EQ(brushHandle(Usual(5)), nullptr);
}

TEST(ClassLibrary, HatchedBrushAndPenDrawWhatTheyDescribe) {
    Canvas c(10, 10);
    Usual pen = makePen(guitest::kRed, PS_SOLID, 1);
    Usual brush = create("BRUSH", {makeColor(0, 0, 255)});
    HGDIOBJ oldPen = SelectObject(c.dc, penHandle(pen));
    HGDIOBJ oldBrush = SelectObject(c.dc, brushHandle(brush));
    // The pen draws the outer frame and the brush fills the inside, so the corner pixel shows the
    // pen colour and the centre shows the brush colour.
    Rectangle(c.dc, 0, 0, 10, 10);
    EXPECT_EQ(c.at(0, 0), guitest::kRed);
    EXPECT_EQ(c.at(5, 5), guitest::kBlue);
    SelectObject(c.dc, oldPen);
    SelectObject(c.dc, oldBrush);
    EXPECT_EQ(penColor(pen), guitest::kRed);
}

TEST(ClassLibrary, FontSizesAndStyles) {
    Usual f = create("FONT", {Usual(), Usual(8), Usual("Arial")});
    LOGFONT lf;
    ASSERT_EQ(GetObject(fontHandle(f), sizeof lf, &lf), 60);
    // 8 points times 96/72 is 10.67, which rounds to 11 and is negated to ask for the character
    // height; 12 points gives -16 the same way.
    EXPECT_EQ(lf.lfHeight, -11);
    EXPECT_EQ(lf.lfWeight, FW_NORMAL);
    EXPECT_STREQ(lf.lfFaceName, "Arial");
    HFONT first = fontHandle(f);
    // Setting BOLD makes the next fontHandle call build a new handle with FW_BOLD. The old handle
    // is deleted, which GetObjectType reports as 0.
    rt::IVarPut(f, Symbol("BOLD"), Usual(true));
    HFONT bold = fontHandle(f);
    GetObject(bold, sizeof lf, &lf);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(GetObjectType(first), 0u) << "a changed font remakes its handle";
    Usual twelve = create("FONT", {Usual(), Usual(12), Usual("Arial")});
    GetObject(fontHandle(twelve), sizeof lf, &lf);
    EXPECT_EQ(lf.lfHeight, -16);
    // A DIMENSION as the size gives the height in pixels directly: its second part, -13, becomes
    // lfHeight unchanged.
    Usual byDim = create("FONT", {Usual(), makeDimension(0, -13), Usual("Arial")});
    GetObject(fontHandle(byDim), sizeof lf, &lf);
    EXPECT_EQ(lf.lfHeight, -13);
    // POINTSIZE keeps the size as it was given, not the pixel height.
    EXPECT_EQ(intOf(rt::IVarGet(twelve, Symbol("POINTSIZE"))), 12);
}

TEST(ClassLibrary, PointDimensionRangeAndHyperLabel) {
    Usual p = makePoint(3, -4);
    EXPECT_EQ(pointOf(p), (POINT{3, -4}));
    EXPECT_EQ(intOf(rt::IVarGet(p, Symbol("Y"))), -4);
    Usual d = makeDimension(200, 100);
    EXPECT_EQ(dimensionOf(d), (SIZE{200, 100}));
    // pointOf on a DIMENSION returns empty, so the two types are not taken for each other.
    EXPECT_FALSE(pointOf(d).has_value());
    Usual r = makeRange(Usual(1), Usual(4));
    EXPECT_EQ(intOf(rt::IVarGet(r, Symbol("MAX"))), 4);
    // NAMESYM turns the name string into an upper-case symbol, while DESCRIPTION keeps its text as
    // given.
    Usual hl = makeHyperLabel(Usual("pbCalcCopy"), Usual("Copia Dati"), Usual("Copia dati per foglio di calcolo"));
    EXPECT_EQ(rt::IVarGet(hl, Symbol("NAMESYM")).asSymbol(), Symbol("PBCALCCOPY"));
    EXPECT_EQ(rt::IVarGet(hl, Symbol("DESCRIPTION")).str(), "Copia dati per foglio di calcolo");
    // Class-library y runs upwards from the bottom.
    EXPECT_EQ(flipY(0, 100, 20), 80);
}

TEST(Icons, AnIconBlendsOverWhatIsBehindIt) {
    // Every pixel starts fully transparent, so only the two pixels set below draw anything.
    std::vector<uint32_t> px(4 * 4, 0x00000000);
    px[0] = 0xFFFF0000;   // opaque red
    px[1] = 0x80000000;   // half-transparent black
    HICON icon = CreateIconFromPixels(4, 4, px.data());
    ASSERT_NE(icon, nullptr);
    Canvas c(6, 6);
    // The icon's top-left corner lands at canvas (1, 1). Pixel 0 is therefore at (1, 1) and pixel
    // 1 at (2, 1), and (3, 3) is a transparent pixel that leaves the white background showing.
    EXPECT_TRUE(DrawIcon(c.dc, 1, 1, icon));
    EXPECT_EQ(c.at(1, 1), guitest::kRed);
    COLORREF half = c.at(2, 1);
    // Half-opaque black over white leaves about half of 255 in each channel, hence 127 within 2.
    EXPECT_NEAR(GetRValue(half), 127, 2);
    EXPECT_EQ(c.at(3, 3), guitest::kWhite);
    EXPECT_TRUE(DestroyIcon(icon));
    // The handle is gone after the first DestroyIcon, so the second call returns false.
    EXPECT_FALSE(DestroyIcon(icon));
}

TEST(Icons, ResourcesLoadByModuleAndNameAtAnySize) {
    std::vector<uint32_t> px(16 * 16, 0xFF00FF00);
    RegisterIconResource("ZorLoader", "APP_ICO", 16, 16, px);
    size_t base = GdiObjectCount();
    // Module and resource names match without regard to case, and the 16 by 16 image is scaled to
    // the 24 by 24 size asked for.
    HICON icon = LoadIconResource("zorloader", "app_ico", 24, 24);
    ASSERT_NE(icon, nullptr);
    SIZE s;
    GetIconSize(icon, &s);
    EXPECT_EQ(s, (SIZE{24, 24}));
    EXPECT_EQ(LoadIconResource("ZorLoader", "MISSING"), nullptr);
    // makeIcon takes over the loaded handle: dropping the only reference brings the GDI count back
    // to its value before the load.
    Usual obj = makeIcon(icon);
    EXPECT_EQ(iconHandle(obj), icon);
    obj = Usual();
    EXPECT_EQ(GdiObjectCount(), base);
}

TEST(Icons, ImageListsDrawTheirImagesNormalBlendedAndDisabled) {
    HIMAGELIST list = ImageList_Create(8, 8, ILC_COLOR32, 0, 4);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP strip = CreateCompatibleBitmap(dc, 16, 8);
    HGDIOBJ old = SelectObject(dc, strip);
    HBRUSH red = CreateSolidBrush(guitest::kRed), magenta = CreateSolidBrush(RGB(255, 0, 255));
    RECT left{0, 0, 8, 8}, right{8, 0, 16, 8};
    FillRect(dc, &left, red);
    FillRect(dc, &right, magenta);
    SelectObject(dc, old);
    // The 16 by 8 strip is cut into two 8 by 8 images, index 0 red and index 1 all mask colour;
    // the call returns the index of the first image added.
    EXPECT_EQ(ImageList_AddMasked(list, strip, RGB(255, 0, 255)), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
    Canvas c(8, 8);
    // Image 1 is entirely mask colour, so drawing it leaves the canvas white.
    ImageList_Draw(list, 1, c.dc, 0, 0, ILD_NORMAL);
    EXPECT_EQ(c.at(3, 3), guitest::kWhite) << "the mask colour is transparent";
    ImageList_Draw(list, 0, c.dc, 0, 0, ILD_NORMAL);
    EXPECT_EQ(c.at(3, 3), guitest::kRed);
    // Blending at 50 percent mixes the image with what is already on the canvas, so the pixel is
    // no longer pure red.
    ImageList_Draw(list, 0, c.dc, 0, 0, ILD_BLEND50);
    EXPECT_NE(c.at(3, 3), guitest::kRed);
    HICON icon = ImageList_GetIcon(list, 0, ILD_NORMAL);
    Canvas g(8, 8);
    // The disabled state draws the red icon in grey: neither red nor white, and with equal red and
    // green parts.
    DrawState(g.dc, nullptr, nullptr, reinterpret_cast<intptr_t>(icon), 0, 0, 0, 0, 0, DST_ICON | DSS_DISABLED);
    COLORREF grey = g.at(3, 3);
    EXPECT_NE(grey, guitest::kRed);
    EXPECT_NE(grey, guitest::kWhite);
    EXPECT_EQ(GetRValue(grey), GetGValue(grey));
    // Index 2 is past the two images in the list, so Draw fails.
    EXPECT_FALSE(ImageList_Draw(list, 2, c.dc, 0, 0, ILD_NORMAL));
    DestroyIcon(icon);
    DeleteObject(red);
    DeleteObject(magenta);
    DeleteObject(strip);
    DeleteDC(dc);
    EXPECT_TRUE(ImageList_Destroy(list));
}
