// The command bag: while a bag is open on a connection, the remote calls made
// on it are collected instead of sent, and CmdBagCommit sends them in one
// {#_SYS, #BAGCOMMIT, items} request; the server keeps their results for
// CmdBagLastResults. One bag may be open in the whole process. The state is
// process-wide and guarded by one lock, so it is safe to touch from several
// threads, but a bag is meant for the thread that opened it. Arrays returned
// are the caller's.
#pragma once
#include <cstdint>

#include "platform/runtime/array.h"
#include "zor40/connection/connection_table.h"

namespace zor40 {

// CmdBagInit: opens the bag on the connection (null: the current one) and
// answers it; a bag already open raises ZorError (#BAGPENDING) and keeps it.
ConnHandle cmdBagInit(ConnHandle conn);
// CmdBagActive: a bag is open and `conn` (null: the current one) is its connection.
bool cmdBagActive(ConnHandle conn);
// CmdBagCancel: closes the bag, drops its items; answers the empty array.
rt::Array cmdBagCancel();
// CmdBagCommit: element 1 of the server's answer, or FALSE.
rt::Usual cmdBagCommit();
// CmdBagLastResults: the replies of the last committed bag's items.
rt::Array cmdBagLastResults();

// Appends the call to the bag when one is open on `conn`; false otherwise.
bool appendToBag(ConnHandle conn, int32_t objectId, const rt::Array& command, uint32_t flags);
// The number of items in the open bag.
size_t bagItemCount();
// TRUE while CmdBagCommit waits for the server.
bool bagCommitInProgress();

// Tests: no bag, no items.
void resetCommandBag();

}  // namespace zor40
