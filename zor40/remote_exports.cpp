// The exports of remote objects, the release queue, the pending objects,
// command bags, notification arming and recovery; and the hooks they install
// in the request engine, the listener window and Zor_Close.
#include <algorithm>

#include "platform/os/sync.h"
#include "zor40/objects/command_bag.h"
#include "zor40/session/connection_close.h"
#include "zor40/objects/event_arming.h"
#include "zor40/export_helpers.h"
#include "zor40/exports.h"
#include "zor40/session/hidden_windows.h"
#include "zor40/objects/pending_objects.h"
#include "zor40/session/recovery.h"
#include "zor40/objects/release_queue.h"
#include "zor40/objects/remote_invoke.h"
#include "zor40/objects/remote_object.h"
#include "zor40/session/session_track.h"

namespace zor40 {
namespace {

// Casts the pointer argument to a connection handle without resolving it.
ConnHandle connArg(rt::Args a, size_t i) { return static_cast<ConnHandle>(ptrArg(a, i)); }
// Truncates the numeric argument to 32 bits.
int32_t intArg(rt::Args a, size_t i) { return int32_t(numArg(a, i)); }

// Empty text gives an empty symbol, which makes creation skip the server and answer id 0.
rt::Symbol symArg(rt::Args a, size_t i) {
    std::string t = textArg(a, i);
    return t.empty() ? rt::Symbol() : rt::Symbol(t);
}

// Any non-array argument becomes an empty array.
rt::Array arrayArg(rt::Args a, size_t i) { return rt::arg(a, i).isArray() ? rt::arg(a, i).array() : rt::Array(); }

// The arguments after the first, as creators collect them.
rt::Array restArgs(rt::Args a) {
    // For CREATEREMOTEINSTANCE("X", 1, 2) this gives {1, 2}, which becomes the server's argument
    // list.
    rt::Array out;
    for (size_t i = 1; i < a.size(); ++i) out.push_back(a[i]);
    return out;
}

void registerCreators() {
    // Arguments are connection, object id, command array and flags; the answer is the reply array.
    exportFn("REMOTEOBJECT_INVOKE", rt::Usual(rt::Array()), [](rt::Args a) {
        return rt::Usual(remoteObjectInvoke(connArg(a, 0), intArg(a, 1), arrayArg(a, 2), u32Arg(a, 3)));
    });
    exportFn("REMOTEOBJECT_CREATE", rt::Usual(0), [](rt::Args a) {
        return rt::Usual(remoteObjectCreate(connArg(a, 0), symArg(a, 1), arrayArg(a, 2)));
    });
    exportFn("REMOTEOBJECT_CREATECOM", rt::Usual(0), [](rt::Args a) {
        return rt::Usual(remoteObjectCreateCOM(connArg(a, 0), symArg(a, 1), arrayArg(a, 2)));
    });
    exportFn("GETEXTRAONCREATE", rt::Usual(), [](rt::Args) { return extraOnCreate(); });
    // The creators answer a proxy, or what the error block gave when creation failed.
    exportFn("CREATEREMOTEINSTANCE", rt::Usual(),
             [](rt::Args a) { return createRemoteInstance(symArg(a, 0), restArgs(a)); });
    exportFn("CREATEREMOTEINSTANCESTATIC", rt::Usual(),
             [](rt::Args a) { return createRemoteInstanceStatic(symArg(a, 0), restArgs(a)); });
    exportFn("CREATEREMOTELISTENER", rt::Usual(),
             [](rt::Args a) { return createRemoteListener(symArg(a, 0), restArgs(a)); });
    exportFn("CREATEWORKER", rt::Usual(), [](rt::Args a) { return createWorker(symArg(a, 0), restArgs(a)); });
    exportFn("CREATEREMOTECOM", rt::Usual(), [](rt::Args a) { return createRemoteCOM(textArg(a, 0), restArgs(a)); });
    exportFn("__INITLISTENERWND", rt::Usual(), [](rt::Args) {
        initListenerWnd();
        return rt::Usual();
    });
    exportFn("ZORREGISTERAXIT", rt::Usual(), [](rt::Args a) {
        zorRegisterAxit(rt::arg(a, 0));
        return rt::Usual();
    });
    exportFn("ZORUNREGISTERAXIT", rt::Usual(), [](rt::Args a) {
        zorUnRegisterAxit(rt::arg(a, 0));
        return rt::Usual();
    });
    exportFn("__GETROCOUNT", rt::Usual(0), [](rt::Args) { return rt::Usual(proxyCount()); });
    // Changes only the construction counter.
    exportFn("__SETROCOUNT", rt::Usual(), [](rt::Args a) {
        setProxyCount(intArg(a, 0));
        return rt::Usual();
    });
    // The platform has no mutex objects: releasing is closing the handle.
    exportFn("RELEASEEXEC", rt::Usual(false), [](rt::Args a) {
        // True when closing the handle succeeds, that is, when CloseHandle answers non-zero.
        return rt::Usual(os::CloseHandle(static_cast<os::HANDLE>(ptrArg(a, 0))) != 0);
    });
}

void registerQueues() {
    exportFn("ADDAXITITEM", rt::Usual(), [](rt::Args a) {
        addAxitItem(connArg(a, 0), intArg(a, 1));
        return rt::Usual();
    });
    exportFn("FLUSHAXITITEMS", rt::Usual(), [](rt::Args) {
        flushAxitItems();
        return rt::Usual();
    });
    exportFn("EXTRACTAXITITEMS", rt::Usual(rt::Array()),
             [](rt::Args a) { return rt::Usual(extractAxitItems(connArg(a, 0))); });
    // The second argument is an array {id, object}; the registration result is narrowed to a
    // 32-bit integer.
    exportFn("REGISTERPENDINGOBJECT", rt::Usual(0), [](rt::Args a) {
        rt::Array entry = arrayArg(a, 1);
        return rt::Usual(int32_t(registerPendingObject(connArg(a, 0), int32_t(entry.at(0).toInt64()), entry.at(1))));
    });
    exportFn("UNREGISTERPENDINGOBJECT", rt::Usual(0), [](rt::Args a) {
        unregisterPendingObject(connArg(a, 0), intArg(a, 1));
        // Always answers 0, whatever the unregistration did.
        return rt::Usual(0);
    });
    exportFn("GETPENDINGOBJECT", rt::Usual(),
             [](rt::Args a) { return getPendingObject(connArg(a, 0), intArg(a, 1)); });
    // Negative positions are clamped to 0 before lookup; the id lookup below does the same.
    exportFn("GETPENDINGOBJECTBYPOS", rt::Usual(),
             [](rt::Args a) { return getPendingObjectByPos(size_t(std::max(0, intArg(a, 0)))); });
    exportFn("GETPENDINGOBJECTIDBYPOS", rt::Usual(0),
             [](rt::Args a) { return rt::Usual(getPendingObjectIdByPos(size_t(std::max(0, intArg(a, 0))))); });
    exportFn("ISUNKNOWNPENDINGOBJECT", rt::Usual(false),
             [](rt::Args a) { return rt::Usual(isUnknownPendingObject(rt::arg(a, 0))); });
    exportFn("SETUNKNOWNPENDINGHANDLER", rt::Usual(), [](rt::Args a) {
        setUnknownPendingHandler(rt::arg(a, 0));
        return rt::Usual();
    });
    // Always answers false and does not consult the pending-object list.
    exportFn("HASPENDINGOBJECTS", rt::Usual(false), [](rt::Args) { return rt::Usual(false); });
}

void registerBagsAndEvents() {
    exportFn("CMDBAGINIT", rt::Usual(),
             [](rt::Args a) { return rt::Usual::pointer(cmdBagInit(connArg(a, 0))); });
    exportFn("CMDBAGACTIVE", rt::Usual(false), [](rt::Args a) { return rt::Usual(cmdBagActive(connArg(a, 0))); });
    // Cancel, commit and last-results ignore their arguments and pass no connection.
    exportFn("CMDBAGCANCEL", rt::Usual(rt::Array()), [](rt::Args) { return rt::Usual(cmdBagCancel()); });
    exportFn("CMDBAGCOMMIT", rt::Usual(false), [](rt::Args) { return cmdBagCommit(); });
    exportFn("CMDBAGLASTRESULTS", rt::Usual(rt::Array()), [](rt::Args) { return rt::Usual(cmdBagLastResults()); });
    exportFn("ZORNOTIFYEVENT", rt::Usual(), [](rt::Args a) { return zorNotifyEvent(rt::arg(a, 0), rt::arg(a, 1)); });
    exportFn("ZORCLEAREVENT", rt::Usual(), [](rt::Args) { return zorClearEvent(); });
    // Arguments are connection and object id; the params export below takes a further integer.
    exportFn("ZORNOTIFYEVENTTYPE", rt::Usual(0),
             [](rt::Args a) { return rt::Usual(zorNotifyEventType(connArg(a, 0), intArg(a, 1))); });
    exportFn("ZORNOTIFYEVENTPARAMS", rt::Usual(0), [](rt::Args a) {
        return rt::Usual(zorNotifyEventParams(connArg(a, 0), intArg(a, 1), intArg(a, 2)));
    });
}

void registerRecovery() {
    exportFn("TRYSOCK_CONNECT", rt::Usual(false),
             [](rt::Args a) { return rt::Usual(trySockConnect(os::SOCKET(numArg(a, 0)), connArg(a, 1))); });
    exportFn("ISCONNCLOSED", rt::Usual(true), [](rt::Args a) { return rt::Usual(isConnClosed(connArg(a, 0))); });
    // The port is narrowed to 16 bits; the asynchronous form below also takes a 32-bit value as
    // its fourth argument.
    exportFn("CONNECTSYN", rt::Usual(-1), [](rt::Args a) {
        return rt::Usual(connectSyn(os::SOCKET(numArg(a, 0)), textArg(a, 1), uint16_t(numArg(a, 2))));
    });
    exportFn("CONNECTASYN", rt::Usual(-1), [](rt::Args a) {
        return rt::Usual(connectAsyn(os::SOCKET(numArg(a, 0)), textArg(a, 1), uint16_t(numArg(a, 2)), u32Arg(a, 3)));
    });
}

}  // namespace

void installRemoteObjectHooks() {
    installReleaseFlusher();
    installPendingObjectLookups();
    installConnectionRecovery();
    // On connection close, unregisterPendingObject is called with id 0 and the connection's queued
    // releases are dropped. Releases are not sent on a closed connection, so queued ones would
    // otherwise stay behind.
    setCloseCleanup([](ConnHandle conn) {
        unregisterPendingObject(conn, 0);
        dropQueuedReleases(conn);
    });
}

void registerRemoteObjectExports() {
    registerRemoteObjectClasses();
    registerCreators();
    registerQueues();
    registerBagsAndEvents();
    registerRecovery();
    // The hooks are installed after all exports are registered.
    installRemoteObjectHooks();
}

}  // namespace zor40
