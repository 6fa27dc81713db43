// The macro compiler: evaluations and compilations per second of key and filter
// expressions, with fields read through a stub of the field hook and memvars;
// the key expressions also compiled confined, as a server compiles its
// clients' texts, beside the same texts compiled as they are.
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

// Lets through what the key expressions use: their functions and the fields of area 1.
class BenchConfinement final : public MacroConfinement {
public:
    explicit BenchConfinement(macrotest::StubWorkAreas& areas) : areas_(areas) {}
    bool allowsCall(Symbol name, size_t) const override {
        return name == Symbol("UPPER") || name == Symbol("STR") || name == Symbol("DTOS");
    }
    bool allowsName(Symbol name) const override { return areas_.fieldPos(1, name) != 0; }
    int areaOfAlias(Symbol) const override { return 0; }
    bool allowsArea(int) const override { return false; }

private:
    macrotest::StubWorkAreas& areas_;
};

void evaluate(benchmark::State& state, const char* text, bool confined = false) {
    Setting s;
    BenchConfinement confinement(s.areas);
    Usual block = confined ? MacroCompileConfined(text, confinement) : MacroCompile(text);
    if (!block.isBlock()) state.SkipWithError("the text does not compile");
    for (auto _ : state) benchmark::DoNotOptimize(Eval(block));
    state.SetItemsProcessed(state.iterations());
}

void compile(benchmark::State& state, const char* text, bool confined = false) {
    Setting s;
    BenchConfinement confinement(s.areas);
    for (auto _ : state)
        benchmark::DoNotOptimize(confined ? MacroCompileConfined(text, confinement) : MacroCompile(text));
    state.SetItemsProcessed(state.iterations());
}

void BM_EvalUpperNameStrId(benchmark::State& state) { evaluate(state, kKeyText); }
void BM_EvalDtosBornCity(benchmark::State& state) { evaluate(state, kDateText); }
void BM_EvalMemvarFilter(benchmark::State& state) { evaluate(state, kFilterText); }
void BM_CompileUpperNameStrId(benchmark::State& state) { compile(state, kKeyText); }
void BM_CompileDtosBornCity(benchmark::State& state) { compile(state, kDateText); }
void BM_CompileMemvarFilter(benchmark::State& state) { compile(state, kFilterText); }
void BM_EvalUpperNameStrIdConfined(benchmark::State& state) { evaluate(state, kKeyText, true); }
void BM_EvalDtosBornCityConfined(benchmark::State& state) { evaluate(state, kDateText, true); }
void BM_CompileUpperNameStrIdConfined(benchmark::State& state) { compile(state, kKeyText, true); }

BENCHMARK(BM_EvalUpperNameStrId);
BENCHMARK(BM_EvalDtosBornCity);
BENCHMARK(BM_EvalMemvarFilter);
BENCHMARK(BM_CompileUpperNameStrId);
BENCHMARK(BM_CompileDtosBornCity);
BENCHMARK(BM_CompileMemvarFilter);
BENCHMARK(BM_EvalUpperNameStrIdConfined);
BENCHMARK(BM_EvalDtosBornCityConfined);
BENCHMARK(BM_CompileUpperNameStrIdConfined);

}  // namespace

BENCHMARK_MAIN();
