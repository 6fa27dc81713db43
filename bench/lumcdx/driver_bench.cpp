// The local table driver's speed: appends with the automatic tags, in clear
// and enciphered, beside the plain DBFCDX driver; a sequential scan reading
// every field; appends to a shared table by one process and by two; a trigger
// script of many lines built from the settings file; the first open of a
// table in a process (index and row-id health check) and PACK.
//
// Run with the argument "--append FILE N" the program is the second process of
// the shared benchmark: it appends N rows to FILE and ends.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "lumcdx/driver/driver.h"
#include "lumcdx/driver/triggers.h"
#include "platform/os/clock.h"
#include "platform/os/environment.h"
#include "platform/os/file_system.h"
#include "platform/os/process.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/runtime.h"

namespace {

namespace fs = std::filesystem;

enum Kind { kPlainDbfcdx, kClear, kEnciphered };
constexpr const char* kKindNames[] = {"DBFCDX", "LUMCDX", "LUMCDX enciphered"};
constexpr int kScanRows = 10000;
constexpr int kSharedBatch = 2000;

std::string programPath;

using lumbench::Folder;

rt::Usual structure() {
    rt::Array list;
    list.push_back(rt::Usual(rt::Array{rt::Usual("NAME"), rt::Usual("C"), rt::Usual(30), rt::Usual(0)}));
    list.push_back(rt::Usual(rt::Array{rt::Usual("QTY"), rt::Usual("N"), rt::Usual(10), rt::Usual(2)}));
    list.push_back(rt::Usual(rt::Array{rt::Usual("CODE"), rt::Usual("C"), rt::Usual(12), rt::Usual(0)}));
    return rt::Usual(list);
}

const char* driverOf(Kind k) { return k == kPlainDbfcdx ? "DBFCDX" : lumcdx::driver::kDriverName; }

void setKeyFor(Kind k) { os::SetEnv("LUMCDX_ENCRYPTKEY", k == kEnciphered ? std::optional<std::string_view>("bench key") : std::nullopt); }

void appendRows(int n, int from) {
    for (int i = 0; i < n; ++i) {
        rdd::DbAppend();
        rdd::FieldPut(1, rt::Usual("row number " + std::to_string(from + i)));
        rdd::FieldPut(2, rt::Usual((from + i) * 0.5));
        rdd::FieldPut(3, rt::Usual("C" + std::to_string(from + i)));
    }
    rdd::DbCommit();
}

// A table with `rows` rows, opened again so that the driver's tags are in place.
void prepareTable(Kind k, const std::string& file, int rows, bool shared) {
    setKeyFor(k);
    rdd::DbCreate(file, structure(), driverOf(k));
    rdd::DbUseArea(true, driverOf(k), file, {}, false, false);
    appendRows(rows, 0);
    rdd::DbCloseAll();
    rdd::DbUseArea(true, driverOf(k), file, {}, shared, false);
}

void BM_Append(benchmark::State& state) {
    const Kind k = Kind(state.range(0));
    Folder folder;
    prepareTable(k, folder.file("APPEND.DBF"), 1, false);
    int n = 1;
    for (auto _ : state) {
        rdd::DbAppend();
        rdd::FieldPut(1, rt::Usual("row number " + std::to_string(n)));
        rdd::FieldPut(2, rt::Usual(n * 0.5));
        rdd::FieldPut(3, rt::Usual("C" + std::to_string(n)));
        ++n;
    }
    rdd::DbCloseAll();
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(kKindNames[k]);
}
BENCHMARK(BM_Append)->Arg(kPlainDbfcdx)->Arg(kClear)->Arg(kEnciphered);

void BM_Scan(benchmark::State& state) {
    const Kind k = Kind(state.range(0));
    Folder folder;
    prepareTable(k, folder.file("SCAN.DBF"), kScanRows, false);
    const uint32_t fields = rdd::FCount();
    for (auto _ : state) {
        for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1))
            for (uint32_t f = 1; f <= fields; ++f) benchmark::DoNotOptimize(rdd::FieldGet(f));
    }
    rdd::DbCloseAll();
    state.SetItemsProcessed(state.iterations() * kScanRows);
    state.SetLabel(std::string(kKindNames[k]) + ", rows of " + std::to_string(fields) + " fields");
}
BENCHMARK(BM_Scan)->Arg(kPlainDbfcdx)->Arg(kClear)->Arg(kEnciphered)->Unit(benchmark::kMillisecond);

