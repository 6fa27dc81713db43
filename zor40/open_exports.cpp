// Exports of opening and logging in, and of the system commands on object 0.
#include "zor40/export_helpers.h"
#include "zor40/exports.h"
#include "zor40/session/logon.h"
#include "zor40/session/open_connection.h"
#include "zor40/session/system_commands.h"

namespace zor40 {
namespace {

// Narrows to 16 bits, so 70000 becomes 4464.
uint16_t portArg(rt::Args a, size_t i) { return uint16_t(numArg(a, i)); }

}  // namespace

// Each export here takes a name, the value given second, and a body that reads its arguments by
// position.
void registerOpenExports() {
    // Both names share one body, which takes user, password, host and port as text, text, text and
    // number (the exact meaning of the three texts is not shown).
    for (const char* name : {"OPENHTTPZORCONNECTION", "OPENZORCONNECTION"})
        exportFn(name, rt::Usual(false), [](rt::Args a) {
            return rt::Usual(openHttpConnection(textArg(a, 0), textArg(a, 1), textArg(a, 2), portArg(a, 3)));
        });
    // Differs from the pair above only by the trailing true passed to openHttpConnection.
    exportFn("OPENWSCONNECTION", rt::Usual(false), [](rt::Args a) {
        return rt::Usual(openHttpConnection(textArg(a, 0), textArg(a, 1), textArg(a, 2), portArg(a, 3), true));
    });
    // Answers whatever handle buildHttp makes, as a raw pointer.
    exportFn("ZOR_BUILDHTTP", rt::Usual::pointer(nullptr), [](rt::Args a) {
        return rt::Usual::pointer(buildHttp(textArg(a, 0), textArg(a, 1), textArg(a, 2), portArg(a, 3)));
    });
    exportFn("ZOR_BUILDWSHTTP", rt::Usual::pointer(nullptr), [](rt::Args a) {
        return rt::Usual::pointer(buildHttp(textArg(a, 0), textArg(a, 1), textArg(a, 2), portArg(a, 3), true));
    });
    // Both take a connection handle and a logical; the HTTP and two-step openers are distinct
    // calls.
    exportFn("__OPENCONNECTIONHTTP", rt::Usual(false),
             [](rt::Args a) { return rt::Usual(openConnectionHttp(handleArg(a, 0), logicArg(a, 1))); });
    exportFn("__OPENCONNECTION", rt::Usual(false),
             [](rt::Args a) { return rt::Usual(openConnectionTwoStep(handleArg(a, 0), logicArg(a, 1))); });
    exportFn("ISTLS", rt::Usual(false), [](rt::Args a) {
        // An unresolved handle answers false. Otherwise the answer is true when the connection
        // holds a non-empty server key, read under its mutex.
        ConnectionPtr c = resolve(handleArg(a, 0));
        if (!c) return rt::Usual(false);
        std::lock_guard lk(c->mu);
        return rt::Usual(!c->pServerKey.empty());
    });
    exportFn("GETMACHINENAME", rt::Usual(""), [](rt::Args) { return rt::Usual(machineName()); });
    // Answers this thread's current connection handle rather than building anything.
    exportFn("ZOR_BUILD", rt::Usual::pointer(nullptr), [](rt::Args) { return rt::Usual::pointer(currentConnection()); });

    // Two names for the same users count, converted through u32Value.
    for (const char* name : {"USERSCOUNT", "ZOR_GETUSERSCOUNT"})
        exportFn(name, rt::Usual(0), [](rt::Args a) { return u32Value(usersCount(handleArg(a, 0))); });
    exportFn("ZOR_GETUSERTYPE", rt::Usual(0), [](rt::Args a) { return rt::Usual(userType(handleArg(a, 0))); });
    exportFn("ZOR_SETPROFILE", rt::Usual(false),
             [](rt::Args a) { return rt::Usual(setProfile(handleArg(a, 0), rt::arg(a, 1))); });
    exportFn("ZOR_SETUSERPASSWORD", rt::Usual(false),
             [](rt::Args a) { return rt::Usual(setUserPassword(handleArg(a, 0), textArg(a, 1))); });
    // The default value is kStatusRefused as a 32-bit integer, unlike the boolean defaults above.
    exportFn("ZOR_GETLASTSERVERERROR", rt::Usual(int32_t(kStatusRefused)),
             [](rt::Args a) { return rt::Usual(lastServerError(handleArg(a, 0))); });
    exportFn("SETLIFETIMEOUT", rt::Usual(0),
             [](rt::Args a) { return u32Value(setLifeTimeOut(handleArg(a, 0), rt::arg(a, 1))); });
    exportFn("ZOR_ENABLECOMPRESSION", rt::Usual(false),
             [](rt::Args a) { return rt::Usual(enableCompression(handleArg(a, 0), logicArg(a, 1))); });
}

}  // namespace zor40
