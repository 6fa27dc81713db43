// CSV opening on a 100,000-row file of 10 columns with a header, its lines ending
// in CR LF or in a bare LF: Open alone (header, column names, the first row), and
// Open followed by the first FieldGet (which counts the rows, so it reads the whole
// file once). The LF file is opened with the row separator LF given, with the
// default separator, and with CR LF given explicitly, which makes the whole file
// one header line of a million names that must all be made unique.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "platform/runtime/runtime.h"
#include "textserver/textserver.h"

namespace {

using rt::Symbol;
using rt::Usual;

constexpr int kOpenRows = 100000;
constexpr int kOpenColumns = 10;


std::string writeRows(const char* name, const char* lineEnd) {
    std::string p = textbench::folder() + "/" + name;
    std::ofstream out(p, std::ios::binary);
    std::string line;
    for (int c = 1; c <= kOpenColumns; ++c) line += (c > 1 ? ";" : "") + std::string("Col") + std::to_string(c);
    out << line << lineEnd;
    for (int r = 1; r <= kOpenRows; ++r) {
        line.clear();
        for (int c = 1; c <= kOpenColumns; ++c) {
            if (c > 1) line += ';';
            if (c == 3) line += "\"text; " + std::to_string(r) + "\"";
            else line += std::to_string(r * c);
        }
        out << line << lineEnd;
    }
    return p;
}

const std::string& crLfFile() {
    static const std::string path = writeRows("rows-crlf.csv", "\r\n");
    return path;
}

const std::string& lfFile() {
    static const std::string path = writeRows("rows-lf.csv", "\n");
    return path;
}

enum class Shape { CrLf, LfGiven, LfDefault, LfReadAsCrLf };

const Symbol kCsvOpen("OPEN"), kCsvClose("CLOSE"), kCsvFieldGet("FIELDGET"), kCsvFieldNames("FIELDNAMES"),
    kCsvFCount("FCOUNT");

Usual openShape(Shape shape) {
    textserver::registerTextServer();
    Usual s = rt::CreateInstance(Symbol("CSVSERVER"));
    rt::IVarPut(s, kCsvFieldNames, Usual(true));
    const std::string& path = shape == Shape::CrLf ? crLfFile() : lfFile();
    Usual separator = shape == Shape::LfGiven ? Usual("\n") : shape == Shape::LfReadAsCrLf ? Usual("\r\n") : Usual();
    std::vector<Usual> args{Usual(path), Usual(";"), Usual(), Usual(), separator};
    if (!rt::Send(s, kCsvOpen, args).asLogic()) std::abort();
    return s;
}

void BM_CsvOpen(benchmark::State& state, Shape shape) {
    (shape == Shape::CrLf ? crLfFile() : lfFile());
    int columns = 0;
    for (auto _ : state) {
        Usual s = openShape(shape);
        columns = rt::IVarGet(s, kCsvFCount).asInt();
        rt::Send(s, kCsvClose, {});
    }
    state.counters["columns"] = columns;
}
BENCHMARK_CAPTURE(BM_CsvOpen, crlf, Shape::CrLf)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CsvOpen, lf_given, Shape::LfGiven)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CsvOpen, lf_default, Shape::LfDefault)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CsvOpen, lf_read_as_crlf, Shape::LfReadAsCrLf)->Unit(benchmark::kMillisecond);

void BM_CsvOpenAndFirstFieldGet(benchmark::State& state, Shape shape) {
    (shape == Shape::CrLf ? crLfFile() : lfFile());
    const Usual first(1);
    for (auto _ : state) {
        Usual s = openShape(shape);
        std::vector<Usual> args{first};
        benchmark::DoNotOptimize(rt::Send(s, kCsvFieldGet, args));
        rt::Send(s, kCsvClose, {});
    }
}
BENCHMARK_CAPTURE(BM_CsvOpenAndFirstFieldGet, crlf, Shape::CrLf)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CsvOpenAndFirstFieldGet, lf_given, Shape::LfGiven)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CsvOpenAndFirstFieldGet, lf_default, Shape::LfDefault)->Unit(benchmark::kMillisecond);

}  // namespace
