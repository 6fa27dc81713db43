// The listener list and the pending objects, as the listener window reaches
// them: remote objects with event handlers register {object id, cargo} here
// (the cargo answers ManualDestroy, Value and Argmt), and the part that keeps
// the proxies installs the look-up of a connection's pending objects. The list
// changes under the Th lock. Thread-safe; values returned are shared references.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/runtime/usual.h"
#include "zor40/connection/connection_table.h"

namespace zor40 {

void addListener(int32_t objectId, const rt::Usual& cargo);
void removeListener(int32_t objectId);
bool isListenerObject(int32_t objectId);
// The cargo of an entry; the entry is removed unless the cargo's ManualDestroy is TRUE.
std::optional<rt::Usual> takeListenerCargo(int32_t objectId);
size_t listenerCount();
// A field of a cargo object (an instance variable or an access); NIL when it has none.
rt::Usual cargoField(const rt::Usual& cargo, const char* name);

// GetPendingObject (connection, id) and the walk over a connection's pending
// objects that IsUnknownPendingObject accepts.
struct PendingObjects {
    std::function<rt::Usual(ConnHandle conn, int32_t id)> find;
    std::function<std::vector<rt::Usual>(ConnHandle conn)> unknown;
};
void setPendingObjects(PendingObjects p);
rt::Usual pendingObject(ConnHandle conn, int32_t id);
std::vector<rt::Usual> unknownPendingObjects(ConnHandle conn);

// Tests: empties the list and removes the look-ups.
void resetListeners();

}  // namespace zor40
