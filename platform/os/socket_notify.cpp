/*
 * Turns socket readiness into window messages in the manner of WSAAsyncSelect. One process-wide
 * poller thread waits on an epoll set in which each watched descriptor is registered one-shot, and
 * only for the interests that could still lead to a message. When an entry fires, evaluate polls
 * the descriptor and posts the armed events. Each posted event stays disarmed until a socket call
 * re-arms it through notifyReenable, notifyConnectStarted or notifyInherit. All AsyncState is
 * guarded by the record's asyncMu, and evaluate takes that mutex itself, so every hook releases it
 * before calling evaluate.
 */
#include "platform/os/posix_net.h"  // first: see there

#include <cerrno>
#include <thread>

#include "platform/os/socket_internal.h"
#include "platform/os/socket_notify.h"

namespace os {
namespace sock {
namespace {

// Index of a single-bit event, for example 1L<<3 gives 3; any value that is not exactly one bit
// below FD_MAX_EVENTS gives 0.
int bitOf(long event) {
    for (int b = 0; b < FD_MAX_EVENTS; ++b)
        if (event == (1L << b)) return b;
    return 0;
}

// The poller: one epoll set and one thread for the process. Descriptors are
// registered one-shot, with only the interests that would lead to a message, so
// a socket whose events are all posted and not yet re-enabled costs nothing.
class Poller {
public:
    static Poller& get() {
        // Allocated once and never deleted, so the detached thread, which holds this pointer,
        // never sees a destroyed object.
        static Poller* p = new Poller;
        return *p;
    }
    int epfd() const { return epfd_; }

private:
    Poller() : epfd_(::epoll_create1(EPOLL_CLOEXEC)) { std::thread([this] { run(); }).detach(); }

