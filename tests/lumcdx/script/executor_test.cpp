// The executor's control flow, declarations and stores, with the expressions of
// each script given as C++ blocks keyed by their block text, so that the walk is
// tested on its own.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "lumcdx/script/executor.h"
#include "lumcdx/script/script.h"
#include "lumcdx/script/script_state.h"
#include "platform/runtime/runtime.h"

using namespace lumcdx;
using rt::Symbol;
using rt::Usual;

namespace {

// Names are passed in upper case, the form under which these tests look up script variables, e.g.
// N for the parameter n.
Usual var(const char* name) { return rt::MemVarGet(Symbol(name)); }
void put(const char* name, const Usual& v) { rt::MemVarPut(Symbol(name), v); }
long num(const char* name) { return long(var(name).toInt64()); }
// Adds d to a numeric variable and stores the sum back as a 32-bit integer.
void add(const char* name, long d) { put(name, Usual(int32_t(num(name) + d))); }

using Blocks = std::map<std::string, std::function<Usual()>>;

class ExecutorTest : public ::testing::Test {
protected:
    // Resetting before each test keeps statics and globals left by one test from reaching the
    // next.
    void SetUp() override { script::resetScriptState(); }

    // Compiles source, expects no compile error, then runs it with args. The converter turns each
    // block text into a runtime block calling the matching C++ function. A text with no entry is
    // appended to missing and converted to NIL, so a test can check that every expression the run
    // reached was expected. Keys must match the compiler's text exactly, blanks included.
    Usual run(std::string_view source, const Blocks& blocks, std::initializer_list<Usual> args = {}) {
        std::string code = VOSCompile(source);
        EXPECT_EQ(GetVOSError(), "") << source;
        std::vector<Usual> a(args);
        // Cleared per run, so missing reflects only the latest run.
        missing.clear();
        return script::runObjectCode(code, a, [&](const std::string& text) -> Usual {
            auto it = blocks.find(text);
            if (it == blocks.end()) {
                missing.push_back(text);
                return Usual();
            }
            // The function is copied into the block's capture, so the block does not refer back
            // into the map.
            auto fn = it->second;
            return Usual(rt::makeBlock([fn](rt::Args) { return fn(); }));
        });
    }

    std::vector<std::string> missing;
};

const char kNestedIf[] =
    "FUNCTION T(n)\n"
    "IF n > 0\n"
    "  IF n > 10\n"
    "    r := 'big'\n"
    "  ELSE\n"
    "    r := 'small'\n"
    "  ENDIF\n"
    "ELSEIF n < 0\n"
    "  IF n < -10\n"
    "    r := 'very negative'\n"
    "  ENDIF\n"
    "  r := 'negative'\n"
    "ELSE\n"
    "  r := 'zero'\n"
    "ENDIF\n"
    "RETURN r";

Blocks nestedIfBlocks() {
    return {
        {"{ || n > 0 }", [] { return Usual(num("N") > 0); }},
        {"{ || n > 10 }", [] { return Usual(num("N") > 10); }},
        {"{ || n < 0 }", [] { return Usual(num("N") < 0); }},
        {"{ || n < -10 }", [] { return Usual(num("N") < -10); }},
        {"{ || r := 'big' }", [] { put("R", Usual("big")); return Usual(); }},
        {"{ || r := 'small' }", [] { put("R", Usual("small")); return Usual(); }},
        {"{ || r := 'very negative' }", [] { put("R", Usual("very negative")); return Usual(); }},
        {"{ || r := 'negative' }", [] { put("R", Usual("negative")); return Usual(); }},
        {"{ || r := 'zero' }", [] { put("R", Usual("zero")); return Usual(); }},
        {"{ ||  r }", [] { return var("R"); }},
    };
}

}  // namespace

TEST_F(ExecutorTest, NestedIfElseIfElse) {
    // Tracing -50: n > 0 is false and n < 0 is true; n < -10 then sets very negative, and r :=
    // 'negative' overwrites it. 0 fails both tests and takes ELSE.
    const std::pair<int, const char*> cases[] = {{5, "small"}, {50, "big"}, {-1, "negative"}, {-50, "negative"},
                                                 {0, "zero"}};
    for (auto [n, expected] : cases) {
        EXPECT_EQ(run(kNestedIf, nestedIfBlocks(), {Usual(n)}).str(), expected) << n;
        EXPECT_TRUE(missing.empty());
    }
}

