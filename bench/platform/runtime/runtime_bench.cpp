#include <benchmark/benchmark.h>

#include "platform/runtime/runtime.h"

using namespace rt;

static void BM_UsualCopyString(benchmark::State& state) {
    Usual s("a customer name of thirty bytes");
    for (auto _ : state) {
        Usual c = s;
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_UsualCopyString);

static void BM_UsualCopyNumber(benchmark::State& state) {
    Usual s(12345);
    for (auto _ : state) {
        Usual c = s;
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_UsualCopyNumber);

static void BM_ArrayAppend1M(benchmark::State& state) {
    for (auto _ : state) {
        Array a;
        for (int i = 0; i < 1000000; ++i) a.push_back(Usual(i));
        benchmark::DoNotOptimize(a.size());
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_ArrayAppend1M)->Unit(benchmark::kMillisecond);

static void BM_SendRegisteredMethod(benchmark::State& state) {
    ClassBuilder("BENCHCLS").method("PING", [](Object&, Args a) { return arg(a, 0); });
    Usual o = CreateInstance(Symbol("BENCHCLS"));
    Symbol ping("PING");
    Usual args[1] = {Usual(1)};
    for (auto _ : state) benchmark::DoNotOptimize(Send(o, ping, args));
}
BENCHMARK(BM_SendRegisteredMethod);

BENCHMARK_MAIN();
