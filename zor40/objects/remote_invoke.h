// RemoteObject_Invoke, the one road by which a remote call reaches the request
// engine: it hands an armed notification to the call, collects the call into an
// open command bag, joins queued releases to it on connections that accept
// bulk invocation (#BAGCOMMIT2), and otherwise invokes it. Also the creation of
// server objects (RemoteObject_Create, RemoteObject_CreateCOM) with the creation
// verb and the extra values of the last create, both per thread. Thread-safe;
// arrays returned are the caller's.
#pragma once
#include <cstdint>
#include <span>

#include "platform/runtime/array.h"
#include "zor40/connection/connection_table.h"

namespace zor40 {

// RemoteObject_Invoke: the reply values; {} when the call failed or the
// connection is null; {NIL} when the call went into a bag.
rt::Array remoteObjectInvoke(ConnHandle conn, int32_t objectId, const rt::Array& command, uint32_t flags);
// The same, with nested arrays of the reply left as they came (see
// SessionTrack::keepRawPath and keepRawRun: the path runs from the reply
// frame); bit j of `kept` says whether the one j places after the path's was
// (none for a call that went into a bag or joined releases).
rt::Array remoteObjectInvoke(ConnHandle conn, int32_t objectId, const rt::Array& command, uint32_t flags,
                             std::span<const uint32_t> keepRawPath, uint32_t keepRawRun, uint32_t& kept);
// RemoteObject_Create: {verb, class, args...} on object 0; the new id, 0 on failure.
int32_t remoteObjectCreate(ConnHandle conn, rt::Symbol cls, const rt::Array& args);
// RemoteObject_CreateCOM: {#NEWCOM, class text, args...} on the current connection.
int32_t remoteObjectCreateCOM(ConnHandle conn, rt::Symbol cls, const rt::Array& args);
// GetExtraOnCreate: the reply values behind the id of this thread's last create, or NIL.
rt::Usual extraOnCreate();
// The verb of this thread's next create (#NEW, #NEWLISTENER, #NEWWORKER); it
// goes back to #NEW after every create.
void setCreationVerb(rt::Symbol verb);

}  // namespace zor40
