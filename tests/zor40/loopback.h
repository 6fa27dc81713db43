// A real TCP connection over 127.0.0.1 through the OS layer's sockets, for the
// frame tests, and a byte channel over one of its ends that counts its receives.
#pragma once
#include <stdexcept>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/socket.h"
#include "zor40/net/socket_channel.h"

namespace zt {

class CountingChannel : public zor40::SocketChannel {
public:
    explicit CountingChannel(os::SOCKET s) : SocketChannel(s) {}
    long receive(uint8_t* buf, size_t n, uint32_t waitMs, int32_t& error) override {
        ++receiveCalls;
        return SocketChannel::receive(buf, n, waitMs, error);
    }
    int receiveCalls = 0;
};

// A socket listening on 127.0.0.1 at a port of the system's choice, which
// `address` receives.
inline os::SOCKET loopbackListener(os::sockaddr_in& address) {
    os::SOCKET listener = os::socket(os::AF_INET, os::SOCK_STREAM, 0);
    address = {};
    address.sin_family = os::AF_INET;
    address.sin_addr.s_addr = os::htonl(os::INADDR_LOOPBACK);
    int len = int(sizeof address);
    auto* sa = reinterpret_cast<os::sockaddr*>(&address);
    if (os::bind(listener, sa, len) != 0 || os::listen(listener, 1) != 0 || os::getsockname(listener, sa, &len) != 0)
        throw std::runtime_error("listen");
    return listener;
}

// Both ends of one loopback TCP connection; closes what is still open.
struct LoopbackPair {
    os::SOCKET client = os::INVALID_SOCKET, server = os::INVALID_SOCKET;
    LoopbackPair() {
        os::sockaddr_in a;
        os::SOCKET listener = loopbackListener(a);
        client = os::socket(os::AF_INET, os::SOCK_STREAM, 0);
        if (os::connect(client, reinterpret_cast<os::sockaddr*>(&a), int(sizeof a)) != 0)
            throw std::runtime_error("connect");
        server = os::accept(listener, nullptr, nullptr);
        os::closesocket(listener);
        int one = 1;
        os::setsockopt(server, os::IPPROTO_TCP, os::TCP_NODELAY, reinterpret_cast<const char*>(&one), int(sizeof one));
        os::setsockopt(client, os::IPPROTO_TCP, os::TCP_NODELAY, reinterpret_cast<const char*>(&one), int(sizeof one));
    }
    ~LoopbackPair() {
        closeServer();
        if (client != os::INVALID_SOCKET) os::closesocket(client);
    }
    void closeServer() {
        if (server != os::INVALID_SOCKET) os::closesocket(server);
        server = os::INVALID_SOCKET;
    }
    // Writes all bytes from the server end.
    void serverWrite(const std::vector<uint8_t>& b) const {
        size_t off = 0;
        while (off < b.size()) {
            int n = os::send(server, reinterpret_cast<const char*>(b.data() + off), int(b.size() - off), 0);
            if (n <= 0) throw std::runtime_error("server write");
            off += size_t(n);
        }
    }
};

}  // namespace zt
