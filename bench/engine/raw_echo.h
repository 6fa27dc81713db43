// A raw TCP echo on loopback for benchmarks: a plain server that sends every
// frame (u32 little-endian length, then the rest) back as it came, and the
// socket helpers its clients use. It is the physical limit beside which the
// engine server's and the client library's figures are read. The server lives
// for the whole process; its threads are never joined.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace benchnet {

using Bytes = std::vector<uint8_t>;

inline int connectTo(uint16_t port) {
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

inline bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n) {
        ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

inline bool readExact(int fd, uint8_t* p, size_t n) {
    while (n) {
        ssize_t k = recv(fd, p, n, 0);
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

// One whole frame into buf (grown as needed); answers its length.
inline size_t readFrame(int fd, Bytes& buf) {
    if (buf.size() < 4) buf.resize(4);
    if (!readExact(fd, buf.data(), 4)) throw std::runtime_error("closed");
    uint32_t len = uint32_t(buf[0]) | uint32_t(buf[1]) << 8 | uint32_t(buf[2]) << 16 | uint32_t(buf[3]) << 24;
    if (buf.size() < len) buf.resize(len);
    if (!readExact(fd, buf.data() + 4, len - 4)) throw std::runtime_error("closed");
    return len;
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

// The process's one raw echo, started at its first use.
inline RawEcho& rawEcho() {
    static RawEcho* echo = new RawEcho;
    return *echo;
}

}  // namespace benchnet
