/*
 * Registers the script-callable exports that send and receive framed data on a connection's
 * socket. Each export resolves its first argument to a socket record and its owning connection,
 * wraps the record's current handle in a non-owning SocketChannel, and hands off to sendBlob,
 * sendArray, receiveBlob or receiveArray. Names with an extra leading S pass a key argument on to
 * those functions, and names starting with B pass login as false on receive. Before any send,
 * prepareSendBuffer runs once per process, on the socket of that first send.
 */
#include <cstring>
#include <mutex>

#include "platform/runtime/memory.h"
#include "zor40/export_helpers.h"
#include "zor40/exports.h"
#include "zor40/session/frame_io.h"
#include "zor40/net/socket_channel.h"
#include "zor40/net/socket_utils.h"
#include "zor40/wire/value_blob.h"

namespace zor40 {
namespace {

constexpr int kDefaultSendBuffer = 8192;

// Once per process, on the first send: the send buffer keeps the size it has (8192 when unset).
void prepareSendBuffer(os::SOCKET s) {
    static std::once_flag once;
    // call_once makes every later call return at once, even with another socket, so only the first
    // caller's socket is read and written back.
    std::call_once(once, [s] {
        int size = 0, len = int(sizeof size);
        os::getsockopt(s, os::SOL_SOCKET, os::SO_SNDBUF, reinterpret_cast<char*>(&size), &len);
        // A reported size of 0 or 1 is treated as unset.
        if (size < 2) size = kDefaultSendBuffer;
        os::setsockopt(s, os::SOL_SOCKET, os::SO_SNDBUF, reinterpret_cast<const char*>(&size), int(sizeof size));
    });
}

// A key given as a pointer to a zero-terminated text or as a string; "" means none.
std::string keyArg(rt::Args a, size_t i) {
    // A non-null pointer argument wins; otherwise the text argument is cut at its first zero byte,
    // so "ab\0cd" gives "ab".
    if (const char* p = static_cast<const char*>(ptrArg(a, i))) return p;
    std::string k = textArg(a, i);
    k.resize(std::strlen(k.c_str()));
    return k;
}

// Pairs the resolved record with the connection that owns it; when owner is empty, slot falls back
// to 0.
struct Target {
    ConnectionPtr owner;
    SocketRecord* rec = nullptr;
    uint32_t slot() const { return owner ? owner->iStackIndex : 0; }
};

Target target(rt::Args a) {
    Target t;
    // resolveSocket fills owner by reference and answers the record, or null when the handle at
    // index 0 resolves to nothing.
    t.rec = resolveSocket(static_cast<ConnHandle>(ptrArg(a, 0)), t.owner);
    return t;
}

bool sendBytes(rt::Args a, bool secure) {
    Target t = target(a);
    auto* p = static_cast<const uint8_t*>(ptrArg(a, 1));
    if (!t.rec || !p) return false;
    os::SOCKET s = os::SOCKET(t.rec->hSocket.load());
    prepareSendBuffer(s);
    SocketChannel ch(s);
    // Index 1 holds the data, 2 the byte count, 3 a logic flag passed through, and 4 the key in
    // the secure form; the plain form passes an empty key.
    return sendBlob(ch, *t.rec, {p, u32Arg(a, 2)}, logicArg(a, 3), secure ? keyArg(a, 4) : std::string());
}

bool sendValues(rt::Args a, bool secure) {
    Target t = target(a);
    if (!t.rec) return false;
    os::SOCKET s = os::SOCKET(t.rec->hSocket.load());
    prepareSendBuffer(s);
    SocketChannel ch(s);
    return sendArray(ch, *t.rec, rt::arg(a, 1).array(), logicArg(a, 2), secure ? keyArg(a, 3) : std::string());
}

// The block of one received frame's bytes (static memory, the caller frees it).
rt::Usual receiveBlock(rt::Args a, bool login, bool secure) {
    // The length out-parameter at index 2 is zeroed first, so every failure path leaves it at 0.
    setRef(a, 2, rt::Usual(0));
    Target t = target(a);
    if (!t.rec) return rt::Usual::pointer(nullptr);
    SocketChannel ch(os::SOCKET(t.rec->hSocket.load()));
    Bytes blob;
    if (!receiveBlob(ch, *t.rec, t.slot(), logicArg(a, 1), secure ? keyArg(a, 3) : std::string(), login, blob))
        return rt::Usual::pointer(nullptr);
    // On allocation failure the result is null and the length stays 0.
    auto* p = static_cast<uint8_t*>(rt::MemAlloc(blob.size()));
    if (!p) return rt::Usual::pointer(nullptr);
    std::memcpy(p, blob.data(), blob.size());
    // The length is set only after the copy, so a non-null result always comes with its size.
    setRef(a, 2, u32Value(uint32_t(blob.size())));
    return rt::Usual::pointer(p);
}

rt::Usual receiveValues(rt::Args a, bool login, bool secure) {
    Target t = target(a);
    if (!t.rec) return rt::Usual();
    SocketChannel ch(os::SOCKET(t.rec->hSocket.load()));
    // Unlike receiveBlock, the key sits at index 2 and there is no length out-parameter.
    return receiveArray(ch, *t.rec, t.slot(), logicArg(a, 1), secure ? keyArg(a, 2) : std::string(), login);
}

}  // namespace

void registerFrameExports() {
    exportFn("SOCK_SENDBINARRAY", rt::Usual(false), [](rt::Args a) { return rt::Usual(sendBytes(a, false)); });
    exportFn("SSOCK_SENDBINARRAY", rt::Usual(false), [](rt::Args a) { return rt::Usual(sendBytes(a, true)); });
    exportFn("SOCK_SENDARRAY", rt::Usual(false), [](rt::Args a) { return rt::Usual(sendValues(a, false)); });
    exportFn("SSOCK_SENDARRAY", rt::Usual(false), [](rt::Args a) { return rt::Usual(sendValues(a, true)); });
    // The GETBINARRAY forms differ only in the login and secure flags: SOCK true/false, SSOCK
    // true/true, BSOCK false/false, BSSOCK false/true.
    exportFn("SOCK_GETBINARRAY", rt::Usual::pointer(nullptr), [](rt::Args a) { return receiveBlock(a, true, false); });
    exportFn("SSOCK_GETBINARRAY", rt::Usual::pointer(nullptr), [](rt::Args a) { return receiveBlock(a, true, true); });
    exportFn("BSOCK_GETBINARRAY", rt::Usual::pointer(nullptr), [](rt::Args a) { return receiveBlock(a, false, false); });
    exportFn("BSSOCK_GETBINARRAY", rt::Usual::pointer(nullptr), [](rt::Args a) { return receiveBlock(a, false, true); });
    exportFn("SOCK_GETARRAY", rt::Usual(), [](rt::Args a) { return receiveValues(a, true, false); });
    exportFn("SSOCK_GETARRAY", rt::Usual(), [](rt::Args a) { return receiveValues(a, true, true); });
    exportFn("BSOCK_GETARRAY", rt::Usual(), [](rt::Args a) { return receiveValues(a, false, false); });
}

}  // namespace zor40
