// How names resolve and where assignments go; call-site caches; by-reference
// arguments; functions registered after compiling; what compiled blocks carry.
#include "tests/platform/runtime/macro/macro_fixture.h"

using namespace rt;
using namespace macrotest;

namespace {

using MacroNames = MacroFixture;

TEST_F(MacroNames, ReadingPrefersParameterThenFieldThenMemvar) {
    PrivateCreate(Symbol("NAME"), Usual("private"));
    EXPECT_EQ(show(Eval(MacroCompile("{|name| NAME}"), {Usual("param")})), "C:param");
    EXPECT_EQ(show(MacroEval("NAME")), "C:Rossi     ");
    EXPECT_EQ(show(MacroEval("M->NAME")), "C:private");
    areas.selectArea(2);  // ORDERS has NAME too, and no CITY
    EXPECT_EQ(show(MacroEval("NAME")), "C:Order A   ");
    PrivateCreate(Symbol("CITY"), Usual("memvar city"));
    EXPECT_EQ(show(MacroEval("CITY")), "C:memvar city");
    areas.selectArea(1);
    EXPECT_EQ(show(MacroEval("CITY")), "C:Milano    ");
}

TEST_F(MacroNames, AssigningPrefersParameterThenMemvarThenFieldThenNewPrivate) {
    // a parameter: neither the memvar nor the field changes
    PrivateCreate(Symbol("ID"), Usual(1));
    EXPECT_EQ(show(Eval(MacroCompile("{|id| id := 5, id}"), {Usual(0)})), "N:5");
    EXPECT_EQ(show(MacroEval("M->ID")), "N:1");
    EXPECT_EQ(show(areas.value(1, "ID")), "N:7");
    // a visible memvar wins over the field of the same name
    EXPECT_EQ(show(MacroEval("ID := 99")), "N:99");
    EXPECT_EQ(show(MacroEval("M->ID")), "N:99");
    EXPECT_EQ(show(areas.value(1, "ID")), "N:7");
    // without a memvar the field of the selected area takes it
    EXPECT_EQ(show(MacroEval("CITY := 'Roma'")), "C:Roma");
    EXPECT_EQ(show(areas.value(1, "CITY")), "C:Roma");
    EXPECT_FALSE(MemVarExists(Symbol("CITY")));
    // otherwise a new private in the innermost frame, gone when the frame ends
    size_t before = privateCount();
    {
        PrivateFrame inner;
        EXPECT_EQ(show(MacroEval("FRESHNAME := 'new'")), "C:new");
        EXPECT_EQ(privateCount(), before + 1);
        EXPECT_EQ(show(MacroEval("FRESHNAME")), "C:new");
    }
    EXPECT_EQ(privateCount(), before);
    EXPECT_FALSE(MemVarExists(Symbol("FRESHNAME")));
}

TEST_F(MacroNames, CompoundAssignmentReadsByTheReadRuleAndWritesByTheAssignRule) {
    // CITY reads the field; with a memvar CITY present the result goes to the memvar
    PrivateCreate(Symbol("CITY"), Usual("memvar"));
    EXPECT_EQ(show(MacroEval("CITY += '!'")), "C:Milano    !");
    EXPECT_EQ(show(MacroEval("M->CITY")), "C:Milano    !");
    EXPECT_EQ(show(areas.value(1, "CITY")), "C:Milano    ");
}

TEST_F(MacroNames, ScriptLoopVariableLivesInTheRunFrame) {
    // A FOR loop as the script engine compiles it: two separate blocks sharing I.
    size_t before = privateCount();
    {
        PrivateFrame run;
        Usual start = MacroCompile("{ || I:=1-1 }");
        Usual test = MacroCompile("{ || (I:=I+1) <= 10 }");
        Usual body = MacroCompile("{ || TOTAL := IIF(I == 1, 0, TOTAL) + I }");
        ASSERT_TRUE(start.isBlock() && test.isBlock() && body.isBlock());
        Eval(start);
        int iterations = 0;
        while (Eval(test).asLogic()) {
            Eval(body);
            ++iterations;
        }
        EXPECT_EQ(iterations, 10);
        EXPECT_EQ(show(MacroEval("I")), "N:11");
        EXPECT_EQ(show(MacroEval("TOTAL")), "N:55");
        EXPECT_EQ(privateCount(), before + 2);
    }
    EXPECT_EQ(privateCount(), before);
}

TEST_F(MacroNames, FieldPositionsAreKeptPerAreaAndTableGeneration) {
    Usual block = MacroCompile("NAME + CITY");
    int calls = areas.fieldPosCalls();
    for (int i = 0; i < 100; ++i) Eval(block);
    EXPECT_EQ(areas.fieldPosCalls() - calls, 2);
    // a memvar that is no field: the miss is kept too
    Usual memvar = MacroCompile("MV1 + 1");
    calls = areas.fieldPosCalls();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(Eval(memvar).asInt(), 101);
    EXPECT_EQ(areas.fieldPosCalls() - calls, 1);
    // reopening the table with another layout: positions are looked up again
    areas.open(1, "CUSTOMER", {"CITY", "NAME"}, {Usual("Torino"), Usual("Bianchi")});
    calls = areas.fieldPosCalls();
    EXPECT_EQ(show(Eval(block)), "C:BianchiTorino");
    EXPECT_EQ(areas.fieldPosCalls() - calls, 2);
    // another area selected: its own positions
    areas.selectArea(2);
    EXPECT_EQ(show(MacroEval("NAME")), "C:Order A   ");
    Outcome o = evalBlock(block);
    EXPECT_FALSE(o.ok);  // ORDERS has no CITY and there is no memvar CITY
    EXPECT_EQ(o.gencode(), EG_NOVAR);
}

TEST_F(MacroNames, WithoutAHookNamesAreMemvarsAndAliasesDoNotExist) {
    FieldHook* hook = setFieldHook(nullptr);
    EXPECT_EQ(show(MacroEval("MV1")), "N:100");
    EXPECT_EQ(run("NAME").gencode(), EG_NOVAR);
    EXPECT_EQ(run("CUSTOMER->NAME").gencode(), EG_NOALIAS);
    EXPECT_EQ(run("FIELD->NAME").gencode(), EG_NOVAR);
    EXPECT_EQ(show(MacroEval("NAME := 'memvar'")), "C:memvar");
    EXPECT_EQ(show(MacroEval("M->NAME")), "C:memvar");
    setFieldHook(hook);
}

TEST_F(MacroNames, AliasExpressionRestoresTheSelectedAreaAlsoWhenBreaking) {
    EXPECT_EQ(show(MacroEval("ORDERS->(NAME + CUSTOMER->NAME)")), "C:Order A   Rossi     ");
    EXPECT_EQ(areas.selectedArea(), 1);
    Outcome o = run("ORDERS->(1 / 0)");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.gencode(), EG_ZERODIV);
    EXPECT_EQ(areas.selectedArea(), 1);
}

