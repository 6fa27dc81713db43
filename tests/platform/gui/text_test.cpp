/*
 * Checks text output against the real font files: fontconfig locates the file and FreeType reads
 * the glyph advances. Windows face names must resolve to Liberation families. Measured extents
 * must match the file's advances within a tolerance, and the text metrics must add up. DrawText is
 * checked for measuring without drawing and for keeping ink inside the rectangle it reports. It is
 * also checked for word wrapping, end ellipsis, alignment, prefix removal and opaque backgrounds.
 * Most tests select a font into a canvas, compare measured numbers with pixels found by inkBox,
 * then restore the old font before deleting the new one.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <cstring>
#include <string>

#include "canvas.h"
#include "platform/gui/font_face.h"
#include "platform/gui/gdi.h"

using namespace gui;
using guitest::Canvas;
using guitest::kBlack;
using guitest::kWhite;

namespace {

// A negative height asks for that em size and a positive one asks for the whole cell height, as
// the tests below check.
HFONT makeTextFont(int height, const char* face, int weight = FW_NORMAL) {
    return CreateFont(height, 0, 0, 0, weight, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, face);
}

// The width of an ASCII text at an em size, from the font file's own advances.
double fileWidth(const char* family, const std::string& text, double em) {
    // Fontconfig turns the family name into a file path after the usual default substitutions.
    // FreeType then opens that file directly, independent of the code under test.
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* match = FcFontMatch(nullptr, pat, &res);
    FcChar8* file = nullptr;
    FcPatternGetString(match, FC_FILE, 0, &file);
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    EXPECT_EQ(FT_New_Face(lib, reinterpret_cast<const char*>(file), 0, &face), 0);
    double units = 0;
    for (char c : text) {
        // FT_LOAD_NO_SCALE leaves advances in font units. The sum is scaled by em over
        // units_per_EM: for example 20480 units at em 13 with 2048 units per em gives 130 pixels.
        FT_Load_Char(face, FT_ULong(c), FT_LOAD_NO_SCALE);
        units += face->glyph->advance.x;
    }
    double w = units * em / face->units_per_EM;
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    FcPatternDestroy(match);
    FcPatternDestroy(pat);
    return w;
}

// The bounding box of the pixels that are not the background.
RECT inkBox(const Canvas& c, COLORREF background) {
    // The box starts inverted, so an all-background canvas returns right -1. Right and bottom are
    // one past the last inked pixel.
    RECT box{c.w, c.h, -1, -1};
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            if (c.at(x, y) != background) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    return box;
}

}  // namespace

TEST(Text, WindowsFacesMapToLiberationSans) {
    // Case and a trailing blank do not stop "arial " from mapping, and the dialog face maps to the
    // same family.
    for (const char* face : {"Arial", "MS Shell Dlg", "arial "}) {
        EXPECT_EQ(FontFace::mappedFamily(face), "Liberation Sans") << face;
        LOGFONT lf;
        std::strcpy(lf.lfFaceName, face);
        lf.lfHeight = -12;
        EXPECT_EQ(FontFace::resolve(lf)->family(), "Liberation Sans") << face;
    }
    EXPECT_EQ(FontFace::mappedFamily("Courier New"), "Liberation Mono");
}

TEST(Text, MeasuredWidthMatchesTheFontsMetrics) {
    Canvas c(10, 10);
    const std::string text = "Fatturato per cliente 2024";
    for (int em : {11, 13, 16, 24}) {
        HFONT f = makeTextFont(-em, "Arial");
        HGDIOBJ old = SelectObject(c.dc, f);
        SIZE sz;
        ASSERT_TRUE(GetTextExtentPoint32(c.dc, text.c_str(), int(text.size()), &sz));
        double want = fileWidth("Liberation Sans", text, em);
        // A 4% tolerance allows for rounding and hinting differences between the GDI layer and the
        // raw advances.
        EXPECT_NEAR(sz.cx, want, want * 0.04) << em;
        TEXTMETRIC tm;
        GetTextMetrics(c.dc, &tm);
        EXPECT_EQ(sz.cy, tm.tmHeight);
        EXPECT_GE(tm.tmHeight, em);
        // The line height must lie between the em size and 1.3 em plus one pixel; for em 13 that
        // is 13 to 17 (13*13/10 = 16, plus 1).
        EXPECT_LE(tm.tmHeight, em * 13 / 10 + 1);
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
        SelectObject(c.dc, old);
        DeleteObject(f);
    }
}

TEST(Text, PositiveHeightIsTheCellHeight) {
    Canvas c(10, 10);
    HFONT f = makeTextFont(20, "Arial");
    HGDIOBJ old = SelectObject(c.dc, f);
    TEXTMETRIC tm;
    GetTextMetrics(c.dc, &tm);
    // A positive height gives a cell of about 20 pixels, and the positive internal leading shows
    // the cell is larger than the characters' em size.
    EXPECT_NEAR(tm.tmHeight, 20, 1);
    EXPECT_GT(tm.tmInternalLeading, 0);
    SelectObject(c.dc, old);
    DeleteObject(f);
}

TEST(Text, BoldIsWiderThanRegular) {
    Canvas c(10, 10);
    SIZE regular, bold;
    HFONT r = makeTextFont(-14, "Arial"), b = makeTextFont(-14, "Arial", FW_BOLD);
    HGDIOBJ old = SelectObject(c.dc, r);
    GetTextExtentPoint32(c.dc, "Legenda:", 8, &regular);
    SelectObject(c.dc, b);
    GetTextExtentPoint32(c.dc, "Legenda:", 8, &bold);
    EXPECT_GT(bold.cx, regular.cx);
    SelectObject(c.dc, old);
    DeleteObject(r);
    DeleteObject(b);
}

TEST(Text, InkStaysInsideTheBoxDrawTextReports) {
    struct Case {
        const char* text;
        UINT flags;
    };
    // The cases cover descenders and tall glyphs, wrapping, an explicit CRLF line break and single
    // bytes above 0x7F.
    const Case cases[] = {
        {"Altri", DT_SINGLELINE},
        {"Giy|@Wq", DT_SINGLELINE},
        {"Uno due tre quattro cinque sei sette", DT_WORDBREAK},
        {"Prima riga\r\nSeconda riga", 0},
        {"Caff\xE8 \xE0 \xF9", DT_SINGLELINE},
    };
    for (const Case& k : cases) {
        Canvas c(200, 120);
        HFONT f = makeTextFont(-13, "Arial");
        HGDIOBJ old = SelectObject(c.dc, f);
        SetTextColor(c.dc, kBlack);
        SetBkMode(c.dc, TRANSPARENT);
        RECT calc{10, 10, 110, 110};
        // With DT_CALCRECT, DrawText returns the text height and adjusts calc; the blank canvas
        // check below shows it draws nothing.
        int h = DrawText(c.dc, k.text, -1, &calc, k.flags | DT_CALCRECT);
        EXPECT_EQ(h, calc.bottom - calc.top) << k.text;
        // Wrapped text must stay within the given 110-pixel width; other cases may grow, but not
        // past the 200-pixel canvas.
        EXPECT_LE(calc.right, (k.flags & DT_WORDBREAK) ? 110 : 200) << k.text;
        EXPECT_EQ(inkBox(c, kWhite).right, -1) << "measuring draws nothing";
        RECT draw = calc;
        DrawText(c.dc, k.text, -1, &draw, k.flags);
        RECT ink = inkBox(c, kWhite);
        EXPECT_GE(ink.left, calc.left) << k.text;
        EXPECT_GE(ink.top, calc.top) << k.text;
        // Ink may overhang the reported right edge by one pixel.
        EXPECT_LE(ink.right, calc.right + 1) << k.text;
        EXPECT_LE(ink.bottom, calc.bottom) << k.text;
        // Ink must span more than half the measured width, so a box much larger than the text also
        // fails.
        EXPECT_GT(ink.right - ink.left, (calc.right - calc.left) / 2) << k.text;
        SelectObject(c.dc, old);
        DeleteObject(f);
    }
}

TEST(Text, WordBreakWrapsAtBlanksWithinTheWidth) {
    Canvas c(10, 10);
    HFONT f = makeTextFont(-13, "Arial");
    HGDIOBJ old = SelectObject(c.dc, f);
    TEXTMETRIC tm;
    GetTextMetrics(c.dc, &tm);
    SIZE word;
    GetTextExtentPoint32(c.dc, "parola", 6, &word);
    // word.cx + 2 fits one "parola" but not two with a blank between, so the text breaks into
    // three lines, and right shrinks to the widest line.
    RECT r{0, 0, word.cx + 2, 0};
    int h = DrawText(c.dc, "parola parola parola", -1, &r, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(h, 3 * tm.tmHeight);
    EXPECT_EQ(r.right, word.cx);
    r = {0, 0, 1000, 0};
    // With 1000 pixels of width the same text stays on one line.
    EXPECT_EQ(DrawText(c.dc, "parola parola parola", -1, &r, DT_WORDBREAK | DT_CALCRECT), tm.tmHeight);
    // A single line ignores the width.
    r = {0, 0, 5, 0};
    EXPECT_EQ(DrawText(c.dc, "parola parola", -1, &r, DT_SINGLELINE | DT_CALCRECT), tm.tmHeight);
    EXPECT_GT(r.right, 5);
    SelectObject(c.dc, old);
    DeleteObject(f);
}

TEST(Text, EndEllipsisKeepsTheTextInsideItsBox) {
    Canvas c(120, 20);
    HFONT f = makeTextFont(-13, "Arial");
    HGDIOBJ old = SelectObject(c.dc, f);
    SetBkMode(c.dc, TRANSPARENT);
    RECT r{0, 0, 60, 20};
    DrawText(c.dc, "Indietro : Documenti di vendita", -1, &r, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    RECT ink = inkBox(c, kWhite);
    // The ink must end within the 60-pixel box. Reaching past 40 shows the text was shortened with
    // an ellipsis rather than cut early.
    EXPECT_LE(ink.right, 60);
    EXPECT_GT(ink.right, 40);
    SelectObject(c.dc, old);
    DeleteObject(f);
}

TEST(Text, AlignmentFlagsPlaceTheLine) {
    Canvas c(200, 40);
    HFONT f = makeTextFont(-13, "Arial");
    HGDIOBJ old = SelectObject(c.dc, f);
    SetBkMode(c.dc, TRANSPARENT);
    SIZE sz;
    GetTextExtentPoint32(c.dc, "Totale", 6, &sz);
    RECT r{0, 0, 200, 40};
    DrawText(c.dc, "Totale", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    RECT ink = inkBox(c, kWhite);
    int mid = (ink.left + ink.right) / 2;
    // The centred word's ink midpoint must be within 3 pixels of the 200-pixel width's centre and
    // within 4 of the 40-pixel height's centre.
    EXPECT_NEAR(mid, 100, 3);
    EXPECT_NEAR((ink.top + ink.bottom) / 2, 20, 4);
    // A fresh canvas keeps the centred ink from mixing with the right-aligned ink.
    Canvas d(200, 40);
    SelectObject(d.dc, f);
    SetBkMode(d.dc, TRANSPARENT);
    DrawText(d.dc, "Totale", -1, &r, DT_RIGHT | DT_SINGLELINE);
    EXPECT_LE(inkBox(d, kWhite).right, 200);
    // Right alignment puts the line's left edge no further left than its measured width, plus one
    // pixel, from the right edge.
    EXPECT_GE(inkBox(d, kWhite).left, 200 - sz.cx - 1);
    // The stock font replaces f in d so that f is not selected there when it is deleted below.
    SelectObject(d.dc, GetStockObject(SYSTEM_FONT));
    SelectObject(c.dc, old);
    DeleteObject(f);
}

TEST(Text, PrefixMarksAreDroppedFromTheText) {
    Canvas c(10, 10);
    HFONT f = makeTextFont(-13, "Arial");
    HGDIOBJ old = SelectObject(c.dc, f);
    SIZE plain;
    GetTextExtentPoint32(c.dc, "Chiudi", 6, &plain);
    RECT r{0, 0, 100, 20};
    DrawText(c.dc, "&Chiudi", -1, &r, DT_SINGLELINE | DT_CALCRECT);
    // The '&' is dropped from the measure, so the width equals that of the plain word; DT_NOPREFIX
    // keeps it and the line gets wider.
    EXPECT_EQ(r.right, plain.cx);
    r = {0, 0, 100, 20};
    DrawText(c.dc, "&Chiudi", -1, &r, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    EXPECT_GT(r.right, plain.cx);
    SelectObject(c.dc, old);
    DeleteObject(f);
}

TEST(Text, OpaqueTextFillsItsCellWithTheBackgroundColour) {
    Canvas c(100, 30);
    HFONT f = makeTextFont(-13, "Arial");
    HGDIOBJ old = SelectObject(c.dc, f);
    SetBkColor(c.dc, guitest::kRed);
    // No SetBkMode call is made, so the cell behind the text is painted in the background colour.
    TextOut(c.dc, 5, 5, "ab", 2);
    SIZE sz;
    GetTextExtentPoint32(c.dc, "ab", 2, &sz);
    // The cell's first and last pixels are red, while the pixels just right of the cell and just
    // left of it stay white.
    EXPECT_EQ(c.at(5, 5), guitest::kRed);
    EXPECT_EQ(c.at(5 + sz.cx - 1, 5 + sz.cy - 1), guitest::kRed);
    EXPECT_EQ(c.at(5 + sz.cx, 5), kWhite);
    EXPECT_EQ(c.at(4, 5), kWhite);
    SelectObject(c.dc, old);
    DeleteObject(f);
}
