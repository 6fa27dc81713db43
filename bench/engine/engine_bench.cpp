// The engine server's echo round trips and bulk transfer over loopback, each
// beside a raw TCP echo of the same frames in the same run: the raw echo is
// the physical limit here, and the ratio between the two is the server's cost.
// Clients send prepared frames and read whole frames back, the same way for both.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/engine/bench_server.h"

namespace {

using namespace benchnet;

constexpr size_t kSmallPayload = 16;
constexpr size_t kBulkPayload = 64u << 20;

// A logged-in session with one #ECHO object; answers the echo request frame for a payload.
struct EngineClient : BenchSession {
    uint16_t echo = create("ECHO");
    Bytes request(size_t payload) const {
        return BenchSession::request(rt::Array{rt::Usual(rt::Symbol("SAY")), rt::Usual(std::string(payload, 'e'))}, echo);
    }
};

// A request of the same size as the engine's, for the raw echo.
Bytes rawFrameLike(size_t payload) {
    EngineClient probe;
    return probe.request(payload);
}

void roundTrips(benchmark::State& state, bool viaEngine, size_t payload) {
    std::unique_ptr<EngineClient> client;
    int fd;
    Bytes frame, buf;
    if (viaEngine) {
        client = std::make_unique<EngineClient>();
        fd = client->fd;
        frame = client->request(payload);
    } else {
        fd = connectTo(rawEcho().port());
        frame = rawFrameLike(payload);
    }
    size_t back = 0;
    for (auto _ : state) {
        writeAll(fd, frame.data(), frame.size());
        back = readFrame(fd, buf);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations() * (frame.size() + back)));
    if (!viaEngine) close(fd);
}

void BM_EngineEcho(benchmark::State& s) { roundTrips(s, true, kSmallPayload); }
void BM_RawTcpEcho(benchmark::State& s) { roundTrips(s, false, kSmallPayload); }
void BM_EngineTransfer64MiB(benchmark::State& s) { roundTrips(s, true, kBulkPayload); }
void BM_RawTcpTransfer64MiB(benchmark::State& s) { roundTrips(s, false, kBulkPayload); }

BENCHMARK(BM_RawTcpEcho)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_EngineEcho)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_RawTcpTransfer64MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_EngineTransfer64MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
