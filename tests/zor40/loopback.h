// A real TCP connection over 127.0.0.1 for the frame tests, and a byte channel
// over one of its ends. Waits go through the scaled clock.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "platform/os/clock.h"
#include "zor40/byte_channel.h"

namespace zt {

inline int32_t wsaOf(int e) {
    switch (e) {
        case EAGAIN: return zor40::wsa::kEWOULDBLOCK;
        case ECONNRESET: case EPIPE: return zor40::wsa::kECONNRESET;
        case ECONNABORTED: return zor40::wsa::kECONNABORTED;
        case ENOTCONN: return zor40::wsa::kENOTCONN;
        case EBADF: case ENOTSOCK: return zor40::wsa::kENOTSOCK;
        case EINTR: return zor40::wsa::kEINTR;
        default: return 10000 + e;
    }
}

class FdChannel : public zor40::ByteChannel {
public:
    explicit FdChannel(int fd) : fd_(fd) {}
    long receive(uint8_t* buf, size_t n, uint32_t waitMs, int32_t& error) override {
        ++receiveCalls;
        auto real = std::chrono::duration_cast<std::chrono::milliseconds>(os::realDuration(waitMs)).count();
        pollfd p{fd_, POLLIN, 0};
        int r = ::poll(&p, 1, int(real < 1 ? 1 : real));
        if (r == 0) {
            error = zor40::wsa::kETIMEDOUT;
            return -1;
        }
        long got = ::recv(fd_, buf, n, MSG_DONTWAIT);
        if (got < 0) error = wsaOf(errno);
        return got;
    }
    long send(const uint8_t* buf, size_t n, int32_t& error) override {
        long sent = ::send(fd_, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0) error = wsaOf(errno);
        return sent;
    }
    int receiveCalls = 0;

private:
    int fd_;
};

// Both ends of one loopback TCP connection; closes what is still open.
struct LoopbackPair {
    int client = -1, server = -1;
    LoopbackPair() {
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("listen");
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&a), len) != 0) throw std::runtime_error("connect");
        server = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        int one = 1;
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~LoopbackPair() {
        closeServer();
        if (client >= 0) ::close(client);
    }
    void closeServer() {
        if (server >= 0) ::close(server);
        server = -1;
    }
    // Writes all bytes from the server end (blocking).
    void serverWrite(const std::vector<uint8_t>& b) const {
        size_t off = 0;
        while (off < b.size()) {
            long n = ::send(server, b.data() + off, b.size() - off, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("server write");
            off += size_t(n);
        }
    }
};

}  // namespace zt