TEST_F(MacroNames, ByReferenceArgumentsAreWrittenBack) {
    EXPECT_EQ(show(MacroEval("x := 1, SETREF(@x), x")), "N:42");
    EXPECT_EQ(show(Eval(MacroCompile("{|p| SETREF(@p, 'set'), p}"), {Usual(0)})), "C:set");
    EXPECT_EQ(show(MacroEval("SETREF(@M->MV1, 7), MV1")), "N:7");
    EXPECT_EQ(show(MacroEval("SETREF(@CUSTOMER->ID, 70), ID")), "N:70");
    EXPECT_EQ(show(areas.value(1, "ID")), "N:70");
    // without @ the variable keeps its value
    EXPECT_EQ(show(MacroEval("y := 1, SETREF(y), y")), "N:1");
    EXPECT_EQ(show(MacroEval("P:Sum(@MV1)")), "N:14");
}

// UPPER and LOWER may change their argument's string in place when the call alone
// holds it: never a variable's, passed by value or by reference.
TEST_F(MacroNames, UpperAndLowerLeaveTheirArgumentsAsTheyWere) {
    EXPECT_EQ(show(MacroEval("s := 'mixed Case', UPPER(s) + LOWER(s) + s")), "C:MIXED CASEmixed casemixed Case");
    EXPECT_EQ(show(MacroEval("t := 'abc', UPPER(@t) + t")), "C:ABCabc");
    EXPECT_EQ(show(MacroEval("UPPER(@CUSTOMER->NAME) + LOWER(NAME) + NAME")), "C:ROSSI     rossi     Rossi     ");
    EXPECT_EQ(show(MacroEval("UPPER('ab' + 'cd') + LOWER(UPPER('Ef'))")), "C:ABCDef");
}

TEST_F(MacroNames, AFunctionRegisteredAfterCompilingIsFoundOnTheNextCall) {
    Usual block = MacroCompile("MACROLATEFN(2) * 10");
    ASSERT_TRUE(block.isBlock());
    Outcome before = evalBlock(block);
    EXPECT_FALSE(before.ok);
    EXPECT_EQ(before.gencode(), EG_NOFUNC);
    registerFunction("MacroTest", "MacroLateFn", [](Args a) { return opAdd(arg(a, 0), Usual(1)); });
    EXPECT_EQ(show(Eval(block)), "N:30");
    EXPECT_EQ(show(Eval(block)), "N:30");
}

