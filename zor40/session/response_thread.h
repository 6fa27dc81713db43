// The response thread of a connection: it owns the hidden "ZorWndSocket"
// window that receives the socket's read and close notifications (message
// 34002), reads every frame the server sends, and routes it by its routing id:
// replies to the wait slots, events 0 and 102 to the connection's event list,
// listener events and late results of no-wait calls to the listener window,
// unassigned ids dropped. A frame length the reader refuses (above the size
// cap, or negative) breaks the connection: its status becomes 10040, its
// socket is shut down and every waiting request fails with 10040. Also the
// 30 s reconnection window (__SafeTimeout). Thread-safe; one response thread
// per connection.
#pragma once
#include <cstdint>
#include <vector>

#include "zor40/connection/connection_table.h"

namespace zor40 {

inline constexpr uint32_t kReadWaitMs = 6000;
inline constexpr uint32_t kLaunchPollMs = 10;
inline constexpr uint32_t kLaunchLimitMs = 10000;
inline constexpr int kStopPosts = 20;
inline constexpr uint32_t kStopPostWaitMs = 1000;

// __SocketThread: the thread body. It makes the connection's socket window, arms
// the socket's notifications and runs the message loop until the connection's
// status says leave; it does nothing for an unknown connection or one whose
// socket window exists already. Answers the exit code, 0.
uint32_t socketThread(ConnHandle conn);
// LaunchRspThread: starts the thread and waits for its window; answers the
// window handle, 0 when the thread could not make one (it has ended then).
uintptr_t launchRspThread(ConnHandle conn);
// __StopSocketThread: asks the thread to leave and joins it (bounded); TRUE
// when it ended. A thread that does not end is logged and its record kept.
bool stopSocketThread(ConnHandle conn);
// Joins an ending response thread for up to `ms`; true when it has ended (its
// handle is then closed and the record no longer has a thread).
bool joinRspThread(Connection& c, uint32_t ms);
// __SocketGet: reads and routes frames; TRUE when the read ended on an error.
bool socketGet(ConnHandle conn, bool fromWindow);
// Posts a read notification (a kick) to the connection's socket window.
void announceRead(Connection& c);
// The claim of the main socket's reader (Connection::readClaimed); false when
// another thread reads it. Letting go announces a read notification that the
// socket window missed meanwhile, so that frames the holder left unread are
// not left for the 10 s kick.
class ReadClaim {
public:
    explicit ReadClaim(Connection& c) : c_(c), held_(!c.readClaimed.exchange(true)) {}
    ~ReadClaim() { release(); }
    ReadClaim(const ReadClaim&) = delete;
    ReadClaim& operator=(const ReadClaim&) = delete;
    explicit operator bool() const { return held_; }
    // Tries the claim again when it is not held; true when it is held now.
    bool retry() {
        if (!held_) held_ = !c_.readClaimed.exchange(true);
        return held_;
    }
    void release() {
        if (!held_) return;
        held_ = false;
        c_.readClaimed.store(false);
        if (c_.readMissed.exchange(false)) announceRead(c_);
    }

private:
    Connection& c_;
    bool held_;
};

// A requester waiting for its reply reads the main socket itself for the
// first step of its wait, while no other thread reads it: the reply then
// wakes the requester straight from the socket, where the socket window's path
// wakes two threads more (the process's socket poller, then the window's
// thread) before the requester runs. Made right after the request went out:
// it claims the socket when it is free and pauses the window's notifications,
// so that the reply does not also wake the window; the destructor gives both
// back, and a frame still waiting is then announced to the window as usual.
// When the reply came and no other request of the connection waits, the
// notifications stay paused for the next requester (requests in a row then
// cost no poller call), and the window's idle timer gives them back once a
// period (kIdleWatchMs) passed without a requester: what the server sends
// unasked meanwhile is read by the next requester or after that period.
// Frames of every kind are routed as the window routes them. Nothing else
// runs while the claim is held (no callback, no send), so a nested request or
// a server that writes while it is written to cannot find the socket unread.
class OwnReplyRead {
public:
    explicit OwnReplyRead(const ConnectionPtr& c);
    ~OwnReplyRead();
    OwnReplyRead(const OwnReplyRead&) = delete;
    OwnReplyRead& operator=(const OwnReplyRead&) = delete;
    // The socket is this requester's to read.
    bool active() const { return bool(claim_); }
    // Waits up to `ms` (scaled) for `event`, the event of the wait slot
    // `slot`, reading and routing frames as they come; true when the event is
    // signalled.
    bool wait(uintptr_t event, int slot, uint32_t ms);

private:
    // Gives the claim up (once), and the notifications back to the window
    // unless they are left paused for the next requester.
    void handBack();
    // The notifications may stay paused: the connection is ready, the reply
    // came, no byte waits and no other request waits.
    bool leaveToNextRequester();
    // Reads what has come on the socket into the connection's pending bytes
    // without waiting; true when bytes wait there (or the read met the end
    // or an error, which the read of the frames then reports).
    bool pullWaiting();

    ConnectionPtr c_;
    ReadClaim claim_;
    int64_t socket_ = 0;
    uintptr_t window_ = 0;
    bool paused_ = false;  // the window's registration paused (else cancelled)
};

// The socket window's idle timer: its id and period.
inline constexpr uintptr_t kIdleWatchTimer = 34003;
inline constexpr uint32_t kIdleWatchMs = 10;
// The timer's tick on the socket window's thread: once a whole period passed
// without a requester's own read, the notifications left paused are given
// back to the window and the timer ends.
void idleWatchTick(ConnHandle conn, uintptr_t window);

// Bytes of a frame wait on the connection: kept from an earlier read, or in
// the main socket now.
bool bytesWaiting(Connection& c);
// Routes one frame's blob (the reader's step, also for tests).
void routeFrame(ConnHandle conn, std::vector<uint8_t> blob, bool& endRead);
// The same for the record `c` that the caller resolved from `conn` (null: none).
void routeFrameOf(const ConnectionPtr& c, ConnHandle conn, std::vector<uint8_t> blob, bool& endRead);
// The routing id of a blob: element 1 + 10000, its absolute value when
// negative; -1 for a blob too short to carry one.
int32_t routingIdOf(const std::vector<uint8_t>& blob);
// __SafeTimeout.
bool safeTimeout(uint32_t ms);
// Tests: the window closed, as at start.
void resetSafeTimeout();

}  // namespace zor40