TEST_F(ExecutorTest, DoCaseRunsTheFirstTrueCaseOrOtherwise) {
    const char src[] =
        "FUNCTION T(n)\n"
        "DO CASE\n"
        "CASE n == 1\n"
        "  r := 1\n"
        "CASE n <= 2\n"
        "  r := 2\n"
        "OTHERWISE\n"
        "  r := 3\n"
        "ENDCASE\n"
        "RETURN r";
    Blocks b = {
        {"{ || n == 1 }", [] { return Usual(num("N") == 1); }},
        {"{ || n <= 2 }", [] { return Usual(num("N") <= 2); }},
        {"{ || r := 1 }", [] { put("R", Usual(1)); return Usual(); }},
        {"{ || r := 2 }", [] { put("R", Usual(2)); return Usual(); }},
        {"{ || r := 3 }", [] { put("R", Usual(3)); return Usual(); }},
        {"{ ||  r }", [] { return var("R"); }},
    };
    // n = 1 satisfies both n == 1 and n <= 2, but only the first true CASE runs, giving 1. n = 7
    // satisfies neither and falls to OTHERWISE.
    EXPECT_EQ(run(src, b, {Usual(1)}).asInt(), 1);
    EXPECT_EQ(run(src, b, {Usual(2)}).asInt(), 2);
    EXPECT_EQ(run(src, b, {Usual(7)}).asInt(), 3);
}

TEST_F(ExecutorTest, WhileWithLoopAndExit) {
    // Sums the odd numbers below 10, leaving at 9 by EXIT; the last pass ends with LOOP.
    const char src[] =
        "FUNCTION T\n"
        "LOCAL i := 0, s := 0\n"
        "DO WHILE i < 20\n"
        "  i := i + 1\n"
        "  IF i % 2 == 0\n"
        "    LOOP\n"
        "  ENDIF\n"
        "  s := s + i\n"
        "  IF i >= 9\n"
        "    EXIT\n"
        "  ENDIF\n"
        "ENDDO\n"
        "RETURN s * 100 + i";
    // The { ||  0 } block serves both LOCAL initialisers, for i and for s.
    Blocks b = {
        {"{ ||  0 }", [] { return Usual(0); }},
        {"{ ||  i < 20 }", [] { return Usual(num("I") < 20); }},
        {"{ || i := i + 1 }", [] { add("I", 1); return Usual(); }},
        {"{ || i % 2 == 0 }", [] { return Usual(num("I") % 2 == 0); }},
        {"{ || s := s + i }", [] { add("S", num("I")); return Usual(); }},
        {"{ || i >= 9 }", [] { return Usual(num("I") >= 9); }},
        {"{ ||  s * 100 + i }", [] { return Usual(int32_t(num("S") * 100 + num("I"))); }},
    };
    // s = 1 + 3 + 5 + 7 + 9 = 25 and i = 9, so 25 * 100 + 9.
    EXPECT_EQ(run(src, b).asInt(), 2509);
    EXPECT_TRUE(missing.empty());

    // A loop whose last pass ends with LOOP goes on after its ENDDO.
    const char last[] =
        "FUNCTION T\n"
        "LOCAL i := 0\n"
        "WHILE i < 3\n"
        "  i := i + 1\n"
        "  LOOP\n"
        "ENDDO\n"
        "RETURN i";
    Blocks b2 = {
        {"{ ||  0 }", [] { return Usual(0); }},
        {"{ ||  i < 3 }", [] { return Usual(num("I") < 3); }},
        {"{ || i := i + 1 }", [] { add("I", 1); return Usual(); }},
        {"{ ||  i }", [] { return var("I"); }},
    };
    // i reaches 3 on the third pass, the condition then fails, and RETURN i gives 3.
    EXPECT_EQ(run(last, b2).asInt(), 3);
}

TEST_F(ExecutorTest, ForUpAndDownLeaveTheVariablePastTheEnd) {
    const char up[] =
        "FUNCTION T\n"
        "LOCAL n := 0\n"
        "FOR i := 1 TO 3\n"
        "  n := n + 1\n"
        "NEXT\n"
        "RETURN n * 10 + i";
    const char down[] =
        "FUNCTION T\n"
        "LOCAL n := 0\n"
        "FOR i := 3 DOWNTO 1\n"
        "  n := n + 1\n"
        "NEXT\n"
        "RETURN n * 10 + i";
    // The FOR blocks copy the compiler's texts: the start value is set one step back, and each
    // test adds the step before comparing.
    Blocks b = {
        {"{ ||  0 }", [] { return Usual(0); }},
        {"{ || I:=1-1 }", [] { put("I", Usual(0)); return Usual(0); }},
        {"{ || (I:=I+1) <= 3 }", [] { add("I", 1); return Usual(num("I") <= 3); }},
        {"{ || I:=3+1 }", [] { put("I", Usual(4)); return Usual(4); }},
        {"{ || (I:=I+-1) >= 1 }", [] { add("I", -1); return Usual(num("I") >= 1); }},
        {"{ || n := n + 1 }", [] { add("N", 1); return Usual(); }},
        {"{ ||  n * 10 + i }", [] { return Usual(int32_t(num("N") * 10 + num("I"))); }},
    };
    EXPECT_EQ(run(up, b).asInt(), 34);
    EXPECT_EQ(run(down, b).asInt(), 30);
    EXPECT_TRUE(missing.empty());
}

