// The listening sockets of the engine server and the thread that accepts on
// them: the server's own ports, and the short-lived session ports of the
// two-step open (a number of connections from one peer address before a
// deadline). Accepted descriptors are blocking, with TCP_NODELAY; the thread
// also runs a periodic task (the expiry of detached sessions). When accepting
// fails for want of descriptors or memory, the listener rests for a back-off
// that doubles up to a second of the clock (its connections wait in the
// backlog), and the episode is logged once when it starts and once when the
// backlog has been drained again. Thread-safe.
#pragma once
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine {

class Acceptor {
public:
    using OnAccept = std::function<void(int fd, const sockaddr_in& peer, const sockaddr_in& local)>;
    using Log = std::function<void(const std::string& line)>;

    struct Limits {
        int maxAccepts = -1;       // closes after this many connections (-1: never)
        uint64_t deadlineMs = 0;   // closes at this clock time (0: never)
        uint32_t onlyPeer = 0;     // accepts only this peer address (host order; 0: any)
    };

    Acceptor() = default;
    ~Acceptor();

    // Where the accept failures go; set before start.
    void setLog(Log log) { log_ = std::move(log); }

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
        uint16_t port = 0;
        uint64_t restUntil = 0;  // clock time; 0 while it is not resting
        uint32_t backOffMs = 0;
        uint64_t failures = 0;   // failed accepts of the episode under way
    };
    void run(std::function<void()> tick, uint32_t tickMs);
    void acceptAll(uint64_t id);
    void closeLocked(uint64_t id);
    // Stops or restarts the events of a listener.
    void watch(uint64_t id, const Listener& l, bool on);
    // The clock time of the first resting listener to wake (0: none); takes those due now.
    uint64_t restingUntil(std::vector<uint64_t>& due);

    std::mutex mu_;
    std::map<uint64_t, Listener> listeners_;
    Log log_;
    uint64_t nextId_ = 1;
    int epoll_ = -1;
    int wake_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace engine
