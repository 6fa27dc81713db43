// The local driver's transactions and triggers: the commit of a journal that
// changes every row of a 10,000- and a 50,000-row table (opened exclusively,
// and a 10,000-row one opened shared, where commit takes a record lock per
// row), the commit of 1 and of 10 changed rows, journalling those changes, and the cost of the insert triggers per
// append beside the same appends without triggers.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "bench_support.h"
#include "lumcdx/driver/driver.h"
#include "lumcdx/driver/transaction.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/runtime.h"

namespace {

using lumbench::Folder;

rt::Usual structure() {
    rt::Array list;
    list.push_back(rt::Usual(rt::Array{rt::Usual("NAME"), rt::Usual("C"), rt::Usual(30), rt::Usual(0)}));
    list.push_back(rt::Usual(rt::Array{rt::Usual("QTY"), rt::Usual("N"), rt::Usual(10), rt::Usual(2)}));
    return rt::Usual(list);
}

// A table of `rows` rows, open again (its tags in place) in a new area.
void prepare(const std::string& file, int rows, bool shared) {
    rdd::DbCreate(file, structure(), lumcdx::driver::kDriverName);
    rdd::DbUseArea(true, lumcdx::driver::kDriverName, file, {}, false, false);
    for (int i = 0; i < rows; ++i) {
        rdd::DbAppend();
        rdd::FieldPut(1, rt::Usual("row " + std::to_string(i)));
    }
    rdd::DbCommit();
    rdd::DbCloseAll();
    rdd::DbUseArea(true, lumcdx::driver::kDriverName, file, {}, shared, false);
}

// Every row changed inside the open transaction.
void journalEveryRow(int round) {
    for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) {
        rdd::FieldPut(1, rt::Usual("round " + std::to_string(round)));
        rdd::FieldPut(2, rt::Usual(round * 0.5));
    }
}

// Commit of a journal of range(0) rows; range(1) 1 opens the table shared.
void BM_Commit(benchmark::State& state) {
    const int rows = int(state.range(0));
    const bool shared = state.range(1) != 0;
    Folder folder;
    prepare(folder.file("COMMIT.DBF"), rows, shared);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lumcdx::driver::_TBegin();
        journalEveryRow(++round);
        state.ResumeTiming();
        if (!lumcdx::driver::_TCommit()) state.SkipWithError("commit failed");
    }
    rdd::DbCloseAll();
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetLabel(std::to_string(rows) + " rows, " + (shared ? "shared" : "exclusive"));
}
BENCHMARK(BM_Commit)->Args({10000, 0})->Args({50000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);

// The commit of a transaction that changes range(0) rows of a shared 1,000-row
// table: what a commit costs beside its rows (its locks, its redo file).
void BM_SmallCommit(benchmark::State& state) {
    const int rows = int(state.range(0));
    Folder folder;
    prepare(folder.file("SMALL.DBF"), 1000, true);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lumcdx::driver::_TBegin();
        ++round;
        for (int r = 1; r <= rows; ++r) {
            rdd::DbGoto(rt::Usual(r));
            rdd::FieldPut(2, rt::Usual(round * 0.5));
        }
        state.ResumeTiming();
        if (!lumcdx::driver::_TCommit()) state.SkipWithError("commit failed");
    }
    rdd::DbCloseAll();
    state.SetLabel(std::to_string(rows) + " rows of a shared table");
}
BENCHMARK(BM_SmallCommit)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// Journalling the changes of range(0) rows (and rolling them back, untimed).
void BM_Journal(benchmark::State& state) {
    const int rows = int(state.range(0));
    Folder folder;
    prepare(folder.file("JOURNAL.DBF"), rows, false);
    int round = 0;
    for (auto _ : state) {
        lumcdx::driver::_TBegin();
        journalEveryRow(++round);
        state.PauseTiming();
        lumcdx::driver::_TRollBack();
        state.ResumeTiming();
    }
    rdd::DbCloseAll();
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetLabel(std::to_string(rows) + " rows");
}
BENCHMARK(BM_Journal)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Appends with both insert triggers (range(0) 1) or none, to the same table layout.
void BM_AppendTriggers(benchmark::State& state) {
    const bool triggers = state.range(0) != 0;
    Folder folder;
    if (triggers) {
        std::ofstream(folder.file("lumcdx-settings.db"))
            << "[TRIG.DBF]\r\nTriggerBeforeInsert=BI\r\nTriggerAfterInsert=AI\r\n"
               "[BI]\r\n1=FUNCTION BeforeInsert(nArea)\r\n2=RETURN 0\r\n"
               "[AI]\r\n1=FUNCTION AfterInsert(nArea)\r\n2=LOCAL n := nArea + 1\r\n3=RETURN n\r\n";
    }
    prepare(folder.file("TRIG.DBF"), 1, false);
    int n = 0;
    for (auto _ : state) {
        rdd::DbAppend();
        rdd::FieldPut(1, rt::Usual("row " + std::to_string(++n)));
    }
    rdd::DbCloseAll();
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(triggers ? "BeforeInsert and AfterInsert" : "no trigger");
}
BENCHMARK(BM_AppendTriggers)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
    return lumbench::runBenchmarks(argc, argv);
}
