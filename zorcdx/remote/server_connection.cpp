/*
 * Finds or opens the driver's server connection and ties each connection to one #RDDSPACE object,
 * kept in the driver's connection list. TryToConnect reads the trace switch and opens a connection
 * from the settings file only while auto-connect is still set. On the first sight of a connection
 * with a nonzero stack index, it posts the profile, creates the space, records the entry and
 * registers the close callback. __GetConnection reuses a matching entry or falls back to
 * TryToConnect, and RddZorOnClose drops a closed connection's entry. All of this shares the
 * unlocked driver state.
 */
#include "zorcdx/remote/server_connection.h"

#include <algorithm>

#include "platform/os/clock.h"
#include "platform/os/environment.h"
#include "platform/os/ini_file.h"
#include "platform/os/registry_store.h"
#include "platform/runtime/text.h"
#include "zor40/objects/remote_invoke.h"
#include "zor40/session/open_connection.h"
#include "zor40/session/session_track.h"
#include "zor40/wire/request_format.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/utilities.h"
#include "zorcdx/remote/calls.h"

namespace zorcdx {
namespace {

// A handle that no longer resolves answers 0; with index 0, TryToConnect and __GetConnection set
// up no entry for the connection.
uint32_t stackIndexOf(zor40::ConnHandle conn) {
    zor40::ConnectionPtr c = zor40::resolve(conn);
    return c ? c->iStackIndex : 0;
}

// Read again on every TryToConnect, so a registry change takes effect at the next connect; only
// the exact text "YES" turns tracing on.
void readTraceSwitch() {
    driver().traceOn = os::registryGetString(kRegistrySection, "DebOut", "") == "YES";
}

// The list entry of a live connection. Handles carry their record's
// generation, so an entry never matches a record that was freed and used
// again; entries of records gone meanwhile are dropped here.
ConnectionEntry* entryOf(zor40::ConnHandle conn) {
    auto& list = driver().connections;
    list.erase(std::remove_if(list.begin(), list.end(), [](const ConnectionEntry& e) { return !zor40::resolve(e.conn); }),
               list.end());
    // Matched by handle equality; a connection gets an entry only when it has none yet, so the
    // first match is its one entry.
    for (ConnectionEntry& e : list)
        if (e.conn == conn) return &e;
    return nullptr;
}

// The callback list belongs to the connection record, so it is changed under that record's mutex;
// a handle that no longer resolves gets no callback.
void registerOnClose(zor40::ConnHandle conn) {
    if (zor40::ConnectionPtr c = zor40::resolve(conn)) {
        std::lock_guard lk(c->mu);
        c->onCloseNative.push_back([](zor40::ConnHandle h) { RddZorOnClose(h); });
    }
}

// The profile "DBFENGINE", sent without a wait: nothing reads its answer,
// and the engine takes a session's requests in order, so that it is in force
// before the space is made. A fresh process's first open waits on one round
// trip fewer.
void postProfile(zor40::ConnHandle conn) {
    // The track is destroyed right after the post, because no reply is awaited on it.
    zor40::SessionTrack track(conn);
    track.invoke(0, rt::Array{rt::Usual(rt::Symbol("CNGDLL")), rt::Usual(kProfile)}, zor40::request::kNoReplyFlags);
    track.destroy();
}

}  // namespace

std::string INIGetString(std::string_view file, std::string_view section, std::string_view key, const rt::Usual& def) {
    // The default is a single blank for NIL, the text itself for a string, and empty for any other
    // kind.
    std::string fallback = def.isNil() ? std::string(" ") : def.isString() ? def.string() : std::string();
    std::string value = os::GetPrivateProfileString(section, key, fallback, file);
    // The value is cut to 2047 bytes before trailing blanks are trimmed, so "srv01   " answers
    // "srv01".
    if (value.size() > 2047) value.resize(2047);
    return std::string(rt::rtrimView(value));
}

zor40::ConnHandle TryToConnect() {
    DriverState& d = driver();
    readTraceSwitch();
    // On the first call only, this starts an empty connection list and clears the in-memory cache
    // flag.
    if (!d.listCreated) {
        d.listCreated = true;
        d.connections.clear();
        d.inMemoryCache = false;
    }
    zor40::ConnHandle conn = zor40::currentConnection();
    if (!conn && d.autoConnect) {
        std::string host = INIGetString(kSettingsFile, kConnectionSection, "ServerName", rt::Usual(""));
        std::string port = INIGetString(kSettingsFile, kConnectionSection, "ServerPort", rt::Usual(kDefaultPort));
        std::string user = INIGetString(kSettingsFile, kConnectionSection, "UserName",
                                        rt::Usual(os::GetEnv(kDefaultUserSetting, kBuiltInAccount)));
        std::string password = INIGetString(kSettingsFile, kConnectionSection, "UserPassword",
                                            rt::Usual(os::GetEnv(kDefaultPasswordSetting, kBuiltInAccount)));
        // The port text is read as decimal; "0", "70000" or text that is not a number passes port
        // 0 to openHttpConnection.
        long number = std::strtol(port.c_str(), nullptr, 10);
        uint16_t portNumber = number > 0 && number <= 65535 ? uint16_t(number) : 0;
        if (zor40::openHttpConnection(host, user, password, portNumber)) conn = zor40::currentConnection();
    }
    if (!conn) return nullptr;
    // Once any connection is found, the settings file is not read again, even after that
    // connection closes.
    d.autoConnect = false;
    uint32_t index = stackIndexOf(conn);
    ConnectionEntry* entry = entryOf(conn);
    // The profile is posted before the space is created and relies on the server taking a
    // session's requests in order. A listed connection or index 0 only makes the space current,
    // which is 0 without an entry.
    if (index != 0 && !entry) {
        postProfile(conn);
        int32_t space = RddRemoteObject_Create(conn, rt::Symbol("RDDSPACE"), rt::Array());
        d.currentSpace = space;
        d.connections.push_back(ConnectionEntry{conn, space, index});
        registerOnClose(conn);
    } else {
        d.currentSpace = entry ? entry->spaceId : 0;
    }
    return conn;
}

zor40::ConnHandle __GetConnection(zor40::ConnHandle conn) {
    DriverState& d = driver();
    if (!conn) conn = zor40::currentConnection();
    uint32_t index = conn ? stackIndexOf(conn) : 0;
    if (conn && index != 0) {
        ConnectionEntry* entry = entryOf(conn);
        // The entry is reused only while its stored stack index still matches; otherwise
        // TryToConnect makes the space current and leaves currentConnIndex unchanged.
        if (entry && entry->stackIndex == index) {
            d.currentSpace = entry->spaceId;
            d.currentConnIndex = index;
        } else {
            TryToConnect();
        }
    }
    return conn;
}

void RddZorOnClose(zor40::ConnHandle conn) {
    XQOut(std::string_view("RDDZORONCLOSE"));
    XQOut(rt::Usual::pointer(conn));
    auto& list = driver().connections;
    // Every entry with this handle is removed, so a later __GetConnection on a reused connection
    // sets it up again.
    list.erase(std::remove_if(list.begin(), list.end(), [conn](const ConnectionEntry& e) { return e.conn == conn; }),
               list.end());
}

int32_t __GetRddSpace() { return driver().currentSpace; }

bool checkPingPong() {
    uint32_t sum = 0;
    for (int i = 0; i < 3; ++i) {
        uint32_t start = os::timeGetTime();
        // The reply is ignored, so a failed call's time counts as well; flag 1 waits for the
        // reply.
        zor40::remoteObjectInvoke(zor40::currentConnection(), 0, rt::Array{rt::Usual(rt::Symbol("_SYS")),
                                                                          rt::Usual(rt::Symbol("PINGPONG"))},
                                  1);
        sum += os::timeGetTime() - start;
    }
    // Integer average: calls of 10, 12 and 14 ms give 12, which is within the default 20.
    uint32_t average = sum / 3;
    XQOut(rt::Usual(int32_t(average)));
    long long limit = os::registryGetInt(kRegistrySection, "OfflineTablesUpToMs", 0);
    // A registry value of 0 or below, or an absent one, means the default limit.
    if (limit <= 0) limit = kDefaultPingLimitMs;
    return average <= uint64_t(limit);
}

bool __IsLocalhost(zor40::ConnHandle) { return false; }

}  // namespace zorcdx
