// A byte channel over a socket of the OS layer: receives wait for readiness up
// to the asked time (through the scaled clock) whatever the socket's mode, so
// the socket's window notifications stay armed. Not owning: the socket record
// closes the socket. One reader and one writer at a time.
#pragma once
#include "platform/os/socket.h"
#include "zor40/net/byte_channel.h"

namespace zor40 {

class SocketChannel : public ByteChannel {
public:
    explicit SocketChannel(os::SOCKET s) : s_(s) {}
    long receive(uint8_t* buf, size_t n, uint32_t waitMs, int32_t& error) override;
    long send(const uint8_t* buf, size_t n, int32_t& error) override;

private:
    os::SOCKET s_;
};

}  // namespace zor40