TEST_F(MacroNames, FunctionNamesAreCaseInsensitive) {
    EXPECT_EQ(show(MacroEval("upper('x') + Upper('y') + UPPER('z')")), "C:XYZ");
}

TEST_F(MacroNames, CompiledBlocksCarryTheirSourceAndParameterCount) {
    Usual b = MacroCompile("  {|a, b| a + b}  ");
    ASSERT_TRUE(b.isBlock());
    EXPECT_EQ(b.block()->paramCount(), 2);
    EXPECT_EQ(b.block()->source(), "{|a, b| a + b}");
    EXPECT_EQ(show(Eval(b, {Usual(1), Usual(2), Usual(99)})), "N:3");
    Usual e = MacroCompile("MV1 * 2");
    EXPECT_EQ(e.block()->paramCount(), 0);
    EXPECT_EQ(e.block()->source(), "{|| MV1 * 2 }");
    EXPECT_EQ(show(Eval(e)), "N:200");
    // a list that starts with a block literal is an expression, not that block
    Usual list = MacroCompile("{|| 1}, 2");
    EXPECT_EQ(show(Eval(list)), "N:2");
    // the script engine's wrapped texts
    EXPECT_EQ(show(Eval(MacroCompile("{ || NIL }"))), "U:NIL");
    EXPECT_EQ(show(Eval(MacroCompile("{ |x| x * 2 }"), {Usual(4)})), "N:8");
    // nested literal keeps its own text
    Usual inner = MacroEval("EVAL({|a| {|b| a * b}}, 3)");
    EXPECT_EQ(inner.block()->source(), "{|b| a * b}");
    EXPECT_EQ(show(Eval(inner, {Usual(5)})), "N:15");
}

TEST_F(MacroNames, NumberLiteralsCarryTheirDecimals) {
    struct Literal {
        const char* text;
        Kind kind;
        int width, decimals;
    };
    const Literal literals[] = {
        {"7", Kind::Integer, 0, 0},           {"123.45", Kind::Float, 0, 2}, {".5", Kind::Float, 0, 1},
        {"0.250", Kind::Float, 0, 3},         {"-1.5", Kind::Float, 0, 1},   {"12345678901", Kind::Float, 0, 0},
        {"0xFFFFFFFF", Kind::Float, 0, 0},
    };
    for (const Literal& l : literals) {
        Usual v = MacroEval(l.text);
        EXPECT_EQ(v.kind(), l.kind) << l.text;
        EXPECT_EQ(v.width(), l.width) << l.text;
        EXPECT_EQ(v.decimals(), l.decimals) << l.text;
    }
    EXPECT_EQ(MacroEval("0xFFFFFFFF").asDouble(), 4294967295.0);
    // Str prints a literal as it prints a computed number of the same decimals.
    EXPECT_EQ(CallFunction("STR", {MacroEval("123.45")}).str(), CallFunction("STR", {MacroEval("100.00 + 23.45")}).str());
}

TEST_F(MacroNames, EvaluateIsCallableByName) {
    EXPECT_EQ(show(CallFunction("Evaluate", {Usual("MV1 + 1")})), "N:101");
    Usual recovered;
    EXPECT_FALSE(Sequence([] { CallFunction("EVALUATE", {Usual(5)}); }, &recovered));
    EXPECT_EQ(errGet(recovered.objectRef(), "GENCODE").asInt(), EG_ARG);
}

TEST_F(MacroNames, ArraysFromLiteralsAreNewOnEveryEvaluation) {
    Usual block = MacroCompile("{1, {2}}");
    Usual a = Eval(block);
    Usual b = Eval(block);
    EXPECT_FALSE(a.array().sameAs(b.array()));
    a.array()[0] = Usual(9);
    EXPECT_EQ(show(b), "A:{N:1,A:{N:2}}");
}

TEST_F(MacroNames, ClosuresKeepTheirOwnParameters) {
    // two counters made by the same block do not share their variable
    PrivateCreate(Symbol("MAKE"), MacroEval("{|n| {|| n := n + 1}}"));
    EXPECT_EQ(show(MacroEval("c1 := EVAL(MAKE, 0), c2 := EVAL(MAKE, 100), EVAL(c1), EVAL(c1), EVAL(c2)")),
              "N:101");
    EXPECT_EQ(show(MacroEval("EVAL(c1)")), "N:3");
}

}  // namespace
