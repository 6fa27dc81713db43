// The listening sockets of the engine server and the thread that accepts on
// them: the server's own ports, and the short-lived session ports of the
// two-step open (a number of connections from one peer address before a
// deadline). Accepted descriptors are blocking, with TCP_NODELAY; the thread
// also runs a periodic task (the expiry of detached sessions). Thread-safe.
#pragma once
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace engine {

class Acceptor {
public:
    using OnAccept = std::function<void(int fd, const sockaddr_in& peer, const sockaddr_in& local)>;

    struct Limits {
        int maxAccepts = -1;       // closes after this many connections (-1: never)
        uint64_t deadlineMs = 0;   // closes at this clock time (0: never)
        uint32_t onlyPeer = 0;     // accepts only this peer address (host order; 0: any)
    };

    Acceptor() = default;
    ~Acceptor();

    // Starts the thread; `tick` runs about every tickMs of the clock.
    bool start(std::function<void()> tick, uint32_t tickMs, std::string& error);
    // Closes every listener and ends the thread.
    void stop();

    // Listens on address:port (host order; port 0 picks a free one). Answers
    // the bound port (0 with `error`); `id` receives the listener's number.
    uint16_t listen(uint32_t address, uint16_t port, OnAccept onAccept, Limits limits, std::string& error,
                    uint64_t* id = nullptr);
    void close(uint64_t id);

private:
    struct Listener {
        int fd;
        OnAccept onAccept;
        Limits limits;
    };
    void run(std::function<void()> tick, uint32_t tickMs);
    void acceptAll(uint64_t id);
    void closeLocked(uint64_t id);

    std::mutex mu_;
    std::map<uint64_t, Listener> listeners_;
    uint64_t nextId_ = 1;
    int epoll_ = -1;
    int wake_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace engine
