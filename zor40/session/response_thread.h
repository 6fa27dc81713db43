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
// Routes one frame's blob (the reader's step, also for tests).
void routeFrame(ConnHandle conn, std::vector<uint8_t> blob, bool& endRead);
// The routing id of a blob: element 1 + 10000, its absolute value when
// negative; -1 for a blob too short to carry one.
int32_t routingIdOf(const std::vector<uint8_t>& blob);
// __SafeTimeout.
bool safeTimeout(uint32_t ms);
// Tests: the window closed, as at start.
void resetSafeTimeout();

}  // namespace zor40
