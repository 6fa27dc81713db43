// The remote table driver against the engine server on loopback: the round
// trip of RddRemoteObject_Invoke beside a plain RemoteObject_Invoke of the same
// command, the time to open (and close) a 100,000-record table, records applied
// per second from list replies, and record-cache reads per second from the
// file store and the memory store; a browse of 1,000 skips (round trips and
// time, with and without the skip cache, with and without injected latency),
// seeks answered by the seek buffer, by the skip window and by the server on a
// 100,000-record table, and commits per second; server calls per 1,000
// order-information questions and lock + write + commit + unlock cycles per
// second; rows per second of #GETARRAYOFRECORDSSYNCH beside a local skip loop
// reading the same rows, and the time to switch an area to its snapshot for
// 1,000, 10,000 and 100,000 records.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>

#include "engine/classes/table_space.h"
#include "engine/server/server.h"
#include "engine/tableserver/table_server.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/memory.h"
#include "zor40/exports.h"
#include "zor40/objects/remote_invoke.h"
#include "zor40/session/open_connection.h"
#include "zor40/wire/value_blob.h"
#include "zorcdx/cache/skip_cache.h"
#include "zorcdx/navigation/navigation.h"
#include "zorcdx/navigation/seek.h"
#include "zorcdx/records/field_values.h"
#include "zorcdx/records/writes.h"
#include "zorcdx/zorcdx.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBigTable = 100000;

rt::Usual field(const char* name, const char* type, int len, int dec) {
    return rt::Usual(rt::Array{rt::Usual(name), rt::Usual(type), rt::Usual(len), rt::Usual(dec)});
}

// A table of `records` rows of ID, NAME, AMOUNT, DAY.
void makeNumbered(const fs::path& file, uint32_t records) {
    rt::Usual big(rt::Array{field("ID", "N", 8, 0), field("NAME", "C", 30, 0), field("AMOUNT", "N", 12, 2),
                            field("DAY", "D", 8, 0)});
    if (!rdd::DbCreate(file.string(), big, "DBFCDX", true, false, "NUMBERED")) throw std::runtime_error("create");
    for (uint32_t i = 1; i <= records; ++i) {
        rdd::DbAppend();
        rdd::FieldPut(1, rt::Usual(int32_t(i)));
        rdd::FieldPut(2, rt::Usual("name " + std::to_string(i)));
        rdd::FieldPut(3, rt::Usual(double(i) / 4));
    }
    rdd::DbCloseArea();
}

