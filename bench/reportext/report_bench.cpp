// The report functions' speed: LookUpTable's rows per second over a 100,000-row
// table beside a plain loop of field reads that builds the same rows, and the time
// to save a 1-megapixel picture from a BLOB value as PNG.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/runtime.h"
#include "reportext/image.h"
#include "reportext/report_ext.h"

using rt::Usual;

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 100000;
const char* const kColumns[] = {"CODE", "NAME", "CITY", "AMOUNT", "DAY"};

// A table of kRows rows in a temporary folder, open in its own area for the whole run.
struct Table {
    fs::path dir;
    uint32_t area = 0;
    Table() {
        reportext::registerReportExt();
        std::string templ = (fs::temp_directory_path() / "report-bench-XXXXXX").string();
        dir = mkdtemp(templ.data());
        std::string path = (dir / "rows.dbf").string();
        rt::Array st;
        auto field = [&](const char* n, const char* t, int len, int dec) {
            st.push_back(Usual(rt::Array{Usual(n), Usual(t), Usual(len), Usual(dec)}));
        };
        field("CODE", "C", 8, 0);
        field("NAME", "C", 30, 0);
        field("CITY", "C", 20, 0);
        field("AMOUNT", "N", 12, 2);
        field("DAY", "D", 8, 0);
        rdd::DbCreate(path, Usual(st), "DBFCDX");
        rdd::DbUseArea(true, "DBFCDX", path, "ROWS", false, false);
        for (int i = 0; i < kRows; ++i) {
            rdd::DbAppend();
            rdd::FieldPut(1, Usual("C" + std::to_string(i)));
            rdd::FieldPut(2, Usual("Cliente numero " + std::to_string(i)));
            rdd::FieldPut(3, Usual(i % 2 ? "Milano" : "Roma"));
            rdd::FieldPut(4, Usual::flt(i * 1.25, 12, 2));
            rdd::FieldPut(5, Usual::date(2460000 + i % 365));
        }
        rdd::DbCommit();
        area = rdd::Select();
    }
    ~Table() {
        rdd::DbCloseAll();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Table& table() {
    static Table t;
    return t;
}

void BM_LookUpTable(benchmark::State& state) {
    Table& t = table();
    for (auto _ : state) {
        rdd::DbSetSelect(t.area);
        rdd::DbGoTop();
        rt::Array cols;
        for (const char* c : kColumns) cols.push_back(Usual(c));
        Usual rows = reportext::LookUpTable(Usual(int32_t(t.area)), Usual(cols), Usual(), Usual(), Usual(), Usual(), Usual());
        benchmark::DoNotOptimize(rows);
        if (rows.array().size() != size_t(kRows)) state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_LookUpTable)->Unit(benchmark::kMillisecond);

// The same rows built by hand: FieldPos once, then FieldGet per column and row.
void BM_DirectFieldGet(benchmark::State& state) {
    Table& t = table();
    for (auto _ : state) {
        rdd::DbSetSelect(t.area);
        uint32_t pos[5];
        for (int i = 0; i < 5; ++i) pos[i] = rdd::FieldPos(kColumns[i]);
        rt::Array rows;
        for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) {
            rt::Array row;
            for (uint32_t p : pos) row.push_back(rdd::FieldGet(p));
            rows.push_back(Usual(row));
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DirectFieldGet)->Unit(benchmark::kMillisecond);

// A photograph-like 1000 x 1000 picture: gradients with a little noise.
std::string megapixelPng() {
    reportext::Image image;
    image.width = image.height = 1000;
    image.pixels.resize(1000000);
    uint32_t seed = 12345;
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1000; ++x) {
            seed = seed * 1103515245 + 12345;
            uint32_t noise = (seed >> 16) & 7;
            image.pixels[size_t(y) * 1000 + size_t(x)] =
                (uint32_t(x * 255 / 999) ^ noise) << 16 | (uint32_t(y * 255 / 999) ^ noise) << 8 | uint32_t((x + y) % 256);
        }
    return reportext::encodePng(image);
}

void BM_BlobSavePng(benchmark::State& state) {
    reportext::registerReportExt();
    Usual value(megapixelPng());
    fs::path folder;
    std::error_code ec;
    for (auto _ : state) {
        std::string path = reportext::BlobSave(value, Usual(rt::Symbol("PNG")), Usual()).string();
        state.PauseTiming();
        if (path.empty()) state.SkipWithError("not written");
        folder = fs::path(path).parent_path();
        fs::remove(path, ec);
        state.ResumeTiming();
    }
    // The library's private image folder goes with the run.
    if (folder.filename().string().rfind("ReportExt-", 0) == 0) fs::remove_all(folder, ec);
    state.SetLabel("1000 x 1000, " + std::to_string(value.str().size() / 1024) + " KiB PNG in");
}
BENCHMARK(BM_BlobSavePng)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
