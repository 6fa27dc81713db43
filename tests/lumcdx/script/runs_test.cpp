// Whole runs: scripts compiled from source, their expressions compiled by the
// runtime's macro compiler, run through ExecuteCode, ExecuteScript and RAVURIRI.
#include <gtest/gtest.h>

#include "lumcdx/script/script.h"
#include "lumcdx/script/script_state.h"
#include "platform/runtime/runtime.h"
#include "temp_folder.h"

using namespace lumcdx;
using rt::Symbol;
using rt::Usual;

namespace {

class Runs : public ::testing::Test {
protected:
    void SetUp() override { script::resetScriptState(); }

    // The source is compiled under the name "test"; an empty result means the compile failed, and
    // the error is printed with the source before ExecuteCode runs whatever came back.
    static Usual run(std::string_view source, std::vector<Usual> args = {}) {
        std::string code = CompileCode(source, "test");
        EXPECT_NE(code, "") << GetVOSError() << "\n" << source;
        return ExecuteCode(code, args);
    }
};

const char kBranches[] =
    "FUNCTION Branches(n)\r\n"
    "LOCAL r := ''\r\n"
    "IF n > 0\r\n"
    "   IF n > 10\r\n"
    "      r := 'big'\r\n"
    "   ELSEIF n > 5\r\n"
    "      r := 'medium'\r\n"
    "   ELSE\r\n"
    "      r := 'small'\r\n"
    "   ENDIF\r\n"
    "ELSEIF n < 0\r\n"
    "   r := 'negative'\r\n"
    "ELSE\r\n"
    "   DO CASE\r\n"
    "   CASE n == 0 .AND. r == 'x'\r\n"
    "      r := 'never'\r\n"
    "   OTHERWISE\r\n"
    "      r := 'zero'\r\n"
    "   ENDCASE\r\n"
    "ENDIF\r\n"
    "RETURN r\r\n";

}  // namespace

TEST_F(Runs, NestedIfElseIfElseAndDoCase) {
    const std::pair<int, const char*> cases[] = {
        {50, "big"}, {7, "medium"}, {2, "small"}, {-3, "negative"}, {0, "zero"}};
    for (auto [n, expected] : cases) {
        EXPECT_EQ(run(kBranches, {Usual(n)}).str(), expected) << n;
        // PeekVOSLastAlert reads without clearing, so every branch must finish without leaving an
        // alert.
        EXPECT_EQ(PeekVOSLastAlert(), "");
    }
}

TEST_F(Runs, WhileWithLoopAndExit) {
    const char src[] =
        "FUNCTION Odd\r\n"
        "LOCAL i := 0, s := 0\r\n"
        "DO WHILE i < 20\r\n"
        "   i := i + 1\r\n"
        "   IF i % 2 == 0\r\n"
        "      LOOP\r\n"
        "   ENDIF\r\n"
        "   s := s + i\r\n"
        "   IF i >= 9\r\n"
        "      EXIT\r\n"
        "   ENDIF\r\n"
        "ENDDO\r\n"
        "RETURN s * 100 + i\r\n";
    // The odd values 1, 3, 5, 7 and 9 add up to 25, and EXIT leaves with i at 9, so the result is
    // 25 * 100 + 9 = 2509.
    EXPECT_EQ(run(src).toInt64(), 2509);
}

TEST_F(Runs, ForUpAndDownLeaveTheLoopVariableBeyondTheEnd) {
    // Each case gives the loop head, the passes expected and the final i: 1 TO 10 STEP 4 passes at
    // 1, 5 and 9 and leaves 13; 10 TO 1 STEP -3 passes at 10, 7, 4 and 1 and leaves -2; 5 TO 1
    // never passes and i stays 5.
    const std::tuple<const char*, long, long> cases[] = {
        {"FOR i := 1 TO 3", 3, 4},
        {"FOR i := 3 DOWNTO 1", 3, 0},
        {"FOR i := 1 TO 10 STEP 4", 3, 13},
        {"FOR i := 10 TO 1 STEP -3", 4, -2},
        {"FOR i := 5 TO 1", 0, 5},
        {"for i = 2 upto 2", 1, 3},
    };
    for (auto [head, passes, last] : cases) {
        std::string src = std::string("FUNCTION Loop\r\nLOCAL n := 0\r\n") + head + "\r\n   n := n + 1\r\nNEXT\r\n" +
                          "RETURN {n, i}";
        Usual r = run(src);
        ASSERT_TRUE(r.isArray()) << head << " " << PeekVOSLastAlert();
        EXPECT_EQ(r.array()[0].toInt64(), passes) << head;
        EXPECT_EQ(r.array()[1].toInt64(), last) << head;
    }
}