TEST_F(ExecutorTest, ExitOutsideALoopEndsTheRunWithNil) {
    const char src[] = "FUNCTION T\nEXIT\nRETURN 1";
    // EXIT with no loop around it ends the run before RETURN 1, so the result is NIL even though
    // the block for 1 exists.
    EXPECT_TRUE(run(src, {{"{ ||  1 }", [] { return Usual(1); }}}).isNil());
}

TEST_F(ExecutorTest, NoReturnGivesNilAfterAValueReturningRun) {
    Blocks b = {{"{ ||  5 }", [] { return Usual(5); }}, {"{ || x := 1 }", [] { return Usual(); }}};
    EXPECT_EQ(run("FUNCTION A\nRETURN 5", b).asInt(), 5);
    // The earlier run returned 5; this run has no RETURN and must give NIL, not that earlier
    // value.
    EXPECT_TRUE(run("FUNCTION B\nx := 1", b).isNil());
}

TEST_F(ExecutorTest, ParametersBeyondFifteenAreNil) {
    std::string src = "FUNCTION T(";
    // Builds FUNCTION T(p1, ..., p17), followed by a PARAMETERS q1, q2 line.
    for (int i = 1; i <= 17; ++i) src += (i > 1 ? ", p" : "p") + std::to_string(i);
    src += ")\nPARAMETERS q1, q2\nRETURN r()";
    std::vector<Usual> seen;
    // The RETURN block records p1 to p17 and then q1 and q2, 19 values in all.
    Blocks b = {{"{ ||  r() }", [&] {
                     for (int i = 1; i <= 17; ++i) seen.push_back(rt::MemVarGet(Symbol("P" + std::to_string(i))));
                     seen.push_back(var("Q1"));
                     seen.push_back(var("Q2"));
                     return Usual();
                 }}};
    std::vector<Usual> args;
    // Only 15 arguments are passed: 10, 20, ... 150.
    for (int i = 1; i <= 15; ++i) args.push_back(Usual(i * 10));
    std::string code = VOSCompile(src);
    script::runObjectCode(code, args, [&](const std::string& t) {
        // b.at throws std::out_of_range for any text not in b.
        auto fn = b.at(t);
        return Usual(rt::makeBlock([fn](rt::Args) { return fn(); }));
    });
    ASSERT_EQ(seen.size(), 19u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(seen[size_t(i)].asInt(), (i + 1) * 10);
    // p16 and p17 have no argument and read as NIL.
    EXPECT_TRUE(seen[15].isNil());
    EXPECT_TRUE(seen[16].isNil());
    // a second parameter list counts from the first argument again
    EXPECT_EQ(seen[17].asInt(), 10);
    EXPECT_EQ(seen[18].asInt(), 20);
}

TEST_F(ExecutorTest, FewerArgumentsLeaveParametersNilAndVariablesGoAfterTheRun) {
    std::string code = VOSCompile("FUNCTION T(a, b)\nRETURN b");
    size_t before = rt::privateCount();
    // One argument for two parameters: a gets 1 and b stays NIL. The single block, returned for
    // every text, reads B.
    Usual r = script::runObjectCode(code, std::vector<Usual>{Usual(1)}, [](const std::string&) {
        return Usual(rt::makeBlock([](rt::Args) { return var("B"); }));
    });
    EXPECT_TRUE(r.isNil());
    // The private count is back to its earlier value and A no longer exists, so the run's
    // variables are released when it ends.
    EXPECT_EQ(rt::privateCount(), before);
    EXPECT_FALSE(rt::MemVarExists(Symbol("A")));
}

TEST_F(ExecutorTest, StaticsCountAcrossRunsOfTheSameFunctionName) {
    int initialised = 0;
    Blocks b = {
        {"{ ||  0 }", [&] { ++initialised; return Usual(0); }},
        {"{ || n := n + 1 }", [] { add("N", 1); return Usual(); }},
        {"{ ||  n }", [] { return var("N"); }},
    };
    const char src[] = "FUNCTION Counter\nSTATIC n := 0\nn := n + 1\nRETURN n";
    // The initialiser block runs only on the first run; later runs keep n, so the results go 1, 2,
    // 3.
    EXPECT_EQ(run(src, b).asInt(), 1);
    EXPECT_EQ(run(src, b).asInt(), 2);
    EXPECT_EQ(run(src, b).asInt(), 3);
    EXPECT_EQ(initialised, 1);
    // The lookup succeeds with a lower-case, blank-padded function name and a lower-case variable
    // name.
    EXPECT_TRUE(VOSIsStatic(Usual(" counter "), Usual("n")));
    EXPECT_EQ(VOSGetStatic(Usual("COUNTER"), Usual("N")).asInt(), 3);
    // another function name has its own statics
    EXPECT_EQ(run("FUNCTION Other\nSTATIC n := 0\nn := n + 1\nRETURN n", b).asInt(), 1);
}

TEST_F(ExecutorTest, GlobalsPassFromOneScriptToTheNext) {
    int evaluated = 0;
    Blocks b = {
        {"{ ||  41 }", [&] { ++evaluated; return Usual(41); }},
        {"{ || g := g + 1 }", [] { add("G", 1); return Usual(); }},
        {"{ || h := 7 }", [] { put("H", Usual(7)); return Usual(); }},
        {"{ ||  g }", [] { return var("G"); }},
    };
    // GLOBAL g := 41 evaluates its initialiser once, and the run raises g to 42.
    run("FUNCTION First\nGLOBAL g := 41\ng := g + 1\nRETURN g", b);
    EXPECT_EQ(evaluated, 1);
    EXPECT_EQ(run("FUNCTION Second\nRETURN g", b).asInt(), 42);
    // a change to an undeclared global is lost at the end of the run
    run("FUNCTION Third\ng := g + 1\nRETURN g", b);
    EXPECT_EQ(run("FUNCTION Second\nRETURN g", b).asInt(), 42);
    // Only G is listed; the first element of its entry is the name.
    rt::Array list = VOSGetGlobalList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].array()[0].str(), "G");
}

