// The pending-object list: the notify objects that proxies were given
// (RemoteObject:NotifyObject), as {connection, object id, notify object,
// unknown flag}. The listener window looks up the target of a listener event
// here; a notify object flagged unknown receives the events that name no known
// object. Process-wide; thread-safe; values returned are shared references.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/runtime/usual.h"
#include "zor40/connection/connection_table.h"

namespace zor40 {

// RegisterPendingObject: appends an entry; answers the list length.
size_t registerPendingObject(ConnHandle conn, int32_t objectId, const rt::Usual& notify);
// UnRegisterPendingObject: removes the connection's entry of that id, or every
// entry of the connection when the id is 0.
void unregisterPendingObject(ConnHandle conn, int32_t objectId);
// GetPendingObject: the notify object of the first entry with that id (and
// that connection unless it is null); NIL when none.
rt::Usual getPendingObject(ConnHandle conn, int32_t objectId);
// GetPendingObjectByPos / GetPendingObjectidByPos (1-based): NIL / 0 when none.
rt::Usual getPendingObjectByPos(size_t n);
int32_t getPendingObjectIdByPos(size_t n);
// IsUnknownPendingObject / SetUnknownPendingHandler.
bool isUnknownPendingObject(const rt::Usual& notify);
void setUnknownPendingHandler(const rt::Usual& notify);
size_t pendingObjectCount();

// Installs the look-ups that the listener window uses.
void installPendingObjectLookups();
// Tests: an empty list.
void resetPendingObjects();

}  // namespace zor40
