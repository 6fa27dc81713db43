// Request round trips of the client library against the engine server on
// loopback, with 1 and 8 calling threads on one connection, beside a raw TCP
// echo of a frame of the same size in the same run: the raw echo is the
// physical limit, and the request engine's overhead is the difference. Each
// benchmark reports its p50 and p99 latency in microseconds. A storm of
// callers on one connection of a second server, whose replies all pause half
// way, reports the worst call time as well.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "bench/engine/raw_echo.h"
#include "engine/server/server.h"
#include "platform/runtime/memory.h"
#include "zor40/session/open_connection.h"
#include "zor40/session/session_track.h"
#include "zor40/wire/value_blob.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kSmallPayload = 16;

engine::Server* startEngineServer() {
    engine::ServerConfig cfg;
    cfg.users = std::make_shared<engine::UserTable>();
    cfg.users->add("bench", 1, "bench", 1);
    cfg.log = nullptr;
    auto* s = new engine::Server(cfg);
    std::string error;
    if (!s->start(error)) throw std::runtime_error(error);
    s->instruments().setRecording(false);
    return s;
}

engine::Server& engineServer() {
    static engine::Server* server = startEngineServer();
    return *server;
}

struct ClientSession {
    zor40::ConnHandle conn = nullptr;
    int32_t echo = 0;
};

ClientSession* openSession(engine::Server& server) {
    auto* c = new ClientSession;
    if (!zor40::openHttpConnection("127.0.0.1", "bench", "bench", server.port())) throw std::runtime_error("open");
    c->conn = zor40::currentConnection();
    zor40::SessionTrack t(c->conn);
    c->echo = int32_t(
        t.invoke(0, rt::Array{rt::Usual(rt::Symbol("NEW")), rt::Usual(rt::Symbol("ECHO"))}, 1).at(0).toInt64());
    return c;
}

ClientSession& clientSession() {
    static ClientSession* s = openSession(engineServer());
    return *s;
}

// A server whose every reply stops half way for kStallMs, and a connection to it.
constexpr uint32_t kStallMs = 10;
ClientSession& pausingSession() {
    static ClientSession* s = [] {
        engine::Server* server = startEngineServer();
        ClientSession* c = openSession(*server);
        server->instruments().setStallMs(kStallMs);
        server->instruments().arm(engine::Fault::Stall, engine::kAlways);
        return c;
    }();
    return *s;
}

void reportLatency(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::min(us.size() - 1, size_t(q * double(us.size())))]; };
    state.counters["p50_us"] = benchmark::Counter(at(0.50), benchmark::Counter::kAvgThreads);
    state.counters["p99_us"] = benchmark::Counter(at(0.99), benchmark::Counter::kAvgThreads);
    state.SetItemsProcessed(state.iterations());
}

// Calls ECHO's SAY with `text` for every iteration; answers each call's time in microseconds.
std::vector<double> timedEchoes(benchmark::State& state, ClientSession& s, const std::string& text) {
    const rt::Array command{rt::Usual(rt::Symbol("SAY")), rt::Usual(text)};
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        zor40::SessionTrack t(s.conn);
        rt::Array r = t.invoke(s.echo, command, 1);
        if (r.empty()) state.SkipWithError("empty reply");
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    return us;
}

void BM_RequestRoundTrip(benchmark::State& state) {
    std::vector<double> us = timedEchoes(state, clientSession(), std::string(kSmallPayload, 'e'));
    reportLatency(state, us);
}

// Callers whose replies pause half way: the p50 and p99, and the worst call
// of every thread, printed at the end of the run. A reply that is left unread
// until the 10 s kick shows as a worst call of 10 s and more.
std::mutex stormWorstMu;
std::map<int, double> stormWorstUs;  // by thread count
void BM_PausedReplyStorm(benchmark::State& state) {
    std::vector<double> us = timedEchoes(state, pausingSession(), std::string(3000, 'p'));
    reportLatency(state, us);
    double worst = us.empty() ? 0 : *std::max_element(us.begin(), us.end());
    std::lock_guard lk(stormWorstMu);
    double& w = stormWorstUs[state.threads()];
    w = std::max(w, worst);
}

// The same request frame, echoed by a plain TCP server.
void BM_RawTcpEcho(benchmark::State& state) {
    using namespace benchnet;
    rt::Array request{rt::Usual(int32_t(uint32_t(1 + 4) << 16 | 1)),
                      rt::Usual(rt::Array{rt::Usual(rt::Symbol("SAY")), rt::Usual(std::string(kSmallPayload, 'e'))}),
                      rt::Usual(0)};
    uint32_t len = 0;
    uint8_t* p = zor40::array2Bin(request, len);
    Bytes frame(p, p + len), buf;
    rt::MemFree(p);
    int fd = connectTo(rawEcho().port());
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        writeAll(fd, frame.data(), frame.size());
        readFrame(fd, buf);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    close(fd);
    reportLatency(state, us);
}

BENCHMARK(BM_RawTcpEcho)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_RequestRoundTrip)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_PausedReplyStorm)->Threads(4)->Threads(16)->Threads(64)->MinTime(30)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [threads, us] : stormWorstUs)
        std::printf("BM_PausedReplyStorm/threads:%d worst call %.1f ms\n", threads, us / 1000.0);
    return 0;
}
