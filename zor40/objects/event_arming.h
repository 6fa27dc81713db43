// Arming a notification for the next remote call: ZORNotifyEvent sets a target
// (an object with a method, a codeblock, or a pointer whose events are only
// consumed), the next RemoteObject_Invoke hands it to its SessionTrack, which
// runs every server event of that call through it. One arming serves exactly
// one call. The state is process-wide (arming is meant for the thread that
// makes the next call) and guarded by a lock. Values returned are shared.
#pragma once
#include <cstdint>

#include "platform/runtime/usual.h"
#include "zor40/connection/connection_table.h"

namespace zor40 {

class SessionTrack;

inline constexpr const char* kDefaultEventMethod = "__EVENTFROMSERVER";

// ZORNotifyEvent (uTarget, uMethod): the armed target or NIL.
rt::Usual zorNotifyEvent(const rt::Usual& target, const rt::Usual& method);
// ZORClearEvent: disarms; NIL when something was armed, else the armed flag (FALSE).
rt::Usual zorClearEvent();
// ZORNotifyEventType / ZORNotifyEventParams: set the connection's notification
// type (null: the current connection) and, for the second, the armed id; answer nType.
int32_t zorNotifyEventType(ConnHandle conn, int32_t type);
int32_t zorNotifyEventParams(ConnHandle conn, int32_t type, int32_t id);

// Hands the arming over to a call: target, method, the connection's type and
// the armed id go into the track, the arming is cleared and the id reset.
void handOverArming(SessionTrack& track);

// Tests: nothing armed.
void resetArming();

}  // namespace zor40
