// The classes REMOTEOBJECT, CARGOOBJECT and the legacy SOCKETREADER, and the
// creators of proxies.
#include <atomic>
#include <mutex>

#include "platform/os/clock.h"
#include "platform/runtime/error.h"
#include "platform/runtime/object.h"
#include "platform/runtime/registry.h"
#include "zor40/diag/client_log.h"
#include "zor40/objects/command_bag.h"
#include "zor40/session/hidden_windows.h"
#include "zor40/session/listener_registry.h"
#include "zor40/objects/pending_objects.h"
#include "zor40/session/recovery.h"
#include "zor40/objects/release_queue.h"
#include "zor40/objects/remote_invoke.h"
#include "zor40/objects/remote_object.h"
#include "zor40/wire/request_format.h"
#include "zor40/diag/trace_out.h"
#include "zor40/diag/zor_error.h"

namespace zor40 {
namespace {

// Counts every INIT run on a proxy, including those whose server creation failed; proxyCount reads
// it and setProxyCount overwrites it.
std::atomic<int32_t> constructed{0};
// Incremented by zorRegisterAxit and decremented by zorUnRegisterAxit and by releaseProxy when it
// drops the runtime registration; destructorCount reads it.
std::atomic<int32_t> registeredForAxit{0};

// Wraps a symbol as a value for command arrays such as {#AXIT}.
rt::Usual proxySym(const char* name) { return rt::Usual(rt::Symbol(name)); }

// Native state of a REMOTEOBJECT instance. objectId is 0 before a successful create and after
// release, and the methods below test that to skip server work. conn is taken from the current
// connection at INIT and the proxy stays bound to it. lastReply keeps the whole reply array of the
// last invoke for LASTRCV. description feeds TOSTRING and the destructor's log line.
class Proxy : public rt::Object {
public:
    explicit Proxy(const rt::ClassDef* cls) : rt::Object(cls) {}
    ~Proxy() override;

