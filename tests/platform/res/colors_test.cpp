/*
 * Tests the resource library's colour helpers, gradient fill, error break block and signature
 * reader. Each is called directly in C++ and also by name through the runtime function table. call
 * registers the resource library before every named call, so any test may call by name without
 * setup of its own. Tests that pass Color or Brush objects also register the GUI class library.
 * Gradients are drawn on an off-screen canvas and checked pixel by pixel.
 */
#include <gtest/gtest.h>

#include <vector>

#include "../gui/canvas.h"
#include "platform/gui/class_library.h"
#include "platform/res/resource_library.h"
#include "platform/runtime/runtime.h"

using gui::COLORREF;
using gui::RGB;
using rt::Symbol;
using rt::Usual;

namespace {

Usual call(const char* name, std::vector<Usual> args) {
    res::registerResourceLibrary();
    return rt::CallFunction(Symbol(name), args);
}

// A named call returns a number, which is taken as a 64-bit integer and then narrowed to COLORREF.
COLORREF callColor(const char* name, std::vector<Usual> args) { return COLORREF(call(name, std::move(args)).toInt64()); }

}  // namespace

TEST(ResourceColors, LumenLightensAndDarkensTheSameHue) {
    COLORREF base = RGB(200, 100, 0);
    // Factor 1 leaves the colour as it is, 0 gives black, and 2 or more gives white.
    EXPECT_EQ(res::ColorLumen(base, 1.0), base);
    EXPECT_EQ(res::ColorLumen(base, 2.0), RGB(255, 255, 255));
    EXPECT_EQ(res::ColorLumen(base, 3.5), RGB(255, 255, 255));
    EXPECT_EQ(res::ColorLumen(base, 0.0), RGB(0, 0, 0));
    // Below 1 each channel is scaled down: 0.5 turns (200, 100, 0) into (100, 50, 0).
    EXPECT_EQ(res::ColorLumen(base, 0.5), RGB(100, 50, 0));
    // Above 1 each channel moves toward 255. With 1.5: 200 + 55 × 0.5 = 227.5 → 228, 100 + 155 ×
    // 0.5 = 177.5 → 178, and 0 + 255 × 0.5 = 127.5 → 128, so halves round up.
    EXPECT_EQ(res::ColorLumen(base, 1.5), RGB(228, 178, 128));
    // By name, as the charts call it: the factor is a float, the colour a number or a Color.
    EXPECT_EQ(callColor("ColorLumen", {Usual(int32_t(base)), Usual(0.5)}), RGB(100, 50, 0));
    // makeColor builds a Color object, which needs the GUI class library registered first.
    gui::RegisterClassLibrary();
    EXPECT_EQ(callColor("ColorLumen", {gui::makeColor(base), Usual(1.5)}), RGB(228, 178, 128));
}

TEST(ResourceColors, LuxIndexRunsFromBlackToWhiteAroundFifty) {
    struct Case {
        COLORREF color;
        bool light;
    } cases[] = {{RGB(255, 255, 255), true}, {RGB(255, 255, 0), true},  {RGB(192, 192, 192), true},
                 {RGB(0, 0, 0), false},      {RGB(0, 0, 255), false},   {RGB(128, 0, 0), false},
                 {RGB(255, 0, 0), false},    {RGB(0, 255, 0), true}};
    // Pure red counts as dark while pure green counts as light, so the channels do not weigh the
    // same in the index.
    for (const Case& c : cases) EXPECT_EQ(res::ColorLuxIndex(c.color) > 50, c.light) << std::hex << c.color;
    EXPECT_EQ(res::ColorLuxIndex(RGB(255, 255, 255)), 100);
    EXPECT_EQ(res::ColorLuxIndex(RGB(0, 0, 0)), 0);
    EXPECT_EQ(call("ColorLuxIndex", {Usual(int32_t(RGB(255, 255, 255)))}).toInt64(), 100);
}

TEST(ResourceColors, BrushHotAndDpi) {
    gui::RegisterClassLibrary();
    EXPECT_EQ(callColor("GetBrushColor", {gui::makeBrush(RGB(10, 20, 30))}), RGB(10, 20, 30));
    // A value that is not a brush gives 0 rather than raising an error.
    EXPECT_EQ(callColor("GetBrushColor", {Usual("not a brush")}), 0u);
    COLORREF hot = callColor("GetHotThemeColor", {Usual(0)});
    EXPECT_EQ(hot, res::GetHotThemeColor());
    EXPECT_GT(res::ColorLuxIndex(hot), 50) << "dark text stays readable on a hovered item";
    // The pixel count comes back unchanged here, and so does a negative one.
    EXPECT_EQ(call("GetDPIPixel", {Usual(0), Usual(16)}).toInt64(), 16);
    EXPECT_EQ(res::GetDPIPixel(-3), -3);
}

