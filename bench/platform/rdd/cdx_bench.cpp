// Index tags against std::multimap, 100,000 keys each: inserts (table
// appends: random keys, rising record numbers), seeks of existing keys, a full
// walk, and a bulk build. Numeric keys and 30-byte character keys. Then the
// ordinal questions on a 100,000-key tag: the position of a cursor's entry,
// a cursor put at a position, and the first position asked after the bag was
// read again (when the key counts are gathered).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/rdd/cdx/bag.h"

using namespace rdd::cdx;

namespace {

// Every workload has this many keys, and record numbers run from 1 to kKeys.
constexpr uint32_t kKeys = 100000;

// A key type and fixed key length together with the encoded keys, so the same byte strings feed
// both the tag and the multimap.
struct Workload {
    KeyType type;
    uint16_t keyLength;
    std::vector<std::string> keys;  // the key of record i + 1
};

// Both workloads are built once, on first use, from fixed seeds, so every benchmark and every run
// sees identical keys. Numeric keys are values from 0 to 99,999.99 in steps of 0.01. Character
// keys are a surname, a first name and a number below 50,000, encoded at 30 bytes. Keys can
// repeat, and std::multimap keeps every copy.
const Workload& workload(bool character) {
    static const Workload numbers = [] {
        Workload w{KeyType::Numeric, 8, {}};
        std::mt19937 rng(1);
        for (uint32_t i = 0; i < kKeys; ++i) w.keys.push_back(encodeNumber(double(rng() % 10000000) / 100));
        return w;
    }();
    static const Workload names = [] {
        static const char* first[] = {"ROSSI", "BIANCHI", "COLOMBO", "RUSSO", "GALLO", "COSTA", "FERRARI", "ESPOSITO"};
        static const char* second[] = {"ANNA", "LUCA", "MARCO", "GIULIA", "PAOLO", "SOFIA", "ELENA", "ANDREA"};
        Workload w{KeyType::Character, 30, {}};
        std::mt19937 rng(2);
        for (uint32_t i = 0; i < kKeys; ++i)
            w.keys.push_back(encodeCharacter(std::string(first[rng() % 8]) + " " + second[rng() % 8] + " " +
                                                 std::to_string(rng() % 50000),
                                             30));
        return w;
    }();
    return character ? names : numbers;
}

// Owns one bag file in a fresh temporary folder and aborts if the folder cannot be made. The
// destructor resets the Bag before it removes the folder, so the Bag is destroyed before its file
// is deleted.
class TempBag {
public:
    TempBag() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cdxbench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        dir_ = pattern;
        bag_ = Bag::create(std::make_unique<FdPageFile>(FdPageFile::open(dir_ + "/bench.cdx", FdPageFile::Mode::Create)));
    }
    ~TempBag() {
        bag_.reset();
        std::filesystem::remove_all(dir_);
    }
    Bag& bag() { return *bag_; }
    // Flushes first so the file holds everything written so far. The new Bag is opened on the same
    // file before the assignment destroys the old one.
    void reopen() {
        bag_->flush();
        bag_ = Bag::open(std::make_unique<FdPageFile>(FdPageFile::open(dir_ + "/bench.cdx", FdPageFile::Mode::ReadWrite)));
    }

private:
    std::string dir_;
    std::unique_ptr<Bag> bag_;
};

// Tag settings shared by every benchmark. The name BENCH is what tag("BENCH") looks up after a
// reopen.
TagSpec specFor(const Workload& w) {
    TagSpec spec;
    spec.name = "BENCH";
    spec.keyExpression = "KEY";
    spec.keyLength = w.keyLength;
    spec.keyType = w.type;
    return spec;
}

// Pairs key i with record i + 1 in workload order, unsorted, so the tag's build does the ordering.
KeyList keyList(const Workload& w) {
    KeyList keys(w.keyLength);
    keys.reserve(w.keys.size());
    for (uint32_t i = 0; i < w.keys.size(); ++i) keys.add(w.keys[i], i + 1);
    return keys;
}

