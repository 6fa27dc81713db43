// Closing connections: Zor_Close (one), Zor_CloseAll, and __CloseConnections
// (the exit hook). A close sends {#QUIT_SESSION} when the connection is still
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

void zorClose(ConnHandle conn);
void zorCloseAll();
void closeConnections();

// Run by every close for the parts that keep per-connection lists (pending
// objects, queued releases): they drop the connection's entries.
using CloseCleanupFn = std::function<void(ConnHandle conn)>;
void setCloseCleanup(CloseCleanupFn fn);

// Stops the response thread and closes the sockets of a record whose open
// failed or was abandoned; the record keeps its status.
void tearDownSockets(Connection& c);

}  // namespace zor40
