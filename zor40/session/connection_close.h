// Closing connections: Zor_Close (one), Zor_CloseAll, and __CloseConnections
// (the exit hook, registered with the runtime's exit hooks). A close sends {#QUIT_SESSION} when the connection is still
// usable, then tears down whatever exists even after the peer dropped it: the
// response thread (joined within a bound; a thread that does not end is logged
// and its record kept, never recycled), the socket, the waiting requests, the
// session key. Handles of a closed connection go stale. Opens and closes are
// expected from one thread at a time; the teardown is safe against the
// response thread and waiting callers.
#pragma once
#include <functional>

#include "zor40/connection/connection_table.h"

namespace zor40 {

inline constexpr uint32_t kCloseJoinMs = 30000;
// The closes at process exit, all connections together: a peer that stops
// reading or a response thread that does not end cannot hold the exit longer.
inline constexpr uint32_t kExitCloseMs = 5000;

// `joinMs` bounds the wait for the response thread.
void zorClose(ConnHandle conn, uint32_t joinMs = kCloseJoinMs);
void zorCloseAll();
// __CloseConnections: Zor_Close of every connected slot, then the thread's
// message drain.
void closeConnections();
// The library's exit hook: closeConnections within kExitCloseMs.
void closeConnectionsAtExit();

// Run by every close for the parts that keep per-connection lists (pending
// objects, queued releases): they drop the connection's entries.
using CloseCleanupFn = std::function<void(ConnHandle conn)>;
void setCloseCleanup(CloseCleanupFn fn);

// Stops the response thread and closes the sockets of a record whose open
// failed or was abandoned; the record keeps its status.
void tearDownSockets(Connection& c);

}  // namespace zor40
