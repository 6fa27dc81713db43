// The table workload, figure by figure, through the work-area functions on an
// exclusive open of a table of eight fields with the tags UPPER(NAME) and ID:
// 100,000 appends, 100,000 seeks, a full skip through the UPPER(NAME) tag, the
// tag DTOS(BORN)+CITY built over the 100,000 records, 100,000 compilations
// (cycling through 500 different texts, and of one text), 1,000,000 evaluations
// of UPPER(NAME)+STR(ID,10) and a natural-order scan reading four fields.
//
// Record i (1 to 100,000): ID i, NAME "Name " + StrZero((i*7919) % 100000, 6),
// CITY "City" + Str(i % 50, 2), BORN Date() - i % 20000, BAL i / 7, OK i even,
// CODE StrZero(i, 10), QTY i % 1000. Seek i looks for
// "NAME " + StrZero((i*31) % 100000, 6). Each iteration is one whole figure:
// run with --benchmark_repetitions=15 and read the medians.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/platform/rdd/bench_tables.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/runtime.h"

namespace {

using rddbench::Folder;

constexpr int kRecords = 100000;
constexpr int kEvaluations = 1000000;
constexpr int kCompilations = 100000;
constexpr int kTexts = 500;

rt::Usual structure() {
    return rddtest::structure({{"ID", "N", 10, 0},
                               {"NAME", "C", 30, 0},
                               {"CITY", "C", 20, 0},
                               {"BORN", "D", 8, 0},
                               {"BAL", "N", 12, 2},
                               {"OK", "L", 1, 0},
                               {"CODE", "C", 10, 0},
                               {"QTY", "N", 6, 0}});
}

std::string strZero(int n, int width) { return std::string(rt::StrZero(rt::Usual(n), rt::Usual(width)).str()); }

// The field values of every record, made once so that the appends time the table alone.
struct Rows {
    std::vector<std::vector<rt::Usual>> values;
    Rows() {
        int32_t today = rt::today();
        values.reserve(kRecords);
        for (int i = 1; i <= kRecords; ++i) {
            values.push_back({
                rt::Usual(i),
                rt::Usual("Name " + strZero(int((int64_t(i) * 7919) % 100000), 6)),
                rt::Usual("City" + std::string(rt::Str(rt::Usual(i % 50), rt::Usual(2)).str())),
                rt::Usual::date(today - i % 20000),
                rt::Usual(double(i) / 7),
                rt::Usual(i % 2 == 0),
                rt::Usual(strZero(i, 10)),
                rt::Usual(i % 1000),
            });
        }
    }
};

const Rows& rows() {
    static const Rows* r = new Rows;
    return *r;
}

void createTag(const char* name, const char* key) {
    rdd::DbOrderCondInfo cond;
    cond.fAdditive = true;
    rdd::OrdCondSet(cond);
    rdd::OrdCreate(rt::Usual(), rt::Usual(name), rt::Usual(key));
}

void createTable(const std::string& file) {
    rdd::DbCreate(file, structure(), "DBFCDX");
    rdd::DbUseArea(true, "DBFCDX", file, "WORK", false);
    createTag("NAME", "UPPER(NAME)");
    createTag("ID", "ID");
}

void appendRows() {
    for (const auto& record : rows().values) {
        rdd::DbAppend();
        for (size_t f = 0; f < record.size(); ++f) rdd::FieldPut(uint32_t(f + 1), record[f]);
    }
    rdd::DbCommit();
}

// The filled table that every figure but the appends reads.
struct Table {
    Folder dir;
    std::string file;
    Table() : file(dir.path + "/work.dbf") {
        createTable(file);
        appendRows();
        rdd::DbCloseAll();
    }
    void open(const char* order) {
        rdd::DbUseArea(true, "DBFCDX", file, "WORK", false);
        rdd::OrdSetFocus(order ? rt::Usual(order) : rt::Usual(0));
    }
};

Table& table() {
    static Table* t = new Table;
    return *t;
}

void BM_Append(benchmark::State& state) {
    Folder dir;
    std::string file = dir.path + "/append.dbf";
    rows();
    for (auto _ : state) {
        state.PauseTiming();
        createTable(file);
        state.ResumeTiming();
        appendRows();
        state.PauseTiming();
        rdd::DbCloseAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Append)->Unit(benchmark::kMillisecond);

void BM_Seek(benchmark::State& state) {
    table().open("NAME");
    std::vector<rt::Usual> keys;
    for (int i = 1; i <= kRecords; ++i)
        keys.push_back(rt::Usual("NAME " + strZero(int((int64_t(i) * 31) % 100000), 6)));
    for (auto _ : state) {
        int found = 0;
        for (const rt::Usual& key : keys) found += rdd::DbSeek(key);
        if (found != kRecords) state.SkipWithError("a seek missed");
    }
    rdd::DbCloseAll();
}
BENCHMARK(BM_Seek)->Unit(benchmark::kMillisecond);

void BM_SkipThrough(benchmark::State& state) {
    table().open("NAME");
    for (auto _ : state) {
        int n = 0;
        for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) ++n;
        if (n != kRecords) state.SkipWithError("the skip missed records");
    }
    rdd::DbCloseAll();
}
BENCHMARK(BM_SkipThrough)->Unit(benchmark::kMillisecond);

void BM_BuildTag(benchmark::State& state) {
    table().open(nullptr);
    for (auto _ : state) createTag("BORNCITY", "DTOS(BORN)+CITY");
    if (rdd::OrdKeyCount(rt::Usual("BORNCITY")).toInt64() != kRecords) state.SkipWithError("the tag misses keys");
    rdd::OrdDestroy(rt::Usual("BORNCITY"));
    rdd::DbCloseAll();
}
BENCHMARK(BM_BuildTag)->Unit(benchmark::kMillisecond);

// 500 texts: five shapes of key and filter expression, a hundred numbers each.
std::vector<std::string> compileTexts() {
    std::vector<std::string> texts;
    for (int n = 1; n <= kTexts / 5; ++n) {
        std::string k = std::to_string(n);
        texts.push_back("UPPER(NAME)+STR(ID," + k + ")");
        texts.push_back("DTOS(BORN)+CITY+\"" + k + "\"");
        texts.push_back("BAL * " + k + " > QTY .AND. OK");
        texts.push_back("SUBSTR(CODE, " + k + ", 3) == \"000\"");
        texts.push_back("IIF(OK, QTY + " + k + ", BAL / 7)");
    }
    return texts;
}

void BM_Compile(benchmark::State& state) {
    const bool many = state.range(0) != 0;
    std::vector<std::string> texts = many ? compileTexts() : std::vector<std::string>{"UPPER(NAME)+STR(ID,10)"};
    table().open(nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kCompilations; ++i) {
            rt::Usual block = rt::MacroCompile(texts[size_t(i) % texts.size()]);
            if (!block.isBlock()) state.SkipWithError("a text did not compile");
        }
    }
    rdd::DbCloseAll();
    state.SetLabel(many ? "500 texts" : "one text");
}
BENCHMARK(BM_Compile)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Evaluate(benchmark::State& state) {
    table().open(nullptr);
    rdd::DbGoto(rt::Usual(54321));
    rt::Usual block = rt::MacroCompile("UPPER(NAME)+STR(ID,10)");
    const std::string expected = "NAME " + strZero(int((int64_t(54321) * 7919) % 100000), 6) +
                                 std::string(19, ' ') + "     54321";
    for (auto _ : state) {
        for (int i = 0; i < kEvaluations; ++i) benchmark::DoNotOptimize(rt::Eval(block));
    }
    if (rt::Eval(block).str() != expected) state.SkipWithError("the key is not the expected one");
    rdd::DbCloseAll();
}
BENCHMARK(BM_Evaluate)->Unit(benchmark::kMillisecond);

void BM_Scan(benchmark::State& state) {
    table().open(nullptr);
    for (auto _ : state) {
        int n = 0;
        for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) {
            benchmark::DoNotOptimize(rdd::FieldGet(1));
            benchmark::DoNotOptimize(rdd::FieldGet(2));
            benchmark::DoNotOptimize(rdd::FieldGet(4));
            benchmark::DoNotOptimize(rdd::FieldGet(5));
            ++n;
        }
        if (n != kRecords) state.SkipWithError("the scan missed records");
    }
    rdd::DbCloseAll();
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
