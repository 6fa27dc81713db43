/*
 * Implements the server's shared core and the Server over it. Server::start binds each configured
 * address through the one acceptor, whose accept callback onAccept admits a connection as a
 * pending login, tracks it and runs runConnection on a spawned worker thread; the acceptor's
 * periodic call is expireSessions. The core keeps three stores, each under its own mutex: the
 * worker threads, the live connections as weak pointers, and the session registry keyed by id.
 * Server::stop sets stopping, wakes the waits, stops accepting, shuts the connections, joins every
 * worker and only then ends the remaining sessions, so no worker still runs a session while its
 * objects are freed.
 */
#include "engine/server/server.h"

#include <arpa/inet.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>

#include "engine/net/protocol.h"
#include "engine/queries/session_folders.h"
#include "engine/server/core.h"
#include "platform/os/clock.h"
#include "platform/os/file_confinement.h"
#include "platform/os/large_buffers.h"
#include "platform/rdd/core/area_owner.h"
#include "zor40/wire/frame_limits.h"

namespace engine {

// ---- the core ----

ServerCore::ServerCore(ServerConfig c)
    : cfg(std::move(c)), loginThrottle(cfg.loginThrottle), root(cfg.root), key(cfg.key) {}

// Lines are dropped when the configuration has no log callback.
void ServerCore::log(const std::string& line) const {
    if (cfg.log) cfg.log(line);
}

// The served root comes first when there is one; the session's folder is added only when
// existingSessionFolder finds it, so the list can be empty.
std::vector<std::string> ServerCore::confinement(uint64_t session) const {
    std::vector<std::string> folders;
    if (!root.empty()) folders.push_back(root.path().string());
    if (auto own = existingSessionFolder(session)) folders.push_back(own->string());
    return folders;
}

// Returns early on stop, since wakeWaits notifies this condition variable; the result is read
// after the wait, so a stop that lands at the end of the time still gives false.
bool ServerCore::sleepFor(uint32_t ms) {
    std::unique_lock lk(waitMu_);
    os::waitFor(waitCv_, lk, ms, [this] { return stopping.load(); });
    return !stopping;
}

// Waits without a time limit until setGate opens the gate or the server stops; true means the gate
// opened.
bool ServerCore::waitGate() {
    std::unique_lock lk(waitMu_);
    os::waitFor(waitCv_, lk, os::INFINITE_WAIT, [this] { return gateOpen_ || stopping.load(); });
    return !stopping;
}

// Notifying under waitMu_ means a waiter that has just checked stopping is already asleep and gets
// the notice; the login throttle is woken separately, since checkPassword waits in it with
// stopping as its condition.
void ServerCore::wakeWaits() {
    {
        std::lock_guard lk(waitMu_);
        waitCv_.notify_all();
    }
    loginThrottle.wake();
}

void ServerCore::setGate(bool open) {
    std::lock_guard lk(waitMu_);
    gateOpen_ = open;
    waitCv_.notify_all();
}

// Each call first joins and drops the workers whose body has finished, so the list keeps only
// threads that may still run; done is set after body returns, so these joins wait only for the
// thread's exit.
void ServerCore::spawn(std::function<void()> body) {
    std::lock_guard lk(threadsMu_);
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back(Worker{std::thread([body = std::move(body), done] {
                                  body();
                                  done->store(true);
                              }),
                              done});
}

// Swaps the list out under the lock and joins outside it, looping until a swap finds it empty,
// since spawn can add workers while a batch is being joined.
void ServerCore::joinAll() {
    while (true) {
        std::list<Worker> taken;
        {
            std::lock_guard lk(threadsMu_);
            taken.swap(workers_);
        }
        if (taken.empty()) return;
        for (Worker& w : taken) w.thread.join();
    }
}

// A connection tracked after stop began is shut down at once, since shutdownTracked may already
// have gone over the map.
void ServerCore::track(const std::shared_ptr<Connection>& conn) {
    std::lock_guard lk(connMu_);
    conns_[conn.get()] = conn;
    if (stopping) conn->shutdown();
}

void ServerCore::untrack(const Connection* conn) {
    std::lock_guard lk(connMu_);
    conns_.erase(conn);
}

// Connections already destroyed are skipped through the weak pointers; each worker untracks its
// connection when it finishes.
void ServerCore::shutdownTracked() {
    std::lock_guard lk(connMu_);
    for (auto& [p, weak] : conns_)
        if (auto c = weak.lock()) c->shutdown();
}

// The whole draw runs under sessionsMu_, so the uniqueness check and the insert see the same
// registry. Returns null when OpenSSL cannot give random bytes, and runConnection then refuses the
// login.
std::shared_ptr<Session> ServerCore::newSession(const std::string& user, int32_t userType,
                                                  const std::string& identity, bool secure) {
    std::lock_guard lk(sessionsMu_);
    // Recovery ids resume a session without a password: unguessable and unique.
    int32_t recovery = 0;
    while (true) {
        uint32_t r = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r) != 1) return nullptr;
        // The top bit is masked so the id is non-negative as an int32_t, and zero is drawn again
        // because findByRecovery never matches it. Example: r = 0x80000005 gives 5.
        recovery = int32_t(r & 0x7FFFFFFF);
        if (recovery == 0) continue;
        bool taken = false;
        // A linear scan over all sessions; a clash draws a new number.
        for (auto& [id, s] : sessions_) taken = taken || s->recoveryId == recovery;
        if (!taken) break;
    }
    // Ids start at 1 and are never reused within one core.
    uint64_t id = nextSessionId_++;
    auto s = std::make_shared<Session>(id, user, userType, identity, recovery, secure, cfg.lifeTimeoutS);
    sessions_[id] = s;
    return s;
}