    int32_t objectId = 0;
    rt::Array lastReply;
    bool listener = false;
    rt::Usual notify;
    std::string description;
    ConnHandle conn = nullptr;
};

// Null when the value's object is not a Proxy, so callers can pass any value.
Proxy* proxyOf(const rt::Usual& v) { return dynamic_cast<Proxy*>(v.object()); }

// A non-empty string is turned into a symbol; anything else, including an empty string, gives an
// empty symbol, which initProxy treats as no class.
rt::Symbol symbolArg(const rt::Usual& v) {
    if (v.isSymbol()) return v.asSymbol();
    if (v.isString() && !v.str().empty()) return rt::Symbol(v.str());
    return {};
}

// Answers the first reply value and keeps the whole reply in lastReply. A missing connection gives
// NIL and leaves lastReply unchanged. An empty reply, which is how a failed call comes back, also
// gives NIL, but is only traced and never raised. A call that went into a bag comes back as {NIL},
// so it gives NIL too.
rt::Usual invokeOn(Proxy& p, const rt::Array& command, uint32_t flags) {
    if (!p.conn) {
        xqOut(std::string_view(" Invoke:oMyConnection = null"));
        return rt::Usual();
    }
    p.lastReply = remoteObjectInvoke(p.conn, p.objectId, command, flags);
    if (p.lastReply.empty()) {
        xqOut(std::string_view("REMOTEOBJECT:INVOKE RAISE RUNTIME ERROR HERE"));
        return rt::Usual();
    }
    return p.lastReply.at(0);
}

// A CargoObject held as notify object moves into the listener list with the next call.
void moveCargoToListeners(Proxy& p) {
    // Only a CargoObject moves. Clearing notify afterwards keeps the next call from adding the
    // same cargo again.
    if (!rt::IsInstanceOf(p.notify, rt::Symbol(kCargoObjectClass))) return;
    addListener(p.objectId, p.notify);
    p.notify = rt::Usual();
}

void unregisterEvents(Proxy& p) {
    // The trace is written only for ids known as listeners, but removeListener is called for every
    // non-zero id.
    if (!p.objectId) return;
    if (isListenerObject(p.objectId)) xqOut("Remove o/ev " + std::to_string(p.objectId));
    removeListener(p.objectId);
}

// Axit: an immediate {#AXIT}, or a queued release inside a collection or an open bag.
void releaseProxy(Proxy& p) {
    // A second release, for example AXIT followed by destruction, stops here because the end of
    // this function zeroes objectId.
    if (!p.objectId) {
        xqOut(std::string_view("RemoteObject already destroyed"));
        return;
    }
    unregisterEvents(p);
    p.notify = rt::Usual();
    // Drops the runtime finaliser registration only outside a collection and only for a non-static
    // proxy that was registered, and keeps the counter in step with it.
    if (!rt::InCollect() && !p.isStatic() && p.axitRegistered()) {
        rt::UnRegisterAxit(p);
        --registeredForAxit;
    }
    // The pending-object entry goes before the release, so no notification is routed to an id that
    // is being freed.
    unregisterPendingObject(p.conn, p.objectId);
    // On a closed connection nothing is sent or queued; the id is only cleared locally.
    if (!isConnClosed(p.conn)) {
        // Inside a collection or an open command bag the release is queued instead of sent.
        // Otherwise {#AXIT} goes out as a method call and the caller then waits kReleasePauseMs,
        // which is 100 ms, for each immediate release.
        if (rt::InCollect() || cmdBagActive(p.conn)) {
            addAxitItem(p.conn, p.objectId);
        } else {
            invokeOn(p, rt::Array{proxySym("AXIT")}, request::kKindMethod);
            os::Sleep(kReleasePauseMs);
        }
    }
    // Clearing id and connection makes later AXIT calls and the destructor no-ops.
    p.objectId = 0;
    p.conn = nullptr;
    p.notify = rt::Usual();
}

Proxy::~Proxy() {
    if (!objectId) return;
    // A destructor never throws: a release that fails is only logged.
    try {
        // Only proxies still holding an id reach this call, because of the check above.
        releaseProxy(*this);
    } catch (...) {
        writeLogLine("RemoteObject release failed: " + description);
    }
}

std::string connectionHost(ConnHandle conn) {
    // Host text read under the connection's mutex; empty when the handle no longer resolves. It is
    // used only in the creation error text.
    ConnectionPtr c = resolve(conn);
    if (!c) return {};
    std::lock_guard lk(c->mu);
    return c->pszHost;
}

// INIT arguments are class, argument array, listener flag and COM flag. The constructed counter
// rises before any check, so failed creations are counted too.
rt::Usual initProxy(Proxy& p, rt::Args a) {
    ++constructed;
    p.conn = currentConnection();
    rt::Symbol cls = symbolArg(rt::arg(a, 0));
    // A non-array second argument becomes an empty argument list.
    rt::Array args = rt::arg(a, 1).isArray() ? rt::arg(a, 1).array() : rt::Array();
    const rt::Usual& flag = rt::arg(a, 2);
    bool com = rt::arg(a, 3).asLogic();
    // A NIL flag leaves listener at its default of false.
    if (!flag.isNil()) p.listener = flag.asLogic();
    // An empty class skips the server call and gives id 0, which leads to the error below.
    int32_t id = cls ? (com ? remoteObjectCreateCOM(p.conn, cls, args) : remoteObjectCreate(p.conn, cls, args)) : 0;
    rt::Usual self{rt::ObjectRef(&p)};
    if (id) {
        p.objectId = id;
        p.description = "RemoteObject:" + cls.str();
        return self;
    }
    // Raises code 14 with the class, a CR LF and "Conn: " plus the host; for class ORDER that is
    // "ORDER", CRLF, "Conn: " and the host name. If the error block returns, INIT still answers
    // the proxy with objectId 0.
    raiseClientError(self, rt::Symbol("INIT"), kCreateFailedCode,
                     (cls ? cls.str() : std::string()) + "\r\nConn: " + connectionHost(p.conn), rt::Usual(cls));
    return self;
}

// Adapts a Proxy-typed body to a class method; on an object that is not a Proxy it answers NIL
// without running the body.
template <class F>
rt::MethodFn proxyMethod(F body) {
    return [body](rt::Object& o, rt::Args a) -> rt::Usual {
        auto* p = dynamic_cast<Proxy*>(&o);
        if (!p) return rt::Usual();
        return body(*p, a);
    };
}

// Builds {name, a[from], a[from+1], ...}; with from 1 and arguments (x, 1, 2) the result is {name,
// 1, 2}.
rt::Array commandOf(rt::Symbol name, rt::Args a, size_t from) {
    rt::Array cmd{rt::Usual(name)};
    for (size_t i = from; i < a.size(); ++i) cmd.push_back(a[i]);
    return cmd;
}

void defineRemoteObject() {
    rt::ClassBuilder b(kRemoteObjectClass);
    b.native<Proxy>();
    b.method("INIT", proxyMethod([](Proxy& p, rt::Args a) { return initProxy(p, a); }));
    b.access("SESSIONID", proxyMethod([](Proxy& p, rt::Args) { return rt::Usual(p.objectId); }));
    b.access("LASTRCV", proxyMethod([](Proxy& p, rt::Args) { return rt::Usual(p.lastReply); }));
    // Always answers an empty symbol; nothing records sent commands.
    b.access("LASTSENT", proxyMethod([](Proxy&, rt::Args) { return rt::Usual(rt::Symbol()); }));
    b.method("INVOKE", proxyMethod([](Proxy& p, rt::Args a) {
        // Unlike the three variants below, the caller chooses the request flags.
        return invokeOn(p, rt::arg(a, 0).array(), uint32_t(rt::arg(a, 1).toInt64()));
    }));
    b.method("INVOKEMETHOD", proxyMethod([](Proxy& p, rt::Args a) {
        return invokeOn(p, rt::arg(a, 0).array(), request::kKindMethod);
    }));
    b.method("INVOKEACCESS", proxyMethod([](Proxy& p, rt::Args a) {
        return invokeOn(p, rt::arg(a, 0).array(), request::kKindFieldRead);
    }));
    b.method("INVOKEASSIGN", proxyMethod([](Proxy& p, rt::Args a) {
        return invokeOn(p, rt::arg(a, 0).array(), request::kKindFieldWrite);
    }));
    b.access("NOTIFYOBJECT", proxyMethod([](Proxy& p, rt::Args) { return p.notify; }));
    // listener becomes true only for an object that has ONREMOTEEVENT. Any object value registers
    // as the pending object under this proxy's id, after the listener window exists. A non-object
    // value removes that registration.
    b.assign("NOTIFYOBJECT", proxyMethod([](Proxy& p, rt::Args a) {
        rt::Usual v = rt::arg(a, 0);
        p.notify = v;
        p.listener = v.isObject() && rt::IsMethod(v, rt::Symbol("ONREMOTEEVENT"));
        if (v.isObject()) {
            initListenerWnd();
            registerPendingObject(p.conn, p.objectId, v);
        } else {
            unregisterPendingObject(p.conn, p.objectId);
        }
        return v;
    }));
    // An uncreated proxy has an empty description, so these answer an empty string.
    for (const char* name : {"TOSTRING", "ASSTRING"})
        b.method(name, proxyMethod([](Proxy& p, rt::Args) { return rt::Usual(p.description); }));
    b.access("CONNECTIONWND", proxyMethod([](Proxy& p, rt::Args) {
        ConnectionPtr c = resolve(p.conn);
        // The connection's socket window handle as a pointer, or null when the connection no
        // longer resolves.
        return rt::Usual::pointer(c ? reinterpret_cast<void*>(c->hSocketWnd.load()) : nullptr);
    }));
    b.method("NOIVARGET", proxyMethod([](Proxy& p, rt::Args a) {
        // A field read sends {name}; the write below sends {name, value}.
        return invokeOn(p, rt::Array{rt::arg(a, 0)}, request::kKindFieldRead);
    }));
    b.method("NOIVARPUT", proxyMethod([](Proxy& p, rt::Args a) {
        return invokeOn(p, rt::Array{rt::arg(a, 0), rt::arg(a, 1)}, request::kKindFieldWrite);
    }));
    b.method("NOMETHOD", proxyMethod([](Proxy& p, rt::Args a) {
        // The missing method's name comes from the runtime, and all arguments are appended to it.
        // A pending cargo moves to the listener list first, even for INSTALL_OBJECT_AS_LISTENER,
        // which then returns NIL without any server call.
        rt::Symbol name = rt::NoMethod();
        moveCargoToListeners(p);
        if (name == rt::Symbol("INSTALL_OBJECT_AS_LISTENER")) return rt::Usual();
        return invokeOn(p, commandOf(name, a, 0), request::kKindMethod);
    }));
    b.method("NOWAITMETHOD", proxyMethod([](Proxy& p, rt::Args a) {
        // The first argument names the method and the rest are its arguments. It is sent with the
        // no-reply flags after the listener window is set up, and the result is always NIL.
        moveCargoToListeners(p);
        rt::Array cmd = commandOf(symbolArg(rt::arg(a, 0)), a, 1);
        initListenerWnd();
        invokeOn(p, cmd, request::kNoReplyFlags);
        return rt::Usual();
    }));
    b.method("REGISTEREVENT", proxyMethod([](Proxy& p, rt::Args a) {
        // Fills the cargo's slots directly without running its INIT. It stores the cargo as notify
        // and answers the proxy itself; the cargo reaches the listener list only with the next
        // NOMETHOD or NOWAITMETHOD call.
        rt::ObjectRef cargo = rt::newObject(rt::findClass(kCargoObjectClass));
        *cargo->ivarSlot(rt::Symbol("VALUE")) = rt::arg(a, 0);
        *cargo->ivarSlot(rt::Symbol("ARGMT")) = rt::arg(a, 1);
        *cargo->ivarSlot(rt::Symbol("MANUALDESTROY")) = rt::Usual(rt::arg(a, 2).asLogic());
        p.notify = rt::Usual(cargo);
        return rt::Usual(rt::ObjectRef(&p));
    }));
    b.method("UNREGISTEREVENTS", proxyMethod([](Proxy& p, rt::Args) {
        unregisterEvents(p);
        return rt::Usual();
    }));
    b.method("AXIT", proxyMethod([](Proxy& p, rt::Args) {
        releaseProxy(p);
        return rt::Usual();
    }));
}

void defineCargoObject() {
    // Plain value holder with three slots; its INIT fills them as REGISTEREVENT does and answers
    // the object.
    rt::ClassBuilder b(kCargoObjectClass);
    b.ivars({"VALUE", "ARGMT", "MANUALDESTROY"});
    b.method("INIT", [](rt::Object& o, rt::Args a) {
        *o.ivarSlot(rt::Symbol("VALUE")) = rt::arg(a, 0);
        *o.ivarSlot(rt::Symbol("ARGMT")) = rt::arg(a, 1);
        *o.ivarSlot(rt::Symbol("MANUALDESTROY")) = rt::Usual(rt::arg(a, 2).asLogic());
        return rt::Usual(rt::ObjectRef(&o));
    });
}

// Kept for old callers: empty bodies.
void defineSocketReader() {
    // Calls on this class succeed without effect: INIT and AXIT answer the object, READ answers
    // false, SOCK_AVAILABLE answers 0.
    rt::ClassBuilder b("SOCKETREADER");
    b.ivar("PCONN");
    for (const char* name : {"INIT", "AXIT"})
        b.method(name, [](rt::Object& o, rt::Args) { return rt::Usual(rt::ObjectRef(&o)); });
    b.method("READ", [](rt::Object&, rt::Args) { return rt::Usual(false); });
    b.method("__CALLBACK", [](rt::Object&, rt::Args) { return rt::Usual(); });
    b.method("SOCK_AVAILABLE", [](rt::Object&, rt::Args) { return rt::Usual(0); });
}

// An empty verb leaves the thread's creation verb untouched. flag becomes INIT's listener argument
// and com selects the COM creation path.
struct Creation {
    rt::Symbol verb;
    rt::Usual flag;
    bool com = false;
    bool registerAxit = true;
    bool isStatic = false;
};

rt::Usual makeProxy(rt::Symbol cls, const rt::Array& args, const Creation& how) {
    // Lets creators work even if registerRemoteObjectExports has not run.
    registerRemoteObjectClasses();
    // The verb is set before CreateInstance because the create inside INIT reads this thread's
    // verb.
    if (how.verb) setCreationVerb(how.verb);
    rt::Usual initArgs[] = {rt::Usual(cls), rt::Usual(args), how.flag, rt::Usual(how.com)};
    rt::Usual made = rt::CreateInstance(rt::Symbol(kRemoteObjectClass), rt::Args(initArgs));
    // Resetting here also covers an INIT that never reached the server, such as one with an empty
    // class.
    setCreationVerb(rt::Symbol("NEW"));
    if (Proxy* p = proxyOf(made)) {
        if (how.isStatic) p->setStatic(true);
        // Only a proxy whose server object exists is handed to the finaliser and counted.
        if (how.registerAxit && p->objectId) zorRegisterAxit(made);
    }
    return made;
}

}  // namespace

void registerRemoteObjectClasses() {
    static std::once_flag once;
    // Runs once per process even when creators race; CARGOOBJECT is defined before REMOTEOBJECT.
    std::call_once(once, [] {
        defineCargoObject();
        defineRemoteObject();
        defineSocketReader();
    });
}

// Uses whatever verb the thread holds, which makeProxy leaves at #NEW after each creation.
rt::Usual createRemoteInstance(rt::Symbol cls, const rt::Array& args) { return makeProxy(cls, args, {}); }

// Not registered for finalising, and marked static so releaseProxy skips the unregister step.
rt::Usual createRemoteInstanceStatic(rt::Symbol cls, const rt::Array& args) {
    Creation how;
    how.registerAxit = false;
    how.isStatic = true;
    return makeProxy(cls, args, how);
}

rt::Usual createRemoteListener(rt::Symbol cls, const rt::Array& args) {
    Creation how;
    how.verb = rt::Symbol("NEWLISTENER");
    how.flag = rt::Usual(true);
    rt::Usual made = makeProxy(cls, args, how);
    // The listener window is prepared after the object exists here, but before creation for
    // workers below.
    initListenerWnd();
    return made;
}

rt::Usual createWorker(rt::Symbol cls, const rt::Array& args) {
    initListenerWnd();
    Creation how;
    how.verb = rt::Symbol("NEWWORKER");
    how.flag = rt::Usual(true);
    return makeProxy(cls, args, how);
}

// The COM class text becomes the symbol that initProxy hands to remoteObjectCreateCOM.
rt::Usual createRemoteCOM(const std::string& comClass, const rt::Array& args) {
    Creation how;
    how.com = true;
    return makeProxy(rt::Symbol(comClass), args, how);
}

int32_t remoteObjectId(const rt::Usual& proxy) {
    Proxy* p = proxyOf(proxy);
    // 0 both for values that are not proxies and for released or uncreated proxies.
    return p ? p->objectId : 0;
}

void zorRegisterAxit(const rt::Usual& proxy) {
    if (rt::Object* o = proxy.object()) {
        // Every call increments the counter, with no check for an existing registration.
        rt::RegisterAxit(*o);
        ++registeredForAxit;
    }
}

void zorUnRegisterAxit(const rt::Usual& proxy) {
    if (rt::Object* o = proxy.object()) {
        // Decrements the counter on every call, whether or not the proxy was registered.
        rt::UnRegisterAxit(*o);
        --registeredForAxit;
    }
}

int32_t proxyCount() { return constructed.load(); }
// Only the construction counter is overwritten; the destruction counter keeps its value.
void setProxyCount(int32_t n) { constructed = n; }
int32_t destructorCount() { return registeredForAxit.load(); }

}  // namespace zor40
