// The exported functions and the small conversions of the charts, as tables:
// GLeftLimit, Polor2PieDegrees, Point2Cartesian, QuonSmartColor; DOEVENTS; the
// class-qualified exports.
#include <cmath>
#include <numbers>

#include "chart_fixture.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registry.h"

using namespace charttest;

namespace {

// The angle cases below are written in multiples of pi.
constexpr double pi = std::numbers::pi;

class ChartFunctions : public ChartTest {};

TEST_F(ChartFunctions, GLeftLimitSortsTheCallersStepsAndFindsTheLastSmaller) {
    struct Case {
        double value;
        std::vector<int> steps, sorted;
        int want;
    };
    // GLeftLimit sorts the steps in place, smallest first, and returns the last step strictly
    // smaller than the value, or 0 when there is none. For example, 5 with {7, 3, 5} sorts to {3,
    // 5, 7}; 5 is not smaller than 5, so the answer is 3. With {5, 5} nothing is smaller and the
    // answer is 0.
    const Case cases[] = {
        {5, {7, 3, 5}, {3, 5, 7}, 3},
        {2, {3, 5}, {3, 5}, 0},
        {9, {3, 5}, {3, 5}, 5},
        {4, {}, {}, 0},
        {5, {5, 5}, {5, 5}, 0},
        {-1, {-4, 2, -2}, {-4, -2, 2}, -2},
    };
    for (const Case& k : cases) {
        std::vector<int> steps = k.steps;
        EXPECT_EQ(dizudar::GLeftLimit(k.value, steps), k.want) << k.value;
        EXPECT_EQ(steps, k.sorted);
        rt::Array byName;
        for (int s : k.steps) byName.push_back(Usual(s));
        // Through the runtime the steps are passed as an array. The check after the call shows
        // that the caller's own array comes back sorted.
        EXPECT_EQ(rt::CallFunction("GLeftLimit", {Usual(k.value), Usual(byName)}).toInt64(), k.want);
        std::vector<int> after;
        for (const Usual& s : byName) after.push_back(int(s.toInt64()));
        EXPECT_EQ(after, k.sorted) << "the caller's array is reordered";
    }
}

TEST_F(ChartFunctions, PolarAnglesBecomeWholePieDegrees) {
    struct Case {
        double radians;
        int degrees;
    };
    // A pie degree is 90 minus the angle in degrees, wrapped into 0..359 and rounded. For example,
    // pi gives 90 - 180 = -90, which wraps to 270. Half a degree gives 89.5, which rounds to 90,
    // and minus half a degree gives 90.5, which rounds to 91, so halves round up.
    const Case cases[] = {{0, 90}, {pi / 2, 0}, {pi, 270}, {-pi / 2, 180}, {3 * pi / 2, 180}, {pi / 4, 45},
                          {-pi / 4, 135}, {5 * pi / 4, 225}, {0.5 * pi / 180, 90}, {-0.5 * pi / 180, 91}};
    for (const Case& k : cases) {
        EXPECT_EQ(dizudar::Polor2PieDegrees(k.radians), k.degrees) << k.radians;
        EXPECT_EQ(rt::CallFunction("Polor2PieDegrees", {Usual(k.radians)}).toInt64(), k.degrees);
    }
    EXPECT_DOUBLE_EQ(dizudar::Radian2Degrees(pi), 180);
    EXPECT_DOUBLE_EQ(rt::CallFunction("Radian2Degrees", {Usual(-pi / 2)}).asDouble(), -90);
}

TEST_F(ChartFunctions, Point2CartesianCountsFromTheControlsCentre) {
    Usual owner = host();
    struct Case {
        int width, height, x, y, cx, cy;
    };
    // The centre is half the size rounded up, so a control 201 x 101 has its centre at (101, 51).
    // Here y is not flipped: a larger y gives a larger cy.
    const Case cases[] = {{200, 100, 100, 50, 0, 0}, {200, 100, 0, 0, -100, -50}, {200, 100, 200, 100, 100, 50},
                          {201, 101, 101, 51, 0, 0}, {201, 101, 0, 0, -101, -51}};
    for (const Case& k : cases) {
        // A new control for each size, destroyed again at the end of the loop body.
        Usual control = create("QUONPIECHARTCONTROL", {owner, Usual(1), gui::makePoint(0, 0), gui::makeDimension(k.width, k.height)});
        auto c = gui::pointOf(send(control, "Point2Cartesian", {gui::makePoint(k.x, k.y)}));
        ASSERT_TRUE(c);
        EXPECT_EQ(*c, (gui::POINT{k.cx, k.cy})) << k.width << "x" << k.height << " at " << k.x << "," << k.y;
        send(control, "Destroy");
    }
}

TEST_F(ChartFunctions, SmartColoursComeFromTextsOrColourValues) {
    struct Case {
        std::vector<Usual> args;
        gui::COLORREF want;
    };
    // A text is read as "r,g,b" with spaces trimmed. A part that is not a number counts as 0,
    // missing parts are 0 and a fourth part is ignored. A single integer is taken as a COLORREF,
    // whose low byte is red, so 0xCCFFFF gives RGB(255, 255, 204). Three integers are red, green
    // and blue.
    const Case cases[] = {
        {{Usual("255,255,204")}, gui::RGB(255, 255, 204)},
        {{Usual(int32_t(0xCCFFFF))}, gui::RGB(255, 255, 204)},
        {{Usual(10), Usual(20), Usual(30)}, gui::RGB(10, 20, 30)},
        {{Usual(" 7 , x,3")}, gui::RGB(7, 0, 3)},
        {{Usual("12")}, gui::RGB(12, 0, 0)},
        {{Usual("12,34")}, gui::RGB(12, 34, 0)},
        {{Usual("")}, gui::RGB(0, 0, 0)},
        {{Usual("1,2,3,4")}, gui::RGB(1, 2, 3)},
    };
    for (const Case& k : cases) {
        Usual c = create("QUONSMARTCOLOR", k.args);
        EXPECT_EQ(gui::colorOf(c), k.want) << k.args[0].string();
        EXPECT_TRUE(rt::IsInstanceOf(c, Symbol("COLOR")));
    }
}

TEST_F(ChartFunctions, DoEventsHandlesWhatWaitsAndAnswersNil) {
    Usual owner = host();
    gui::HWND h = gui::windowHandleOf(owner);
    // Pumping first clears any paint already waiting. Then exactly one invalidation is pending,
    // and DOEVENTS must handle it, adding one paint.
    pump();
    gui::InvalidateRect(h, nullptr, true);
    int before = gui::PaintCount(h);
    EXPECT_TRUE(rt::CallFunction("DOEVENTS", {}).isNil());
    EXPECT_EQ(gui::PaintCount(h), before + 1);
    EXPECT_NE(rt::findFunction("Dizudar", Symbol("DOEVENTS")), nullptr);
}

TEST_F(ChartFunctions, EveryMemberIsExportedUnderItsQualifiedName) {
    // Members are looked up as "Class:Member"; access and assign methods of a property are looked
    // up as "Class:Property:Access" and "Class:Property:Assign".
    for (const char* name : {"ccBarGraph:SetData", "ccBarGraph:aDati:Access", "ccBarGraph:cTitolo:Assign",
                             "ccBarGraph:__DisegnaBarreOrizz", "BarObject:Draw", "Properties:GetProperty",
                             "dtaBarGraph_vo:pbCalcCopy", "dtaBarGraph_vo:ListBoxSelect", "QuonPieChart10:PieHitTest",
                             "QuonPieChart10:Values:Assign", "QuonPieChartControl:ShowToolTip", "QuonPieSlice:Label:Access",
                             "QuonPieSlice:ShowPercent:Assign", "QuonSmartColor:Init", "QuonTimedTextDisplay:DisplayText:Assign",
                             "GetScrollLimit"})
        EXPECT_NE(rt::findFunction("Dizudar", Symbol(name)), nullptr) << name;
    // A member called by name takes its object first; anything else is an argument error.
    Usual bag = create("PROPERTIES", {});
    rt::CallFunction("Properties:SetProperty", {bag, Usual(Symbol("K")), Usual(7)});
    EXPECT_EQ(rt::CallFunction("Properties:GetProperty", {bag, Usual(Symbol("K"))}).toInt64(), 7);
    Usual error;
    // Without the object, the call raises an error. Sequence catches it, returns false and hands
    // back the error object, whose GENCODE is EG_ARG.
    EXPECT_FALSE(rt::Sequence([] { rt::CallFunction("Properties:GetProperty", {Usual(Symbol("K"))}); }, &error));
    EXPECT_EQ(get(error, "GENCODE").toInt64(), rt::EG_ARG);
}

}  // namespace
