/*
 * Implements SocketChannel's receive and send with the OS socket calls, returning -1 and storing
 * the socket error number in error on failure.
 */
#include "zor40/net/socket_channel.h"

#include <climits>

namespace zor40 {

long SocketChannel::receive(uint8_t* buf, size_t n, uint32_t waitMs, int32_t& error) {
    os::SocketSet readable;
    os::SocketSetAdd(s_, &readable);
    // waitMs is split into seconds and microseconds: 2500 gives 2 s and 500000 µs.
    os::timeval tv{long(waitMs / 1000), long(waitMs % 1000) * 1000};
    int ready = os::select(0, &readable, nullptr, nullptr, &tv);
    if (ready == os::SOCKET_ERROR) {
        error = os::WSAGetLastError();
        return -1;
    }
    // No readiness within the wait is reported as a time-out error, because a return of 0 means
    // the peer closed.
    if (ready == 0) {
        error = os::WSAETIMEDOUT;
        return -1;
    }
    // Counts above INT_MAX are cut to INT_MAX for each call.
    int got = os::recv(s_, reinterpret_cast<char*>(buf), int(std::min<size_t>(n, INT_MAX)), 0);
    if (got == os::SOCKET_ERROR) {
        error = os::WSAGetLastError();
        return -1;
    }
    return got;
}

long SocketChannel::send(const uint8_t* buf, size_t n, int32_t& error) {
    int sent = os::send(s_, reinterpret_cast<const char*>(buf), int(std::min<size_t>(n, INT_MAX)), 0);
    if (sent == os::SOCKET_ERROR) {
        error = os::WSAGetLastError();
        return -1;
    }
    return sent;
}

}  // namespace zor40