// Rows appended per second to a shared table, by this process alone or with a
// second process appending as many at the same time.
void BM_SharedAppend(benchmark::State& state) {
    const int processes = int(state.range(0));
    Folder folder;
    const std::string file = folder.file("SHARED.DBF");
    prepareTable(kClear, file, 1, true);
    int from = 1;
    for (auto _ : state) {
        int child = 0;
        if (processes == 2) child = os::startProcess({programPath, "--append", file, std::to_string(kSharedBatch)});
        for (int i = 0; i < kSharedBatch; ++i) {
            rdd::DbAppend();
            rdd::FieldPut(1, rt::Usual("row number " + std::to_string(from++)));
            rdd::DbCommit();
        }
        if (child > 0) os::waitProcess(child, os::INFINITE_WAIT);
    }
    rdd::DbCloseAll();
    state.SetItemsProcessed(state.iterations() * kSharedBatch * processes);
    state.SetLabel(std::to_string(processes) + (processes == 1 ? " process" : " processes"));
}
BENCHMARK(BM_SharedAppend)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A trigger script of N lines built from "lumcdx-settings.db", compiled.
void BM_TriggerScriptBuild(benchmark::State& state) {
    const int lines = int(state.range(0));
    Folder folder;
    std::string settings = "[MAIN]\r\n[LONG]\r\n1=FUNCTION Long(nArea)\r\n";
    for (int i = 2; i < lines; ++i) settings += std::to_string(i) + "=nArea := nArea + 0\r\n";
    settings += std::to_string(lines) + "=RETURN nArea\r\n";
    const std::string file = folder.file("lumcdx-settings.db");
    os::MemoWrit(file, settings);
    for (auto _ : state) benchmark::DoNotOptimize(lumcdx::driver::__BUILDSCRIPTFROMFILE(file, "LONG"));
    state.SetLabel(std::to_string(lines) + " lines");
}
BENCHMARK(BM_TriggerScriptBuild)->Arg(2000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

// A copy of a prepared table (and its index) under a new name: a file that the
// process has never opened.
std::string freshCopy(const Folder& folder, const std::string& from, int n) {
    const std::string stem = "COPY" + std::to_string(n);
    const std::string base = from.substr(0, from.size() - 4);
    for (const char* ext : {".DBF", ".CDX"})
        if (fs::exists(base + ext)) fs::copy_file(base + ext, folder.file(stem + ext), fs::copy_options::overwrite_existing);
    return folder.file(stem + ".DBF");
}

// The first open of a table of 60,000 rows in the process: the production
// index opened with it and the row-id health check.
void BM_FirstOpen(benchmark::State& state) {
    const Kind kind = Kind(state.range(0));
    Folder folder;
    const std::string pristine = folder.file("FIRST.DBF");
    prepareTable(kind, pristine, 60000, false);
    rdd::DbCloseAll();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string file = freshCopy(folder, pristine, ++n);
        state.ResumeTiming();
        rdd::DbUseArea(true, driverOf(kind), file, {}, true, false);
        rdd::DbCloseAll();
    }
    state.SetLabel(kKindNames[kind]);
}
BENCHMARK(BM_FirstOpen)->Arg(kClear)->Arg(kEnciphered)->Unit(benchmark::kMillisecond);

// PACK of 30,000 rows of which every third is deleted, with its tags.
void BM_Pack(benchmark::State& state) {
    const Kind kind = Kind(state.range(0));
    Folder folder;
    const std::string pristine = folder.file("PACK.DBF");
    prepareTable(kind, pristine, 30000, false);
    for (uint32_t recno = 3; recno <= 30000; recno += 3) {
        rdd::DbGoto(rt::Usual(int32_t(recno)));
        rdd::DbDelete();
    }
    rdd::DbCloseAll();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string file = freshCopy(folder, pristine, ++n);
        rdd::DbUseArea(true, driverOf(kind), file, {}, false, false);
        state.ResumeTiming();
        rdd::DbPack();
        state.PauseTiming();
        rdd::DbCloseAll();
        state.ResumeTiming();
    }
    state.SetLabel(kKindNames[kind]);
}
BENCHMARK(BM_Pack)->Arg(kClear)->Arg(kEnciphered)->Unit(benchmark::kMillisecond);

int appendAsChild(const std::string& file, int n) {
    rdd::UseAreaArgs open;
    open.newArea = true;
    open.driver = lumcdx::driver::kDriverName;
    open.file = file;
    open.shared = true;
    if (!rdd::TryDbUseArea(open)) return 2;
    for (int i = 0; i < n; ++i) {
        if (!rdd::DbAppend()) return 3;
        rdd::FieldPut(1, rt::Usual("child row " + std::to_string(i)));
        rdd::DbCommit();
    }
    rdd::DbCloseAll();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    programPath = fs::canonical("/proc/self/exe").string();
    if (argc == 4 && std::string(argv[1]) == "--append") return appendAsChild(argv[2], std::atoi(argv[3]));
    return lumbench::runBenchmarks(argc, argv);
}