TEST_F(ExecutorTest, MisplacedLinesEndTheRunAndNameTheLine) {
    Blocks b = {{"{ || x := 1 }", [] { return Usual(); }}, {"{ ||  1 }", [] { return Usual(1); }},
                {"{ || .T. }", [] { return Usual(true); }}, {"{ ||  .T. }", [] { return Usual(true); }}};
    const std::pair<const char*, const char*> cases[] = {
        {"FUNCTION T\nx := 1\nENDIF\nRETURN 1", "Misplaced ENDIF/ENDCASE on Line #3"},
        {"FUNCTION T\nELSE\nRETURN 1", "Misplaced ELSE/OTHERWISE on Line #2"},
        {"FUNCTION T\nNEXT\nRETURN 1", "Misplaced ENDDO/NEXT on Line #2"},
        {"FUNCTION T\nIF .T.\nLOCAL y\nENDIF\nRETURN 1", "Misplaced Local/Private Variable Declaration on Line #3"},
        {"FUNCTION T\nWHILE .T.\nENDIF\nENDDO\nRETURN 1", "Misplaced ENDIF/ENDCASE on Line #3"},
    };
    for (auto [src, error] : cases) {
        EXPECT_TRUE(run(src, b).isNil()) << src;
        EXPECT_EQ(GetVOSError(), error) << src;
    }
}

TEST_F(ExecutorTest, MissingEndifRaisesTheBoundError) {
    Blocks b = {{"{ || .F. }", [] { return Usual(false); }}, {"{ || x := 1 }", [] { return Usual(); }}};
    Usual recovered;
    // The IF has no ENDIF; rt::Sequence catches the raised error into recovered and returns false.
    bool ok = rt::Sequence([&] { run("FUNCTION T\nIF .F.\nx := 1", b); }, &recovered);
    EXPECT_FALSE(ok);
    EXPECT_EQ(rt::errGet(recovered.objectRef(), "GENCODE").asInt(), rt::EG_BOUND);
}

