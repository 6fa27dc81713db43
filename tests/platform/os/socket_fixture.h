// Loopback socket pairs and small helpers for the socket tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/os/clock.h"
#include "platform/os/socket.h"

namespace ostest {

inline os::sockaddr_in loopback(uint16_t port) {
    os::sockaddr_in a{};
    a.sin_family = os::AF_INET;
    a.sin_port = os::htons(port);
    a.sin_addr.s_addr = os::htonl(os::INADDR_LOOPBACK);
    return a;
}

inline const os::sockaddr* asAddr(const os::sockaddr_in& a) { return reinterpret_cast<const os::sockaddr*>(&a); }

// A listening socket on 127.0.0.1 and a free port.
struct Listener {
    os::SOCKET s = os::INVALID_SOCKET;
    uint16_t port = 0;
    // Binds to port 0, then reads the chosen port back with getsockname so that clients can
    // connect to it.
    Listener() {
        s = os::socket(os::AF_INET, os::SOCK_STREAM, os::IPPROTO_TCP);
        auto a = loopback(0);
        EXPECT_EQ(os::bind(s, asAddr(a), sizeof a), 0);
        EXPECT_EQ(os::listen(s, 8), 0);
        os::sockaddr_in got{};
        int len = sizeof got;
        EXPECT_EQ(os::getsockname(s, reinterpret_cast<os::sockaddr*>(&got), &len), 0);
        port = os::ntohs(got.sin_port);
    }
    ~Listener() {
        if (s != os::INVALID_SOCKET) os::closesocket(s);
    }
};

// A connected pair over loopback: `client` connected (blocking), `server` accepted.
struct Pair {
    Listener listener;
    os::SOCKET client = os::INVALID_SOCKET;
    os::SOCKET server = os::INVALID_SOCKET;
    Pair() {
        client = os::socket(os::AF_INET, os::SOCK_STREAM, os::IPPROTO_TCP);
        auto a = loopback(listener.port);
        EXPECT_EQ(os::connect(client, asAddr(a), sizeof a), 0);
        // The blocking connect has already completed, so accept returns the server end of the same
        // connection.
        server = os::accept(listener.s, nullptr, nullptr);
        EXPECT_NE(server, os::INVALID_SOCKET);
    }
    ~Pair() {
        if (client != os::INVALID_SOCKET) os::closesocket(client);
        if (server != os::INVALID_SOCKET) os::closesocket(server);
    }
};

inline int sendText(os::SOCKET s, const std::string& text) { return os::send(s, text.data(), int(text.size()), 0); }

// Returns empty text for close, error and would-block alike (n <= 0), so callers cannot tell these
// apart.
inline std::string recvText(os::SOCKET s, int most) {
    std::string buf(size_t(most), '\0');
    int n = os::recv(s, buf.data(), most, 0);
    return n > 0 ? buf.substr(0, size_t(n)) : std::string();
}

inline void setTimeout(os::SOCKET s, int option, os::DWORD ms) {
    // The time-out is passed as the bytes of a DWORD in milliseconds, as SO_RCVTIMEO and
    // SO_SNDTIMEO take it.
    EXPECT_EQ(os::setsockopt(s, os::SOL_SOCKET, option, reinterpret_cast<const char*>(&ms), sizeof ms), 0);
}

struct ScaledClock {
    // Scales the clock for the object's lifetime; the destructor puts back 1.0 even when a failed
    // assertion leaves the test early.
    explicit ScaledClock(double f) { os::setClockScale(f); }
    ~ScaledClock() { os::setClockScale(1.0); }
};

}  // namespace ostest