// Only the inserts and the flush are timed. Making the bag and its empty tag, and destroying them,
// happen with timing paused, so each iteration starts from an empty tag.
void BM_CdxInsert(benchmark::State& state) {
    const Workload& w = workload(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto bag = std::make_unique<TempBag>();
        Tag& tag = bag->bag().addTag(specFor(w), KeyList(w.keyLength));
        state.ResumeTiming();
        for (uint32_t i = 0; i < w.keys.size(); ++i) tag.insert(w.keys[i], i + 1);
        bag->bag().flush();
        state.PauseTiming();
        bag.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

// The same inserts into memory with no flush, to compare against the tag.
void BM_MultimapInsert(benchmark::State& state) {
    const Workload& w = workload(state.range(0));
    for (auto _ : state) {
        std::multimap<std::string, uint32_t> map;
        for (uint32_t i = 0; i < w.keys.size(); ++i) map.emplace(w.keys[i], i + 1);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_CdxSeek(benchmark::State& state) {
    const Workload& w = workload(state.range(0));
    TempBag bag;
    Tag& tag = bag.bag().addTag(specFor(w), keyList(w));
    std::mt19937 rng(3);
    // 100,000 random probe indexes drawn once from seed 3. The multimap benchmark uses the same
    // seed, so both look up the same keys in the same order.
    std::vector<uint32_t> probes(kKeys);
    for (uint32_t& p : probes) p = rng() % kKeys;
    Cursor c;
    for (auto _ : state) {
        size_t found = 0;
        for (uint32_t p : probes) found += tag.seek(c, w.keys[p]);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_MultimapSeek(benchmark::State& state) {
    const Workload& w = workload(state.range(0));
    std::multimap<std::string, uint32_t> map;
    for (uint32_t i = 0; i < w.keys.size(); ++i) map.emplace(w.keys[i], i + 1);
    std::mt19937 rng(3);
    std::vector<uint32_t> probes(kKeys);
    for (uint32_t& p : probes) p = rng() % kKeys;
    for (auto _ : state) {
        size_t found = 0;
        // Every probe key is present, so lower_bound never returns end(). The record number is
        // summed to keep the loop from being optimized away.
        for (uint32_t p : probes) found += map.lower_bound(w.keys[p])->second;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

// range(1): 1 = the bag was just opened, so the walk reads every page.
void BM_CdxWalk(benchmark::State& state) {
    const Workload& w = workload(state.range(0));
    TempBag bag;
    bag.bag().addTag(specFor(w), keyList(w));
    for (auto _ : state) {
        // With range(1) set, the reopen and the key type are handled untimed; the key type is set
        // again after each reopen. The timed walk then starts on a freshly opened bag.
        if (state.range(1)) {
            state.PauseTiming();
            bag.reopen();
            bag.bag().tag("BENCH")->setKeyType(w.type);
            state.ResumeTiming();
        }
        Tag& tag = *bag.bag().tag("BENCH");
        Cursor c;
        uint64_t sum = 0;
        // Summing record numbers keeps the walk from being optimized away. A walk over all 100,000
        // entries sums to 5,000,050,000, whatever the order.
        for (bool ok = tag.first(c); ok; ok = tag.next(c)) sum += c.recno;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_MultimapWalk(benchmark::State& state) {
    const Workload& w = workload(state.range(0));
    std::multimap<std::string, uint32_t> map;
    for (uint32_t i = 0; i < w.keys.size(); ++i) map.emplace(w.keys[i], i + 1);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (auto& [key, rec] : map) sum += rec;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

// The KeyList is made untimed, so only addTag and the flush are counted.
void BM_CdxBuild(benchmark::State& state) {
    const Workload& w = workload(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto bag = std::make_unique<TempBag>();
        KeyList keys = keyList(w);
        state.ResumeTiming();
        bag->bag().addTag(specFor(w), std::move(keys));
        bag->bag().flush();
        state.PauseTiming();
        bag.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

// The multimap's bulk build: sort the pairs, then fill it in order.
void BM_MultimapBuild(benchmark::State& state) {
    const Workload& w = workload(state.range(0));
    for (auto _ : state) {
        std::vector<std::pair<std::string, uint32_t>> pairs;
        pairs.reserve(kKeys);
        for (uint32_t i = 0; i < w.keys.size(); ++i) pairs.emplace_back(w.keys[i], i + 1);
        std::sort(pairs.begin(), pairs.end());
        std::multimap<std::string, uint32_t> map;
        // Because the pairs arrive sorted, inserting each one with end() as the hint is amortized
        // constant time, so the fill is linear after the sort.
        for (auto& p : pairs) map.emplace_hint(map.end(), std::move(p));
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

// Cursors on random entries, and random positions, for the ordinal benchmarks.
constexpr uint32_t kProbes = 1000;

// Positions are 1-based, from 1 to kKeys, drawn from seed 4 so they are the same between runs.
std::vector<uint64_t> randomPositions() {
    std::mt19937 rng(4);
    std::vector<uint64_t> p(kProbes);
    for (uint64_t& i : p) i = 1 + rng() % kKeys;
    return p;
}

void BM_CdxKeyPosition(benchmark::State& state) {
    const Workload& w = workload(state.range(0));
    TempBag bag;
    Tag& tag = bag.bag().addTag(specFor(w), keyList(w));
    std::mt19937 rng(5);
    std::vector<Cursor> cursors(kProbes);
    // Each of the 1,000 cursors is placed, untimed, on a random entry with gotoKey, given both the
    // key and its record number i + 1.
    for (Cursor& c : cursors) {
        uint32_t i = rng() % kKeys;
        tag.gotoKey(c, w.keys[i], i + 1);
    }
    for (auto _ : state) {
        uint64_t sum = 0;
        // Each timed pass asks for the ordinal position of all 1,000 cursors.
        for (Cursor& c : cursors) sum += tag.keyPosition(c);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kProbes);
}

void BM_CdxGotoPosition(benchmark::State& state) {
    const Workload& w = workload(state.range(0));
    TempBag bag;
    Tag& tag = bag.bag().addTag(specFor(w), keyList(w));
    const std::vector<uint64_t> positions = randomPositions();
    Cursor c;
    for (auto _ : state) {
        uint64_t sum = 0;
        // A position that gotoPosition does not reach adds 0 instead of a record number.
        for (uint64_t p : positions) sum += tag.gotoPosition(c, p) ? c.recno : 0;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kProbes);
}

// One position asked right after the bag was opened again, as after another
// process changed it: the cost of the first question on a cold bag.
void BM_CdxFirstPositionAfterReopen(benchmark::State& state) {
    const Workload& w = workload(state.range(0));
    TempBag bag;
    bag.bag().addTag(specFor(w), keyList(w));
    // Each iteration reopens the bag, looks up the tag and sets its key type with timing paused.
    // Only one gotoPosition to position 50,000 is timed.
    for (auto _ : state) {
        state.PauseTiming();
        bag.reopen();
        Tag& tag = *bag.bag().tag("BENCH");
        tag.setKeyType(w.type);
        state.ResumeTiming();
        Cursor c;
        benchmark::DoNotOptimize(tag.gotoPosition(c, kKeys / 2));
    }
}

}  // namespace

// Argument 0: numeric keys, 1: 30-byte character keys.
BENCHMARK(BM_CdxInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultimapInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CdxSeek)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultimapSeek)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Both key types are walked twice: on a bag that stays open (second argument 0) and on one
// reopened before each pass (1).
BENCHMARK(BM_CdxWalk)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultimapWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CdxBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultimapBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CdxKeyPosition)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CdxGotoPosition)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CdxFirstPositionAfterReopen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
