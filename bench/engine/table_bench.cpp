// Client texts evaluated on the engine: a FOR text over the 20,000-record
// bench table (#GETRECORDSCOUNTEX counts the rows it passes) and rows with
// expression columns (#GETARRAYOFRECORDSEXSYNCH), one request per iteration
// over loopback, so that the cost of compiling and running clients' texts shows.
#include <benchmark/benchmark.h>

#include "bench/engine/bench_server.h"

namespace {

using namespace benchnet;

// One request to the session's #RDDSPACE per iteration; the first reply must be a success.
void repeatOnSpace(benchmark::State& state, const rt::Array& command) {
    BenchSession session;
    const uint16_t space = session.create("RDDSPACE");
    if (session.call(command, space).at(0).toInt64() != 0) {
        state.SkipWithError("the request fails");
        return;
    }
    Bytes frame = session.request(command, space);
    for (auto _ : state) {
        writeAll(session.fd, frame.data(), frame.size());
        readFrame(session.fd, session.buf);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBenchTableRows);
}

void BM_EngineFilterCount(benchmark::State& state) {
    const rt::Usual nil;
    repeatOnSpace(state, rt::Array{rt::Usual(rt::Symbol("GETRECORDSCOUNTEX")), rt::Usual("bench"), rt::Usual(rt::Array{}),
                                   nil, nil, nil, rt::Usual("UPPER(CITY) = 'ROMA' .AND. AGE > 20 .AND. !EMPTY(NAME)")});
}

void BM_EngineExpressionColumns(benchmark::State& state) {
    const rt::Usual nil;
    rt::Array columns{rt::Usual("=UPPER(NAME)"), rt::Usual("=AGE * 2"), rt::Usual("CITY")};
    repeatOnSpace(state, rt::Array{rt::Usual(rt::Symbol("GETARRAYOFRECORDSEXSYNCH")), rt::Usual("bench"),
                                   rt::Usual(columns), nil, nil, nil, rt::Usual("AGE < 9")});
}

BENCHMARK(BM_EngineFilterCount)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineExpressionColumns)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
