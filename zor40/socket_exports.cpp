/*
 * Registers the runtime functions that reach the socket helpers. It turns runtime arguments into
 * sockets, socket records, host text and numbers, and turns each helper's result back into a
 * runtime value. Every export is registered with a default value. The exports that work on a
 * socket record answer that same value when the handle resolves to no record. The last two are
 * stubs that answer an empty string and a null pointer.
 */
#include <cstring>

#include "platform/runtime/convert.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/object.h"
#include "zor40/export_helpers.h"
#include "zor40/exports.h"
#include "zor40/net/socket_utils.h"

namespace zor40 {
namespace {

// A pointer argument is reinterpreted as the socket value itself and a number is used directly;
// anything else gives socket 0.
os::SOCKET socketArg(rt::Args a, size_t i) {
    const rt::Usual& v = rt::arg(a, i);
    if (v.isPointer()) return os::SOCKET(reinterpret_cast<uintptr_t>(v.asPointer()));
    return v.isNumeric() ? os::SOCKET(v.toInt64()) : 0;
}

// Runs `body` on the socket record behind argument i; `none` when there is none.
template <class F>
rt::Usual withRecord(rt::Args a, size_t i, rt::Usual none, F body) {
    ConnectionPtr owner;
    // resolveSocket fills owner, which lives until body returns, so body runs while owner is held.
    SocketRecord* rec = resolveSocket(static_cast<ConnHandle>(ptrArg(a, i)), owner);
    return rec ? body(*rec) : none;
}

// Text of a zero-terminated host given as a pointer or a string.
std::string zText(rt::Args a, size_t i) {
    // A non-null pointer argument wins and is read as a zero-terminated string; otherwise the
    // argument's text is used.
    if (const char* p = static_cast<const char*>(ptrArg(a, i))) return p;
    return textArg(a, i);
}

}  // namespace

void registerSocketExports() {
    exportFn("ZORWINSOCKINIT", rt::Usual(false), [](rt::Args) { return rt::Usual(zorWinSockInit()); });
    exportFn("HOSTNAME", rt::Usual(""), [](rt::Args) { return rt::Usual(hostName()); });
    exportFn("GETIPADDRESS", rt::Usual(""), [](rt::Args a) { return rt::Usual(ipAddressOf(textArg(a, 0))); });
    exportFn("GETIPADDRESSPSZ", rt::Usual::pointer(nullptr), [](rt::Args a) {
        // Valid until the thread's next call, as the resolver's own buffer was.
        thread_local std::string text;
        // The buffer is overwritten on the thread's next call, so the returned pointer is valid
        // only until then; an empty address answers a null pointer.
        text = ipAddressOf(zText(a, 0));
        return rt::Usual::pointer(text.empty() ? nullptr : text.data());
    });
    exportFn("SOCK_CONNECT", rt::Usual(false), [](rt::Args a) {
        return rt::Usual(sockConnect(socketArg(a, 0), textArg(a, 1), uint16_t(numArg(a, 2))));
    });
    exportFn("__SOCK_CONNECT", rt::Usual(false), [](rt::Args a) { return rt::Usual(connectToPrepared(socketArg(a, 0))); });
    exportFn("__CONNECTFUNC", rt::Usual(-1), [](rt::Args a) {
        auto* rec = static_cast<ConnectRecord*>(ptrArg(a, 0));
        return rt::Usual(rec ? connectFunc(*rec) : -1);
    });
    exportFn("__SOCK_CONNECTTHREAD", rt::Usual(false),
             [](rt::Args a) { return rt::Usual(connectThroughThread(socketArg(a, 0))); });
    exportFn("CLOSESOCKET", rt::Usual(-1), [](rt::Args a) { return rt::Usual(closeSocketHandle(socketArg(a, 0))); });
    exportFn("SOCK_BIND", rt::Usual(false), [](rt::Args a) {
        // The address family falls back to AF_INET through numArg's default for argument 4.
        return rt::Usual(sockBind(socketArg(a, 0), uint16_t(numArg(a, 1)), textArg(a, 2), int(numArg(a, 3, os::AF_INET))));
    });
    // The time-out is read from argument 2; argument 1 is not read.
    exportFn("ZOR_SETSOCKETTIMEOUT", rt::Usual(0), [](rt::Args a) { return u32Value(setSocketTimeout(u32Arg(a, 1))); });
    exportFn("SOCK_NOTIFYTO", rt::Usual(-1), [](rt::Args a) {
        const rt::Usual& w = rt::arg(a, 1);
        // The window may come as a pointer or as a number, and both end up as the same integer.
        uintptr_t window = w.isPointer() ? reinterpret_cast<uintptr_t>(w.asPointer()) : uintptr_t(numArg(a, 1));
        long mask = long(numArg(a, 2));
        return withRecord(a, 0, rt::Usual(-1), [&](SocketRecord& r) { return rt::Usual(sockNotifyTo(r, window, mask)); });
    });
    exportFn("SOCK_RECEIVEDBYTES", rt::Usual(0),
             [](rt::Args a) { return withRecord(a, 0, rt::Usual(0), [](SocketRecord& r) { return rt::Usual(sockReceivedBytes(r)); }); });
    exportFn("ISBLOCKING", rt::Usual(-1),
             [](rt::Args a) { return withRecord(a, 0, rt::Usual(-1), [](SocketRecord& r) { return rt::Usual(isBlocking(r)); }); });
    exportFn("SOCK_INERROR", rt::Usual(true),
             [](rt::Args a) { return withRecord(a, 0, rt::Usual(true), [](SocketRecord& r) { return rt::Usual(sockInError(r)); }); });
    exportFn("SOCK_GETSTRINGEX", rt::Usual(""), [](rt::Args a) {
        size_t most = size_t(numArg(a, 1));
        return withRecord(a, 0, rt::Usual(""), [&](SocketRecord& r) { return rt::Usual(sockGetStringEx(r, most)); });
    });
    exportFn("SOCK_GETSTRING", rt::Usual(""), [](rt::Args a) {
        // Uses the same reader as SOCK_GETSTRINGEX, with the limit fixed to kGetStringMost.
        return withRecord(a, 0, rt::Usual(""), [](SocketRecord& r) { return rt::Usual(sockGetStringEx(r, kGetStringMost)); });
    });
    exportFn("SOCK_SENDRAW", rt::Usual(false),
             [](rt::Args a) { return rt::Usual(sockSendRaw(socketArg(a, 0), rt::arg(a, 1).str())); });
    exportFn("SOCK_FLUSH", rt::Usual(false), [](rt::Args a) {
        ConnectionPtr owner;
        // Unlike the withRecord exports, an unresolved handle still reaches sockFlush, as a null
        // record.
        return rt::Usual(sockFlush(resolveSocket(static_cast<ConnHandle>(ptrArg(a, 0)), owner)));
    });
    exportFn("SOCK_AVAILABLE", rt::Usual(-1),
             [](rt::Args a) { return withRecord(a, 0, rt::Usual(-1), [](SocketRecord& r) { return rt::Usual(sockAvailable(r)); }); });
    exportFn("MYRECV", rt::Usual(-1), [](rt::Args a) {
        auto* p = static_cast<char*>(ptrArg(a, 1));
        // A null buffer answers -1 without calling recv; otherwise recv's own result is returned,
        // -1 included.
        if (!p) return rt::Usual(-1);
        return rt::Usual(os::recv(socketArg(a, 0), p, int(numArg(a, 2)), int(numArg(a, 3))));
    });
    exportFn("SYSTEMERRORSTRING", rt::Usual(""),
             [](rt::Args a) { return rt::Usual(systemErrorString(int(numArg(a, 0)), textArg(a, 1))); });
    exportFn("INETERRORSTRING", rt::Usual(""), [](rt::Args a) { return rt::Usual(inetErrorString(int(numArg(a, 0)))); });
    exportFn("BA2STRING", rt::Usual(""), [](rt::Args a) {
        auto* p = static_cast<const uint8_t*>(ptrArg(a, 0));
        // A null pointer forces the length to 0, whatever argument 2 says.
        return rt::Usual(ba2string(p, p ? size_t(numArg(a, 1)) : 0));
    });
    exportFn("SAFESTR", rt::Usual("?"), [](rt::Args a) {
        // During a collection the value is not looked at, and "?" is returned.
        if (rt::InCollect()) return rt::Usual("?");
        const rt::Usual& v = rt::arg(a, 0);
        // Numbers go through Str and every other value goes through AsString.
        return v.isNumeric() ? rt::Str(v) : rt::AsString(v);
    });
    exportFn("_PING", rt::Usual(false), [](rt::Args a) { return rt::Usual(icmpPing(zText(a, 0))); });
    exportFn("SOCK_GETLINEFROM", rt::Usual(""), [](rt::Args) { return rt::Usual(""); });
    exportFn("READCHANNEL", rt::Usual::pointer(nullptr), [](rt::Args) { return rt::Usual::pointer(nullptr); });
}

}  // namespace zor40
