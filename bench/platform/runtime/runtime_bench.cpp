/*
 * Micro-benchmarks of the runtime's value type and arrays: copying a Usual that holds a string or
 * a number, appending a million elements, sending a method to a registered class, and sorting and
 * scanning arrays of random integers or 8-byte keys. The generators use fixed seeds, so every run
 * sees the same input. sortCopies times only ASort over a fresh copy of the source. Item counts
 * are elements, so the reports read as elements per second.
 */
#include <benchmark/benchmark.h>

#include <random>

#include "platform/runtime/runtime.h"
#include "platform/runtime/stdfuncs.h"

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
        // No reserve, so the cost of growing the array from empty is part of each iteration.
        for (int i = 0; i < 1000000; ++i) a.push_back(Usual(i));
        benchmark::DoNotOptimize(a.size());
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_ArrayAppend1M)->Unit(benchmark::kMillisecond);

static void BM_SendRegisteredMethod(benchmark::State& state) {
    // Registers the class before the instance is created; the method returns its first argument
    // unchanged.
    ClassBuilder("BENCHCLS").method("PING", [](Object&, Args a) { return arg(a, 0); });
    Usual o = CreateInstance(Symbol("BENCHCLS"));
    Symbol ping("PING");
    Usual args[1] = {Usual(1)};
    for (auto _ : state) benchmark::DoNotOptimize(Send(o, ping, args));
}
BENCHMARK(BM_SendRegisteredMethod);

constexpr size_t kMillion = 1000000;

static Array randomIntegers(size_t n) {
    std::mt19937 rng(1);
    Array a;
    a.reserve(n);
    // The raw 32-bit output is cast to int32_t, so about half of the values are negative.
    for (size_t i = 0; i < n; ++i) a.push_back(Usual(int32_t(rng())));
    return a;
}

// Customer-code-like keys of 8 bytes: a letter and seven digits.
static Array randomShortStrings(size_t n) {
    std::mt19937 rng(2);
    Array a;
    a.reserve(n);
    // The ninth byte stays zero, but only the first 8 bytes go into the string_view.
    char key[9] = {};
    for (size_t i = 0; i < n; ++i) {
        key[0] = char('A' + rng() % 26);
        for (int k = 1; k < 8; ++k) key[k] = char('0' + rng() % 10);
        a.push_back(Usual(std::string_view(key, 8)));
    }
    return a;
}

// Sorts a fresh copy of `src` per iteration; making and freeing the copy is not timed.
static void sortCopies(benchmark::State& state, const Array& src, const Usual& block = Usual()) {
    for (auto _ : state) {
        state.PauseTiming();
        Array a;
        // A fresh copy is needed because ASort sorts in place: from the second iteration on it
        // would otherwise get an already sorted array.
        a.items() = src.items();
        state.ResumeTiming();
        ASort(Usual(a), Usual(), Usual(), block);
        benchmark::DoNotOptimize(a.size());
        state.PauseTiming();
        // Frees the copy while timing is paused, so the cost of freeing is not measured.
        a = Array();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(src.size()));
}

static void BM_ASortIntegers1M(benchmark::State& state) { sortCopies(state, randomIntegers(kMillion)); }
BENCHMARK(BM_ASortIntegers1M)->Unit(benchmark::kMillisecond);

static void BM_ASortShortStrings1M(benchmark::State& state) { sortCopies(state, randomShortStrings(kMillion)); }
BENCHMARK(BM_ASortShortStrings1M)->Unit(benchmark::kMillisecond);

static void BM_ASortIntegersWithBlock100K(benchmark::State& state) {
    // A two-argument comparison block is called for every comparison, which is why this sort uses
    // 100,000 elements instead of a million.
    Usual less(makeBlock([](Args a) { return opLess(a[0], a[1]); }, 2));
    sortCopies(state, randomIntegers(kMillion / 10), less);
}
BENCHMARK(BM_ASortIntegersWithBlock100K)->Unit(benchmark::kMillisecond);

// AScan that finds nothing: every element is compared.
static void BM_AScanIntegers1M(benchmark::State& state) {
    Usual a(randomIntegers(kMillion));
    // 0.5 equals no integer, so AScan compares all million elements and finds nothing.
    Usual missing(Usual::flt(0.5, 0, 1));
    for (auto _ : state) benchmark::DoNotOptimize(AScan(a, missing));
    state.SetItemsProcessed(state.iterations() * int64_t(kMillion));
}
BENCHMARK(BM_AScanIntegers1M)->Unit(benchmark::kMillisecond);

static void BM_AScanShortStrings1M(benchmark::State& state) {
    Usual a(randomShortStrings(kMillion));
    // The lowercase first letter can never match, because the generator only makes uppercase
    // letters.
    Usual missing("a1234567");
    for (auto _ : state) benchmark::DoNotOptimize(AScan(a, missing));
    state.SetItemsProcessed(state.iterations() * int64_t(kMillion));
}
BENCHMARK(BM_AScanShortStrings1M)->Unit(benchmark::kMillisecond);

static void BM_AScanWithBlock1M(benchmark::State& state) {
    Usual a(randomIntegers(kMillion));
    // The block always returns false, so it runs once per element and the scan finds nothing.
    Usual never(makeBlock([](Args) { return Usual(false); }, 2));
    for (auto _ : state) benchmark::DoNotOptimize(AScan(a, never));
    state.SetItemsProcessed(state.iterations() * int64_t(kMillion));
}
BENCHMARK(BM_AScanWithBlock1M)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
