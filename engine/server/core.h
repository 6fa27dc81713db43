// The inside of an engine server, shared by its acceptor and connection
// threads: configuration, instruments, keys, the session registry, the
// threads it started, and the waits that the server's stop interrupts.
// Internal to the server (server.h keeps it behind a pointer). Thread-safe.
#pragma once
#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/login/login_throttle.h"
#include "engine/login/rsa_key.h"
#include "engine/net/acceptor.h"
#include "engine/net/connection.h"
#include "engine/net/instruments.h"
#include "engine/objects/served_root.h"
#include "engine/server/config.h"
#include "engine/server/session.h"

namespace engine {

// A connection's place among those not logged in yet, given back once: when
// it logs in, or when it goes.
class PendingLogin {
public:
    explicit PendingLogin(std::atomic<uint32_t>& count) : count_(&count) {}
    ~PendingLogin() { release(); }
    PendingLogin(const PendingLogin&) = delete;
    PendingLogin& operator=(const PendingLogin&) = delete;
    void release() {
        if (count_) count_->fetch_sub(1);
        count_ = nullptr;
    }

private:
    std::atomic<uint32_t>* count_;
};

struct ServerCore {
    explicit ServerCore(ServerConfig c);

    ServerConfig cfg;
    Instruments instruments;
    LoginThrottle loginThrottle;
    ServedRoot root;
    std::shared_ptr<RsaKey> key;
    std::string publicBlob;
    Acceptor acceptor;
    uint16_t port = 0;
    std::atomic<bool> started{false};
    std::atomic<bool> stopping{false};
    // Connections not logged in yet, at most cfg.maxPendingLogins.
    std::atomic<uint32_t> pendingLogins{0};

    void log(const std::string& line) const;
    // The folders a session's file work is confined to while it runs a
    // command or closes its objects: the served root and the session's
    // private folder (platform/os/file_confinement.h), as real paths.
    std::vector<std::string> confinement(uint64_t session) const;

    // Waits on the clock; false when the server stops meanwhile.
    bool sleepFor(uint32_t ms);
    bool waitGate();
    void setGate(bool open);
    // Wakes every wait (the server stops).
    void wakeWaits();

    // Threads: each accepted connection runs on one; stop joins them all.
    void spawn(std::function<void()> body);
    void joinAll();

    // Connections alive, so that stop can shut down those not in a session yet.
    void track(const std::shared_ptr<Connection>& conn);
    void untrack(const Connection* conn);
    void shutdownTracked();

    // Sessions.
    std::shared_ptr<Session> newSession(const std::string& user, int32_t userType, const std::string& identity,
                                        bool secure);
    std::shared_ptr<Session> find(uint64_t id) const;
    std::shared_ptr<Session> findByRecovery(int32_t recoveryId) const;
    size_t sessionCount() const;
    // Ends a session (by its owning thread, or with no owner left) and frees its objects.
    void endSession(const std::shared_ptr<Session>& s, const std::string& why);
    void expireSessions();
    void endAllSessions();
    std::map<uint64_t, std::shared_ptr<Session>> allSessions() const;

    // The session port of the two-step open: up to two connections (the main
    // one, then the auxiliary one) from the login's peer, before the login deadline.
    uint16_t openSessionPort(const std::shared_ptr<Session>& s, const Connection& login);
    void closeSessionPort(Session& s);

    void onAccept(int fd, const sockaddr_in& peer, const sockaddr_in& local);

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    uint64_t closedWhileFull_ = 0;  // connections closed in this episode of full logins (acceptor thread)

    std::mutex waitMu_;
    std::condition_variable waitCv_;
    bool gateOpen_ = true;

    std::mutex threadsMu_;
    std::list<Worker> workers_;

    std::mutex connMu_;
    std::map<const Connection*, std::weak_ptr<Connection>> conns_;

    mutable std::mutex sessionsMu_;
    std::map<uint64_t, std::shared_ptr<Session>> sessions_;
    uint64_t nextSessionId_ = 1;
};

// Runs an accepted connection: its login, then its session's requests. The
// connection's pending place is given back when it logs in.
void runConnection(ServerCore& core, std::shared_ptr<Connection> conn, PendingLogin& pending);
// Runs a session on the main connection of its session port (no login message).
void runSessionPort(ServerCore& core, std::shared_ptr<Session> s, std::shared_ptr<Connection> conn);

}  // namespace engine
