/*
 * Registers the connection exports by name, each with a fallback value and a handler. A handler
 * reads its arguments, resolves the handle through the connection table and answers one field of
 * the record, or the fallback when the handle is NULL or stale. A resolved record is held by its
 * shared pointer while it is read. GETCONNECTIONDATA and ZOR_ISLOCALHOST take a NULL handle as the
 * current connection. A few exports are registered only to answer a fixed value.
 */
#include "platform/runtime/trace.h"
#include "zor40/connection/connection_table.h"
#include "zor40/export_helpers.h"
#include "zor40/exports.h"

namespace zor40 {
namespace {

// The only selector GETCONNECTIONDATA answers; any other selector gives an empty value.
constexpr uint32_t kSelectorStackIndex = 0;

// Handles travel as pointer values and are only compared or resolved, never dereferenced.
rt::Usual handleValue(ConnHandle h) { return rt::Usual::pointer(h); }

// Registers an export that reads one field of a valid connection; `none` for
// a NULL or stale handle.
template <class F>
void connectionReader(const char* name, rt::Usual none, bool nullMeansCurrent, F read) {
    // The lambda keeps its own copies of `none`, the NULL rule and the reader.
    exportFn(name, none, [none, nullMeansCurrent, read](rt::Args a) {
        ConnHandle h = handleArg(a, 0);
        ConnectionPtr c = nullMeansCurrent ? resolveOrCurrent(h) : resolve(h);
        return c ? read(*c) : none;
    });
}

}  // namespace

void registerConnectionExports() {
    exportFn("GETCURRENTZORCONNECTION", handleValue(nullptr),
             [](rt::Args) { return handleValue(currentConnection()); });
    // Answers the argument back, whether or not it names a live record.
    exportFn("SETCURRENTZORCONNECTION", handleValue(nullptr), [](rt::Args a) {
        setCurrentConnection(handleArg(a, 0));
        return handleValue(handleArg(a, 0));
    });
    exportFn("GETCONNECTION", handleValue(nullptr), [](rt::Args) {
        // Looks at the slot where the last slot search stopped, which need not be the current
        // connection.
        ConnectionPtr c = recordInSlot(lastSearchedSlot());
        return handleValue(c ? handleOf(*c) : nullptr);
    });
    exportFn("GETCONNECTIONDATA", rt::Usual(), [](rt::Args a) {
        ConnectionPtr c = resolveOrCurrent(handleArg(a, 0));
        if (!c || u32Arg(a, 1) != kSelectorStackIndex) return rt::Usual();
        // This is 0 once the record has been retired.
        return rt::Usual(int32_t(c->iStackIndex));
    });
    exportFn("GETCONNECTIONSTACK", rt::Usual(rt::Array()), [](rt::Args) {
        rt::Array out;
        for (const ConnectionPtr& c : allRecords()) out.push_back(handleValue(handleOf(*c)));
        return rt::Usual(out);
    });
    // The fallback -1 equals kStatusClosed, so a stale handle and a closed record answer alike.
    connectionReader("ZOR_GETLASTERROR", rt::Usual(-1), false, [](Connection& c) { return rt::Usual(c.nStatus.load()); });
    for (const char* name : {"ZOR_ISCONNECTED", "ZOR_CHECKCONNECTION"})
        exportFn(name, rt::Usual(false), [](rt::Args a) { return rt::Usual(isConnected(handleArg(a, 0))); });
    connectionReader("ZOR_ISBUSY", rt::Usual(false), false, [](Connection& c) { return rt::Usual(c.lBusy.load()); });
    connectionReader("ZOR_GETSERVERADDRESS", rt::Usual(""), false, [](Connection& c) {
        // pszHost is a plain string that changes under mu, so it is read under mu.
        std::lock_guard lk(c.mu);
        return rt::Usual(c.pszHost);
    });
    connectionReader("ZOR_ISCOMPRESSIONENABLED", rt::Usual(false), false,
                     [](Connection& c) { return rt::Usual(c.lCompress.load()); });
    connectionReader("ZOR_ISENCRYPTED", rt::Usual(false), false, [](Connection& c) {
        std::lock_guard lk(c.mu);
        // Reads the key text itself under mu rather than the lSessionKey flag.
        return rt::Usual(!c.pszSessionKey.empty());
    });
    connectionReader("ZOR_ISLOCALHOST", rt::Usual(false), true, [](Connection& c) { return rt::Usual(c.lLocalhost); });
    connectionReader("ZOR_GETNETWORKVALUE", rt::Usual(-1), false,
                     [](Connection& c) { return rt::Usual(c.hCSocket.nNetRate.load()); });
    exportFn("ZOR_DISABLEAUTOMATICRECONNECTION", handleValue(nullptr), [](rt::Args a) {
        // Answers the handle back even when it resolved to nothing.
        if (ConnectionPtr c = resolve(handleArg(a, 0))) c->lAutoReconnect.store(false);
        return handleValue(handleArg(a, 0));
    });
    exportFn("ZORREGISTERONCLOSE", rt::Usual(), [](rt::Args a) {
        if (ConnectionPtr c = resolve(handleArg(a, 0))) {
            std::lock_guard lk(c->mu);
            // The value is stored as given, with no check of its type.
            c->pOnClose.push_back(rt::arg(a, 1));
        }
        return rt::arg(a, 1);
    });
    exportFn("ZOR_REGISTERSTATECHANGEEVENT", rt::Usual(), [](rt::Args a) {
        if (ConnectionPtr c = resolve(handleArg(a, 0))) {
            std::lock_guard lk(c->mu);
            // Replaces any callback registered before.
            c->pfnStateChange = rt::arg(a, 1);
        }
        return rt::arg(a, 1);
    });
    exportFn("ZOR_ENABLEENCRYPTION", rt::Usual(), [](rt::Args) {
        enableEncryption();
        return rt::Usual();
    });
    exportFn("ZOR_SETCONNPUBLICKEY", rt::Usual(), [](rt::Args a) {
        // The key comes from argument 1, and encryption is switched on for the whole process.
        setPendingServerKey(textArg(a, 1));
        enableEncryption();
        return rt::Usual();
    });
    exportFn("ZOR_SETCONNSTATE", rt::Usual(), [](rt::Args a) {
        setConnState(handleArg(a, 0), int32_t(numArg(a, 1)));
        return rt::Usual();
    });
    // Kept for old callers: no effect.
    for (const char* name : {"ZOR_ENABLEUDPMESSAGES", "ZORREGISTERASYNCEVENT"})
        exportFn(name, rt::Usual(true), [](rt::Args) { return rt::Usual(true); });
    exportFn("MPLEXRECOVERCONNECTION", rt::Usual(false), [](rt::Args) { return rt::Usual(false); });
    for (const char* name : {"ZOR_SUSPENSIONMODE", "SHOWSERVERERROR"})
        exportFn(name, rt::Usual(), [](rt::Args) { return rt::Usual(); });
}

}  // namespace zor40