    void run() {
        ::epoll_event events[64];
        for (;;) {
            // Waits with no time-out; EINTR is retried, and any other failure ends the thread.
            int n = ::epoll_wait(epfd_, events, 64, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // The entry carries the socket handle, not the record, so an event whose handle find
            // no longer resolves is dropped.
            for (int i = 0; i < n; ++i)
                if (auto r = find(SOCKET(events[i].data.u64))) evaluate(*r);
        }
    }

    int epfd_;

public:
    static void evaluate(SocketRec& r);
};

// Called with asyncMu held. A zero interest removes the descriptor from the set; otherwise the
// entry is added or modified. inPoller and interest change only when epoll_ctl succeeds.
void setInterest(SocketRec& r, uint32_t interest) {
    AsyncState& a = r.async;
    int epfd = Poller::get().epfd();
    if (!interest) {
        if (a.inPoller) ::epoll_ctl(epfd, EPOLL_CTL_DEL, r.fd, nullptr);
        a.inPoller = false;
        a.interest = 0;
        return;
    }
    ::epoll_event ev{};
    ev.events = interest | EPOLLONESHOT;
    ev.data.u64 = r.handle;
    if (::epoll_ctl(epfd, a.inPoller ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, r.fd, &ev) == 0) {
        a.inPoller = true;
        a.interest = interest;
    }
}

// Keeps the descriptor in the set but waiting for nothing (a one-shot entry
// that fired waits for nothing already).
void disarm(SocketRec& r) {
    // The descriptor stays registered with EPOLLONESHOT alone, so the next setInterest uses
    // EPOLL_CTL_MOD rather than ADD.
    AsyncState& a = r.async;
    if (!a.inPoller || !a.interest) return;
    ::epoll_event ev{};
    ev.events = EPOLLONESHOT;
    ev.data.u64 = r.handle;
    ::epoll_ctl(Poller::get().epfd(), EPOLL_CTL_MOD, r.fd, &ev);
    a.interest = 0;
}

// Looks at the socket as it is now, posts what its armed events call for, and
// leaves in the poller only what could still lead to a message.
void Poller::evaluate(SocketRec& r) {
    std::lock_guard lk(r.asyncMu);
    AsyncState& a = r.async;
    if (!a.active || r.closed || a.paused) return;
    ::pollfd p{r.fd, short(POLLIN | POLLOUT | POLLRDHUP | POLLPRI), 0};
    // A zero-timeout poll reads the state as it is now; the one-shot event that led here tells
    // nothing beyond the fact that something changed.
    if (::poll(&p, 1, 0) < 0) return;
    short re = p.revents;
    uint32_t interest = 0;
    auto post = [&](long event, int error) {
        a.recorded |= event;
        a.errors[bitOf(event)] = error;
        // The event and its error are kept for WSAEnumNetworkEvents before the message goes out,
        // with the handle as wParam.
        PostMessage(a.hwnd, a.message, WPARAM(r.handle), WSAMAKESELECTREPLY(event, error));
    };
    if (r.state == ConnState::Connecting) {
        if (re & (POLLOUT | POLLERR | POLLHUP))
            finishConnect(r);
        else
            interest |= EPOLLOUT;
    }
    // Reports a connect once its state has left Connecting, whether finishConnect above moved it
    // or another call did. The flag is cleared even when FD_CONNECT is not in the mask.
    if (a.connectPending && r.state != ConnState::Connecting) {
        a.connectPending = false;
        if (a.mask & FD_CONNECT) post(FD_CONNECT, wsaErrorFromErrno(r.connectErrno));
    }
    if (r.state == ConnState::Listening) {
        if (a.acceptArmed && (a.mask & FD_ACCEPT)) {
            if (re & POLLIN) {
                post(FD_ACCEPT, 0);
                a.acceptArmed = false;
            } else {
                interest |= EPOLLIN;
            }
        }
    } else if (r.state == ConnState::Connected) {
        int avail = 0;
        // Bytes waiting to be read; a failing ioctl counts as none.
        if (::ioctl(r.fd, posix::kFionread, &avail) != 0) avail = 0;
        bool failed = re & POLLERR;
        int soErr = 0;
        if (failed) {
            socklen_t len = sizeof soErr;
            ::getsockopt(r.fd, posix::kSolSocket, posix::kSoError, &soErr, &len);
            // Reading SO_ERROR clears it in the kernel, so it is kept in pendingErrno for the next
            // call to answer.
            if (soErr) r.pendingErrno = soErr;  // the next call on the socket answers it
        }
        bool peerClosed = re & (POLLRDHUP | POLLHUP);
        if (a.readArmed && (a.mask & FD_READ)) {
            if (avail > 0) {
                post(FD_READ, 0);
                a.readArmed = false;
            } else if (!peerClosed && !failed) {
                interest |= EPOLLIN;
            }
        }
        if (a.closeArmed && (a.mask & FD_CLOSE)) {
            // FD_CLOSE waits until no data is left, so a reader gets FD_READ first. Example: the
            // peer sends 100 bytes and closes; FD_READ is posted with avail 100. Once the data is
            // read, a later evaluate sees avail 0 and posts FD_CLOSE.
            if (failed || (peerClosed && avail == 0)) {
                int err = 0;
                if (soErr == ECONNRESET || soErr == EPIPE) err = WSAECONNRESET;
                else if (soErr) err = WSAECONNABORTED;
                post(FD_CLOSE, err);
                a.closeArmed = false;
            } else if (!peerClosed) {
                interest |= EPOLLRDHUP;  // the close is watched while data still waits to be read
            }
        }
        if (a.writeArmed && (a.mask & FD_WRITE) && !failed) {
            if (re & POLLOUT) {
                post(FD_WRITE, 0);
                a.writeArmed = false;
            } else if (!peerClosed) {
                interest |= EPOLLOUT;
            }
        }
    }
    // The interest gathered here replaces the old one; zero takes the descriptor out of the set.
    setInterest(r, interest);
}

}  // namespace

void notifyReenable(SocketRec& r, long events) {
    {
        std::lock_guard lk(r.asyncMu);
        if (!r.async.active) return;
        // FD_CLOSE is never re-armed here: it is posted once per arming.
        if (events & FD_READ) r.async.readArmed = true;
        if (events & FD_WRITE) r.async.writeArmed = true;
        if (events & FD_ACCEPT) r.async.acceptArmed = true;
    }
    Poller::evaluate(r);
}

void notifyConnectStarted(SocketRec& r) {
    {
        std::lock_guard lk(r.asyncMu);
        // Set even without an active registration, so a later WSAAsyncSelect still reports
        // FD_CONNECT when the connect ends.
        r.async.connectPending = true;
        if (!r.async.active) return;
        r.async.writeArmed = true;
        r.async.closeArmed = true;
    }
    Poller::evaluate(r);
}

void notifyForget(SocketRec& r) {
    std::lock_guard lk(r.asyncMu);
    r.async.active = false;
    r.async.paused = false;
    // Events already recorded remain for WSAEnumNetworkEvents.
    if (r.async.inPoller) setInterest(r, 0);
}

bool pause(SocketRec& r) {
    std::lock_guard lk(r.asyncMu);
    AsyncState& a = r.async;
    // False when there is no registration, when the socket is already paused or when it is closed;
    // only a true answer must be matched by resume.
    if (!a.active || a.paused || r.closed) return false;
    a.paused = true;
    disarm(r);
    return true;
}

void resume(SocketRec& r) {
    {
        std::lock_guard lk(r.asyncMu);
        AsyncState& a = r.async;
        if (!a.active || !a.paused) return;
        a.paused = false;
        // Read and close only, as the reader left them: epoll itself tells at
        // once when data or the close is there already, so nothing is looked
        // at here. Anything else armed is looked at as a registration does.
        const bool other = (a.writeArmed && (a.mask & FD_WRITE)) || (a.acceptArmed && (a.mask & FD_ACCEPT)) ||
                           a.connectPending || r.state != ConnState::Connected;
        if (!other && !r.closed) {
            uint32_t interest = 0;
            if (a.readArmed && (a.mask & FD_READ)) interest |= EPOLLIN;
            if (a.closeArmed && (a.mask & FD_CLOSE)) interest |= EPOLLRDHUP;
            // With nothing to watch the entry stays disarmed.
            if (interest == 0 || interest == a.interest) return;
            setInterest(r, interest);
            return;
        }
    }
    Poller::evaluate(r);
}

void notifyInherit(SocketRec& listener, SocketRec& accepted) {
    {
        // scoped_lock takes both mutexes without a deadlock, whatever order other threads take
        // them in.
        std::scoped_lock lk(listener.asyncMu, accepted.asyncMu);
        if (!listener.async.active) return;
        AsyncState& a = accepted.async;
        a.active = true;
        a.hwnd = listener.async.hwnd;
        a.message = listener.async.message;
        a.mask = listener.async.mask;
        // The accepted socket starts with every event armed and becomes non-blocking, as a new
        // registration would.
        a.readArmed = a.writeArmed = a.acceptArmed = a.closeArmed = true;
        accepted.nonBlocking = true;
    }
    Poller::evaluate(accepted);
}

}  // namespace sock

int WSAAsyncSelect(SOCKET s, HWND hwnd, UINT message, long events) {
    auto r = sock::find(s);
    if (!r) {
        WSASetLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    // A zero event mask cancels the registration; the window is checked only when registering.
    if (events == 0) {
        sock::notifyForget(*r);
        return 0;
    }
    if (!IsWindow(hwnd)) {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    {
        std::lock_guard lk(r->asyncMu);
        sock::AsyncState& a = r->async;
        a.active = true;
        a.hwnd = hwnd;
        a.message = message;
        a.mask = events;
        a.readArmed = a.writeArmed = a.acceptArmed = a.closeArmed = true;
        a.paused = false;
        // Registration forces non-blocking mode on the socket.
        r->nonBlocking = true;
    }
    // Anything already due, such as pending data or a finished connect, is posted at once.
    sock::Poller::evaluate(*r);
    return 0;
}

bool pauseAsyncSelect(SOCKET s) {
    auto r = sock::find(s);
    return r && sock::pause(*r);
}

void resumeAsyncSelect(SOCKET s) {
    if (auto r = sock::find(s)) sock::resume(*r);
}

bool asyncSelectPaused(SOCKET s) {
    auto r = sock::find(s);
    if (!r) return false;
    std::lock_guard lk(r->asyncMu);
    return r->async.active && r->async.paused;
}

int WSAEnumNetworkEvents(SOCKET s, HANDLE, WSANETWORKEVENTS* networkEvents) {
    auto r = sock::find(s);
    if (!r) {
        WSASetLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    if (!networkEvents) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    // The events are copied and cleared under one lock, so an event posted meanwhile is not lost
    // between the two steps.
    std::lock_guard lk(r->asyncMu);
    networkEvents->lNetworkEvents = r->async.recorded;
    for (int i = 0; i < FD_MAX_EVENTS; ++i) networkEvents->iErrorCode[i] = r->async.errors[i];
    r->async.recorded = 0;
    for (int& e : r->async.errors) e = 0;
    return 0;
}

}  // namespace os
