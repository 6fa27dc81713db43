/*
 * Runs one epoll thread over every listening socket plus an eventfd used to wake it. listen
 * registers a socket with epoll at once if the thread runs; otherwise start adds it. run waits on
 * epoll, calls acceptAll for ready listeners, and wakes rested ones through restingUntil. On each
 * tick it closes listeners past their deadline before running the tick callback. mu_ guards
 * listeners_ and stays held while OnAccept runs, so a handler must not call listen or close on the
 * same Acceptor.
 */
#include "engine/net/acceptor.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/os/clock.h"

namespace engine {
namespace {

// Listener ids start from nextId_ = 1, so 0 never names a listener.
constexpr uint64_t kWakeId = 0;
constexpr int kBacklog = 128;
// Successive rests are 10, 20, 40, 80, 160, 320, 640, then 1000 ms from there on.
constexpr uint32_t kFirstBackOffMs = 10;
constexpr uint32_t kLastBackOffMs = 1000;

// Failures of one connection (gone before it was taken, or refused by a
// filter): the next one may well succeed.
bool failsOneConnection(int err) {
    // These errors make acceptAll try the next connection at once, without a rest.
    switch (err) {
        case ECONNABORTED: case EINTR: case EPROTO: case EPERM: case ENETDOWN: case ENOPROTOOPT:
        case EHOSTDOWN: case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH:
            return true;
        default:
            return false;
    }
}

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

Acceptor::~Acceptor() { stop(); }

bool Acceptor::start(std::function<void()> tick, uint32_t tickMs, std::string& error) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || wake_ < 0) {
        error = errnoText("epoll");
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeId;
    // Only stop writes the eventfd and nothing reads it back, so once written it keeps epoll_wait
    // returning until run sees stopping_.
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    {
        std::lock_guard lk(mu_);
        for (auto& [id, l] : listeners_) {
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u64 = id;
            epoll_ctl(epoll_, EPOLL_CTL_ADD, l.fd, &e);
        }
    }
    thread_ = std::thread([this, tick = std::move(tick), tickMs] { run(tick, tickMs); });
    return true;
}

void Acceptor::stop() {
    // Set before the wake-up, so run leaves its loop as soon as epoll_wait returns.
    stopping_ = true;
    if (wake_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
    }
    // The thread is joined before any descriptor is closed, so run never uses a closed one.
    if (thread_.joinable()) thread_.join();
    std::lock_guard lk(mu_);
    while (!listeners_.empty()) closeLocked(listeners_.begin()->first);
    if (epoll_ >= 0) ::close(epoll_);
    if (wake_ >= 0) ::close(wake_);
    epoll_ = wake_ = -1;
}

uint16_t Acceptor::listen(uint32_t address, uint16_t port, OnAccept onAccept, Limits limits, std::string& error,
                          uint64_t* id) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errnoText("socket");
        return 0;
    }
    int one = 1;
    // Allows binding a port that still has old connections in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    // getsockname reads back the port the system chose when port is 0.
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, kBacklog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        error = errnoText("listen");
        ::close(fd);
        return 0;
    }
    std::lock_guard lk(mu_);
    uint64_t lid = nextId_++;
    listeners_[lid] = Listener{fd, std::move(onAccept), limits, ntohs(a.sin_port)};
    if (epoll_ >= 0) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = lid;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
    }
    if (id) *id = lid;
    return ntohs(a.sin_port);
}

void Acceptor::close(uint64_t id) {
    std::lock_guard lk(mu_);
    closeLocked(id);
}

// An unknown id is ignored, so closing twice is harmless. The fd leaves epoll before it is closed.
void Acceptor::closeLocked(uint64_t id) {
    auto it = listeners_.find(id);
    if (it == listeners_.end()) return;
    if (epoll_ >= 0) epoll_ctl(epoll_, EPOLL_CTL_DEL, it->second.fd, nullptr);
    ::close(it->second.fd);
    listeners_.erase(it);
}

// Events set to 0 keep the fd registered but silent; EPOLL_CTL_MOD brings it back.
void Acceptor::watch(uint64_t id, const Listener& l, bool on) {
    if (epoll_ < 0) return;
    epoll_event e{};
    e.events = on ? uint32_t(EPOLLIN) : 0u;
    e.data.u64 = id;
    epoll_ctl(epoll_, EPOLL_CTL_MOD, l.fd, &e);
}