TEST_F(ExecutorTest, RunBlockSeesEveryLineAndCanStop) {
    std::vector<long> lines;
    SetVOSRunBlock(Usual(rt::makeBlock(
        [&](rt::Args a) -> Usual {
            long line = long(a[0].array()[2].toInt64());
            lines.push_back(line);
            return line == 4 ? Usual("STOP") : Usual("go on");
        },
        1)));
    int hits = 0;
    Blocks b = {{"{ || x := 1 }", [&] { ++hits; return Usual(); }}, {"{ ||  1 }", [] { return Usual(1); }},
                {"{ || NIL }", [] { return Usual(); }}};
    Usual r = run("FUNCTION T\nLOCAL a\nx := 1\nx := 1\nRETURN 1", b);
    EXPECT_TRUE(r.isNil());
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(lines, (std::vector<long>{2, 3, 4}));
}

TEST_F(ExecutorTest, EmptyOrForeignObjectCodeIsNotCompiled) {
    // Empty text, the text compiled from a headerless source, a text with another leading letter,
    // and plain garbage all give NIL and the same error; no converter is passed.
    for (const char* code : {"", "A    0", "C    5TWICE", "garbage"}) {
        EXPECT_TRUE(script::runObjectCode(code, {}, nullptr).isNil());
        EXPECT_EQ(GetVOSError(), "Script not compiled") << code;
    }
}

TEST_F(ExecutorTest, RunawayNestingEndsWithAnErrorText) {
    std::string src = "FUNCTION Deep\n";
    for (int i = 0; i < 600; ++i) src += "IF .T.\n";
    src += "x := 1\n";
    for (int i = 0; i < 600; ++i) src += "ENDIF\n";
    int ran = 0;
    Blocks b = {{"{ || .T. }", [] { return Usual(true); }}, {"{ || x := 1 }", [&] { ++ran; return Usual(); }}};
    EXPECT_TRUE(run(src, b).isNil());
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(GetVOSError(), "Statements nested too deeply on Line #502");
}

TEST_F(ExecutorTest, RunsStartedFromRunsAreBounded) {
    std::string code = VOSCompile("FUNCTION Again\nRETURN Again()");
    int depth = 0;
    // Each conversion returns a block that runs the same code again with the same converter.
    // Evaluating RETURN Again() therefore starts a nested run.
    script::TextConverter convert = [&](const std::string&) {
        return Usual(rt::makeBlock([&](rt::Args) {
            ++depth;
            return script::runObjectCode(code, {}, convert);
        }));
    };
    EXPECT_TRUE(script::runObjectCode(code, {}, convert).isNil());
    // Nesting stops once depth reaches 100; the outermost result is NIL and the error text is set.
    EXPECT_EQ(depth, 100);
    EXPECT_EQ(GetVOSError(), "Script runs nested too deeply");
}

// A loop whose body has no line re-tests its condition without any line
// between: the run block is still asked on every pass, so a script that never
// leaves such a loop can be stopped.
TEST_F(ExecutorTest, LoopsWithoutBodyLinesAskTheRunBlockOnEveryPass) {
    const char* sources[] = {
        "FUNCTION T\nDO WHILE .T.\nENDDO\nRETURN 1",
        "FUNCTION T\nFOR i := 1 TO 5 STEP 0\nNEXT\nRETURN 1",
        "FUNCTION T\nWHILE .T.\n  DO WHILE .T.\n  ENDDO\nENDDO\nRETURN 1",
        "FUNCTION T\nIF .T.\n  DO WHILE .T.\n  ENDDO\nENDIF\nRETURN 1",
    };
    // The run block answers STOP on its fifth call.
    constexpr int kStopAt = 5;
    // A bound that ends the loops after many passes if nothing stops them.
    constexpr long kSafetyPasses = 200000;
    for (const char* src : sources) {
        int asked = 0;
        // Set per source with asked reset, so each source is stopped after exactly five calls.
        SetVOSRunBlock(Usual(rt::makeBlock([&](rt::Args) { return ++asked >= kStopAt ? Usual("STOP") : Usual("go on"); }, 1)));
        long evaluations = 0;
        std::string code = VOSCompile(src);
        ASSERT_EQ(GetVOSError(), "") << src;
        Usual r = script::runObjectCode(code, {}, [&](const std::string&) {
            // Every block, FOR start and conditions alike, yields true until kSafetyPasses
            // evaluations, so only the run block can end these loops.
            return Usual(rt::makeBlock([&](rt::Args) { return Usual(++evaluations < kSafetyPasses); }));
        });
        EXPECT_TRUE(r.isNil()) << src;
        EXPECT_EQ(asked, kStopAt) << src;
        // Fewer than 10 evaluations for 5 run-block calls show the block was asked on passes that
        // ran no line.
        EXPECT_LT(evaluations, 2L * kStopAt) << src;
    }
    // Clears the run block so later tests are not stopped by it.
    SetVOSRunBlock(Usual());
}
