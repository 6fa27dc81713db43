// The remote table driver against the engine server on loopback: the round
// trip of RddRemoteObject_Invoke beside a plain RemoteObject_Invoke of the same
// command, the time to open (and close) a 100,000-record table, records applied
// per second from list replies, and record-cache reads per second from the
// file store and the memory store.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>

#include "engine/server.h"
#include "engine/table_server.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/memory.h"
#include "zor40/exports.h"
#include "zor40/objects/remote_invoke.h"
#include "zor40/session/open_connection.h"
#include "zor40/wire/value_blob.h"
#include "zorcdx/zorcdx.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBigTable = 100000;

rt::Usual field(const char* name, const char* type, int len, int dec) {
    return rt::Usual(rt::Array{rt::Usual(name), rt::Usual(type), rt::Usual(len), rt::Usual(dec)});
}

// A data root with BIG (100,000 records) and MEMOS (2,000 records with memos).
const fs::path& dataRoot() {
    static const fs::path root = [] {
        std::string tmpl = (fs::temp_directory_path() / "zorcdx-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
        fs::path dir = tmpl;
        rdd::AreaSelection selection(rdd::firstFreeArea());
        rt::Usual big(rt::Array{field("ID", "N", 8, 0), field("NAME", "C", 30, 0), field("AMOUNT", "N", 12, 2),
                                field("DAY", "D", 8, 0)});
        if (!rdd::DbCreate((dir / "big.dbf").string(), big, "DBFCDX", true, false, "BIG")) throw std::runtime_error("big");
        for (uint32_t i = 1; i <= kBigTable; ++i) {
            rdd::DbAppend();
            rdd::FieldPut(1, rt::Usual(int32_t(i)));
            rdd::FieldPut(2, rt::Usual("name " + std::to_string(i)));
            rdd::FieldPut(3, rt::Usual(double(i) / 4));
        }
        rdd::DbCloseArea();
        rt::Usual memos(rt::Array{field("ID", "N", 8, 0), field("NOTE", "M", 10, 0)});
        if (!rdd::DbCreate((dir / "memos.dbf").string(), memos, "DBFCDX", true, false, "MEMOS"))
            throw std::runtime_error("memos");
        for (uint32_t i = 1; i <= 2000; ++i) {
            rdd::DbAppend();
            rdd::FieldPut(1, rt::Usual(int32_t(i)));
            rdd::FieldPut(2, rt::Usual(std::string(40 + i % 200, 'm')));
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

rdd::WorkArea* openRemote(const char* name) {
    rdd::UseAreaArgs args;
    args.newArea = true;
    args.driver = "ZORCDX";
    args.file = name;
    args.shared = true;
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

}  // namespace
BENCHMARK_MAIN();
