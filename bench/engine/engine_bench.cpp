// The engine server's echo round trips and bulk transfer over loopback, each
// beside a raw TCP echo of the same frames in the same run: the raw echo is
// the physical limit here, and the ratio between the two is the server's cost.
// Clients send prepared frames and read whole frames back, the same way for both.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/server.h"
#include "platform/runtime/memory.h"
#include "zor40/value_blob.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kSmallPayload = 16;
constexpr size_t kBulkPayload = 64u << 20;

int connectTo(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n) {
        ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

bool readExact(int fd, uint8_t* p, size_t n) {
    while (n) {
        ssize_t k = recv(fd, p, n, 0);
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

// One whole frame into buf (grown as needed); answers its length.
size_t readFrame(int fd, Bytes& buf) {
    if (buf.size() < 4) buf.resize(4);
    if (!readExact(fd, buf.data(), 4)) throw std::runtime_error("closed");
    uint32_t len = uint32_t(buf[0]) | uint32_t(buf[1]) << 8 | uint32_t(buf[2]) << 16 | uint32_t(buf[3]) << 24;
    if (buf.size() < len) buf.resize(len);
    if (!readExact(fd, buf.data() + 4, len - 4)) throw std::runtime_error("closed");
    return len;
}

Bytes blobOf(const rt::Array& a) {
    uint32_t len = 0;
    uint8_t* p = zor40::array2Bin(a, len);
    Bytes out(p, p + len);
    rt::MemFree(p);
    return out;
}

// A plain TCP server that sends every frame back as it came.
class RawEcho {
public:
    RawEcho() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 64);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        std::thread([this] {
            while (true) {
                int fd = accept(listener_, nullptr, nullptr);
                if (fd < 0) return;
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                std::thread([fd] {
                    Bytes buf;
                    try {
                        while (true) {
                            size_t n = readFrame(fd, buf);
                            if (!writeAll(fd, buf.data(), n)) break;
                        }
                    } catch (const std::exception&) {
                    }
                    close(fd);
                }).detach();
            }
        }).detach();
    }
    uint16_t port() const { return port_; }

private:
    int listener_;
    uint16_t port_;
};

RawEcho& rawEcho() {
    static RawEcho* echo = new RawEcho;
    return *echo;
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

BENCHMARK_MAIN();
