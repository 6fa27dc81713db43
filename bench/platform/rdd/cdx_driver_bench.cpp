// The index driver through the work-area functions on an exclusive open, each
// beside the same keys in std::multimap (the in-memory bound): 100,000 appends
// into a table with two tags (UPPER(NAME) and a numeric key), 100,000 seeks on
// each tag, a full skip through each, and building a tag over 100,000 records.
// Then a shared open of a 100,000-record table with a tag on UPPER(NAME), its
// bag cache filled by a walk through the order: the cost of one append and of
// one update (lock, replace the name, unlock), each under the bag's lock with
// its refresh and flush; and the order's key number and key goto.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/rdd/cdx/key_codec.h"
#include "bench/platform/rdd/bench_tables.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/text.h"

namespace {

using rddbench::Folder;

constexpr uint32_t kRecords = 100000;

// Record i + 1: a name of duplicated words and a number with two decimals.
struct Rows {
    std::vector<std::string> names;
    std::vector<double> amounts;
    Rows() {
        static const char* first[] = {"Rossi", "Bianchi", "Colombo", "Russo", "Gallo", "Costa", "Ferrari", "Esposito"};
        static const char* second[] = {"Anna", "Luca", "Marco", "Giulia", "Paolo", "Sofia", "Elena", "Andrea"};
        std::mt19937 rng(2);
        for (uint32_t i = 0; i < kRecords; ++i) {
            names.push_back(std::string(first[rng() % 8]) + " " + second[rng() % 8] + " " + std::to_string(rng() % 50000));
            amounts.push_back(double(rng() % 10000000) / 100);
        }
    }
};

const Rows& rows() {
    static const Rows* r = new Rows;
    return *r;
}

rt::Usual structure() { return rddtest::structure({{"NAME", "C", 30, 0}, {"AMOUNT", "N", 12, 2}}); }

void createTag(const char* name, const char* key) {
    rdd::DbOrderCondInfo cond;
    cond.fAdditive = true;
    rdd::OrdCondSet(cond);
    rdd::OrdCreate(rt::Usual(), rt::Usual(name), rt::Usual(key));
}

void appendRows() {
    const Rows& r = rows();
    for (uint32_t i = 0; i < kRecords; ++i) {
        rdd::DbAppend();
        rdd::FieldPut(1, rt::Usual(r.names[i]));
        rdd::FieldPut(2, rt::Usual::flt(r.amounts[i], 12, 2));
    }
    rdd::DbCommit();
}

// The tag's key of record i + 1, as the multimap holds it.
std::string mapKey(bool numeric, uint32_t i) {
    if (numeric) return rdd::cdx::encodeNumber(rows().amounts[i]);
    return rdd::cdx::encodeCharacter(rt::upper(rows().names[i]), 30);
}

// Writes the table of 100,000 records with the NAME tag, and the AMOUNT tag
// when asked.
void writeIndexedTable(const std::string& file, bool amountTag) {
    rdd::DbCreate(file, structure(), "DBFCDX");
    rdd::DbUseArea(true, "DBFCDX", file, "FILL", false);
    createTag("NAME", "UPPER(NAME)");
    if (amountTag) createTag("AMOUNT", "AMOUNT");
    appendRows();
    rdd::DbCloseAll();
}

// One indexed table of 100,000 records for the reading benchmarks.
struct IndexedTable {
    Folder dir;
    std::string file;
    IndexedTable() : file(dir.path + "/read.dbf") { writeIndexedTable(file, true); }
    void open(bool numeric) {
        rdd::DbUseArea(true, "DBFCDX", file, "READ", false);
        rdd::OrdSetFocus(rt::Usual(numeric ? "AMOUNT" : "NAME"));
    }
};

IndexedTable& indexedTable() {
    static IndexedTable* t = new IndexedTable;
    return *t;
}

std::multimap<std::string, uint32_t> filledMap(bool numeric) {
    std::multimap<std::string, uint32_t> map;
    for (uint32_t i = 0; i < kRecords; ++i) map.emplace(mapKey(numeric, i), i + 1);
    return map;
}

std::vector<uint32_t> probes() {
    std::mt19937 rng(3);
    std::vector<uint32_t> p(kRecords);
    for (uint32_t& i : p) i = rng() % kRecords;
    return p;
}

const char* label(bool numeric) { return numeric ? "numeric key" : "UPPER(NAME)"; }

void BM_DriverAppendTwoTags(benchmark::State& state) {
    Folder dir;
    std::string file = dir.path + "/append.dbf";
    rows();
    for (auto _ : state) {
        state.PauseTiming();
        rdd::DbCreate(file, structure(), "DBFCDX");
        rdd::DbUseArea(true, "DBFCDX", file, "APPEND", false);
        createTag("NAME", "UPPER(NAME)");
        createTag("AMOUNT", "AMOUNT");
        state.ResumeTiming();
        appendRows();
        rdd::DbCloseAll();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_DriverAppendTwoTags)->Unit(benchmark::kMillisecond);

void BM_MultimapAppendTwoKeys(benchmark::State& state) {
    std::vector<std::string> names, numbers;
    for (uint32_t i = 0; i < kRecords; ++i) {
        names.push_back(mapKey(false, i));
        numbers.push_back(mapKey(true, i));
    }
    for (auto _ : state) {
        std::multimap<std::string, uint32_t> byName, byNumber;
        for (uint32_t i = 0; i < kRecords; ++i) {
            byName.emplace(names[i], i + 1);
            byNumber.emplace(numbers[i], i + 1);
        }
        benchmark::DoNotOptimize(byName.size() + byNumber.size());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MultimapAppendTwoKeys)->Unit(benchmark::kMillisecond);

void BM_DriverSeek(benchmark::State& state) {
    const bool numeric = state.range(0) != 0;
    indexedTable().open(numeric);
    std::vector<rt::Usual> keys;
    for (uint32_t p : probes())
        keys.push_back(numeric ? rt::Usual(rows().amounts[p]) : rt::Usual(rt::upper(rows().names[p])));
    for (auto _ : state) {
        size_t found = 0;
        for (const rt::Usual& key : keys) found += rdd::DbSeek(key);
        benchmark::DoNotOptimize(found);
    }
    rdd::DbCloseAll();
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetLabel(label(numeric));
}
BENCHMARK(BM_DriverSeek)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MultimapSeekRecords(benchmark::State& state) {
    const bool numeric = state.range(0) != 0;
    auto map = filledMap(numeric);
    std::vector<std::string> keys;
    for (uint32_t p : probes()) keys.push_back(mapKey(numeric, p));
    for (auto _ : state) {
        size_t found = 0;
        for (const std::string& key : keys) found += map.lower_bound(key)->second;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetLabel(label(numeric));
}
BENCHMARK(BM_MultimapSeekRecords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DriverSkipThrough(benchmark::State& state) {
    const bool numeric = state.range(0) != 0;
    indexedTable().open(numeric);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) sum += rdd::RecNo();
        benchmark::DoNotOptimize(sum);
    }
    rdd::DbCloseAll();
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetLabel(label(numeric));
}
BENCHMARK(BM_DriverSkipThrough)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MultimapWalkRecords(benchmark::State& state) {
    const bool numeric = state.range(0) != 0;
    auto map = filledMap(numeric);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (auto& [key, rec] : map) sum += rec;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetLabel(label(numeric));
}
BENCHMARK(BM_MultimapWalkRecords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DriverBuildTag(benchmark::State& state) {
    const bool numeric = state.range(0) != 0;
    indexedTable().open(numeric);
    for (auto _ : state) createTag("BUILT", numeric ? "AMOUNT" : "UPPER(NAME)");
    rdd::DbCloseAll();
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetLabel(label(numeric));
}
BENCHMARK(BM_DriverBuildTag)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The multimap's bulk build: sort the pairs, then fill it in order.
void BM_MultimapBuildRecords(benchmark::State& state) {
    const bool numeric = state.range(0) != 0;
    std::vector<std::string> keys;
    for (uint32_t i = 0; i < kRecords; ++i) keys.push_back(mapKey(numeric, i));
    for (auto _ : state) {
        std::vector<std::pair<std::string, uint32_t>> pairs;
        pairs.reserve(kRecords);
        for (uint32_t i = 0; i < kRecords; ++i) pairs.emplace_back(keys[i], i + 1);
        std::sort(pairs.begin(), pairs.end());
        std::multimap<std::string, uint32_t> map;
        for (auto& p : pairs) map.emplace_hint(map.end(), std::move(p));
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetLabel(label(numeric));
}
BENCHMARK(BM_MultimapBuildRecords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A table of 100,000 records with one tag on UPPER(NAME), opened shared;
// the walk through the order leaves every page of the tag in the bag's cache.
struct SharedTable {
    Folder dir;
    std::string file;
    SharedTable() : file(dir.path + "/shared.dbf") { writeIndexedTable(file, false); }
    void open(bool nameOrder) {
        rdd::DbUseArea(true, "DBFCDX", file, "SHARED", true);
        rdd::OrdSetFocus(rt::Usual("NAME"));
        uint64_t sum = 0;
        for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) sum += rdd::RecNo();
        benchmark::DoNotOptimize(sum);
        if (!nameOrder) rdd::OrdSetFocus(rt::Usual(0));
    }
    // Pages of the bag: about what its cache holds after the walk.
    double bagPages() const { return double(std::filesystem::file_size(dir.path + "/shared.cdx") / 512); }
};

SharedTable& sharedTable() {
    static SharedTable* t = new SharedTable;
    return *t;
}

const char* orderLabel(bool nameOrder) { return nameOrder ? "NAME order" : "natural order"; }

// range(0): 1 = the NAME order in focus.
void BM_SharedAppend(benchmark::State& state) {
    const bool nameOrder = state.range(0) != 0;
    sharedTable().open(nameOrder);
    state.counters["bag_pages"] = sharedTable().bagPages();
    const Rows& r = rows();
    uint32_t i = 0;
    for (auto _ : state) {
        rdd::DbAppend();
        rdd::FieldPut(1, rt::Usual(r.names[i++ % kRecords]));
        rdd::DbUnlock();
    }
    rdd::DbCloseAll();
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(orderLabel(nameOrder));
}
BENCHMARK(BM_SharedAppend)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SharedUpdate(benchmark::State& state) {
    const bool nameOrder = state.range(0) != 0;
    sharedTable().open(nameOrder);
    state.counters["bag_pages"] = sharedTable().bagPages();
    const Rows& r = rows();
    const std::vector<uint32_t> where = probes();
    uint32_t i = 0;
    for (auto _ : state) {
        rdd::DbGoto(rt::Usual(int32_t(where[i % kRecords] + 1)));
        rdd::RLock();
        rdd::FieldPut(1, rt::Usual(r.names[(i * 7 + 1) % kRecords]));
        rdd::DbUnlock();
        ++i;
    }
    rdd::DbCloseAll();
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(orderLabel(nameOrder));
}
BENCHMARK(BM_SharedUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The key number of the current record in the NAME order, on random records.
void BM_SharedKeyNo(benchmark::State& state) {
    sharedTable().open(true);
    const std::vector<uint32_t> where = probes();
    uint32_t i = 0;
    for (auto _ : state) {
        rdd::DbGoto(rt::Usual(int32_t(where[i++ % kRecords] + 1)));
        benchmark::DoNotOptimize(rdd::OrdKeyNo());
    }
    rdd::DbCloseAll();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SharedKeyNo)->Unit(benchmark::kMicrosecond);

void BM_SharedKeyGoto(benchmark::State& state) {
    sharedTable().open(true);
    const std::vector<uint32_t> where = probes();
    uint32_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(rdd::OrdKeyGoto(where[i++ % kRecords] + 1));
    rdd::DbCloseAll();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SharedKeyGoto)->Unit(benchmark::kMicrosecond);

}  // namespace
