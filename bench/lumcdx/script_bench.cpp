// The script engine's speed: compiling, running a short script per call, and the
// cost per executed line of a long loop beside the same expressions evaluated as
// plain codeblocks (the engine's overhead is the difference).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lumcdx/script/macro_bridge.h"
#include "lumcdx/script/script.h"
#include "platform/runtime/runtime.h"

using namespace lumcdx;
using rt::Usual;

namespace {

std::string script200() {
    std::string s = "FUNCTION Big(a, b)\r\nLOCAL n := 0, c := \"x\", aArr := {}\r\nSTATIC k := 0\r\n";
    int line = 3;
    // Each pass appends one 8-line block, an IF/ELSEIF/ENDIF followed by a three-step FOR/NEXT,
    // and advances the line counter by 8 starting from 3.
    while (line < 196) {
        s += "IF a > " + std::to_string(line) + "\r\n";
        s += "   n := n + Len(c) * " + std::to_string(line) + "\r\n";
        s += "ELSEIF b = \"" + std::to_string(line) + "\"\r\n";
        s += "   AAdd(aArr, n) // keep it\r\n";
        s += "ENDIF\r\n";
        s += "FOR i := 1 TO 3 STEP 1\r\n";
        s += "   n := n + i\r\n";
        s += "NEXT\r\n";
        line += 8;
    }
    while (line < 199) {
        s += "c := c + ;\r\n";
        line++;
    }
    s += "   \"y\"\r\nRETURN n\r\n";
    return s;
}

// Called with nArea = 1, as the benchmark does, the script runs as follows. n becomes 1 and is
// then doubled to 2, and the CASE sets s to "two". The FOR loop brings n to 8, so lOk is true and
// the early RETURN -1 is skipped. The -1/+1 pair leaves n at 8, and the script answers 9.
const char kScript30[] =
    "FUNCTION Thirty(nArea)\r\n"
    "LOCAL n := 0, s := \"\", lOk := .T.\r\n"
    "n := n + 1\r\n"
    "s := s + \"a\"\r\n"
    "IF n > 0\r\n"
    "   n := n * 2\r\n"
    "ELSE\r\n"
    "   n := 0\r\n"
    "ENDIF\r\n"
    "DO CASE\r\n"
    "CASE n == 1\r\n"
    "   s := \"one\"\r\n"
    "CASE n == 2\r\n"
    "   s := \"two\"\r\n"
    "OTHERWISE\r\n"
    "   s := \"many\"\r\n"
    "ENDCASE\r\n"
    "FOR i := 1 TO 3\r\n"
    "   n := n + i\r\n"
    "NEXT\r\n"
    "lOk := n > 5 .AND. s != \"\"\r\n"
    "IF !lOk\r\n"
    "   RETURN -1\r\n"
    "ENDIF\r\n"
    "s := s + \"!\"\r\n"
    "n := n - 1\r\n"
    "n := n + 1\r\n"
    "s := s + \"?\"\r\n"
    "n := n + nArea\r\n"
    "RETURN n\r\n";

// The loop sums 1 to 10000 (50,005,000) and counts the 5,000 even values, so it answers
// 50,010,000.
const char kLoop[] =
    "FUNCTION Loop\r\n"
    "LOCAL s := 0, e := 0\r\n"
    "FOR i := 1 TO 10000\r\n"
    "   s := s + i\r\n"
    "   IF i % 2 == 0\r\n"
    "      e := e + 1\r\n"
    "   ENDIF\r\n"
    "NEXT\r\n"
    "RETURN s + e\r\n";

void BM_VOSCompile200Lines(benchmark::State& state) {
    const std::string src = script200();
    // Compilation is inside the timed loop, and items are counted as 200 per iteration.
    for (auto _ : state) benchmark::DoNotOptimize(VOSCompile(src));
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_VOSCompile200Lines);

void BM_ExecuteCode30Lines(benchmark::State& state) {
    // Compilation happens once, outside timing, so only ExecuteCode is measured. Errors and alerts
    // are checked once, after all runs.
    const std::string code = VOSCompile(kScript30);
    std::vector<Usual> args{Usual(1)};
    for (auto _ : state) benchmark::DoNotOptimize(ExecuteCode(code, args));
    if (!GetVOSError().empty() || !TakeVOSLastAlert().empty()) state.SkipWithError("the script failed");
}
BENCHMARK(BM_ExecuteCode30Lines);

// Lines the loop script executes in one run, counted by a run block.
long executedLines(const std::string& code) {
    long lines = 0;
    // The lambda captures lines by reference, and the block is the run block while VOSExecute
    // runs. The previous block is restored afterwards, so the timed runs do no counting.
    Usual previous = SetVOSRunBlock(Usual(rt::makeBlock([&](rt::Args) { ++lines; return Usual(); }, 1)));
    VOSExecute(code);
    SetVOSRunBlock(previous);
    return lines;
}

void BM_ScriptLoopPerLine(benchmark::State& state) {
    const std::string code = VOSCompile(kLoop);
    // The line count is taken once, untimed, and multiplying it by iterations makes the items rate
    // a per-executed-line figure.
    const long lines = executedLines(code);
    for (auto _ : state) benchmark::DoNotOptimize(ExecuteCode(code));
    if (!TakeVOSLastAlert().empty()) state.SkipWithError("the script failed");
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_ScriptLoopPerLine)->Unit(benchmark::kMillisecond);

// The same expressions as plain codeblocks in one frame, one item per evaluation.
void BM_PlainBlocksPerEvaluation(benchmark::State& state) {
    rt::PrivateFrame frame;
    Usual test = script::compileExpression("(I:=I+1) <= 10000");
    Usual sum = script::compileExpression("s := s + i");
    Usual even = script::compileExpression("i % 2 == 0");
    Usual count = script::compileExpression("e := e + 1");
    if (!test.isBlock() || !sum.isBlock() || !even.isBlock() || !count.isBlock()) {
        state.SkipWithError("no macro compiler");
        return;
    }
    // Each pass adds 3 evaluations (test, sum, even) plus 1 more on even passes, and the final
    // false test adds 1. One iteration is therefore 30,000 + 5,000 + 1 = 35,001.
    long evaluations = 0;
    for (auto _ : state) {
        // The three privates get 0 at the start of every iteration, so each iteration runs the
        // full 10,000 rounds.
        rt::PrivateCreate(rt::Symbol("S"), Usual(0));
        rt::PrivateCreate(rt::Symbol("E"), Usual(0));
        rt::PrivateCreate(rt::Symbol("I"), Usual(0));
        while (rt::Eval(test).asLogic()) {
            rt::Eval(sum);
            if (rt::Eval(even).asLogic()) {
                rt::Eval(count);
                ++evaluations;
            }
            evaluations += 3;
        }
        ++evaluations;
    }
    state.SetItemsProcessed(evaluations);
}
BENCHMARK(BM_PlainBlocksPerEvaluation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