TEST_F(Runs, StaticsCountAcrossRuns) {
    const char src[] = "FUNCTION Counter\r\nSTATIC n := 0\r\nn := n + 1\r\nRETURN n\r\n";
    std::string code = CompileCode(src, "counter");
    // The same compiled code runs three times, and the STATIC value carries from one ExecuteCode
    // call to the next: 1, 2, 3.
    EXPECT_EQ(ExecuteCode(code).toInt64(), 1);
    EXPECT_EQ(ExecuteCode(code).toInt64(), 2);
    EXPECT_EQ(ExecuteCode(code).toInt64(), 3);
}

TEST_F(Runs, GlobalsPassFromOneScriptToTheNext) {
    // The GLOBAL set here is still there for the next, separate script: 40 + 2 = 42.
    run("FUNCTION First\r\nGLOBAL gTotal := 40\r\ngTotal := gTotal + 2");
    EXPECT_EQ(run("FUNCTION Second\r\nRETURN gTotal").toInt64(), 42);
}

TEST_F(Runs, MoreThanFifteenParameterNames) {
    std::string src = "FUNCTION Many(";
    for (int i = 1; i <= 17; ++i) src += (i > 1 ? ", p" : "p") + std::to_string(i);
    src += ")\r\nRETURN {p1, p15, p16, p17}";
    std::vector<Usual> args;
    for (int i = 1; i <= 15; ++i) args.push_back(Usual(i));
    // Seventeen names are declared but only 15 arguments are passed, so p16 and p17 stay nil.
    Usual r = run(src, args);
    ASSERT_TRUE(r.isArray()) << PeekVOSLastAlert();
    EXPECT_EQ(r.array()[0].toInt64(), 1);
    EXPECT_EQ(r.array()[1].toInt64(), 15);
    EXPECT_TRUE(r.array()[2].isNil());
    EXPECT_TRUE(r.array()[3].isNil());
}

TEST_F(Runs, ReturnValuesAndNil) {
    EXPECT_EQ(run("FUNCTION R(a, b)\r\nRETURN a + b", {Usual(40), Usual(2)}).toInt64(), 42);
    // RETURN followed directly by a parenthesis is accepted.
    EXPECT_EQ(run("FUNCTION R(c)\r\nRETURN(c + '!')", {Usual("hi")}).str(), "hi!");
    // A function that ends without RETURN gives nil, and so does a bare RETURN.
    EXPECT_TRUE(run("FUNCTION R\r\nx := 1").isNil());
    EXPECT_TRUE(run("FUNCTION R\r\nRETURN").isNil());
}

TEST_F(Runs, RuntimeErrorIsReportedWithItsLineThroughTheAlert) {
    EXPECT_TRUE(run("FUNCTION Bad\r\nx := 1\r\n\r\ny := x + NoSuchVariable\r\nRETURN y").isNil());
    std::string alert = TakeVOSLastAlert();
    EXPECT_EQ(alert.substr(0, alert.find("\r\n")), "Syntax Error found on Line #4") << alert;
    EXPECT_NE(alert.find("\r\n\r\nExecution Syntax Error\r\n"), std::string::npos) << alert;
}

TEST_F(Runs, AnErrorBlockKeptFromARunStillWorksAfterTheRun) {
    // The block ExecuteCode installs outlives the run when a script keeps it, and
    // the caller evaluates it after the run has returned.
    run("FUNCTION Keep\r\nPUBLIC eb := ErrorBlock()\r\nRETURN 1");
    Usual kept = run("FUNCTION Give\r\nRETURN eb");
    ASSERT_TRUE(kept.isBlock()) << PeekVOSLastAlert();
    Usual recovered;
    // Sequence runs the lambda and returns false when the kept block breaks out, handing back the
    // value the block was given.
    EXPECT_FALSE(rt::Sequence([&] { rt::Eval(kept, {Usual("late error")}); }, &recovered));
    EXPECT_EQ(recovered.str(), "late error");
    // The runs after it still capture their own errors.
    EXPECT_TRUE(run("FUNCTION Bad\r\nRETURN 1 + NoSuchVariable").isNil());
    EXPECT_NE(TakeVOSLastAlert().find("Execution Syntax Error"), std::string::npos);
    EXPECT_EQ(run("FUNCTION Good\r\nRETURN 5").toInt64(), 5);
}

TEST_F(Runs, CompileErrorInAnExpressionGivesANilBlockAndAnAlert) {
    // The broken expression does not stop the run, so RETURN 7 still runs; the alert ends with the
    // failed text wrapped as "{ || x := 1 + }".
    Usual r = run("FUNCTION Half\r\nx := 1 +\r\nRETURN 7");
    EXPECT_EQ(r.toInt64(), 7);
    std::string alert = TakeVOSLastAlert();
    EXPECT_EQ(alert.substr(alert.size() - std::string("Compile Syntax Error\r\n{ || x := 1 + }").size()),
              "Compile Syntax Error\r\n{ || x := 1 + }");
}

