// TextServer throughput: a full skip + field-get pass over a 1,000,000-row CSV of
// 10 columns, beside a plain buffered line count of the same file; COBOL records
// read, and read and updated in place, per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "platform/runtime/runtime.h"
#include "textserver/textserver.h"

namespace {

using rt::Symbol;
using rt::Usual;

constexpr int kCsvRows = 1000000;
constexpr int kCsvColumns = 10;
// The records are 16 characters each, plus CR LF.
constexpr int kCobolRecords = 200000;

using textbench::folder;

// Built once, on the first call. The file has a header line "Col1;...;Col10", then 1,000,000 rows,
// each line ending in CR LF.
const std::string& csvFile() {
    static const std::string path = [] {
        std::string p = folder() + "/rows.csv";
        std::ofstream out(p, std::ios::binary);
        std::string line;
        for (int c = 1; c <= kCsvColumns; ++c) line += (c > 1 ? ";" : "") + std::string("Col") + std::to_string(c);
        out << line << "\r\n";
        for (int r = 1; r <= kCsvRows; ++r) {
            line.clear();
            for (int c = 1; c <= kCsvColumns; ++c) {
                if (c > 1) line += ';';
                // Column 3 is quoted and holds the separator ';' itself, so the parser has to
                // honour quotes. For example, row 7 has "text; 7" there, and its other columns are
                // 7 * c.
                if (c == 3) line += "\"text; " + std::to_string(r) + "\"";
                else line += std::to_string(r * c);
            }
            out << line << "\r\n";
        }
        return p;
    }();
    return path;
}

// Symbols are interned once, as compiled callers hold them.
Usual send(const Usual& o, Symbol m, std::initializer_list<Usual> args = {}) {
    // The initializer list is copied into a vector, which is then passed to rt::Send.
    std::vector<Usual> a(args);
    return rt::Send(o, m, a);
}

const Symbol kOpen("OPEN"), kClose("CLOSE"), kFieldGet("FIELDGET"), kFieldPut("FIELDPUT"), kSkip("SKIP"),
    kEof("EOF"), kFieldNames("FIELDNAMES"), kAddRecTypeInfo("ADDRECTYPEINFO");

void BM_CsvSkipAndFieldGet(benchmark::State& state) {
    textserver::registerTextServer();
    const std::string& path = csvFile();
    int64_t rows = 0;
    for (auto _ : state) {
        // A new server is created and opened in every iteration, so the time includes Open as well
        // as the pass.
        Usual s = rt::CreateInstance(Symbol("CSVSERVER"));
        // FIELDNAMES is set before Open. The file's first line holds the column names.
        rt::IVarPut(s, kFieldNames, Usual(true));
        send(s, kOpen, {Usual(path), Usual(";")});
        // The ten column numbers are made once per pass, outside the row loop, so that loop builds
        // no Usual for them.
        const Usual columns[kCsvColumns] = {Usual(1), Usual(2), Usual(3), Usual(4), Usual(5),
                                            Usual(6), Usual(7), Usual(8), Usual(9), Usual(10)};
        const Usual one(1);
        // Reads all ten columns of the current row, then moves one row. The loop ends when EOF
        // turns true.
        while (!rt::IVarGet(s, kEof).asLogic()) {
            for (const Usual& c : columns) benchmark::DoNotOptimize(send(s, kFieldGet, {c}));
            send(s, kSkip, {one});
            ++rows;
        }
        send(s, kClose);
    }
    state.SetItemsProcessed(rows);
    // Rows per pass, to compare with kCsvRows.
    state.counters["rows"] = double(rows) / double(state.iterations());
}
BENCHMARK(BM_CsvSkipAndFieldGet)->Unit(benchmark::kMillisecond);

void BM_PlainBufferedLineCount(benchmark::State& state) {
    const std::string& path = csvFile();
    int64_t lines = 0;
    std::vector<char> buf(64 * 1024);
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        size_t n;
        // memchr is given only the bytes left in the chunk, n - (p - buf). For example, with n =
        // 10 and '\n' at 4 and 9, the searches cover 10 bytes, then 5, then 0, so the count rises
        // by 2.
        while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0)
            for (const char* p = buf.data(); (p = static_cast<const char*>(std::memchr(p, '\n', n - size_t(p - buf.data()))));
                 ++p)
                ++lines;
        std::fclose(f);
    }
    // The header line is not a row.
    state.SetItemsProcessed(lines - state.iterations());
}
BENCHMARK(BM_PlainBufferedLineCount)->Unit(benchmark::kMillisecond);

const std::string& cobolFile() {
    static const std::string path = [] {
        std::string p = folder() + "/records.dat";
        std::ofstream out(p, std::ios::binary);
        char line[32];
        for (int r = 1; r <= kCobolRecords; ++r) {
            // Each record is "A", then "NAME", then the number left-justified in 6 characters,
            // then a zero-padded 5-digit quantity. For r = 42 this gives "ANAME42    00042": 16
            // characters before CR LF.
            std::snprintf(line, sizeof line, "ANAME%-6d%05d\r\n", r % 1000000, r % 100000);
            out << line;
        }
        return p;
    }();
    return path;
}

Usual cobolServer() {
    textserver::registerTextServer();
    // Each field is described as an array of name, type, 1-based start, length and a final 0.
    auto def = [](const char* name, const char* type, int start, int length) {
        return Usual(rt::Array{Usual(name), Usual(type), Usual(start), Usual(length), Usual(0)});
    };
    Usual file[1] = {Usual(cobolFile())};
    Usual s = rt::CreateInstance(Symbol("COBOLSERVER"), file);
    // The three fields cover the record exactly: TAG is byte 1, NAME bytes 2 to 11, QTY bytes 12
    // to 16. This matches the 16 passed as the last argument.
    send(s, kAddRecTypeInfo,
         {Usual(rt::Array{def("TAG", "C", 1, 1), def("NAME", "C", 2, 10), def("QTY", "N", 12, 5)}), Usual("A"),
          Usual(16)});
    send(s, kOpen);
    return s;
}

// One pass over every record: a field read, and with `update` a write of it that
// the next move commits in place.
void cobolPass(benchmark::State& state, bool update) {
    int64_t records = 0;
    for (auto _ : state) {
        Usual s = cobolServer();
        // QTY is the third field in the list given to ADDRECTYPEINFO.
        const Usual qty(3);
        // The record current after Open is read before any Skip. The loop stops when Skip answers
        // false or EOF turns true.
        do {
            Usual v = send(s, kFieldGet, {qty});
            // The written value wraps to stay within five digits, so 99999 becomes 0. Updates
            // change the shared file that later passes read.
            if (update) send(s, kFieldPut, {qty, Usual((v.asInt() + 1) % 100000)});
            benchmark::DoNotOptimize(v);
            ++records;
        } while (send(s, kSkip).asLogic() && !rt::IVarGet(s, kEof).asLogic());
        send(s, kClose);
    }
    state.SetItemsProcessed(records);
}

void BM_CobolRead(benchmark::State& state) { cobolPass(state, false); }
BENCHMARK(BM_CobolRead)->Unit(benchmark::kMillisecond);

void BM_CobolReadAndUpdate(benchmark::State& state) { cobolPass(state, true); }
BENCHMARK(BM_CobolReadAndUpdate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
