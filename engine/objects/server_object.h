// Folder engine/objects: what a server object is: the class interface and its
// call context, the error a call answers with, the class table, and the served
// root that every file name from a client goes through. Uses net/.
//
// What a class of the engine server implements, and what it may ask of the
// session that calls it. A server object lives in one session and is called by
// that session's thread only, one call at a time; it is destroyed when the
// client releases it or the session ends. Classes signal failure by throwing
// ServerError (any other exception becomes a generic call failure).
#pragma once
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "engine/objects/served_root.h"
#include "engine/objects/server_error.h"
#include "platform/runtime/array.h"

namespace engine {

class CallContext {
public:
    virtual ~CallContext() = default;
    // The object being called; while a class creates an object, the id it gets.
    virtual uint16_t objectId() const = 0;
    virtual uint64_t sessionId() const = 0;
    virtual const std::string& user() const = 0;
    // Sends {routing id − 10000, data} to the client now, ahead of the reply:
    // 0 or 102 reach the waiting caller, 101 a listener, others a job id.
    virtual bool sendEvent(int32_t routingId, const rt::Usual& data) = 0;
    // Waits on the project's clock; false when the server stops meanwhile.
    virtual bool sleep(uint32_t ms) = 0;
    // Waits until the server's test gate is open; false when the server stops.
    virtual bool waitGate() = 0;
    // A file name from the client, inside the served root; nullopt when it
    // would leave the root or no root is served.
    virtual std::optional<std::filesystem::path> resolvePath(std::string_view name) const = 0;
    // The served root, for classes that open files from clients' names.
    virtual const ServedRoot& servedRoot() const = 0;
    // A line for the server's log, naming the session.
    virtual void log(const std::string& line) const = 0;
};

// Reply values written already, as the elements of the value blob
// (zor40::BlobWriter): a class that answers large replies often writes them
// so instead of building runtime values that are encoded and freed at once.
struct ReadyValues {
    std::string bytes;
    uint32_t count = 0;
    bool fits = true;   // false: a value could not be written (nested too deep)
    bool whole = true;  // false: an array in them has more positions than the readers take
    // The values read back (for whoever needs them as runtime values).
    rt::Array values() const;
};

// What a call answers: its values, then the ready ones.
struct CallReply {
    CallReply() = default;
    CallReply(rt::Array v) : values(std::move(v)) {}
    CallReply(std::initializer_list<rt::Usual> v) : values(v) {}
    rt::Array values;
    ReadyValues ready;
    // Every value as a runtime value.
    rt::Array all() const;
};

class ServerObject {
public:
    virtual ~ServerObject() = default;
    // {#METHOD, args...}: the reply's values after the status (empty: one NIL).
    virtual rt::Array call(CallContext& ctx, rt::Symbol method, const rt::Array& args);
    // The same, for a class that writes some of its reply values itself.
    virtual CallReply callReply(CallContext& ctx, rt::Symbol method, const rt::Array& args) {
        return call(ctx, method, args);
    }
    // {#FIELD}: the field's value.
    virtual rt::Usual read(CallContext& ctx, rt::Symbol field);
    // {#FIELD, value}: answers the value now held.
    virtual rt::Usual write(CallContext& ctx, rt::Symbol field, const rt::Usual& value);
    // Whether the object holds what other sessions may wait for (record or
    // file locks, an open transaction); asked on the session's thread.
    virtual bool holdsLocks() const { return false; }
};

}  // namespace engine
