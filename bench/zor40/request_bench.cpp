// Request round trips of the client library against the engine server on
// loopback, with 1 and 8 calling threads on one connection, beside a raw TCP
// echo of a frame of the same size in the same run: the raw echo is the
// physical limit, and the request engine's overhead is the difference. Each
// benchmark reports its p50 and p99 latency in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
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

engine::Server& engineServer() {
    static engine::Server* server = [] {
        engine::ServerConfig cfg;
        cfg.users = std::make_shared<engine::UserTable>();
        cfg.users->add("bench", 1, "bench", 1);
        cfg.log = nullptr;
        auto* s = new engine::Server(cfg);
        std::string error;
        if (!s->start(error)) throw std::runtime_error(error);
        s->instruments().setRecording(false);
        return s;
    }();
    return *server;
}

struct ClientSession {
    zor40::ConnHandle conn = nullptr;
    int32_t echo = 0;
};

ClientSession& clientSession() {
    static ClientSession* s = [] {
        auto* c = new ClientSession;
        if (!zor40::openHttpConnection("127.0.0.1", "bench", "bench", engineServer().port()))
            throw std::runtime_error("open");
        c->conn = zor40::currentConnection();
        zor40::SessionTrack t(c->conn);
        c->echo = int32_t(t.invoke(0, rt::Array{rt::Usual(rt::Symbol("NEW")), rt::Usual(rt::Symbol("ECHO"))}, 1)
                              .at(0)
                              .toInt64());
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

void BM_RequestRoundTrip(benchmark::State& state) {
    ClientSession& s = clientSession();
    const rt::Array command{rt::Usual(rt::Symbol("SAY")), rt::Usual(std::string(kSmallPayload, 'e'))};
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        zor40::SessionTrack t(s.conn);
        rt::Array r = t.invoke(s.echo, command, 1);
        if (r.empty()) state.SkipWithError("empty reply");
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    reportLatency(state, us);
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

}  // namespace

BENCHMARK_MAIN();
