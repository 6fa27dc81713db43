// A relay on loopback in front of a server that speaks in frames (a u32
// little-endian length that counts the whole frame, then its bytes), for tests
// that need a server that misbehaves on purpose. Client bytes pass as they
// come; the server's frames pass one at a time through a hook that may put
// other bytes in a frame's place and mute the rest of that connection's
// server side (the connection stays open). Connections accepted while the
// relay is silenced are read and never answered, as by a server that took the
// port and never speaks. The port is known before the relay starts, so that a
// server can be told it (a login scrambled with the port the client dialled).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace testcommon {

using RelayBytes = std::vector<uint8_t>;

class FrameRelay {
public:
    // Called with each whole frame of the server (prefix included): what goes
    // to the client in its place, or nothing to pass it as it is; `muteAfter`
    // set keeps everything after it from that client.
    using FrameHook = std::function<std::optional<RelayBytes>(const RelayBytes& frame, bool& muteAfter)>;

    FrameRelay();
    ~FrameRelay();
    FrameRelay(const FrameRelay&) = delete;
    FrameRelay& operator=(const FrameRelay&) = delete;

    // Where clients connect; 0 when the relay could not listen.
    uint16_t port() const { return port_; }
    // Starts relaying to the server's port on 127.0.0.1.
    void start(uint16_t target, FrameHook hook = nullptr);
    // Connections accepted from now on are read and never answered.
    void silenceNewConnections() { silent_ = true; }
    // Connections the relay accepted so far.
    int accepted() const { return accepted_.load(); }

private:
    void acceptLoop();
    void relay(int client);
    void swallow(int client);

    int listener_ = -1;
    uint16_t port_ = 0;
    uint16_t target_ = 0;
    FrameHook hook_;
    std::thread acceptor_;
    std::mutex mu_;
    std::vector<std::thread> pumps_;
    std::vector<int> sockets_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> silent_{false};
    std::atomic<int> accepted_{0};
};

// The little-endian u32 at p.
inline uint32_t relayU32At(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace testcommon
