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

#include "bench/engine/raw_echo.h"
#include "engine/server/server.h"
#include "platform/runtime/memory.h"
#include "zor40/wire/value_blob.h"

namespace {

using namespace benchnet;

constexpr size_t kSmallPayload = 16;
constexpr size_t kBulkPayload = 64u << 20;

Bytes blobOf(const rt::Array& a) {
    uint32_t len = 0;
    uint8_t* p = zor40::array2Bin(a, len);
    Bytes out(p, p + len);
    rt::MemFree(p);
    return out;
}

engine::Server& engineServer() {
    static engine::Server* server = [] {
        engine::ServerConfig cfg;
        cfg.users = std::make_shared<engine::UserTable>();
        cfg.users->add("bench", 1, "bench", 1);
        cfg.twoStepOpen = false;
        cfg.keyBits = 1024;
        cfg.log = nullptr;
        auto* s = new engine::Server(cfg);
        std::string error;
        if (!s->start(error)) throw std::runtime_error(error);
        s->instruments().setRecording(false);
        return s;
    }();
    return *server;
}

// A logged-in session with one #ECHO object; answers the echo request frame for a payload.
struct EngineClient {
    int fd;
    uint16_t echo;
    Bytes buf;
    explicit EngineClient(uint16_t port) : fd(connectTo(port)) {
        Bytes login = blobOf(rt::Array{"LI", "bench", "bench", rt::Usual(0), "\\\\BENCH:LAB\\bench"});
        writeAll(fd, login.data(), login.size());
        readFrame(fd, buf);
        Bytes create = blobOf(rt::Array{rt::Usual(int32_t(uint32_t(1 + 4) << 16)),
                                        rt::Usual(rt::Array{rt::Usual(rt::Symbol("NEW")), rt::Usual(rt::Symbol("ECHO"))}),
                                        rt::Usual(0)});
        writeAll(fd, create.data(), create.size());
        size_t n = readFrame(fd, buf);
        rt::Usual reply = zor40::bin2Array(buf.data(), n);
        echo = uint16_t(reply.array().at(1).array().at(1).toInt64());
    }
    ~EngineClient() { close(fd); }
    Bytes request(size_t payload) const {
        return blobOf(rt::Array{rt::Usual(int32_t(echo | uint32_t(1 + 4) << 16)),
                                rt::Usual(rt::Array{rt::Usual(rt::Symbol("SAY")), rt::Usual(std::string(payload, 'e'))}),
                                rt::Usual(0)});
    }
};

// A request of the same size as the engine's, for the raw echo.
Bytes rawFrameLike(size_t payload) {
    EngineClient probe(engineServer().port());
    return probe.request(payload);
}

void roundTrips(benchmark::State& state, bool viaEngine, size_t payload) {
    std::unique_ptr<EngineClient> client;
    int fd;
    Bytes frame, buf;
    if (viaEngine) {
        client = std::make_unique<EngineClient>(engineServer().port());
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
