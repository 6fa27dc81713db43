// Remote objects against the engine server on loopback: cycles of create +
// one call + release per second, with the release sent at once ({#AXIT}, then
// the 100 ms pause that follows it, run here on the real clock and on a clock
// 1000 times faster) and with releases batched (proxies finalised by the
// collector, their releases queued and joined to the next call in one
// #BAGCOMMIT2, or sent as #MULTIAXIT when the server does not take bulk calls).
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

#include "engine/server/server.h"
#include "platform/os/clock.h"
#include "platform/runtime/object.h"
#include "zor40/exports.h"
#include "zor40/objects/release_queue.h"
#include "zor40/objects/remote_object.h"
#include "zor40/session/open_connection.h"

namespace {

struct Engine {
    std::unique_ptr<engine::Server> server;
    zor40::ConnHandle conn = nullptr;
};

Engine& engineFor(bool bulkInvoke) {
    static Engine engines[2];
    Engine& e = engines[bulkInvoke ? 1 : 0];
    if (!e.server) {
        engine::ServerConfig cfg;
        cfg.users = std::make_shared<engine::UserTable>();
        cfg.users->add("bench", 1, "bench", 1);
        cfg.keyBits = 1024;
        cfg.bulkInvoke = bulkInvoke;
        cfg.log = nullptr;
        e.server = std::make_unique<engine::Server>(cfg);
        std::string error;
        if (!e.server->start(error)) throw std::runtime_error(error);
        e.server->instruments().setRecording(false);
        if (!zor40::openHttpConnection("127.0.0.1", "bench", "bench", e.server->port()))
            throw std::runtime_error("open");
        e.conn = zor40::currentConnection();
    }
    zor40::setCurrentConnection(e.conn);
    return e;
}

void oneCycle(benchmark::State& state, bool immediate) {
    rt::Usual proxy = zor40::createRemoteInstance(rt::Symbol("COUNTER"), rt::Array{rt::Usual(1)});
    rt::Usual r = rt::Send(proxy, rt::Symbol("INCREMENT"));
    if (r.toInt64() != 2) state.SkipWithError("bad reply");
    if (immediate) rt::Send(proxy, rt::Symbol("AXIT"));
}

void BM_CreateCallReleaseImmediate(benchmark::State& state) {
    Engine& e = engineFor(true);
    os::setClockScale(double(state.range(0)));
    for (auto _ : state) oneCycle(state, true);
    os::setClockScale(1);
    state.counters["live"] = double(e.server->liveObjects());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateCallReleaseImmediate)->ArgName("clockScale")->Arg(1)->Arg(1000)->UseRealTime();

void BM_CreateCallReleaseBatched(benchmark::State& state) {
    Engine& e = engineFor(state.range(0) != 0);
    for (auto _ : state) {
        oneCycle(state, false);
        // The dropped proxy is finalised by the collector: its release is queued.
        rt::CollectForced();
    }
    zor40::flushAxitItems();
    state.counters["live"] = double(e.server->liveObjects());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateCallReleaseBatched)->ArgName("bulkInvoke")->Arg(1)->Arg(0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
