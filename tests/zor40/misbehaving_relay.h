// A relay on loopback in front of the engine server that misbehaves when told
// to: it passes every byte both ways until a test asks it to send a frame
// length of its choice in place of the server's next reply (and nothing after
// it on that connection), or to accept new connections and answer nothing on
// them (a server that took the port and never speaks). The engine must
// unscramble logins with the relay's port (ServerConfig::unscramblePort).
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zt {

class MisbehavingRelay {
public:
    MisbehavingRelay();
    ~MisbehavingRelay();
    MisbehavingRelay(const MisbehavingRelay&) = delete;
    MisbehavingRelay& operator=(const MisbehavingRelay&) = delete;

    // Where clients connect; 0 when the relay could not listen.
    uint16_t port() const { return port_; }
    // Starts relaying to the engine's port.
    void start(uint16_t target);
    // The server's next frame of a reply's size or more goes out as these 4
    // length bytes alone; nothing more goes to that client.
    void replaceNextReplyWith(uint32_t length);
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
    std::thread acceptor_;
    std::mutex mu_;
    std::vector<std::thread> pumps_;
    std::vector<int> sockets_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> silent_{false};
    std::atomic<int> accepted_{0};
    std::atomic<bool> replaceArmed_{false};
    std::atomic<uint32_t> replacement_{0};
};

}  // namespace zt