TEST_F(Runs, BlockifyLiteralsAndBodies) {
    Usual twice = VOSBlockify(Usual("{|a| a * 2}"));
    ASSERT_TRUE(twice.isBlock());
    EXPECT_EQ(rt::Eval(twice, {Usual(21)}).toInt64(), 42);
    // The frame scopes the private A to this test, so the body "a * 2", made into a block without
    // parameters, reads 4 and gives 8.
    rt::PrivateFrame frame;
    rt::PrivateCreate(Symbol("A"), Usual(4));
    Usual body = VOSBlockify(Usual("a * 2"));
    ASSERT_TRUE(body.isBlock());
    EXPECT_EQ(rt::Eval(body).toInt64(), 8);
    // A text that does not compile still yields a block, which gives nil and leaves an alert
    // ending in "Compile Syntax Error\r\n1 +", 20 + 2 + 3 = 25 characters.
    Usual broken = VOSBlockify(Usual("1 +"));
    ASSERT_TRUE(broken.isBlock());
    EXPECT_TRUE(rt::Eval(broken).isNil());
    std::string alert = TakeVOSLastAlert();
    EXPECT_EQ(alert.substr(alert.size() - 25), "Compile Syntax Error\r\n1 +");
}

TEST_F(Runs, NothingRunsWhileObjectCodeIsRead) {
    int calls = 0;
    // CountCall counts every call, showing whether any code ran.
    rt::registerFunction("LumcdxRunsTest", "CountCall", [&](rt::Args) {
        ++calls;
        return Usual(1);
    });
    // A text that is no single codeblock literal is compiled as a body, not run.
    Usual b = VOSBlockify(Usual("{|| 1}, CountCall(), {|| 2}"));
    // The body is compiled into a block but not evaluated, so no call happens.
    EXPECT_EQ(calls, 0);
    (void)b;
    run("FUNCTION Quiet\r\nLOCAL a := CountCall()\r\nRETURN a");
    // Only the LOCAL line calls it during the run, so reading the object code itself called
    // nothing.
    EXPECT_EQ(calls, 1);
}

TEST_F(Runs, NestedRunFromInsideAScript) {
    TempFolder dir;
    dir.write("INNER.VOS", "FUNCTION Inner(n)\r\nRETURN n * outer\r\n");
    // The script folder lets the script find INNER.VOS by its bare name, and the inner run sees
    // the PRIVATE outer: 14 * 3 = 42.
    SetRAVuririPath(Usual(dir.path()));
    const char outer[] =
        "FUNCTION Outer\r\n"
        "PRIVATE outer := 3\r\n"
        "r := ExecuteScript('INNER', 14)\r\n"
        "RETURN r\r\n";
    EXPECT_EQ(run(outer).toInt64(), 42);
    // The debug entry pushed for the nested run is gone once both runs have returned.
    EXPECT_EQ(GetVOSDebugName(), "");
}

TEST_F(Runs, StrayEndifEndsTheRun) {
    EXPECT_TRUE(run("FUNCTION Stray\r\nx := 1\r\nENDIF\r\nRETURN 5").isNil());
    // A stray ENDIF stops the run with nil and an error naming its line.
    EXPECT_EQ(GetVOSError(), "Misplaced ENDIF/ENDCASE on Line #3");
}

TEST_F(Runs, ExecuteScriptRunsANewerCompiledFileAsItIs) {
    TempFolder dir;
    dir.write("CALC.VOS", "FUNCTION Calc\r\nRETURN 1");
    dir.write("CALC.VOX", VOSCompile("FUNCTION Calc\r\nRETURN 2"));
    dir.setTime("CALC.VOS", 1700000000);
    dir.setTime("CALC.VOX", 1700000060);
    // A .VOX 60 seconds newer is run as it is and returns 2, although the source returns 1; equal
    // times force a recompile, which returns 1.
    EXPECT_EQ(ExecuteScript(dir.file("CALC")).toInt64(), 2);
    dir.setTime("CALC.VOX", 1700000000);
    EXPECT_EQ(ExecuteScript(dir.file("CALC")).toInt64(), 1);
}

