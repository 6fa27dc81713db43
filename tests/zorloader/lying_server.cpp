#include "lying_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "engine/net/protocol.h"
#include "engine/objects/server_error.h"
#include "loader_engine.h"

namespace loadertest {
namespace rawblob {
namespace {

void putU32(WireBytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

WireBytes element(uint8_t tag, const WireBytes& data) {
    WireBytes e{tag};
    putU32(e, uint32_t(data.size()));
    e.insert(e.end(), data.begin(), data.end());
    return e;
}

}  // namespace

WireBytes integer(int32_t v) {
    WireBytes data;
    putU32(data, uint32_t(v));
    return element(1, data);
}

WireBytes array(const WireBytes& nestedBlob) { return element(5, nestedBlob); }

WireBytes blob(const std::vector<WireBytes>& elements) {
    size_t total = 9;
    for (const WireBytes& e : elements) total += e.size();
    WireBytes out;
    putU32(out, uint32_t(total));
    out.push_back(5);
    putU32(out, uint32_t(elements.size()));
    for (const WireBytes& e : elements) out.insert(out.end(), e.begin(), e.end());
    return out;
}

WireBytes reply(int32_t routingElement, const WireBytes& valueBlob) {
    return blob({integer(routingElement), array(blob({integer(0), array(valueBlob)}))});
}

}  // namespace rawblob

namespace {

const rt::Symbol kDir("DIR");

// The served file system, except for what the test makes DIR answer.
class LyingFileSystem : public engine::ServerObject {
public:
    LyingFileSystem(std::unique_ptr<engine::ServerObject> real, std::shared_ptr<LyingServer::Lie> lie)
        : real_(std::move(real)), lie_(std::move(lie)) {}
    rt::Array call(engine::CallContext& ctx, rt::Symbol method, const rt::Array& args) override {
        if (method == kDir) {
            std::lock_guard lk(lie_->mu);
            if (lie_->error) throw engine::ServerError(engine::proto::kErrCallFailed, *lie_->error, method);
            if (lie_->listing) return {*lie_->listing};
        }
        return real_->call(ctx, method, args);
    }
    rt::Usual read(engine::CallContext& ctx, rt::Symbol field) override { return real_->read(ctx, field); }
    rt::Usual write(engine::CallContext& ctx, rt::Symbol field, const rt::Usual& value) override {
        return real_->write(ctx, field, value);
    }

private:
    std::unique_ptr<engine::ServerObject> real_;
    std::shared_ptr<LyingServer::Lie> lie_;
};

bool readAll(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t got = ::recv(fd, p, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= size_t(put);
    }
    return true;
}

uint32_t u32At(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int connectTo(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// The blob's element 1, the reply's routing element (header 9 bytes, element header 5).
constexpr size_t kRoutingOffset = 14;

}  // namespace

LyingServer::LyingServer(const std::string& root) {
    // The relay listens first: the new logon's key is scrambled with the port the client dialled.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::listen(listener_, 16) == 0 && ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        relayPort_ = ntohs(a.sin_port);
    engine::ServerConfig cfg = loaderEngineConfig(root);
    cfg.twoStepOpen = false;
    cfg.unscramblePort = relayPort_;
    const engine::ClassFactory* real = cfg.classes.find(rt::Symbol("__FILESYSTEM"));
    engine::ClassFactory makeReal = real ? *real : engine::ClassFactory();
    cfg.classes.add(rt::Symbol("__FILESYSTEM"),
                    [makeReal, lie = lie_](engine::CallContext& ctx, engine::Creation& c) {
                        return std::make_unique<LyingFileSystem>(makeReal(ctx, c), lie);
                    });
    engine_ = std::make_unique<engine::Server>(cfg);
    engine_->instruments().setBeforeReply([this](const rt::Array& command) {
        if (command.size() == 0 || !command.at(0).isSymbol() || command.at(0).asSymbol() != kDir) return;
        ++dirCalls_;
        std::lock_guard lk(mu_);
        if (replace_) ++pendingReplacements_;
    });
}

LyingServer::~LyingServer() {
    stopping_ = true;
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    if (listener_ >= 0) ::close(listener_);
    {
        std::lock_guard lk(mu_);
        for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : pumps_) t.join();
    for (int fd : sockets_) ::close(fd);
    engine_->stop();
}

bool LyingServer::start(std::string& error) {
    if (relayPort_ == 0) {
        error = "the relay cannot listen";
        return false;
    }
    if (!engine_->start(error)) return false;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void LyingServer::answerDir(rt::Usual listing) {
    std::lock_guard lk(lie_->mu);
    lie_->listing = std::move(listing);
    lie_->error.reset();
}

void LyingServer::failDir(std::string description) {
    std::lock_guard lk(lie_->mu);
    lie_->error = std::move(description);
    lie_->listing.reset();
}

void LyingServer::replaceDirReply(std::function<WireBytes(int32_t)> make) {
    std::lock_guard lk(mu_);
    replace_ = std::move(make);
}

void LyingServer::acceptLoop() {
    for (;;) {
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        if (stopping_) {
            ::close(client);
            return;
        }
        relay(client);
    }
}

void LyingServer::relay(int client) {
    int server = connectTo(engine_->port());
    std::lock_guard lk(mu_);
    sockets_.push_back(client);
    if (server < 0) {
        ::shutdown(client, SHUT_RDWR);
        return;
    }
    sockets_.push_back(server);
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Requests pass as they come.
    pumps_.emplace_back([client, server] {
        uint8_t buf[65536];
        for (;;) {
            ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || !writeAll(server, buf, size_t(n))) break;
        }
        ::shutdown(server, SHUT_RDWR);
        ::shutdown(client, SHUT_RDWR);
    });
    // Frames from the server, one at a time, so that the reply to a DIR can be put aside whole.
    pumps_.emplace_back([this, client, server] {
        WireBytes frame;
        for (;;) {
            uint8_t prefix[4];
            if (!readAll(server, prefix, 4)) break;
            uint32_t len = u32At(prefix);
            frame.assign(prefix, prefix + 4);
            if (len > 4) {
                frame.resize(len);
                if (!readAll(server, frame.data() + 4, len - 4)) break;
            }
            std::function<WireBytes(int32_t)> make;
            if (len >= kRoutingOffset + 4 && pendingReplacements_.load() > 0) {
                --pendingReplacements_;
                std::lock_guard lk(mu_);
                make = replace_;
            }
            WireBytes out = make ? make(int32_t(u32At(frame.data() + kRoutingOffset))) : frame;
            if (!writeAll(client, out.data(), out.size())) break;
        }
        ::shutdown(server, SHUT_RDWR);
        ::shutdown(client, SHUT_RDWR);
    });
}

}  // namespace loadertest