TEST(ResourceGradient, FirstAndLastRowsTakeTheTwoColoursInEachDirection) {
    const COLORREF from = RGB(255, 0, 0), to = RGB(0, 0, 255);
    struct Case {
        Usual direction;
        bool vertical;
    } cases[] = {{Usual(Symbol("HORZ")), false}, {Usual(Symbol("VERT")), true}, {Usual(Symbol("VERTICAL")), true}};
    for (const Case& c : cases) {
        guitest::Canvas canvas(30, 20);
        // A 20 × 10 rectangle whose right and bottom edges are excluded, which is why (25, 14)
        // must stay white.
        gui::RECT r{5, 4, 25, 14};
        Usual done = call("kxGradientRect", {Usual::pointer(&r), Usual::pointer(canvas.dc), Usual(int32_t(from)),
                                             Usual(int32_t(to)), c.direction, Usual(0)});
        EXPECT_TRUE(done.asLogic());
        SCOPED_TRACE(c.direction.asSymbol().name());
        for (int i = 0; i < 10; ++i) {
            // Along the gradient the ends are exact; across it every pixel is the same.
            int x0 = c.vertical ? 5 + 2 * i : 5, y0 = c.vertical ? 4 : 4 + i;
            int x1 = c.vertical ? x0 : 24, y1 = c.vertical ? 13 : y0;
            EXPECT_EQ(canvas.at(x0, y0), from);
            EXPECT_EQ(canvas.at(x1, y1), to);
        }
        COLORREF middle = canvas.at(c.vertical ? 10 : 15, c.vertical ? 9 : 8);
        EXPECT_NE(middle, from);
        EXPECT_NE(middle, to);
        EXPECT_EQ(canvas.at(4, 4), guitest::kWhite) << "nothing outside the rectangle";
        EXPECT_EQ(canvas.at(25, 14), guitest::kWhite);
        // The first pixel past the far edge of the gradient, below the rectangle for vertical and
        // to its right for horizontal.
        EXPECT_EQ(canvas.at(c.vertical ? 10 : 25, c.vertical ? 14 : 8), guitest::kWhite);
    }
}

TEST(ResourceGradient, TakesAnArrayRectangleAndRefusesBadArguments) {
    guitest::Canvas canvas(10, 10);
    // The array gives left, top, right and bottom, like RECT. Black to white across x puts black
    // at x 0 and white at x 9.
    rt::Array rect{Usual(0), Usual(0), Usual(10), Usual(10)};
    EXPECT_TRUE(call("kxGradientRect", {Usual(rect), Usual::pointer(canvas.dc), Usual(0), Usual(int32_t(RGB(255, 255, 255))),
                                        Usual(Symbol("HORZ")), Usual(0)})
                    .asLogic());
    EXPECT_EQ(canvas.at(0, 5), RGB(0, 0, 0));
    EXPECT_EQ(canvas.at(9, 5), RGB(255, 255, 255));
    // A rectangle with zero width is refused, and the call returns false.
    gui::RECT empty{5, 5, 5, 9};
    EXPECT_FALSE(call("kxGradientRect", {Usual::pointer(&empty), Usual::pointer(canvas.dc), Usual(0), Usual(0),
                                         Usual(Symbol("HORZ")), Usual(0)})
                     .asLogic());
    EXPECT_FALSE(call("kxGradientRect", {Usual(rt::Array{Usual(1)}), Usual::pointer(canvas.dc)}).asLogic());
    gui::RECT r{0, 0, 4, 4};
    EXPECT_FALSE(call("kxGradientRect", {Usual::pointer(&r), Usual::pointer(nullptr), Usual(0), Usual(0)}).asLogic());
}

TEST(ResourceVoBreak, AnErrorHandedToVoBreakReachesRecover) {
    res::registerResourceLibrary();
    // The error from 1 + 'a' goes through __VoBreak and reaches Sequence's recover value as the
    // error object, with the argument-error gencode.
    Usual previous = rt::ErrorBlock(rt::MacroCompile("{|e| __VoBreak(e)}"));
    Usual recovered;
    bool finished = rt::Sequence([] { rt::MacroEval("1 + 'a'"); }, &recovered);
    rt::ErrorBlock(previous);
    EXPECT_FALSE(finished);
    ASSERT_TRUE(recovered.isObject());
    EXPECT_EQ(rt::IVarGet(recovered, Symbol("GENCODE")).toInt64(), rt::EG_ARG);

    // The block made for C++ callers does the same.
    previous = rt::ErrorBlock(res::voBreakBlock());
    // Calling a function that does not exist raises the no-function error, which voBreakBlock
    // hands to recover in the same way.
    finished = rt::Sequence([] { rt::CallFunction(Symbol("NO_SUCH_FUNCTION_ANYWHERE")); }, &recovered);
    rt::ErrorBlock(previous);
    EXPECT_FALSE(finished);
    EXPECT_EQ(rt::IVarGet(recovered, Symbol("GENCODE")).toInt64(), rt::EG_NOFUNC);
}

TEST(ResourceSignature, StoredSignaturesReadAsEmpty) {
    // Returns empty text whatever the file and field names.
    EXPECT_EQ(call("ReadSignatureField", {Usual("anything"), Usual("NOME")}).string(), "");
}
