// CSV passes over a 100,000-row file of 10 columns (about 1.8 MB) with a header:
// forward (GoTop, then Skip 1 to the end) beside backward (GoBottom, then Skip -1
// to the top), each reading one value per row, and one Skip -1 under a filter that
// accepts only the first and the last row (every row in between is read), also
// over 1,000,000 rows (about 19 MB). Each
// iteration opens a new server (Open, then the rows are indexed by the first
// move that needs the count); "cold" iterations read a copy of the file that the
// process has never opened, dropped from the page cache. The counter "read/file"
// is the bytes the process read per pass, as a multiple of the file's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "platform/runtime/runtime.h"
#include "textserver/textserver.h"

namespace {

using rt::Symbol;
using rt::Usual;

constexpr int kPassRows = 100000;
constexpr int kLargePassRows = 1000000;
constexpr int kPassColumns = 10;

std::string writePassFile(int rows) {
    std::string p = textbench::folder() + "/pass-" + std::to_string(rows) + ".csv";
    std::ofstream out(p, std::ios::binary);
    std::string line;
    for (int c = 1; c <= kPassColumns; ++c) line += (c > 1 ? ";" : "") + std::string("Col") + std::to_string(c);
    out << line << "\r\n";
    for (int r = 1; r <= rows; ++r) {
        line.clear();
        for (int c = 1; c <= kPassColumns; ++c) {
            if (c > 1) line += ';';
            line += std::to_string(c == 1 ? int64_t(r) : int64_t(r) * c % 100000);
        }
        out << line << "\r\n";
    }
    return p;
}

const std::string& passFile(int rows) {
    static const std::string small = writePassFile(kPassRows);
    if (rows == kPassRows) return small;
    static const std::string large = writePassFile(kLargePassRows);
    return large;
}

int64_t bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t n = 0;
    while (io >> key >> n)
        if (key == "rchar:") return n;
    return 0;
}

// A copy of the file under a name never opened before, out of the page cache.
std::string coldCopy(int rows) {
    static int serial = 0;
    std::string p = textbench::folder() + "/cold-" + std::to_string(++serial) + ".csv";
    std::filesystem::copy_file(passFile(rows), p);
    int fd = ::open(p.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    return p;
}

const Symbol kPOpen("OPEN"), kPClose("CLOSE"), kPFieldGet("FIELDGET"), kPFieldNames("FIELDNAMES"), kPSkip("SKIP"),
    kPGoTop("GOTOP"), kPGoBottom("GOBOTTOM"), kPEof("EOF"), kPBof("BOF"), kPSetFilter("SETFILTER");

Usual passCall(const Usual& o, Symbol m, std::vector<Usual> args = {}) { return rt::Send(o, m, args); }

Usual openPass(const std::string& path) {
    textserver::registerTextServer();
    Usual s = rt::CreateInstance(Symbol("CSVSERVER"));
    rt::IVarPut(s, kPFieldNames, Usual(true));
    if (!passCall(s, kPOpen, {Usual(path), Usual(";")}).asLogic()) std::abort();
    return s;
}

enum class Pass { Forward, Backward, FilteredStepBack };

void BM_CsvPass(benchmark::State& state, Pass pass, bool cold, int fileRows = kPassRows) {
    const int64_t size = int64_t(std::filesystem::file_size(passFile(fileRows)));
    const Usual first(1), one(1), back(-1);
    int64_t rows = 0, read = 0;
    for (auto _ : state) {
        std::string path = passFile(fileRows);
        if (cold) {
            state.PauseTiming();
            path = coldCopy(fileRows);
            state.ResumeTiming();
        }
        const int64_t before = bytesRead();
        Usual s = openPass(path);
        if (pass == Pass::Forward) {
            for (passCall(s, kPGoTop); !rt::IVarGet(s, kPEof).asLogic(); passCall(s, kPSkip, {one}), ++rows)
                benchmark::DoNotOptimize(passCall(s, kPFieldGet, {first}));
        } else if (pass == Pass::Backward) {
            for (passCall(s, kPGoBottom); !rt::IVarGet(s, kPBof).asLogic(); passCall(s, kPSkip, {back}), ++rows)
                benchmark::DoNotOptimize(passCall(s, kPFieldGet, {first}));
        } else {
            // Column 1 holds the row number.
            passCall(s, kPSetFilter, {Usual("Row:FieldGet(1) == '1' .OR. Row:FieldGet(1) == '" +
                                            std::to_string(fileRows) + "'")});
            passCall(s, kPGoBottom);
            passCall(s, kPSkip, {back});
            rows += fileRows;
        }
        passCall(s, kPClose);
        read += bytesRead() - before;
        if (cold) {
            state.PauseTiming();
            std::filesystem::remove(path);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(rows);
    state.counters["read/file"] = double(read) / double(state.iterations()) / double(size);
}
BENCHMARK_CAPTURE(BM_CsvPass, forward_warm, Pass::Forward, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CsvPass, backward_warm, Pass::Backward, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CsvPass, forward_cold, Pass::Forward, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CsvPass, backward_cold, Pass::Backward, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CsvPass, filtered_step_back_warm, Pass::FilteredStepBack, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CsvPass, filtered_step_back_cold, Pass::FilteredStepBack, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CsvPass, filtered_step_back_1m_cold, Pass::FilteredStepBack, true, kLargePassRows)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
