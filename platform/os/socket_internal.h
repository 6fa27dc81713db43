// Internal to platform/os: the socket records behind socket handles, the wait for
// a descriptor's readiness through the scaled clock, and the hooks by which the
// socket calls re-arm window notifications (socket_notify.cpp).
#pragma once
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/os/socket.h"
#include "platform/os/window.h"

namespace os::sock {

enum class ConnState { None, Connecting, Connected, Failed, Listening };

// Window notification state of one socket (guarded by SocketRec::asyncMu).
struct AsyncState {
    bool active = false;
    HWND hwnd = nullptr;
    UINT message = 0;
    long mask = 0;
    // One message per arming: an event is posted once, then waits for its re-enabling call.
    bool readArmed = false;
    bool writeArmed = false;
    bool acceptArmed = false;
    bool closeArmed = false;
    bool connectPending = false;  // a connect was started and has not been reported
    long recorded = 0;            // events posted since the last WSAEnumNetworkEvents
    int errors[10] = {};
    bool inPoller = false;  // the descriptor is in the poller's epoll set
    uint32_t interest = 0;  // what its entry waits for now (0: nothing, disarmed)
    // Another reader of its own has the socket (pauseAsyncSelect): nothing is
    // posted and the entry stays disarmed until it gives the socket back.
    bool paused = false;
};

struct SocketRec {
    SOCKET handle = INVALID_SOCKET;
    int fd = -1;
    int type = SOCK_STREAM;
    std::atomic<bool> nonBlocking{false};
    std::atomic<uint32_t> recvTimeoutMs{0};
    std::atomic<uint32_t> sendTimeoutMs{0};
    std::atomic<int> sendBufferSet{0};
    std::atomic<int> recvBufferSet{0};
    std::atomic<int> activeCalls{0};
    std::atomic<bool> closed{false};
    std::atomic<bool> sendShut{false};
    std::atomic<bool> recvShut{false};
    std::atomic<ConnState> state{ConnState::None};
    std::atomic<int> pendingErrno{0};  // an error seen by the poller, answered by the next call
    int connectErrno = 0;              // guarded by asyncMu
    std::mutex asyncMu;
    AsyncState async;
    ~SocketRec();
};

std::shared_ptr<SocketRec> find(SOCKET s);

// Readiness wait of one descriptor: 1 ready, 0 when the scaled deadline passed
// (kernel::kNoDeadline-like UINT64_MAX waits for ever), -1 on error (errno).
int waitFd(int fd, short events, uint64_t deadline);
// Completes a non-blocking connect once the descriptor is writable or failed
// (asyncMu held); the state becomes Connected or Failed with connectErrno.
void finishConnect(SocketRec& r);

// Hooks of the notification service; each does nothing for a socket without one.
void notifyReenable(SocketRec& r, long events);
void notifyConnectStarted(SocketRec& r);
void notifyForget(SocketRec& r);
// pauseAsyncSelect and resumeAsyncSelect (socket_notify.h) on a record.
bool pause(SocketRec& r);
void resume(SocketRec& r);
void notifyInherit(SocketRec& listener, SocketRec& accepted);

}  // namespace os::sock