std::shared_ptr<Session> ServerCore::find(uint64_t id) const {
    std::lock_guard lk(sessionsMu_);
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<Session> ServerCore::findByRecovery(int32_t recoveryId) const {
    std::lock_guard lk(sessionsMu_);
    for (auto& [id, s] : sessions_)
        if (s->recoveryId == recoveryId && recoveryId != 0) return s;
    return nullptr;
}

size_t ServerCore::sessionCount() const {
    std::lock_guard lk(sessionsMu_);
    return sessions_.size();
}

// Returns a copy, so callers can iterate and call endSession without holding sessionsMu_.
std::map<uint64_t, std::shared_ptr<Session>> ServerCore::allSessions() const {
    std::lock_guard lk(sessionsMu_);
    return sessions_;
}

// The steps before the erase run on every call for a session; only the call that removes it from
// the registry logs, and only when that call leaves the registry empty is the free heap given
// back.
void ServerCore::endSession(const std::shared_ptr<Session>& s, const std::string& why) {
    // Ending first shuts the session's connections, and sendBlob refuses an ended session, so no
    // send starts while the objects are cleared.
    s->end();
    closeSessionPort(*s);
    {
        // The objects' tables close as the session's: a transaction it left open ends with them.
        rdd::OwnerScope owner(s->owner);
        os::ConfinementScope confined(confinement(s->id), true);
        s->clearObjects();
    }
    rdd::endOwner(s->owner);
    dropSessionFolder(s->id);
    bool first, last;
    {
        std::lock_guard lk(sessionsMu_);
        // first is true only for the call that actually removed the entry.
        first = sessions_.erase(s->id) > 0;
        last = sessions_.empty();
    }
    if (first) log("session " + std::to_string(s->id) + " of " + s->user + " ended: " + why);
    // What the sessions' tables, replies and threads took stays free in the
    // heap for the next ones: when none is left, it goes back to the system.
    if (first && last) os::giveBackFreeHeap();
}

// endIfExpired marks an expired session ended and fills why; endSession then does the cleanup
// outside the session's lock. The same why string is overwritten for each expiry.
void ServerCore::expireSessions() {
    uint64_t now = os::nowMs();
    std::string why;
    for (auto& [id, s] : allSessions())
        if (s->endIfExpired(now, cfg.lockedLifeTimeoutS, why)) endSession(s, why);
}

void ServerCore::endAllSessions() {
    for (auto& [id, s] : allSessions()) endSession(s, "the server stops");
}

// Listens on an ephemeral port of the login's local address. The first accepted connection runs
// the session on a new worker; the second becomes the session's auxiliary connection. Returns 0
// when listening fails, so the login reply offers no session port.
uint16_t ServerCore::openSessionPort(const std::shared_ptr<Session>& s, const Connection& login) {
    Acceptor::Limits limits;
    limits.maxAccepts = 2;
    limits.deadlineMs = os::nowMs() + cfg.loginDeadlineMs;
    limits.onlyPeer = login.peerAddress();
    // The callback keeps the accept count through a shared pointer, so the count outlives this
    // call and is shared by every call of the callback.
    auto accepted = std::make_shared<int>(0);
    // A weak pointer, so the listener does not keep the session alive; a connection arriving after
    // the session is gone or ended, or after the server began to stop, is dropped without being
    // counted.
    std::weak_ptr<Session> weak = s;
    std::string error;
    uint64_t listener = 0;
    uint16_t p = acceptor.listen(
        login.localAddress(), 0,
        [this, weak, accepted](int fd, const sockaddr_in& peer, const sockaddr_in& local) {
            auto conn = std::make_shared<Connection>(fd, peer, local, zor40::maxFrameBytes());
            conn->setFrameTime(cfg.frameTimeMs, cfg.frameBytesPerS);
            auto session = weak.lock();
            if (!session || session->ended() || stopping) return;
            // Post-increment: the first connection sees 0 and gets the thread; the next one
            // replaces any auxiliary connection.
            if ((*accepted)++ == 0) {
                track(conn);
                spawn([this, session, conn] {
                    runSessionPort(*this, session, conn);
                    untrack(conn.get());
                });
            } else {
                session->setAux(conn);
            }
        },
        limits, error, &listener);
    if (!p) {
        log("no session port for session " + std::to_string(s->id) + ": " + error);
        return 0;
    }
    // Stored so that closeSessionPort, called from endSession, closes this listener.
    s->setSessionListener(listener);
    return p;
}

// takeSessionListener resets the id to 0, so the listener is closed at most once.
void ServerCore::closeSessionPort(Session& s) {
    if (uint64_t l = s.takeSessionListener()) acceptor.close(l);
}

// Runs from the acceptor's accept callback. A connection is turned away by closing its socket
// while the server stops, or while maxPendingLogins connections still await their login; the first
// of a full episode is logged, and the next admitted connection logs the count and ends the
// episode.
void ServerCore::onAccept(int fd, const sockaddr_in& peer, const sockaddr_in& local) {
    if (stopping) {
        ::close(fd);
        return;
    }
    // Before the login a peer is nobody: few of them at a time, each with a small frame.
    if (pendingLogins.load() >= cfg.maxPendingLogins) {
        ::close(fd);
        if (closedWhileFull_++ == 0)
            log(std::to_string(cfg.maxPendingLogins) +
                " connections wait for their login: new connections are closed until one logs in or goes");
        return;
    }
    if (closedWhileFull_) {
        log("taking new connections again; " + std::to_string(closedWhileFull_) +
            " were closed while the logins were full");
        closedWhileFull_ = 0;
    }
    // The count falls again through PendingLogin: when runConnection logs in, or when the worker's
    // inner scope ends.
    pendingLogins.fetch_add(1);
    // Before the login the frame limit is the smaller of the configured login limit and the wire
    // maximum; loggedIn raises it to the full maximum.
    auto conn = std::make_shared<Connection>(fd, peer, local, std::min(cfg.loginFrameBytes, zor40::maxFrameBytes()));
    conn->setFrameTime(cfg.frameTimeMs, cfg.frameBytesPerS);
    track(conn);
    spawn([this, conn] {
        {
            // The inner scope gives the pending place back before untrack, also when runConnection
            // returns without a login.
            PendingLogin pending(pendingLogins);
            runConnection(*this, conn, pending);
        }
        untrack(conn.get());
    });
}

// ---- the server ----

Server::Server(ServerConfig config) : core_(std::make_unique<ServerCore>(std::move(config))) {}

Server::~Server() { stop(); }

// Checks in order: not started, a users file, a key with a private part (generated with keyBits
// when none is configured), at least one address. A listening error stops the acceptor, so nothing
// stays bound.
bool Server::start(std::string& error) {
    ServerCore& c = *core_;
    if (c.started) {
        error = "the server runs already";
        return false;
    }
    if (!c.cfg.users) {
        error = "no users: the server has no built-in account";
        return false;
    }
    if (!c.key) c.key = RsaKey::generate(c.cfg.keyBits, error);
    if (!c.key) return false;
    if (!c.key->hasPrivate()) {
        error = "the server key has no private part";
        return false;
    }
    c.publicBlob = c.key->publicBlob();
    if (c.cfg.addresses.empty()) {
        error = "no address to listen on";
        return false;
    }
    // The first address binds cfg.port, and each later one binds the port the previous bind
    // returned, so all addresses share one port. Example: with port 0 the first bind gets 41000
    // and the second address listens on 41000.
    uint16_t port = c.cfg.port;
    c.acceptor.setLog([&c](const std::string& line) { c.log(line); });
    for (const std::string& address : c.cfg.addresses) {
        in_addr a{};
        if (inet_pton(AF_INET, address.c_str(), &a) != 1) {
            error = "not an IPv4 address: " + address;
            c.acceptor.stop();
            return false;
        }
        uint16_t bound = c.acceptor.listen(
            ntohl(a.s_addr), port,
            [&c](int fd, const sockaddr_in& peer, const sockaddr_in& local) { c.onAccept(fd, peer, local); }, {},
            error);
        if (!bound) {
            error = address + ":" + std::to_string(port) + ": " + error;
            c.acceptor.stop();
            return false;
        }
        port = bound;
    }
    c.port = port;
    if (!c.acceptor.start([&c] { c.expireSessions(); }, c.cfg.expiryTickMs, error)) {
        c.acceptor.stop();
        return false;
    }
    // started is set only on success, so after a failed start stop returns at once and start may
    // be called again.
    c.started = true;
    c.log("serving on port " + std::to_string(port) + (c.root.empty() ? "" : ", root " + c.root.path().string()));
    return true;
}

// The exchange lets only the first call run. Session connections are shut before joinAll so
// blocked workers return, and endAllSessions comes after the join, so no thread still runs a
// session being cleaned up.
void Server::stop() {
    ServerCore& c = *core_;
    if (!c.started || c.stopping.exchange(true)) return;
    c.wakeWaits();
    c.acceptor.stop();
    for (auto& [id, s] : c.allSessions()) s->shutdownConnections();
    c.shutdownTracked();
    c.joinAll();
    c.endAllSessions();
    c.log("stopped");
}

uint16_t Server::port() const { return core_->port; }
Instruments& Server::instruments() { return core_->instruments; }
std::string Server::publicKeyBlob() const { return core_->publicBlob; }
std::shared_ptr<RsaKey> Server::key() const { return core_->key; }

std::vector<SessionInfo> Server::sessions() const {
    std::vector<SessionInfo> out;
    for (auto& [id, s] : core_->allSessions()) out.push_back({id, s->user, s->attached(), s->liveObjects()});
    return out;
}

size_t Server::sessionCount() const { return core_->sessionCount(); }

size_t Server::liveObjects() const {
    size_t n = 0;
    for (auto& [id, s] : core_->allSessions()) n += s->liveObjects();
    return n;
}

size_t Server::liveObjects(uint64_t sessionId) const {
    auto s = core_->find(sessionId);
    return s ? s->liveObjects() : 0;
}

bool Server::sendEvent(uint64_t sessionId, int32_t routingId, const rt::Usual& data) {
    auto s = core_->find(sessionId);
    // The routing id goes out minus kRoutingBias; false too when the session is gone or the write
    // fails.
    return s && s->send(rt::Array{rt::Usual(routingId - proto::kRoutingBias), data}, FrameRole::Event, &core_->instruments);
}

bool Server::dropConnection(uint64_t sessionId) {
    auto s = core_->find(sessionId);
    // Only the connections are shut; the session stays registered, so the client can resume it
    // with its recovery id.
    if (!s || !s->attached()) return false;
    s->shutdownConnections();
    return true;
}

void Server::setGate(bool open) { core_->setGate(open); }

}  // namespace engine
