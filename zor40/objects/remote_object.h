// Folder zor40/objects: remote objects and what they ride on: invocation, the
// release queue, command bags, notification arming, pending objects. Uses
// session/ and the folders below it. The library's by-name exports and its
// start-up sit above, at the top of zor40/.
//
// RemoteObject, the client-side proxy of a server object, and CargoObject, the
// target of a no-wait call's late result. A proxy creates its server object
// when constructed (creation failure raises ZorError with code 14) and
// forwards what its class does not define (methods, field reads and writes)
// to the server. Dropping it releases the server object: an immediate {#AXIT}
// outside a collection or a command bag, a queued release otherwise; a failed
// release is logged, never thrown. The creators below answer a new proxy
// (shared reference, the caller's). Classes and creators are thread-safe; one
// proxy is meant for one thread at a time.
#pragma once
#include <cstdint>

#include "platform/runtime/array.h"
#include "zor40/connection/connection_table.h"

namespace zor40 {

inline constexpr const char* kRemoteObjectClass = "REMOTEOBJECT";
inline constexpr const char* kCargoObjectClass = "CARGOOBJECT";
inline constexpr int kCreateFailedCode = 14;
inline constexpr uint32_t kReleasePauseMs = 100;

// Defines REMOTEOBJECT, CARGOOBJECT and SOCKETREADER (once).
void registerRemoteObjectClasses();

// CreateRemoteInstance and its family: a proxy, or what the error block gave
// when the server did not create the object.
rt::Usual createRemoteInstance(rt::Symbol cls, const rt::Array& args);
rt::Usual createRemoteInstanceStatic(rt::Symbol cls, const rt::Array& args);
rt::Usual createRemoteListener(rt::Symbol cls, const rt::Array& args);
rt::Usual createWorker(rt::Symbol cls, const rt::Array& args);
rt::Usual createRemoteCOM(const std::string& comClass, const rt::Array& args);

// The server object id of a proxy (0: released, or not a proxy).
int32_t remoteObjectId(const rt::Usual& proxy);
// zorRegisterAxit / zorUnRegisterAxit: the runtime finalises the proxy (or no longer).
void zorRegisterAxit(const rt::Usual& proxy);
void zorUnRegisterAxit(const rt::Usual& proxy);
// __GetROCount / __SetROCount: proxies constructed; and proxies registered for destruction.
int32_t proxyCount();
void setProxyCount(int32_t n);
int32_t destructorCount();

}  // namespace zor40
