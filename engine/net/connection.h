// Folder engine/net: the network side of the engine server: listening and
// accepting, connections and the frames cut from their bytes, a session's wire
// state, the protocol's named constants, owned descriptors, and the instruments
// that tests and benchmarks read. Uses zor40wire and platform/ only.
//
// One TCP connection of the engine server: a blocking descriptor read through
// the frame splitter with waits on the project's clock (a deadline for the
// login, a stall limit inside a frame, a time for a whole frame), and written whole or one byte per
// write. shutdown() from any thread wakes a reader or writer blocked on it.
// One reader and one writer at a time; the descriptor is closed with the object.
#pragma once
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/net/frame_splitter.h"

namespace engine {

class Connection {
public:
    Connection(int fd, const sockaddr_in& peer, const sockaddr_in& local, uint32_t maxFrame);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    enum class Read { Frame, Closed, Timeout, Stalled, Bad, Failed };
    // The next frame, valid until the next read; deadlineMs (clock time, 0:
    // none) bounds the wait for the whole frame, stallMs the silence inside it.
    Read readFrame(ByteView& frame, uint64_t deadlineMs, uint32_t stallMs);
    // Why the last read ended without a frame.
    const std::string& readError() const { return readError_; }

    // Pings skipped so far.
    uint64_t pings() const { return splitter_.pings(); }
    // The largest frame taken from now on (a login frame is small; a session's may be large).
    void setMaxFrame(uint32_t maxFrame) { splitter_.setMaxFrame(maxFrame); }
    // The time a whole frame may take: `ms` from its first byte, and a second
    // more per `bytesPerS` bytes it has come with, at every moment (0: no bound).
    void setFrameTime(uint32_t ms, uint32_t bytesPerS) {
        frameMs_ = ms;
        frameBytesPerS_ = bytesPerS;
    }

    bool writeAll(const uint8_t* p, size_t n, bool byteByByte = false);
    bool writeAll(ByteView b, bool byteByByte = false) { return writeAll(b.data(), b.size(), byteByByte); }
    // The two parts, one after the other, written together.
    bool writeAll(ByteView first, ByteView second);
    void shutdown();
    bool isShutDown() const { return shut_; }

    uint32_t peerAddress() const { return ntohl(peer_.sin_addr.s_addr); }
    uint32_t localAddress() const { return ntohl(local_.sin_addr.s_addr); }
    uint16_t localPort() const { return ntohs(local_.sin_port); }
    std::string peerText() const;

private:
    int fd_;
    sockaddr_in peer_, local_;
    FrameSplitter splitter_;
    std::string readError_;
    uint32_t frameMs_ = 0, frameBytesPerS_ = 0;
    uint64_t frameStart_ = 0;  // clock time of the unfinished frame's first byte, 0 none
    std::atomic<bool> shut_{false};
};

// "a.b.c.d" of a host-order IPv4 address.
std::string addressText(uint32_t hostOrder);

}  // namespace engine
