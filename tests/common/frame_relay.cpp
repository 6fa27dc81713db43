/*
 * The constructor binds a free loopback port, so port() is known before start. start launches an
 * accept thread. Each accepted client then either gets one thread that reads and discards its
 * bytes (when silenced), or a new connection to the target with two pump threads: client to server
 * byte for byte, and server to client one frame at a time through the hook. Every socket and
 * thread is recorded under mu_. This lets the destructor shut the sockets down, which ends their
 * blocked reads, and join the threads before closing any descriptor.
 */
#include "tests/common/frame_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace testcommon {
namespace {

// Loops until exactly n bytes have arrived; a closed peer or any error other than EINTR answers
// false, which ends the pump that called it.
bool relayReadAll(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t got = ::recv(fd, p, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

bool relayWriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE
        // in the test process.
        ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= size_t(put);
    }
    return true;
}

// TCP_NODELAY is set so small frames reach the target without being held back.
int relayConnectTo(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace

FrameRelay::FrameRelay() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port field is left 0, so the system chooses a free port and getsockname reads it back;
    // any failing step leaves port_ at 0.
    if (listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::listen(listener_, 64) == 0 && ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port_ = ntohs(a.sin_port);
}

FrameRelay::~FrameRelay() {
    // Shutting the listener down wakes the blocked accept, and stopping_ makes it close anything
    // accepted meanwhile. The acceptor is joined before mu_ is taken, so no pump is added during
    // the walk. Descriptors are closed only after every pump has joined.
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
}

void FrameRelay::start(uint16_t target, FrameHook hook) {
    target_ = target;
    hook_ = std::move(hook);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

void FrameRelay::acceptLoop() {
    for (;;) {
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // Any other error, including the one the listener's shutdown causes, ends the loop.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        if (stopping_) {
            ::close(client);
            return;
        }
        ++accepted_;
        // silent_ is read for each connection, so silencing only changes connections accepted
        // after it.
        if (silent_) swallow(client);
        else relay(client);
    }
}

void FrameRelay::swallow(int client) {
    std::lock_guard lk(mu_);
    sockets_.push_back(client);
    pumps_.emplace_back([client] {
        uint8_t buf[4096];
        for (;;) {
            ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
        }
    });
}

void FrameRelay::relay(int client) {
    // On a failed dial the client is still recorded but shut down at once, so it sees the
    // connection close and is closed with the rest in the destructor.
    int server = relayConnectTo(target_);
    std::lock_guard lk(mu_);
    sockets_.push_back(client);
    if (server < 0) {
        ::shutdown(client, SHUT_RDWR);
        return;
    }
    sockets_.push_back(server);
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    pumps_.emplace_back([client, server] {
        uint8_t buf[65536];
        for (;;) {
            ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || !relayWriteAll(server, buf, size_t(n))) break;
        }
        ::shutdown(server, SHUT_RDWR);
        ::shutdown(client, SHUT_RDWR);
    });
    // The server's frames one at a time, so that the hook sees each whole.
    pumps_.emplace_back([this, client, server] {
        RelayBytes frame;
        bool muted = false;
        for (;;) {
            uint8_t prefix[4];
            if (!relayReadAll(server, prefix, 4)) break;
            // The length counts the prefix itself: a prefix of 10 is followed by 6 more bytes, and
            // a length of 4 or less leaves the frame as just the 4 prefix bytes.
            uint32_t len = relayU32At(prefix);
            frame.assign(prefix, prefix + 4);
            if (len > 4) {
                frame.resize(len);
                if (!relayReadAll(server, frame.data() + 4, len - 4)) break;
            }
            // Once muted, frames are still read and dropped, so the server's writes keep draining
            // while the client connection stays open.
            if (muted) continue;
            // The hook may set muted while answering; the frame it answered for still goes out,
            // and only the frames after it are dropped.
            std::optional<RelayBytes> instead = hook_ ? hook_(frame, muted) : std::nullopt;
            const RelayBytes& out = instead ? *instead : frame;
            if (!relayWriteAll(client, out.data(), out.size())) break;
        }
        ::shutdown(server, SHUT_RDWR);
        ::shutdown(client, SHUT_RDWR);
    });
}

}  // namespace testcommon
