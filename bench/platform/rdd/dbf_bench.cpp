// The DBF driver through the work-area functions: appends of 100,000 records of
// 8 fields, a sequential scan reading every field, and random GoTo, each on an
// exclusive and on a shared open.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "bench/platform/rdd/bench_tables.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/runtime.h"

namespace {

using rddbench::Folder;

// Record count of both the append table and the read table, and the upper bound of the record
// numbers that BM_RandomGoTo picks.
constexpr int kDbfRecords = 100000;

// The FieldPut and FieldGet numbers 1 to 8 elsewhere in the file follow this order: 1 is ID, 3 is
// NAME, 8 is QTY.
rt::Usual eightFields() {
    return rddtest::structure({{"ID", "N", 8, 0},
                               {"CODE", "C", 10, 0},
                               {"NAME", "C", 30, 0},
                               {"CITY", "C", 20, 0},
                               {"BORN", "D", 8, 0},
                               {"BALANCE", "N", 12, 2},
                               {"ACTIVE", "L", 1, 0},
                               {"QTY", "N", 6, 0}});
}

// Appends to whatever area is selected, so the caller must open one first. Record 3 gets ID 3,
// CODE "C3", BORN 1990-01-01 plus 3 days, BALANCE 3.75, ACTIVE false and QTY 3. The i % 10000
// keeps dates within 10,000 days of the start. The single DbCommit at the end is inside the timed
// work.
void appendRecords(int n) {
    int32_t day = rt::julianFromYmd(1990, 1, 1);
    for (int i = 1; i <= n; ++i) {
        rdd::DbAppend();
        rdd::FieldPut(1, rt::Usual(i));
        rdd::FieldPut(2, rt::Usual("C" + std::to_string(i)));
        rdd::FieldPut(3, rt::Usual("Name of customer " + std::to_string(i)));
        rdd::FieldPut(4, rt::Usual("Venezia"));
        rdd::FieldPut(5, rt::Usual::date(day + i % 10000));
        rdd::FieldPut(6, rt::Usual::flt(i * 1.25, 0, 2));
        rdd::FieldPut(7, rt::Usual(i % 2 == 0));
        rdd::FieldPut(8, rt::Usual(i % 1000));
    }
    rdd::DbCommit();
}

void BM_Append(benchmark::State& state) {
    bool shared = state.range(0) != 0;
    Folder dir;
    std::string file = dir.path + "/bench.dbf";
    // Each iteration creates the table again at the same path, so every run appends into an empty
    // table. DbCloseAll releases the area before the next DbCreate.
    for (auto _ : state) {
        rdd::DbCreate(file, eightFields(), "DBFCDX");
        rdd::DbUseArea(true, "DBFCDX", file, "BENCH", shared);
        appendRecords(kDbfRecords);
        rdd::DbCloseAll();
    }
    // Counting records rather than iterations makes the report read as appends per second.
    state.SetItemsProcessed(state.iterations() * kDbfRecords);
    state.SetLabel(shared ? "shared" : "exclusive");
}
BENCHMARK(BM_Append)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One table of 100,000 records per mode, opened for the read benchmarks.
struct ReadTable {
    Folder dir;
    std::string file;
    // Filled on an exclusive open and closed; each read benchmark then reopens it in its own mode.
    ReadTable() : file(dir.path + "/read.dbf") {
        rdd::DbCreate(file, eightFields(), "DBFCDX");
        rdd::DbUseArea(true, "DBFCDX", file, "FILL", false);
        appendRecords(kDbfRecords);
        rdd::DbCloseAll();
    }
    void open(bool shared) { rdd::DbUseArea(true, "DBFCDX", file, "READ", shared); }
};

ReadTable& readTable() {
    // Built on first use and never deleted, so both read benchmarks and both modes share one
    // filled file, and the Folder's destructor never runs.
    static ReadTable* t = new ReadTable;
    return *t;
}

void BM_SequentialScan(benchmark::State& state) {
    bool shared = state.range(0) != 0;
    readTable().open(shared);
    uint32_t fields = rdd::FCount();
    int64_t reads = 0;
    for (auto _ : state) {
        for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) {
            for (uint32_t f = 1; f <= fields; ++f) benchmark::DoNotOptimize(rdd::FieldGet(f));
            // Counted across all iterations, so the items processed are the records actually
            // visited.
            ++reads;
        }
    }
    rdd::DbCloseAll();
    state.SetItemsProcessed(reads);
    state.SetLabel(shared ? "shared" : "exclusive");
}
BENCHMARK(BM_SequentialScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RandomGoTo(benchmark::State& state) {
    bool shared = state.range(0) != 0;
    readTable().open(shared);
    // The fixed seed gives both modes the same sequence of record numbers, from 1 to kDbfRecords
    // inclusive.
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> pick(1, kDbfRecords);
    for (auto _ : state) {
        rdd::DbGoto(rt::Usual(pick(rng)));
        // Reading NAME after the move makes each iteration include a field read as well as the
        // positioning.
        benchmark::DoNotOptimize(rdd::FieldGet(3));
    }
    rdd::DbCloseAll();
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(shared ? "shared" : "exclusive");
}
BENCHMARK(BM_RandomGoTo)->Arg(0)->Arg(1);

}  // namespace