// The listener is nonblocking, so the loop drains the backlog until EAGAIN. It is looked up again
// each round because a finished maxAccepts erases it.
void Acceptor::acceptAll(uint64_t id) {
    std::lock_guard lk(mu_);
    while (true) {
        auto it = listeners_.find(id);
        if (it == listeners_.end() || it->second.restUntil) return;
        Listener& l = it->second;
        sockaddr_in peer{}, local{};
        socklen_t len = sizeof peer;
        // Without SOCK_NONBLOCK the accepted socket blocks.
        int fd = accept4(l.fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            int err = errno;
            if (failsOneConnection(err)) continue;
            if (err == EAGAIN || err == EWOULDBLOCK) {
                if (l.failures && log_)
                    log_("accepting on port " + std::to_string(l.port) + " again after " + std::to_string(l.failures) +
                         " failed accepts");
                l.failures = 0;
                l.backOffMs = 0;
                return;
            }
            // Out of descriptors or memory: accepting again at once would only
            // spin. The connections wait in the backlog while the listener rests.
            if (l.failures++ == 0 && log_)
                log_("accepting on port " + std::to_string(l.port) + " failed: " + std::strerror(err) +
                     "; new connections wait while it is retried with a back-off");
            // A first failure rests 10 ms, the next doubles it, up to the cap.
            l.backOffMs = l.backOffMs ? std::min(l.backOffMs * 2, kLastBackOffMs) : kFirstBackOffMs;
            l.restUntil = os::nowMs() + l.backOffMs;
            watch(id, l, false);
            return;
        }
        // Connections from other peers are closed and do not count toward maxAccepts.
        if (l.limits.onlyPeer && ntohl(peer.sin_addr.s_addr) != l.limits.onlyPeer) {
            ::close(fd);
            continue;
        }
        len = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Copied first because closeLocked destroys the listener and its onAccept.
        OnAccept handler = l.onAccept;
        // With maxAccepts 2, the second accept brings it to 0 and closes the listener; -1 never
        // reaches 0.
        if (l.limits.maxAccepts > 0 && --l.limits.maxAccepts == 0) closeLocked(id);
        handler(fd, peer, local);
    }
}

uint64_t Acceptor::restingUntil(std::vector<uint64_t>& due) {
    std::lock_guard lk(mu_);
    uint64_t now = os::nowMs(), first = 0;
    for (auto& [id, l] : listeners_) {
        if (!l.restUntil) continue;
        // Listeners due now are watched again and listed, and run accepts on them at once.
        if (now >= l.restUntil) {
            l.restUntil = 0;
            watch(id, l, true);
            due.push_back(id);
        } else if (!first || l.restUntil < first) {
            first = l.restUntil;
        }
    }
    return first;
}

void Acceptor::run(std::function<void()> tick, uint32_t tickMs) {
    uint64_t nextTick = os::nowMs() + tickMs;
    std::vector<epoll_event> events(16);
    std::vector<uint64_t> due;
    while (!stopping_) {
        due.clear();
        uint64_t wakeAt = restingUntil(due);
        for (uint64_t id : due) acceptAll(id);
        if (!wakeAt || nextTick < wakeAt) wakeAt = nextTick;
        uint64_t now = os::nowMs();
        // The clock wait becomes real milliseconds clamped to 1..200, so a change of clock scale
        // is followed within 200 ms; 0 when already due.
        int waitMs = now >= wakeAt ? 0
                                   : int(std::clamp<long long>(
                                         std::chrono::ceil<std::chrono::milliseconds>(os::realDuration(wakeAt - now))
                                             .count(),
                                         1, 200));
        // On an interrupted wait n is -1, no events run, and the loop goes round again.
        int n = epoll_wait(epoll_, events.data(), int(events.size()), waitMs);
        for (int i = 0; i < n && !stopping_; ++i)
            if (events[size_t(i)].data.u64 != kWakeId) acceptAll(events[size_t(i)].data.u64);
        now = os::nowMs();
        if (now >= nextTick && !stopping_) {
            {
                std::lock_guard lk(mu_);
                std::vector<uint64_t> expired;
                for (auto& [id, l] : listeners_)
                    if (l.limits.deadlineMs && now >= l.limits.deadlineMs) expired.push_back(id);
                for (uint64_t id : expired) closeLocked(id);
            }
            if (tick) tick();
            // Counted from this tick's time, so missed ticks are not made up.
            nextTick = now + tickMs;
        }
    }
}

}  // namespace engine