TEST_F(Runs, RavuririWithSourceObjectCodeAndAFailingCompile) {
    Usual o = rt::CreateInstance(Symbol("RAVURIRI"));
    rt::IVarPut(o, Symbol("SourceCode"), Usual("FUNCTION Trig(nArea)\r\nRETURN nArea * 2"));
    Usual a[1] = {Usual(21)};
    // The source is compiled on the first Execute and given 21, returning 21 * 2.
    EXPECT_EQ(rt::Send(o, Symbol("Execute"), a).toInt64(), 42);

    Usual p = rt::CreateInstance(Symbol("RAVURIRI"));
    rt::IVarPut(p, Symbol("ObjectCode"), Usual(VOSCompile("FUNCTION Obj(x)\r\nRETURN x + 1")));
    // An object with only object code runs it: 21 + 1 = 22.
    EXPECT_EQ(rt::Send(p, Symbol("Execute"), a).toInt64(), 22);

    Usual q = rt::CreateInstance(Symbol("RAVURIRI"));
    rt::IVarPut(q, Symbol("SourceCode"), Usual("RETURN 1"));
    // A source without a FUNCTION header gives nil and leaves the compile alert on the object.
    EXPECT_TRUE(rt::Send(q, Symbol("Execute"), a).isNil());
    EXPECT_EQ(rt::IVarGet(q, Symbol("LastAlert")).str(), "Error compiling script\r\nFUNCTION Missing");
}

TEST_F(Runs, ArrayLiteralTextsThatStayTextStillRun) {
    // "LOCAL a := {1, 2}" and "RETURN {...}" keep a blank before the brace, so their
    // texts reach the run unconverted.
    Usual r = run("FUNCTION Arr\r\nLOCAL a := {1, 2}, b := {}\r\nRETURN {a[2], b}");
    ASSERT_TRUE(r.isArray()) << PeekVOSLastAlert();
    EXPECT_EQ(r.array()[0].toInt64(), 2);
    EXPECT_TRUE(r.array()[1].isArray());
    EXPECT_EQ(PeekVOSLastAlert(), "");
}

TEST_F(Runs, CodeblockDeclarations) {
    // CallBlock evaluates its first argument as a block with the second as the block's argument.
    rt::registerFunction("LumcdxRunsTest", "CallBlock", [](rt::Args a) {
        return rt::Eval(rt::arg(a, 0), {rt::arg(a, 1)});
    });
    // A line whose last item is a codeblock literal: the literals get their blocks,
    // the other items their values.
    Usual r = run("FUNCTION Blocks\r\nLOCAL n := 1, bAdd := {|x| x + 1}\r\nPRIVATE bMul:={|x| x * 3}\r\n"
                  "RETURN {CallBlock(bAdd, 4) * 10 + CallBlock(bMul, 2), n}");
    ASSERT_TRUE(r.isArray()) << PeekVOSLastAlert();
    // bAdd turns 4 into 5, times 10 makes 50, and bMul turns 2 into 6, giving 56; n keeps its
    // plain value 1.
    EXPECT_EQ(r.array()[0].toInt64(), 56);
    EXPECT_EQ(r.array()[1].toInt64(), 1);
}

TEST_F(Runs, CodeblockDeclarationItemsByHowTheyWereWritten) {
    // Each item written as a codeblock literal keeps its block, whatever its
    // spelling and place on the line; every other item gets its value.
    struct Case {
        const char* declaration;
        const char* name;
        const char* kind;  // "block" or the value's text
    };
    const Case cases[] = {
        {"LOCAL f := { || 1 }, g := {|x| x}", "f", "block"},
        {"LOCAL f := { || 1 }, g := {|x| x}", "g", "block"},
        {"LOCAL f:={ || 1 }, g:={|x| x}", "f", "block"},
        {"LOCAL f:={|| 1 }, g:={|x| x}", "f", "block"},
        {"LOCAL n := 1, g := {|x| x}", "n", "1"},
        {"LOCAL n:=1, g:={|x| x}", "n", "1"},
        {"LOCAL s := 'a' + 'b', g := { |x| x }", "s", "ab"},
        {"PRIVATE a := {1, 2}, g := {|x| x}", "a", "array"},
        {"LOCAL e, g := {|x| x}", "e", "NIL"},
        // A literal that is not the last item, on lines of the other declaration types.
        {"LOCAL g := {|x| x + 1}, n := 1", "g", "block"},
        {"LOCAL g := {|x| x + 1}, n := 1", "n", "1"},
        {"STATIC sg := {|x| x}, sn := 2", "sg", "block"},
        {"PUBLIC pg := {|x| x}, pn := 3", "pg", "block"},
        {"PUBLIC pg := {|x| x}, pn := 3", "pn", "3"},
    };
    for (const Case& c : cases) {
        // Each declaration is put into a function that returns the named variable.
        std::string source = std::string("FUNCTION T\r\n") + c.declaration + "\r\nRETURN " + c.name;
        Usual v = run(source);
        // The result is sorted into block, array or NIL, otherwise a number as its integer text or
        // a string as its own text.
        std::string got = v.isBlock()   ? "block"
                          : v.isArray() ? "array"
                          : v.isNil()   ? "NIL"
                          : v.isNumeric() ? std::to_string(v.toInt64())
                                          : std::string(v.str());
        EXPECT_EQ(got, c.kind) << c.declaration << " -> " << c.name << " " << PeekVOSLastAlert();
    }
}
