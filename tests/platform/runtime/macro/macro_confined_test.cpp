// Texts compiled under a confinement: what it lets through runs as it would
// unconfined, everything else is refused while compiling and names what was
// refused; a bare name is a field and never a memory variable.
#include "tests/platform/runtime/macro/macro_fixture.h"

using namespace rt;
using namespace macrotest;

namespace {

// UPPER, LEN and SUBSTR; the fields of the selected stub area; ORDERS (area 2).
class StubConfinement final : public MacroConfinement {
public:
    explicit StubConfinement(StubWorkAreas& areas) : areas_(areas) {}
    bool allowsCall(Symbol name, size_t argCount) const override {
        return name == Symbol("UPPER") || name == Symbol("LEN") || (name == Symbol("SUBSTR") && argCount <= 3);
    }
    bool allowsName(Symbol name) const override { return areas_.fieldPos(areas_.selectedArea(), name) != 0; }
    int areaOfAlias(Symbol alias) const override { return alias == Symbol("ORDERS") ? 2 : 0; }
    bool allowsArea(int area) const override { return area == 2; }

private:
    StubWorkAreas& areas_;
};

class MacroConfined : public MacroFixture {
protected:
    // The block's value as show() writes it, or "refused <name>".
    std::string confined(const std::string& text) {
        StubConfinement confinement(areas);
        ObjectRef error;
        std::string refused;
        Usual block = MacroCompileConfined(text, confinement, &error, &refused);
        if (block.isNil()) {
            EXPECT_TRUE(error) << text;
            return "refused " + refused;
        }
        EXPECT_TRUE(refused.empty());
        Outcome o = evalBlock(block);
        return o.ok ? show(o.value) : "error " + std::to_string(o.gencode());
    }
};

TEST_F(MacroConfined, AllowedTextsRunAndOthersAreRefusedByName) {
    struct Case {
        const char* text;
        const char* outcome;
    };
    const Case cases[] = {
        {"UPPER(NAME)", "C:ROSSI     "},
        {"ID * 2 + LEN(CITY)", "N:24"},
        {"IIF(ID > 5, SUBSTR(CITY, 1, 3), 'x')", "C:Mil"},
        {"ORDERS->AMOUNT", "N:12.50"},
        {"2->NAME", "C:Order A   "},
        {"ORDERS->(ID + 1)", "N:501"},
        {"FIELD->CITY = 'Milano'", "L:T"},
        {"{1, 'a', .T.}[2]", "C:a"},
        {"{|x| x}", "U:NIL"},
        {"CITY := 'Roma'", "C:Roma"},
        {"MEMOWRIT('x', 'y')", "refused MEMOWRIT()"},
        {"UPPER(NAME) = 'A' .OR. ERRORBLOCK() == NIL", "refused ERRORBLOCK()"},
        {"{|| EVAL({|| 1})}", "refused EVAL()"},
        {"SUBSTR(NAME, 1, 2, 3)", "refused SUBSTR()"},
        {"MV1", "refused MV1"},
        {"MV1 := 5", "refused MV1"},
        {"M->MV1", "refused M->"},
        {"MEMVAR->MV1", "refused MEMVAR->"},
        {"&MV1", "refused &"},
        {"&('1')", "refused &"},
        {"P:X", "refused P"},
        {"CITY:X", "refused :X"},
        {"CITY:SUM(1)", "refused :SUM"},
        {"(2)->NAME", "refused (...)->"},
        {"3->NAME", "refused 3->"},
        {"CUSTOMER->NAME", "refused CUSTOMER->"},
        {"UPPER(", "refused "},  // a syntax error names nothing
    };
    for (const Case& c : cases) {
        reset();
        EXPECT_EQ(confined(c.text), c.outcome) << c.text;
    }
    // Nothing refused ran: the memory variable and the fields are as they were.
    EXPECT_EQ(show(MacroEval("M->MV1")), "N:100");
}

TEST_F(MacroConfined, ABareNameIsTheFieldEvenWhereAMemoryVariableOfItsNameExists) {
    StubConfinement confinement(areas);
    Usual read = MacroCompileConfined("CITY", confinement);
    Usual write = MacroCompileConfined("CITY := 'Roma'", confinement);
    ASSERT_TRUE(read.isBlock());
    ASSERT_TRUE(write.isBlock());
    PrivateCreate(Symbol("CITY"), Usual("memvar"));
    EXPECT_EQ(show(evalBlock(read).value), "C:Milano    ");
    EXPECT_EQ(show(evalBlock(write).value), "C:Roma");
    EXPECT_EQ(show(areas.value(1, "CITY")), "C:Roma");
    EXPECT_EQ(show(MacroEval("M->CITY")), "C:memvar");
    // Run where the field does not exist, it raises instead of reaching the memory variable.
    areas.selectArea(2);
    Outcome o = evalBlock(read);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.gencode(), EG_NOVAR);
    o = evalBlock(write);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(show(MacroEval("M->CITY")), "C:memvar");
    // Unconfined, the same texts keep their memory-variable rules.
    EXPECT_EQ(show(MacroEval("CITY")), "C:memvar");
}

}  // namespace
