/*
 * Builds each system command as an array of symbols and arguments for object 0 and sends it
 * through systemCommand on the given connection. The matching reader from system_replies then
 * turns the reply into a plain value. USERSCOUNT and SETUSERPASSWORD take the reply's first
 * element themselves and raise a bound error when the reply is empty; the others hand the whole
 * reply to the reader. enableCompression alone adds a reply hook, which switches the connection's
 * flag on the response thread.
 */
#include "zor40/session/system_commands.h"

#include "platform/runtime/error.h"
#include "platform/runtime/object.h"
#include "zor40/session/session_track.h"
#include "zor40/session/system_replies.h"

namespace zor40 {
namespace {

rt::Usual sysSym(const char* name) { return rt::Usual(rt::Symbol(name)); }

// With the default null hook the reply is only returned, and nothing runs on the response thread.
rt::Array sysCommand(ConnHandle conn, std::initializer_list<rt::Usual> items, ReplyHook hook = nullptr) {
    return systemCommand(conn, rt::Array(items), std::move(hook));
}

// Element 1 read without a length test: an empty reply is an array-bound error.
rt::Usual firstOrBoundError(const rt::Array& reply) {
    if (!reply.empty()) return reply.at(0);
    rt::ErrorInfo info;
    info.gencode = rt::EG_BOUND;
    info.subsystem = "BASE";
    rt::Raise(info);
    return rt::Usual();
}

}  // namespace

uint32_t usersCount(ConnHandle conn) {
    rt::Array reply = sysCommand(conn, {sysSym("_SYS"), sysSym("USERSCOUNT")});
    // The first element is wrapped again in a one-element array because the reader itself takes
    // element 1 of what it is given.
    return usersCountFromReply(rt::Usual(rt::Array{firstOrBoundError(reply)}));
}

int32_t userType(ConnHandle conn) { return userTypeFromReply(rt::Usual(sysCommand(conn, {sysSym("_SYS"), sysSym("USERTYPE")}))); }

bool setProfile(ConnHandle conn, const rt::Usual& profile) {
    return profileFromReply(rt::Usual(sysCommand(conn, {sysSym("CNGDLL"), profile})));
}

bool setUserPassword(ConnHandle conn, std::string_view password) {
    rt::Array reply = sysCommand(conn, {sysSym("_SYS"), sysSym("SETUSERPASSWORD"), rt::Usual(std::string(password))});
    return passwordChangedFromReply(rt::Usual(rt::Array{firstOrBoundError(reply)}));
}

int32_t lastServerError(ConnHandle conn) {
    return lastServerErrorFromReply(rt::Usual(sysCommand(conn, {sysSym("GETLASTERROR")})));
}

uint32_t setLifeTimeOut(ConnHandle conn, const rt::Usual& seconds) {
    return lifeTimeOutFromReply(rt::Usual(sysCommand(conn, {sysSym("_SYS"), sysSym("SETLIFETIMEOUT"), seconds})));
}

bool enableCompression(ConnHandle conn, bool on) {
    ConnectionPtr c = resolve(conn);
    if (!c) return false;
    const bool previous = c->lCompress.load();
    ConnHandle h = handleOf(*c);
    // The hook captures the handle, not the connection pointer, and resolves it again when the
    // reply arrives, so a connection that is gone by then is left alone.
    sysCommand(conn, {sysSym("_SYS"), sysSym("SETCOMPRESSION"), rt::Usual(on)}, [h, on](const rt::Usual& reply) {
        // Only a reply whose second element holds 0 as its own first element switches the flag;
        // any other status leaves the flag as it was.
        if (reply.array().at(1).array().at(0).toInt64() != 0) return;
        if (ConnectionPtr r = resolve(h)) r->lCompress.store(on);
    });
    // The flag is compared after systemCommand returns, so a switch made by the hook forces a
    // collection and an unchanged flag skips it.
    if (c->lCompress.load() != previous) rt::CollectForced();
    return previous;
}

}  // namespace zor40
