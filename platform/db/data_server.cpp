/*
 * Defines the DATASERVER runtime class over the native DataServer object and implements its client
 * notification and status handling. RegisterClient keeps each client once, comparing by object
 * identity. sendToClients and askClients send Notify over a snapshot of that list. Errors go
 * through raiseError, which stores a status hyperlabel built by generateStatusHL before raising.
 * NoIVarGet and NoIVarPut forward unknown member names as FIELDGET and FIELDPUT messages to the
 * server itself.
 */
#include "platform/db/data_server.h"

#include <mutex>

#include "platform/db/labels.h"
#include "platform/os/hyper_label.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registry.h"

namespace db {
namespace {

using rt::arg;
using rt::Args;
using rt::Object;
using rt::Symbol;
using rt::Usual;

// The cast relies on b.native<DataServer>() making every instance of this class a db::DataServer
// object.
DataServer& self(Object& o) { return static_cast<DataServer&>(o); }

rt::Usual hyperLabelOf(Symbol name, std::string_view caption, std::string_view description) {
    return Usual(os::makeHyperLabel(name.name(), caption, description));
}

void defineDataServerClass() {
    rt::ClassBuilder b(kDataServerClass);
    b.native<DataServer>();
    b.method("INIT", [](Object& o, Args) { return Usual(rt::ObjectRef(&o)); });
    b.method("REGISTERCLIENT", [](Object& o, Args a) {
        const Usual& client = arg(a, 0);
        // A non-object is refused with FALSE. A client that is already registered answers TRUE
        // without being added a second time.
        if (!client.isObject()) return Usual(false);
        for (const Usual& c : self(o).clients)
            if (c.identity() == client.identity()) return Usual(true);
        self(o).clients.push_back(client);
        return Usual(true);
    });
    // Only the first entry with the same identity is removed. The result is FALSE when the
    // argument was never registered.
    b.method("UNREGISTERCLIENT", [](Object& o, Args a) {
        auto& items = self(o).clients.items();
        for (auto it = items.begin(); it != items.end(); ++it)
            if (it->identity() == arg(a, 0).identity()) {
                items.erase(it);
                return Usual(true);
            }
        return Usual(false);
    });
    b.access("HYPERLABEL", [](Object& o, Args) { return self(o).hyperLabel; });
    b.assign("HYPERLABEL", [](Object& o, Args a) { return self(o).hyperLabel = arg(a, 0); });
    b.access("STATUS", [](Object& o, Args) { return self(o).status; });
    b.assign("STATUS", [](Object& o, Args a) { return self(o).status = arg(a, 0); });
    b.access("NAME", [](Object& o, Args) { return labelMember(self(o).hyperLabel, "NAME", Usual("")); });
    b.access("NAMESYM", [](Object& o, Args) { return labelMember(self(o).hyperLabel, "NAMESYM"); });
    b.access("FCOUNT", [](Object& o, Args) { return Usual(int32_t(self(o).fieldCount)); });
    b.method("__SETSTATUSHL", [](Object& o, Args a) {
        // The method may be given as a symbol or as text, which is turned into a symbol. The
        // second argument is converted to an int before it is passed on.
        Symbol method = arg(a, 0).isSymbol() ? arg(a, 0).asSymbol() : Symbol(rt::asStringText(arg(a, 0)));
        self(o).setStatusHL(method, int(arg(a, 1).toInt64()), arg(a, 2).str());
        return Usual();
    });
    b.method("__GENERATESTATUSHL", [](Object&, Args a) { return DataServer::generateStatusHL(arg(a, 0)); });
    b.method("ERROR", [](Object& o, Args a) {
        return self(o).raiseError(arg(a, 0), arg(a, 1).asSymbol());
    });
    b.method("NOIVARGET", [](Object& o, Args a) {
        Usual name[1] = {arg(a, 0)};
        return rt::Send(o, Symbol("FIELDGET"), name);
    });
    b.method("NOIVARPUT", [](Object& o, Args a) {
        Usual put[2] = {arg(a, 0), arg(a, 1)};
        return rt::Send(o, Symbol("FIELDPUT"), put);
    });
}

}  // namespace

void DataServer::sendToClients(int kind, const rt::Usual& description, bool withDescription) {
    if (clients.empty()) return;
    // A client may unregister while it is notified: walk a snapshot.
    std::vector<Usual> snapshot = clients.items();
    // The NOTIFY symbol is built once and reused by later calls.
    static const Symbol notify("NOTIFY");
    for (const Usual& c : snapshot) {
        // Entries that are not objects are skipped. The description is sent only when
        // withDescription is set, so clients receive one argument or two.
        if (!c.isObject()) continue;
        if (withDescription) {
            Usual a[2] = {Usual(kind), description};
            rt::Send(c, notify, a);
        } else {
            Usual a[1] = {Usual(kind)};
            rt::Send(c, notify, a);
        }
    }
}

rt::Usual DataServer::askClients(int kind) {
    // The result is TRUE when there are no clients or every object client answers TRUE. Otherwise
    // the first answer that is not logical TRUE is returned as it is, so a NIL or numeric reply
    // also stops the round.
    if (clients.empty()) return Usual(true);
    std::vector<Usual> snapshot = clients.items();
    static const Symbol notify("NOTIFY");
    Usual answer(true);
    for (const Usual& c : snapshot) {
        if (!c.isObject()) continue;
        Usual a[1] = {Usual(kind)};
        answer = rt::Send(c, notify, a);
        if (!(answer.isLogic() && answer.asLogic())) break;
    }
    return answer;
}

void DataServer::setStatusHL(rt::Symbol method, int, std::string_view description) {
    status = hyperLabelOf(method, description, description);
}

rt::Usual DataServer::generateStatusHL(const rt::Usual& error) {
    rt::ObjectRef err = error.objectRef();
    // A value holding no object gives NIL.
    if (!err) return Usual();
    Usual func = rt::errGet(err, "FUNCSYM");
    // A missing or null FuncSym falls back to the ERROR class name. The description, as text,
    // fills both the caption and the description of the label.
    Symbol name = func.isSymbol() && func.asSymbol() ? func.asSymbol() : Symbol(rt::kErrorClass);
    std::string description = rt::asStringText(rt::errGet(err, "DESCRIPTION"));
    return hyperLabelOf(name, description, description);
}

rt::Usual DataServer::raiseError(const rt::Usual& error, rt::Symbol) {
    rt::ObjectRef err = error.objectRef();
    if (!err) return Usual();
    // The status is stored before raising, so it is already in place while the error block runs
    // and after it returns.
    status = generateStatusHL(error);
    return rt::Raise(err);
}

DataServer* dataServerOf(const rt::Usual& v) {
    Object* o = v.object();
    static const Symbol cls(kDataServerClass);
    // The static_cast relies on every class that derives from DATASERVER creating a
    // db::DataServer. Non-objects and objects of other classes give null.
    return o && o->classDef()->derivesFrom(cls) ? static_cast<DataServer*>(o) : nullptr;
}

void registerDataServerClass() {
    static std::once_flag once;
    std::call_once(once, defineDataServerClass);
}

}  // namespace db