// A data root with BIG (100,000 records), T1000 and T10000, MEMOS (2,000
// records with memos) and KEYED (100,000 records in an unsorted NAME order, tags
// NAME and ID).
const fs::path& dataRoot() {
    static const fs::path root = [] {
        std::string tmpl = (fs::temp_directory_path() / "zorcdx-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
        fs::path dir = tmpl;
        rdd::AreaSelection selection(rdd::firstFreeArea());
        makeNumbered(dir / "big.dbf", kBigTable);
        makeNumbered(dir / "t1000.dbf", 1000);
        makeNumbered(dir / "t10000.dbf", 10000);
        rt::Usual memos(rt::Array{field("ID", "N", 8, 0), field("NOTE", "M", 10, 0)});
        if (!rdd::DbCreate((dir / "memos.dbf").string(), memos, "DBFCDX", true, false, "MEMOS"))
            throw std::runtime_error("memos");
        for (uint32_t i = 1; i <= 2000; ++i) {
            rdd::DbAppend();
            rdd::FieldPut(1, rt::Usual(int32_t(i)));
            rdd::FieldPut(2, rt::Usual(std::string(40 + i % 200, 'm')));
        }
        rdd::DbCloseArea();
        rt::Usual keyed(rt::Array{field("ID", "N", 8, 0), field("NAME", "C", 20, 0)});
        if (!rdd::DbCreate((dir / "keyed.dbf").string(), keyed, "DBFCDX", true, false, "KEYED"))
            throw std::runtime_error("keyed");
        for (uint32_t i = 1; i <= kBigTable; ++i) {
            rdd::DbAppend();
            rdd::FieldPut(1, rt::Usual(int32_t(i)));
            rdd::FieldPut(2, rt::Usual("key " + std::to_string((i * 7919u) % kBigTable + 1)));
        }
        for (auto [tag, key] : {std::pair{"NAME", "UPPER(NAME)"}, std::pair{"ID", "ID"}}) {
            rdd::DbOrderCondInfo c;
            c.fAdditive = true;
            rdd::OrdCondSet(c);
            if (!rdd::OrdCreate(rt::Usual(), rt::Usual(tag), rt::Usual(key))) throw std::runtime_error(tag);
        }
        rdd::DbCloseArea();
        return dir;
    }();
    return root;
}

struct Engine {
    std::unique_ptr<engine::Server> server;
    zor40::ConnHandle conn = nullptr;
};

// One server per list-block size; its connection made current.
Engine& engineWith(uint32_t listBlock) {
    static std::map<uint32_t, Engine> engines;
    Engine& e = engines[listBlock];
    if (!e.server) {
        engine::ServerConfig cfg;
        cfg.users = std::make_shared<engine::UserTable>();
        cfg.users->add("bench", 1, "bench", 1);
        cfg.keyBits = 1024;
        cfg.root = dataRoot();
        cfg.log = nullptr;
        engine::TableOptions options;
        options.listBlock = listBlock;
        engine::addTableClasses(cfg.classes, options);
        e.server = std::make_unique<engine::Server>(cfg);
        std::string error;
        if (!e.server->start(error)) throw std::runtime_error(error);
        e.server->instruments().setRecording(false);
        if (!zor40::openHttpConnection("127.0.0.1", "bench", "bench", e.server->port())) throw std::runtime_error("open");
        e.conn = zor40::currentConnection();
    }
    zor40::setCurrentConnection(e.conn);
    // The driver keeps the connection it found first: let it find this one.
    zorcdx::__GetConnection(e.conn);
    return e;
}

rdd::WorkArea* openRemote(const char* name, bool shared = true) {
    rdd::UseAreaArgs args;
    args.newArea = true;
    args.driver = "ZORCDX";
    args.file = name;
    args.shared = shared;
    if (!rdd::TryDbUseArea(args)) return nullptr;
    return rdd::areaRecord(rdd::currentAreaNumber());
}

void closeArea(rdd::WorkArea* a) {
    rdd::AreaSelection selection(a->uiArea);
    rdd::DbCloseArea();
}

void BM_InvokeRoundTrip(benchmark::State& state) {
    Engine& e = engineWith(32);
    rdd::WorkArea* a = openRemote("MEMOS");
    if (!a) return state.SkipWithError("open");
    const bool driverWrapper = state.range(0) == 1;
    const int32_t object = zorcdx::areaInfo(a)->nZorClient;
    const rt::Array command{rt::Usual(rt::Symbol("_ALLORDERINFO")), rt::Usual(1), rt::Usual()};
    for (auto _ : state) {
        if (driverWrapper)
            benchmark::DoNotOptimize(zorcdx::RddRemoteObject_Invoke(e.conn, a, command, zorcdx::kCallWaits));
        else
            benchmark::DoNotOptimize(zor40::remoteObjectInvoke(e.conn, object, command, zorcdx::kCallWaits));
    }
    closeArea(a);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(driverWrapper ? "RddRemoteObject_Invoke" : "RemoteObject_Invoke");
}
BENCHMARK(BM_InvokeRoundTrip)->ArgName("driver")->Arg(1)->Arg(0)->UseRealTime();

void BM_OpenAndClose100k(benchmark::State& state) {
    engineWith(32);
    for (auto _ : state) {
        rdd::WorkArea* a = openRemote("BIG");
        if (!a || a->lRecCount != kBigTable) return state.SkipWithError("open");
        closeArea(a);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenAndClose100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ApplyListReply(benchmark::State& state) {
    const uint32_t block = uint32_t(state.range(0));
    Engine& e = engineWith(block - 1);
    rdd::WorkArea* a = openRemote("MEMOS");
    if (!a) return state.SkipWithError("open");
    zorcdx::RddRemoteObject_Invoke(e.conn, a, rt::Array{rt::Usual(rt::Symbol("_GETINITVALUES")), rt::Usual()},
                                   zorcdx::kCallWaits);
    const rt::Array captured = zorcdx::lastReply(a->uiArea);
    if (captured.at(6).array().size() != block) return state.SkipWithError("block");
    for (auto _ : state) {
        rt::Array reply;
        for (const rt::Usual& v : captured) reply.push_back(v);
        zorcdx::lastReply(a->uiArea) = reply;
        if (!zorcdx::_Zor_ReadRecordData(a)) return state.SkipWithError("refused");
    }
    closeArea(a);
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(BM_ApplyListReply)->ArgName("records")->Arg(33)->Arg(256)->UseRealTime();

void BM_CacheRead(benchmark::State& state) {
    constexpr uint32_t kArea = 900, kRecords = 1000, kRecSize = 128;
    const bool memory = state.range(0) == 1;
    zorcdx::driver().inMemoryCache = memory;
    rdd::WorkArea* a = rdd::areaRecord(kArea);
    a->uiArea = kArea;
    a->uiRecSize = kRecSize;
    a->lRecCount = kRecords;
    a->symAlias = rt::Symbol("BENCH");
    a->lpRecord = static_cast<uint8_t*>(rt::MemAlloc(kRecSize));
    zorcdx::AreaInfo& info = zorcdx::_Zor_Create(a);
    info.nZorClient = 1;
    zorcdx::_Zor_CreateCache(a, rt::Symbol("BENCH"));
    std::string image(kRecSize, 'r');
    uint32_t blobLength = 0;
    uint8_t* blob = zor40::array2Bin(rt::Array{rt::Usual(std::string(100, 'b'))}, blobLength);
    for (uint32_t n = 1; n <= kRecords; ++n) {
        zorcdx::_Zor__CacheStoreRaw(a, n, reinterpret_cast<const uint8_t*>(image.data()), false, false, false);
        zorcdx::_Zor__BLOBStoreRaw(a, blobLength, blob, n);
    }
    rt::MemFree(blob);
    std::mt19937 rng(7);
    for (auto _ : state) {
        if (!zorcdx::_Zor__SeekCache(a, 1 + rng() % kRecords)) return state.SkipWithError("miss");
    }
    zorcdx::_Zor__CacheClose(a);
    zorcdx::freeAreaInfo(kArea);
    rt::MemFree(a->lpRecord);
    std::memset(static_cast<void*>(a), 0, sizeof(rdd::WorkArea));
    zorcdx::driver().inMemoryCache = false;
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(memory ? "memory store" : "file store");
}
BENCHMARK(BM_CacheRead)->ArgName("memory")->Arg(0)->Arg(1);

// Server calls per 1,000 order-information questions (codes answered from the
// cached descriptions and code 3 from the skip cache), counted by the server.
void BM_OrderInfoServerCalls(benchmark::State& state) {
    Engine& e = engineWith(32);
    rdd::WorkArea* a = openRemote("MEMOS");
    if (!a) return state.SkipWithError("open");
    rdd::AreaSelection selection(a->uiArea);
    // An order to ask about (made once; it stays in the bench's data root).
    if (a->uiOrder == 0 && zorcdx::areaInfo(a)->nOrderCount == 0 &&
        !rdd::OrdCreate(rt::Usual(), rt::Usual("ID"), rt::Usual("ID")))
        return state.SkipWithError("order");
    rdd::dispatch<rdd::Slot::GoTop>(a);
    const uint32_t codes[] = {1, 2, 5, 6, 7, 22, 44, 45, 3};
    double calls = 0;
    for (auto _ : state) {
        uint64_t before = e.server->instruments().counter("ORDERINFOEX") + e.server->instruments().counter("_ALLORDERINFO");
        for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(rdd::OrdInfo(codes[i % 9]));
        calls += double(e.server->instruments().counter("ORDERINFOEX") + e.server->instruments().counter("_ALLORDERINFO") -
                        before);
    }
    state.counters["server_calls_per_1000"] = calls / double(state.iterations());
    closeArea(a);
}
BENCHMARK(BM_OrderInfoServerCalls)->UseRealTime();

// Record lock + field write + commit + unlock cycles on one record.
void BM_LockWriteCommitUnlock(benchmark::State& state) {
    engineWith(32);
    rdd::WorkArea* a = openRemote("BIG");
    if (!a) return state.SkipWithError("open");
    rdd::AreaSelection selection(a->uiArea);
    rdd::dispatch<rdd::Slot::GoTo>(a, 7);
    int32_t n = 0;
    for (auto _ : state) {
        if (!rdd::DbRLock(rt::Usual(int32_t(7)))) return state.SkipWithError("lock");
        rdd::dispatch<rdd::Slot::PutValue>(a, 2, rt::Usual(double(++n)));
        if (rdd::dispatch<rdd::Slot::GoCold>(a) != rdd::SUCCESS) return state.SkipWithError("commit");
        rdd::DbUnlock();
    }
    state.SetItemsProcessed(state.iterations());
    closeArea(a);
}
BENCHMARK(BM_LockWriteCommitUnlock)->UseRealTime();
uint64_t tableCalls(Engine& e) {
    uint64_t n = 0;
    for (const auto& [name, count] : e.server->instruments().counters()) n += count;
    return n;
}

// KEYED opened in its NAME order (the area counts positions in it; a skip of 0
// takes the server there).
rdd::WorkArea* openKeyed() {
    rdd::WorkArea* a = openRemote("KEYED");
    if (!a) return nullptr;
    zorcdx::areaInfo(a)->nCurrentOrder = 1;
    zorcdx::zorSkip(a, 0);
    return a;
}

// 1,000 skips: forward, backward after 1,000 forward, or random (±1 to ±20)
// from a random record; with the skip cache, or with it dropped before every
// skip; with a reply latency injected in the server.
void BM_ThousandSkips(benchmark::State& state) {
    const int mode = int(state.range(0));
    const bool cache = state.range(1) == 1;
    const uint32_t latency = uint32_t(state.range(2));
    Engine& e = engineWith(32);
    std::mt19937 rng(11);
    uint64_t trips = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rdd::WorkArea* a = openKeyed();
        if (!a) return state.SkipWithError("open");
        zorcdx::zorGoTo(a, 1 + rng() % (kBigTable - 3000));
        if (mode == 1)
            for (int i = 0; i < 1000; ++i) zorcdx::zorSkip(a, 1);
        e.server->instruments().setReplyLatency(latency);
        const uint64_t before = tableCalls(e);
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i) {
            if (!cache) zorcdx::_ZorDiscardSkipCache(a, 0);
            int32_t n = mode == 0 ? 1 : mode == 1 ? -1 : int32_t(rng() % 41) - 20;
            zorcdx::zorSkip(a, n == 0 ? 1 : n);
        }
        state.PauseTiming();
        trips += tableCalls(e) - before;
        e.server->instruments().setReplyLatency(0);
        closeArea(a);
        state.ResumeTiming();
    }
    static const char* modes[] = {"forward", "backward", "random"};
    state.counters["trips_per_1000"] = double(trips) / double(state.iterations());
    state.SetLabel(std::string(modes[mode]) + (cache ? " skip cache" : " no skip cache") + ", latency " +
                   std::to_string(latency) + " ms");
}
BENCHMARK(BM_ThousandSkips)
    ->ArgNames({"mode", "cache", "latency_ms"})
    ->ArgsProduct({{0, 1, 2}, {1, 0}, {0}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ThousandSkips)
    ->ArgNames({"mode", "cache", "latency_ms"})
    ->ArgsProduct({{0, 1, 2}, {1, 0}, {20}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A hard seek served by the seek buffer, a hard seek above the last key
// answered by the skip window, a soft seek of another key each time (never
// buffered) answered by the server.
void BM_Seek(benchmark::State& state) {
    const int kind = int(state.range(0));
    Engine& e = engineWith(32);
    rdd::WorkArea* a = openKeyed();
    if (!a) return state.SkipWithError("open");
    const uint64_t before = tableCalls(e);
    uint32_t i = 0;
    const rt::Usual buffered("KEY 777");
    const rt::Usual above("\xFF");
    for (auto _ : state) {
        if (kind == 0) {
            zorcdx::zorSeekUsual(a, buffered, false, false);
        } else if (kind == 1) {
            zorcdx::zorSeekUsual(a, above, false, false);
        } else {
            zorcdx::zorSeekUsual(a, rt::Usual("KEY " + std::to_string(1 + (i++ * 104729u) % kBigTable)), true, false);
        }
        if (kind != 1 && !a->fFound) return state.SkipWithError("not found");
    }
    state.counters["calls_per_seek"] = double(tableCalls(e) - before) / double(state.iterations());
    closeArea(a);
    static const char* kinds[] = {"seek buffer", "skip window", "server"};
    state.SetLabel(kinds[kind]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Seek)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

// One field changed and committed per record, through the records in turn;
// commit_bytes: the size of the last #COMMIT request as the server received it.
void BM_Commit(benchmark::State& state) {
    Engine& e = engineWith(32);
    rdd::WorkArea* a = openRemote("MEMOS", false);
    if (!a) return state.SkipWithError("open");
    uint32_t i = 0;
    for (auto _ : state) {
        zorcdx::zorGoTo(a, 1 + i % 2000);
        zorcdx::zorPutValue(a, 0, rt::Usual(int32_t(i++)));
        if (zorcdx::zorGoCold(a) != rdd::SUCCESS) return state.SkipWithError("commit");
    }
    // One more, recorded, for its size.
    e.server->instruments().setRecording(true);
    zorcdx::zorPutValue(a, 0, rt::Usual(int32_t(i)));
    zorcdx::zorGoCold(a);
    e.server->instruments().setRecording(false);
    const auto requests = e.server->instruments().requests();
    for (auto r = requests.rbegin(); r != requests.rend(); ++r) {
        if (r->command.at(0).asSymbol() != rt::Symbol("COMMIT")) continue;
        state.counters["commit_bytes"] = double(r->blob.size());
        break;
    }
    e.server->instruments().clearRequests();
    closeArea(a);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Commit)->UseRealTime();
rt::Array rowFields() {
    return rt::Array{rt::Usual("ID"), rt::Usual("NAME"), rt::Usual("AMOUNT"), rt::Usual("DAY")};
}

// Rows of the 10,000-record table: through #GETARRAYOFRECORDSSYNCH (1), or a
// skip loop making the same rows, over the remote area (2) or over the same
// table opened locally (0).
void BM_RowsOfTenThousand(benchmark::State& state) {
    engineWith(32);
    const int mode = int(state.range(0));
    const bool remote = mode != 0;
    rdd::WorkArea* a = nullptr;
    if (remote) {
        a = openRemote("T10000");
    } else {
        rdd::UseAreaArgs args;
        args.newArea = true;
        args.driver = "DBFCDX";
        args.file = (dataRoot() / "t10000.dbf").string();
        args.shared = true;
        if (rdd::TryDbUseArea(args)) a = rdd::areaRecord(rdd::currentAreaNumber());
    }
    if (!a) return state.SkipWithError("open");
    const rt::Array fields = rowFields();
    for (auto _ : state) {
        size_t rows = 0;
        if (mode == 1) {
            rt::Usual got = zorcdx::zorGetArrayOfRecords(fields, rt::Usual(), rt::Usual(), rt::Usual());
            rows = got.isArray() ? got.array().size() : 0;
        } else {
            rt::Array all;
            for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) {
                rt::Array row;
                for (uint32_t f = 1; f <= 4; ++f) row.push_back(rdd::FieldGet(f));
                all.push_back(rt::Usual(row));
            }
            rows = all.size();
        }
        if (rows != 10000) return state.SkipWithError("rows");
    }
    closeArea(a);
    state.SetItemsProcessed(state.iterations() * 10000);
    state.SetLabel(mode == 1 ? "GETARRAYOFRECORDSSYNCH" : mode == 2 ? "remote skip loop" : "local skip loop");
}
BENCHMARK(BM_RowsOfTenThousand)->ArgName("mode")->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// An area switched to its snapshot: the archive made, downloaded, extracted,
// the copy opened in the area (the remote open and the close not timed).
void BM_SnapshotSwitch(benchmark::State& state) {
    engineWith(32);
    const int64_t records = state.range(0);
    const char* table = records == 1000 ? "T1000" : records == 10000 ? "T10000" : "BIG";
    for (auto _ : state) {
        state.PauseTiming();
        rdd::WorkArea* a = openRemote(table);
        if (!a) return state.SkipWithError("open");
        const uint32_t area = a->uiArea;
        state.ResumeTiming();
        if (!zorcdx::MoveLocal(0)) return state.SkipWithError("switch");
        state.PauseTiming();
        rdd::AreaSelection selection(area);
        rdd::DbCloseArea();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_SnapshotSwitch)->ArgName("records")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
