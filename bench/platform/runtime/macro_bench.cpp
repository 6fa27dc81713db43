// The macro compiler: evaluations and compilations per second of key and filter
// expressions, with fields read through a stub of the field hook and memvars.
#include <benchmark/benchmark.h>

#include "platform/runtime/runtime.h"
#include "tests/platform/runtime/macro/macro_test_functions.h"
#include "tests/platform/runtime/macro/stub_work_area.h"

using namespace rt;

namespace {

const char* const kKeyText = "UPPER(NAME)+STR(ID,10)";
const char* const kDateText = "DTOS(BORN)+CITY";
const char* const kFilterText = "A > 10 .AND. B $ \"XYZ\"";

// One customer record in area 1, installed as the field hook, and the memvars A and B.
struct Setting {
    macrotest::StubWorkAreas areas;
    PrivateFrame frame;
    Setting() {
        macrotest::registerMacroTestFunctions();
        areas.open(1, "CUSTOMER", {"NAME", "ID", "BORN", "CITY"},
                   {Usual("Rossi Mario                   "), Usual(123456),
                    Usual::date(macrotest::julian(1980, 2, 15)), Usual("Milano                   ")});
        setFieldHook(&areas);
        PrivateCreate(Symbol("A"), Usual(42));
        PrivateCreate(Symbol("B"), Usual("Y"));
    }
    ~Setting() { setFieldHook(nullptr); }
};

void evaluate(benchmark::State& state, const char* text) {
    Setting s;
    Usual block = MacroCompile(text);
    for (auto _ : state) benchmark::DoNotOptimize(Eval(block));
    state.SetItemsProcessed(state.iterations());
}

void compile(benchmark::State& state, const char* text) {
    Setting s;
    for (auto _ : state) benchmark::DoNotOptimize(MacroCompile(text));
    state.SetItemsProcessed(state.iterations());
}

void BM_EvalUpperNameStrId(benchmark::State& state) { evaluate(state, kKeyText); }
void BM_EvalDtosBornCity(benchmark::State& state) { evaluate(state, kDateText); }
void BM_EvalMemvarFilter(benchmark::State& state) { evaluate(state, kFilterText); }
void BM_CompileUpperNameStrId(benchmark::State& state) { compile(state, kKeyText); }
void BM_CompileDtosBornCity(benchmark::State& state) { compile(state, kDateText); }
void BM_CompileMemvarFilter(benchmark::State& state) { compile(state, kFilterText); }

BENCHMARK(BM_EvalUpperNameStrId);
BENCHMARK(BM_EvalDtosBornCity);
BENCHMARK(BM_EvalMemvarFilter);
BENCHMARK(BM_CompileUpperNameStrId);
BENCHMARK(BM_CompileDtosBornCity);
BENCHMARK(BM_CompileMemvarFilter);

}  // namespace

BENCHMARK_MAIN();
