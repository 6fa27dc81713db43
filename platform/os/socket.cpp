/*
 * Gives Winsock semantics over POSIX IPv4 sockets. Each SOCKET is a number in a process-wide table
 * that maps to a shared SocketRec holding the descriptor, type, connection state, non-blocking
 * flag, time-outs and shutdown flags. Every call looks its record up, settling a pending connect
 * on the way, and keeps its own shared_ptr to it. So closesocket only removes the table entry, and
 * the descriptor closes once the last call lets go. System descriptors are always non-blocking;
 * blocking calls are emulated by retrying and waiting in ppoll until a deadline on the program's
 * clock, and failures store a Winsock code through WSASetLastError.
 */
#include "platform/os/posix_net.h"  // first: see there

#include <cerrno>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/socket.h"
#include "platform/os/socket_internal.h"
#include "platform/os/socket_notify.h"

namespace os {
namespace sock {
namespace {

// Deadline meaning no time limit; deadlineFor, waitFd and timeLeft all test for it.
constexpr uint64_t kForever = UINT64_MAX;

struct SocketTable {
    std::mutex mu;
    std::unordered_map<SOCKET, std::shared_ptr<SocketRec>> bySocket;
    // Each new socket takes this counter and advances it by 4, so a closed socket's number is not
    // handed out again until the counter wraps.
    SOCKET next = 0x100;
};
SocketTable& table() {
    // Allocated once and never freed, so sockets can still be looked up while other statics are
    // destroyed at exit.
    static SocketTable* t = new SocketTable;
    return *t;
}

SOCKET addSocket(std::shared_ptr<SocketRec> r) {
    std::lock_guard lk(table().mu);
    SOCKET s = table().next;
    table().next += 4;
    // The record learns its handle before it becomes visible in the table, under the table lock.
    r->handle = s;
    table().bySocket[s] = std::move(r);
    return s;
}

std::shared_ptr<SocketRec> removeSocket(SOCKET s) {
    std::lock_guard lk(table().mu);
    auto it = table().bySocket.find(s);
    if (it == table().bySocket.end()) return nullptr;
    // Hands the table's reference to the caller, which then marks the record closed; other
    // threads' calls keep their own references.
    auto r = std::move(it->second);
    table().bySocket.erase(it);
    return r;
}

// Counts a call that may wait, so that closesocket knows to wake it.
// closesocket sets `closed` before it reads the count, and a call counts itself
// before it reads `closed`, so one of the two always sees the other.
struct CallGuard {
    SocketRec& r;
    explicit CallGuard(SocketRec& rec) : r(rec) { ++r.activeCalls; }
    ~CallGuard() { --r.activeCalls; }
    bool closedMeanwhile() const { return r.closed; }
};

int fail(int wsaError) {
    WSASetLastError(wsaError);
    return SOCKET_ERROR;
}

int failErrno(int err) { return fail(wsaErrorFromErrno(err)); }

// A time-out of 0 means no limit; 500 gives a deadline 500 ms of the clock from now.
uint64_t deadlineFor(uint32_t timeoutMs) { return timeoutMs ? nowMs() + timeoutMs : kForever; }

bool toPosixAddr(const sockaddr* name, int nameLen, ::sockaddr_in& out) {
    // A null address, or one shorter than the Winsock sockaddr_in, fails; callers report
    // WSAEFAULT.
    if (!name || nameLen < int(sizeof(os::sockaddr_in))) return false;
    os::sockaddr_in in;
    std::memcpy(&in, name, sizeof in);
    std::memset(&out, 0, sizeof out);
    // Only AF_INET is renumbered to the system's value; any other family passes through unchanged.
    out.sin_family = AF_INET == in.sin_family ? posix::kAfInet : sa_family_t(in.sin_family);
    out.sin_port = in.sin_port;
    out.sin_addr.s_addr = in.sin_addr.s_addr;
    return true;
}

int fromPosixAddr(const ::sockaddr_in& in, os::sockaddr* name, int* nameLen) {
    // The caller's buffer and its length must hold a whole Winsock sockaddr_in; on success the
    // length is set to that size.
    if (!name || !nameLen || *nameLen < int(sizeof(os::sockaddr_in))) return fail(WSAEFAULT);
    os::sockaddr_in out{};
    out.sin_family = int16_t(in.sin_family == posix::kAfInet ? AF_INET : in.sin_family);
    out.sin_port = in.sin_port;
    out.sin_addr.s_addr = in.sin_addr.s_addr;
    std::memcpy(name, &out, sizeof out);
    *nameLen = int(sizeof out);
    return 0;
}

// The error a call answers when the poller saw one first, or 0.
int takePendingError(SocketRec& r) { return r.pendingErrno.exchange(0); }

// What a wait that ended because another thread closed the socket answers.
int closedUnderneath() { return fail(WSAEINTR); }

// A non-blocking connect may have finished since the state was last looked at.
void settle(SocketRec& r) {
    // Cheap test first: only a connecting socket takes asyncMu, the lock that connect also holds
    // around finishConnect.
    if (r.state != ConnState::Connecting) return;
    std::lock_guard lk(r.asyncMu);
    finishConnect(r);
}

std::shared_ptr<SocketRec> lookup(SOCKET s) {
    auto r = find(s);
    // An unknown handle sets WSAENOTSOCK here, so callers just answer SOCKET_ERROR or
    // INVALID_SOCKET.
    if (!r)
        WSASetLastError(WSAENOTSOCK);
    else
        settle(*r);
    return r;
}

}  // namespace

SocketRec::~SocketRec() {
    // Runs when the last shared_ptr goes, after the table entry and every call that held the
    // record are gone.
    if (fd >= 0) ::close(fd);
}

std::shared_ptr<SocketRec> find(SOCKET s) {
    std::lock_guard lk(table().mu);
    auto it = table().bySocket.find(s);
    return it == table().bySocket.end() ? nullptr : it->second;
}

// The real time left until a scaled deadline, for ppoll (null: no deadline).
::timespec* timeLeft(uint64_t deadline, ::timespec& ts) {
    // Example: a deadline 300 ms of the clock ahead gives realDuration(300) as the time-out. A
    // passed deadline gives zero, so ppoll only polls.
    if (deadline == kForever) return nullptr;
    uint64_t now = nowMs();
    auto d = now < deadline
                 ? std::chrono::duration_cast<std::chrono::nanoseconds>(realDuration(deadline - now)).count()
                 : 0;
    ts.tv_sec = time_t(d / 1000000000);
    ts.tv_nsec = long(d % 1000000000);
    return &ts;
}

int waitFd(int fd, short events, uint64_t deadline) {
    for (;;) {
        // Checked before each poll, so that a loop restarted by EINTR, or by a poll that ended
        // early, still ends at the deadline. Answers 1 when ready, 0 when the deadline is reached,
        // and -1 on error with errno set.
        if (deadline != kForever && nowMs() >= deadline) return 0;
        ::pollfd p{fd, events, 0};
        ::timespec ts;
        int r = ::ppoll(&p, 1, timeLeft(deadline, ts), nullptr);
        if (r > 0) return 1;
        if (r < 0 && errno != EINTR) return -1;
    }
}

void finishConnect(SocketRec& r) {
    if (r.state != ConnState::Connecting) return;
    ::pollfd p{r.fd, POLLOUT, 0};
    // A zero-time poll: when the socket is not writable yet, the state stays Connecting and
    // nothing changes.
    if (::poll(&p, 1, 0) <= 0) return;
    int err = 0;
    socklen_t len = sizeof err;
    // SO_ERROR holds the outcome of the connect; if it cannot be read, that call's errno counts as
    // the connect error.
    if (::getsockopt(r.fd, posix::kSolSocket, posix::kSoError, &err, &len) != 0) err = errno;
    r.connectErrno = err;
    r.state = err ? ConnState::Failed : ConnState::Connected;
}

}  // namespace sock

using sock::SocketRec;

void SocketSetClear(SocketSet* set) {
    if (set) set->fd_count = 0;
}

void SocketSetAdd(SOCKET s, SocketSet* set) {
    // A handle already present, or a full set, is left out without an error.
    if (!set || SocketSetHas(s, set) || set->fd_count >= SOCKET_SET_SIZE) return;
    set->fd_array[set->fd_count++] = s;
}

bool SocketSetHas(SOCKET s, const SocketSet* set) {
    if (!set) return false;
    // Also bounded by SOCKET_SET_SIZE, so a count beyond it reads no further than the array.
    for (uint32_t i = 0; i < set->fd_count && i < SOCKET_SET_SIZE; ++i)
        if (set->fd_array[i] == s) return true;
    return false;
}

int WSAStartup(WORD versionRequested, WSADATA* data) {
    if (!data) return WSAEFAULT;
    // Low byte major, high byte minor: 0x0202 asks 2.2, 0x0101 asks 1.1 and is accepted, 0x0001
    // asks 1.0 and is refused.
    int major = versionRequested & 0xFF, minor = versionRequested >> 8;
    if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
    std::memset(data, 0, sizeof *data);
    // Any 2.x or later request is granted as 2.2; a 1.x request keeps the version asked.
    data->wVersion = major >= 2 ? WORD(0x0202) : versionRequested;
    data->wHighVersion = 0x0202;
    std::strcpy(data->szDescription, "WinSock 2.0");
    std::strcpy(data->szSystemStatus, "Running");
    data->iMaxSockets = 0;
    data->iMaxUdpDg = 0;
    return 0;
}

int WSACleanup() { return 0; }

SOCKET socket(int af, int type, int protocol) {
    if (af != AF_INET) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    int ptype;
    switch (type) {
    case SOCK_STREAM: ptype = posix::kSockStream; break;
    case SOCK_DGRAM: ptype = posix::kSockDgram; break;
    case SOCK_RAW: ptype = posix::kSockRaw; break;
    default: WSASetLastError(WSAESOCKTNOSUPPORT); return INVALID_SOCKET;
    }
    int pproto;
    switch (protocol) {
    case IPPROTO_IP: pproto = 0; break;
    case IPPROTO_TCP: pproto = posix::kIpprotoTcp; break;
    case IPPROTO_UDP: pproto = posix::kIpprotoUdp; break;
    case IPPROTO_ICMP: pproto = posix::kIpprotoIcmp; break;
    default: WSASetLastError(WSAEPROTONOSUPPORT); return INVALID_SOCKET;
    }
    // The descriptor is always non-blocking at the system level; nonBlocking in the record only
    // selects whether calls wait.
    int fd = ::socket(posix::kAfInet, ptype | SOCK_NONBLOCK | SOCK_CLOEXEC, pproto);
    if (fd < 0) {
        WSASetLastError(wsaErrorFromErrno(errno));
        return INVALID_SOCKET;
    }
    auto r = std::make_shared<SocketRec>();
    r->fd = fd;
    r->type = type;
    return sock::addSocket(std::move(r));
}

int connect(SOCKET s, const sockaddr* name, int nameLen) {
    auto r = sock::lookup(s);
    if (!r) return SOCKET_ERROR;
    ::sockaddr_in addr;
    if (!sock::toPosixAddr(name, nameLen, addr)) return sock::fail(WSAEFAULT);
    sock::CallGuard guard(*r);
    if (guard.closedMeanwhile()) return sock::closedUnderneath();
    // An earlier non-blocking connect still in progress answers WSAEALREADY; a blocking call
    // instead goes on to wait for it below.
    switch (r->state.load()) {
    case sock::ConnState::Connected: return sock::fail(WSAEISCONN);
    case sock::ConnState::Listening: return sock::fail(WSAEINVAL);
    case sock::ConnState::Connecting:
        if (r->nonBlocking) return sock::fail(WSAEALREADY);
        break;
    default: break;
    }
    if (r->state != sock::ConnState::Connecting) {
        // Only a non-blocking connect is reported by notification (FD_CONNECT).
        if (::connect(r->fd, reinterpret_cast<::sockaddr*>(&addr), sizeof addr) == 0) {
            r->state = sock::ConnState::Connected;
            if (r->nonBlocking) sock::notifyConnectStarted(*r);
            return 0;
        }
        if (errno != EINPROGRESS) {
            // A datagram socket's failed connect leaves its state as it was; a stream socket is
            // marked Failed.
            if (r->type != SOCK_STREAM) return sock::failErrno(errno);
            r->state = sock::ConnState::Failed;
            return sock::failErrno(errno);
        }
        r->state = sock::ConnState::Connecting;
        if (r->nonBlocking) {
            sock::notifyConnectStarted(*r);
            return sock::fail(WSAEWOULDBLOCK);
        }
    }
    // Blocking connect: the system's own connect time-out ends a wait for an absent host.
    if (sock::waitFd(r->fd, POLLOUT, sock::kForever) < 0) return sock::failErrno(errno);
    // closesocket's shutdown also ends the wait above, and the record's flag tells that apart from
    // a real connect result.
    if (r->closed) return sock::closedUnderneath();
    int err;
    {
        std::lock_guard lk(r->asyncMu);
        sock::finishConnect(*r);
        err = r->connectErrno;
    }
    // When finishConnect still found no outcome, the call answers WSAEINTR rather than success.
    if (r->state == sock::ConnState::Connecting) return sock::fail(WSAEINTR);
    sock::notifyReenable(*r, 0);
    return err ? sock::failErrno(err) : 0;
}

int bind(SOCKET s, const sockaddr* name, int nameLen) {
    auto r = sock::lookup(s);
    if (!r) return SOCKET_ERROR;
    ::sockaddr_in addr;
    if (!sock::toPosixAddr(name, nameLen, addr)) return sock::fail(WSAEFAULT);
    if (r->type == SOCK_STREAM) {
        // SO_REUSEADDR is set on every stream socket before binding, its result ignored, so a port
        // still in TIME_WAIT can be bound again.
        int one = 1;
        ::setsockopt(r->fd, posix::kSolSocket, posix::kSoReuseAddr, &one, sizeof one);
    }
    if (::bind(r->fd, reinterpret_cast<::sockaddr*>(&addr), sizeof addr) != 0) return sock::failErrno(errno);
    return 0;
}

int listen(SOCKET s, int backlog) {
    auto r = sock::lookup(s);
    if (!r) return SOCKET_ERROR;
    if (r->type != SOCK_STREAM) return sock::fail(WSAEOPNOTSUPP);
    if (r->state == sock::ConnState::Connected || r->state == sock::ConnState::Connecting)
        return sock::fail(WSAEISCONN);
    // SOMAXCONN, and any backlog above the system's limit, becomes that limit.
    if (backlog == SOMAXCONN || backlog > posix::kSomaxconn) backlog = posix::kSomaxconn;
    if (::listen(r->fd, backlog) != 0) return sock::failErrno(errno);
    r->state = sock::ConnState::Listening;
    sock::notifyReenable(*r, 0);
    return 0;
}

SOCKET accept(SOCKET s, sockaddr* addr, int* addrLen) {
    auto r = sock::lookup(s);
    if (!r) return INVALID_SOCKET;
    if (r->state != sock::ConnState::Listening) {
        WSASetLastError(WSAEINVAL);
        return INVALID_SOCKET;
    }
    // An address buffer given with a missing or too short length fails before any connection is
    // taken from the queue.
    if (addr && (!addrLen || *addrLen < int(sizeof(os::sockaddr_in)))) {
        WSASetLastError(WSAEFAULT);
        return INVALID_SOCKET;
    }
    sock::CallGuard guard(*r);
    if (guard.closedMeanwhile()) {
        WSASetLastError(WSAEINTR);
        return INVALID_SOCKET;
    }
    for (;;) {
        ::sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(r->fd, reinterpret_cast<::sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            auto a = std::make_shared<SocketRec>();
            a->fd = fd;
            a->type = SOCK_STREAM;
            a->state = sock::ConnState::Connected;
            // The accepted socket inherits the listener's non-blocking mode.
            a->nonBlocking = r->nonBlocking.load();
            SOCKET h = sock::addSocket(a);
            if (addr) sock::fromPosixAddr(peer, addr, addrLen);
            sock::notifyReenable(*r, FD_ACCEPT);
            sock::notifyInherit(*r, *a);
            return h;
        }
        int err = errno;
        // An interrupted call, or a connection the peer aborted before it was taken, retries
        // instead of failing.
        if (err == EINTR || err == ECONNABORTED) continue;
        if (err != EAGAIN) {
            sock::notifyReenable(*r, FD_ACCEPT);
            WSASetLastError(wsaErrorFromErrno(err));
            return INVALID_SOCKET;
        }
        if (r->nonBlocking) {
            sock::notifyReenable(*r, FD_ACCEPT);
            WSASetLastError(WSAEWOULDBLOCK);
            return INVALID_SOCKET;
        }
        // A blocking accept waits without limit; closesocket's shutdown wakes it, and `closed`
        // makes the answer WSAEINTR.
        if (sock::waitFd(r->fd, POLLIN, sock::kForever) < 0 || r->closed) {
            WSASetLastError(r->closed ? WSAEINTR : wsaErrorFromErrno(errno));
            return INVALID_SOCKET;
        }
    }
}

int send(SOCKET s, const char* buf, int len, int flags) {
    auto r = sock::lookup(s);
    if (!r) return SOCKET_ERROR;
    // A zero length needs no buffer.
    if (len < 0 || (len > 0 && !buf)) return sock::fail(WSAEFAULT);
    if (r->sendShut) return sock::fail(WSAESHUTDOWN);
    if (r->type == SOCK_STREAM && r->state != sock::ConnState::Connected) return sock::fail(WSAENOTCONN);
    if (int e = sock::takePendingError(*r)) return sock::failErrno(e);
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    int pflags = MSG_NOSIGNAL | ((flags & MSG_OOB) ? posix::kMsgOob : 0);
    sock::CallGuard guard(*r);
    if (guard.closedMeanwhile()) return sock::closedUnderneath();
    uint64_t deadline = sock::deadlineFor(r->sendTimeoutMs);
    int total = 0;
    for (;;) {
        // When len is 0, n is 0 and the loop answers 0 without calling the system.
        ssize_t n = len > total ? ::send(r->fd, buf + total, size_t(len - total), pflags) : 0;
        if (n >= 0) {
            total += int(n);
            // A blocking send loops until all of len is sent. A non-blocking one answers after the
            // first partial write, e.g. 4000 of 10000 bytes answers 4000.
            if (total >= len || r->nonBlocking) return total;
            continue;
        }
        int err = errno;
        if (err == EINTR) continue;
        if (err != EAGAIN) {
            // Bytes already sent outweigh a later error: the count is answered instead.
            if (total > 0) return total;
            // EPIPE after this socket's own send shutdown is reported as a shutdown.
            return sock::failErrno(err == EPIPE && r->sendShut ? ESHUTDOWN : err);
        }
        if (r->nonBlocking) {
            if (total > 0) return total;
            sock::notifyReenable(*r, FD_WRITE);
            return sock::fail(WSAEWOULDBLOCK);
        }
        int w = sock::waitFd(r->fd, POLLOUT, deadline);
        // `closed` is tested first, since closesocket's shutdown also ends the wait.
        if (r->closed) return total > 0 ? total : sock::closedUnderneath();
        if (w == 0) return total > 0 ? total : sock::fail(WSAETIMEDOUT);
        if (w < 0) return total > 0 ? total : sock::failErrno(errno);
    }
}

int recv(SOCKET s, char* buf, int len, int flags) {
    auto r = sock::lookup(s);
    if (!r) return SOCKET_ERROR;
    if (len < 0 || (len > 0 && !buf)) return sock::fail(WSAEFAULT);
    if (r->type == SOCK_STREAM && r->state != sock::ConnState::Connected) return sock::fail(WSAENOTCONN);
    if (r->recvShut) return sock::fail(WSAESHUTDOWN);
    sock::CallGuard guard(*r);
    if (guard.closedMeanwhile()) return sock::closedUnderneath();
    struct Rearm {  // receiving re-enables the read notification, whatever the outcome
        SocketRec& r;
        ~Rearm() { sock::notifyReenable(r, FD_READ); }
    } rearm{*r};
    // Checked after rearm is set up, so even this early failure re-enables the read notification.
    if (int e = sock::takePendingError(*r)) return sock::failErrno(e);
    int pflags = ((flags & MSG_PEEK) ? posix::kMsgPeek : 0) | ((flags & MSG_OOB) ? posix::kMsgOob : 0);
    uint64_t deadline = sock::deadlineFor(r->recvTimeoutMs);
    for (;;) {
        ssize_t n = ::recv(r->fd, buf, size_t(len), pflags);
        // 0 is the peer's orderly close and is answered as 0, unless closesocket woke this call
        // through its shutdown.
        if (n >= 0) return r->closed ? sock::closedUnderneath() : int(n);
        int err = errno;
        if (err == EINTR) continue;
        if (err != EAGAIN) return sock::failErrno(err);
        // MSG_NOWAIT makes just this call non-blocking.
        if (r->nonBlocking || (flags & MSG_NOWAIT)) return sock::fail(WSAEWOULDBLOCK);
        int w = sock::waitFd(r->fd, POLLIN, deadline);
        if (r->closed) return sock::closedUnderneath();
        if (w == 0) return sock::fail(WSAETIMEDOUT);
        if (w < 0) return sock::failErrno(errno);
    }
}

int shutdown(SOCKET s, int how) {
    auto r = sock::lookup(s);
    if (!r) return SOCKET_ERROR;
    int phow;
    switch (how) {
    case SD_RECEIVE: phow = SHUT_RD; break;
    case SD_SEND: phow = SHUT_WR; break;
    case SD_BOTH: phow = SHUT_RDWR; break;
    default: return sock::fail(WSAEINVAL);
    }
    if (r->type == SOCK_STREAM && r->state != sock::ConnState::Connected) return sock::fail(WSAENOTCONN);
    if (::shutdown(r->fd, phow) != 0) return sock::failErrno(errno);
    // SD_BOTH sets both flags; the flags make later send or recv calls fail with WSAESHUTDOWN
    // without touching the descriptor.
    if (how != SD_SEND) r->recvShut = true;
    if (how != SD_RECEIVE) r->sendShut = true;
    return 0;
}

int closesocket(SOCKET s) {
    auto r = sock::removeSocket(s);
    if (!r) return sock::fail(WSAENOTSOCK);
    r->closed = true;
    sock::notifyForget(*r);
    // A call of another thread that waits on the descriptor wakes and sees `closed`;
    // the descriptor itself closes when the last such call lets go of the record.
    if (r->activeCalls > 0) ::shutdown(r->fd, SHUT_RDWR);
    return 0;
}

int setsockopt(SOCKET s, int level, int optName, const char* optVal, int optLen) {
    auto r = sock::lookup(s);
    if (!r) return SOCKET_ERROR;
    if (!optVal || optLen < 0) return sock::fail(WSAEFAULT);
    // Takes an int when optLen holds one, otherwise the first byte, so optLen 1 with byte 1 reads
    // as 1; optLen 0 fails.
    auto intValue = [&](int& v) {
        if (optLen >= int(sizeof(int))) {
            std::memcpy(&v, optVal, sizeof v);
            return true;
        }
        if (optLen >= 1) {  // a one-byte BOOL is accepted too
            v = static_cast<unsigned char>(optVal[0]);
            return true;
        }
        return false;
    };
    int v = 0;
    int plevel, pname;
    if (level == SOL_SOCKET) {
        plevel = posix::kSolSocket;
        switch (optName) {
        case SO_RCVTIMEO:
        case SO_SNDTIMEO: {
            // Time-outs stay in the record and are not passed to the system; send and recv turn
            // them into deadlines, where 0 means no limit.
            if (optLen < int(sizeof(DWORD))) return sock::fail(WSAEFAULT);
            DWORD ms;
            std::memcpy(&ms, optVal, sizeof ms);
            (optName == SO_RCVTIMEO ? r->recvTimeoutMs : r->sendTimeoutMs) = ms;
            return 0;
        }
        case SO_LINGER: {
            if (optLen < int(sizeof(linger))) return sock::fail(WSAEFAULT);
            linger l;
            std::memcpy(&l, optVal, sizeof l);
            ::linger pl{l.l_onoff ? 1 : 0, int(l.l_linger)};
            if (::setsockopt(r->fd, plevel, posix::kSoLinger, &pl, sizeof pl) != 0) return sock::failErrno(errno);
            return 0;
        }
        case SO_KEEPALIVE: pname = posix::kSoKeepAlive; break;
        case SO_REUSEADDR: pname = posix::kSoReuseAddr; break;
        case SO_BROADCAST: pname = posix::kSoBroadcast; break;
        case SO_DONTROUTE: pname = posix::kSoDontRoute; break;
        case SO_OOBINLINE: pname = posix::kSoOobInline; break;
        case SO_SNDBUF: pname = posix::kSoSndBuf; break;
        case SO_RCVBUF: pname = posix::kSoRcvBuf; break;
        default: return sock::fail(WSAENOPROTOOPT);
        }
    } else if (level == IPPROTO_TCP && optName == TCP_NODELAY) {
        plevel = posix::kIpprotoTcp;
        pname = posix::kTcpNoDelay;
    } else {
        return sock::fail(WSAENOPROTOOPT);
    }
    if (!intValue(v)) return sock::fail(WSAEFAULT);
    // Buffer sizes are remembered so that getsockopt answers the size asked for; negative sizes
    // are refused.
    if (pname == posix::kSoSndBuf || pname == posix::kSoRcvBuf) {
        if (v < 0) return sock::fail(WSAEINVAL);
        (pname == posix::kSoSndBuf ? r->sendBufferSet : r->recvBufferSet) = v;
    } else {
        // Boolean options reach the system as 0 or 1, whatever non-zero value was passed.
        v = v ? 1 : 0;
    }
    if (::setsockopt(r->fd, plevel, pname, &v, sizeof v) != 0) return sock::failErrno(errno);
    return 0;
}

int getsockopt(SOCKET s, int level, int optName, char* optVal, int* optLen) {
    auto r = sock::lookup(s);
    if (!r) return SOCKET_ERROR;
    if (!optVal || !optLen) return sock::fail(WSAEFAULT);
    auto put = [&](const void* data, int size) {
        // Too small a buffer fails; otherwise optLen is set to the size written.
        if (*optLen < size) return sock::fail(WSAEFAULT);
        std::memcpy(optVal, data, size_t(size));
        *optLen = size;
        return 0;
    };
    auto posixInt = [&](int plevel, int pname, int& v) {
        socklen_t len = sizeof v;
        return ::getsockopt(r->fd, plevel, pname, &v, &len) == 0;
    };
    int v = 0;
    if (level == IPPROTO_TCP && optName == TCP_NODELAY) {
        if (!posixInt(posix::kIpprotoTcp, posix::kTcpNoDelay, v)) return sock::failErrno(errno);
        v = v ? 1 : 0;
        return put(&v, sizeof v);
    }
    if (level != SOL_SOCKET) return sock::fail(WSAENOPROTOOPT);
    switch (optName) {
    case SO_RCVTIMEO:
    case SO_SNDTIMEO: {
        DWORD ms = optName == SO_RCVTIMEO ? r->recvTimeoutMs.load() : r->sendTimeoutMs.load();
        return put(&ms, sizeof ms);
    }
    case SO_SNDBUF:
    case SO_RCVBUF: {
        int set = optName == SO_SNDBUF ? r->sendBufferSet.load() : r->recvBufferSet.load();
        // A size set earlier through setsockopt is answered as it was set. Example for the halving
        // below: the system reports 131072 and 65536 is answered.
        if (set > 0) return put(&set, sizeof set);
        // The system reports twice the size an application asks for.
        if (!posixInt(posix::kSolSocket, optName == SO_SNDBUF ? posix::kSoSndBuf : posix::kSoRcvBuf, v))
            return sock::failErrno(errno);
        v /= 2;
        return put(&v, sizeof v);
    }
    case SO_ERROR: {
        // An error the poller recorded is consumed first; only without one is the system's
        // SO_ERROR read.
        int e = sock::takePendingError(*r);
        if (!e && !posixInt(posix::kSolSocket, posix::kSoError, e)) return sock::failErrno(errno);
        v = wsaErrorFromErrno(e);
        return put(&v, sizeof v);
    }
    case SO_TYPE: v = r->type; return put(&v, sizeof v);
    case SO_ACCEPTCONN: v = r->state == sock::ConnState::Listening; return put(&v, sizeof v);
    case SO_LINGER: {
        ::linger pl{};
        socklen_t len = sizeof pl;
        if (::getsockopt(r->fd, posix::kSolSocket, posix::kSoLinger, &pl, &len) != 0) return sock::failErrno(errno);
        linger l{uint16_t(pl.l_onoff ? 1 : 0), uint16_t(pl.l_linger)};
        return put(&l, sizeof l);
    }
    // From here v holds the system option name; it is read at the end and its value reported as 0
    // or 1.
    case SO_KEEPALIVE: v = posix::kSoKeepAlive; break;
    case SO_REUSEADDR: v = posix::kSoReuseAddr; break;
    case SO_BROADCAST: v = posix::kSoBroadcast; break;
    case SO_DONTROUTE: v = posix::kSoDontRoute; break;
    case SO_OOBINLINE: v = posix::kSoOobInline; break;
    default: return sock::fail(WSAENOPROTOOPT);
    }
    int value = 0;
    if (!posixInt(posix::kSolSocket, v, value)) return sock::failErrno(errno);
    value = value ? 1 : 0;
    return put(&value, sizeof value);
}

int ioctlsocket(SOCKET s, uint32_t cmd, uint32_t* arg) {
    auto r = sock::lookup(s);
    if (!r) return SOCKET_ERROR;
    if (!arg) return sock::fail(WSAEFAULT);
    if (cmd == FIONBIO) {
        if (*arg == 0) {
            std::lock_guard lk(r->asyncMu);
            if (r->async.active) return sock::fail(WSAEINVAL);  // notifications keep it non-blocking
            r->nonBlocking = false;
        } else {
            r->nonBlocking = true;
        }
        return 0;
    }
    if (cmd == FIONREAD) {
        int n = 0;
        // A listening socket reports 0 bytes without asking the system.
        if (r->state != sock::ConnState::Listening && ::ioctl(r->fd, posix::kFionread, &n) != 0)
            return sock::failErrno(errno);
        *arg = uint32_t(n < 0 ? 0 : n);
        return 0;
    }
    return sock::fail(WSAEINVAL);
}

int getpeername(SOCKET s, sockaddr* name, int* nameLen) {
    auto r = sock::lookup(s);
    if (!r) return SOCKET_ERROR;
    ::sockaddr_in in{};
    socklen_t len = sizeof in;
    if (::getpeername(r->fd, reinterpret_cast<::sockaddr*>(&in), &len) != 0) return sock::failErrno(errno);
    return sock::fromPosixAddr(in, name, nameLen);
}

int getsockname(SOCKET s, sockaddr* name, int* nameLen) {
    auto r = sock::lookup(s);
    if (!r) return SOCKET_ERROR;
    ::sockaddr_in in{};
    socklen_t len = sizeof in;
    if (::getsockname(r->fd, reinterpret_cast<::sockaddr*>(&in), &len) != 0) return sock::failErrno(errno);
    if (r->state == sock::ConnState::None && in.sin_port == 0) return sock::fail(WSAEINVAL);  // not bound yet
    return sock::fromPosixAddr(in, name, nameLen);
}

int select(int, SocketSet* readFds, SocketSet* writeFds, SocketSet* exceptFds, const timeval* timeout) {
    struct Entry {
        SOCKET s;
        std::shared_ptr<SocketRec> r;
        int set;  // 0 read, 1 write, 2 except
    };
    // The thread's own, kept between calls (a request's wait for its reply
    // selects every time): emptied on the way out, the records let go.
    struct Scratch {
        std::vector<Entry> entries;
        std::vector<::pollfd> fds;
    };
    thread_local Scratch scratch;
    struct Emptied {
        Scratch& s;
        ~Emptied() {
            // Clearing also drops the records' shared_ptrs, so a socket closed after this call is
            // not kept open by the thread's scratch.
            s.entries.clear();
            s.fds.clear();
        }
    } emptied{scratch};
    std::vector<Entry>& entries = scratch.entries;
    SocketSet* sets[3] = {readFds, writeFds, exceptFds};
    for (int k = 0; k < 3; ++k) {
        if (!sets[k]) continue;
        // A count above SOCKET_SET_SIZE makes the whole call fail with WSAEINVAL.
        if (sets[k]->fd_count > SOCKET_SET_SIZE) return sock::fail(WSAEINVAL);
        for (uint32_t i = 0; i < sets[k]->fd_count; ++i) {
            auto r = sock::find(sets[k]->fd_array[i]);
            // A single unknown handle in any set fails the whole call and leaves the sets as
            // passed.
            if (!r) return sock::fail(WSAENOTSOCK);
            entries.push_back({sets[k]->fd_array[i], std::move(r), k});
        }
    }
    // All three sets null or empty is WSAEINVAL.
    if (entries.empty()) return sock::fail(WSAEINVAL);
    if (timeout && (timeout->tv_sec < 0 || timeout->tv_usec < 0)) return sock::fail(WSAEINVAL);
    std::vector<::pollfd>& fds = scratch.fds;
    for (auto& e : entries) {
        // Read waits for POLLIN, write for POLLOUT and except for POLLPRI; the system reports
        // POLLERR and POLLHUP in any case.
        short ev = e.set == 0 ? POLLIN : e.set == 1 ? POLLOUT : POLLPRI;
        fds.push_back({e.r->fd, ev, 0});
    }
    uint64_t deadline = sock::kForever;
    // Microseconds below a millisecond are dropped: {1, 1500} gives 1001 ms, and {0, 0} gives a
    // deadline of now, a single poll.
    if (timeout) deadline = nowMs() + uint64_t(timeout->tv_sec) * 1000 + uint64_t(timeout->tv_usec) / 1000;
    for (;;) {
        ::timespec ts;
        int n = ::ppoll(fds.data(), fds.size(), sock::timeLeft(deadline, ts), nullptr);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return sock::failErrno(errno);
        // A time-out that ends while the clock has not reached the deadline polls again.
        if (n == 0 && deadline != sock::kForever && nowMs() < deadline) continue;
        break;
    }
    // Sets are emptied only after a successful wait, then refilled so that each set holds just its
    // ready handles.
    for (auto* set : sets) SocketSetClear(set);
    int ready = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        auto& e = entries[i];
        short re = fds[i].revents;
        bool isReady = false;
        // A connect still in progress is never readable; its POLLERR means failure and shows in
        // the except set, not the write set.
        bool connecting = e.r->state == sock::ConnState::Connecting;
        if (e.set == 0) isReady = (re & (POLLIN | POLLHUP | POLLERR)) && !connecting;
        if (e.set == 1) isReady = (re & POLLOUT) && !(connecting && (re & POLLERR));
        // A failed non-blocking connect shows in the exception set.
        if (e.set == 2) isReady = (re & POLLPRI) || (connecting && (re & POLLERR));
        if (isReady) {
            SocketSetAdd(e.s, sets[e.set]);
            ++ready;
        }
    }
    // The count is per set entry, so one handle ready in two sets counts twice.
    return ready;
}

}  // namespace os
