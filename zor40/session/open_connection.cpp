/*
 * Opens a client connection to the server in one of two ways. The HTTP-style open connects one
 * socket and sends a secure, new or legacy logon. It then reads the reply, starts the response
 * thread, and negotiates the protocol and an optional session key through system commands; on any
 * failure failOpen stops what was started. The two-step open logs on at the given port, then
 * reconnects main and auxiliary sockets to the session port the server returns. It negotiates on
 * the main socket directly because no response thread exists yet. buildHttp and openHttpConnection
 * wrap the HTTP-style open in the current-connection bookkeeping, with an optional legacy retry.
 */
#include "zor40/session/open_connection.h"


#include "platform/os/clock.h"
#include "platform/os/message_box.h"
#include "platform/os/registry_store.h"
#include "platform/os/socket.h"
#include "platform/os/thread.h"
#include "platform/runtime/text.h"
#include "platform/runtime/trace.h"
#include "zor40/diag/client_log.h"
#include "zor40/session/connection_close.h"
#include "zor40/session/frame_io.h"
#include "zor40/session/hidden_windows.h"
#include "zor40/session/logon.h"
#include "zor40/connection/pending_bytes.h"
#include "zor40/session/response_thread.h"
#include "zor40/crypto/session_key.h"
#include "zor40/session/session_track.h"
#include "zor40/net/socket_channel.h"
#include "zor40/net/socket_utils.h"
#include "zor40/diag/trace_out.h"
#include "zor40/wire/value_blob.h"

namespace zor40 {
namespace {

struct LoginFields {
    std::string host, user, password, serverKey;
    uint16_t port = 0, sessionPort = 0;
};

LoginFields fieldsOf(Connection& c) {
    // The login fields are copied under the record's mutex, so the rest of the open works on a
    // stable snapshot without holding it.
    std::lock_guard lk(c.mu);
    return {c.pszHost, c.pszUser, c.pszPassword, c.pServerKey, c.wPort, c.wSessionPort};
}

bool hostIsLocal(const std::string& host) {
    size_t dots = 0;
    for (char ch : host) dots += ch == '.';
    if (dots == 3) return host == "127.0.0.1" || host == ipAddressOf("127.0.0.1");
    std::string me = hostName();
    // Any other host is local when it matches this machine's name case-insensitively; an empty
    // machine name makes it not local.
    return !me.empty() && rt::lower(host) == rt::lower(me);
}

// Creates and connects the main socket; false with the status set.
bool connectMain(Connection& c, const std::string& host, uint16_t port, int32_t connectFailStatus) {
    os::SOCKET s = os::socket(os::AF_INET, os::SOCK_STREAM, 0);
    if (s == os::INVALID_SOCKET) {
        c.nStatus.store(os::WSAGetLastError());
        return false;
    }
    // The socket is recorded before connecting, so closeRecordSocket can close it if the connect
    // fails.
    c.hCSocket.hSocket.store(int64_t(s));
    xqOut("New Socket " + std::to_string(s));
    if (!sockConnect(s, host, port)) {
        xqOut(std::string_view("!Sock_connect"));
        xqOut(std::string_view("\t\t\t\t\tclosesocket"));
        closeRecordSocket(c.hCSocket);
        c.nStatus.store(connectFailStatus);
        xqOut(std::string_view("\tEXIT"));
        return false;
    }
    int one = 1;
    // Nagle's algorithm is turned off on the connected socket, so small frames are sent without
    // delay.
    os::setsockopt(s, os::IPPROTO_TCP, os::TCP_NODELAY, reinterpret_cast<const char*>(&one), int(sizeof one));
    return true;
}

void noCryptoBox(bool certificateHint) {
    os::MessageBox(0, std::string(kNoCryptoText) + (certificateHint ? kVerifyCertificateText : ""),
                   kEncryptionCaption, os::MB_OK);
}

// The session key under the server key for #SETPROTOCOLTYPE; "" when there is none to send.
std::string encryptedSessionKey(const std::string& sessionKey, const std::string& serverKey, bool& failed) {
    failed = false;
    // Having no key to send is not a failure: failed stays false and the empty result means no key
    // goes out.
    if (sessionKey.empty() || serverKey.empty()) return {};
    std::string enc = encryptWithServerKey(sessionKey, serverKey);
    // Only an encryption that was attempted and produced "" sets failed.
    failed = enc.empty();
    return enc;
}

// {#_SYS, #SETPROTOCOLTYPE, type, key}; the frame key switches in both
// directions only when the server says it took the key.
void negotiateProtocol(ConnHandle h, int32_t type, const std::string& encryptedKey, const std::string& sessionKey) {
    rt::Array cmd{rt::Usual(rt::Symbol("_SYS")), rt::Usual(rt::Symbol("SETPROTOCOLTYPE")), rt::Usual(type),
                  rt::Usual(encryptedKey)};
    ReplyHook hook;
    if (!encryptedKey.empty())
        hook = [h, sessionKey](const rt::Usual& reply) {
            // The reply's second element holds the inner result: a zero code in its first slot and
            // TRUE in its second mean the server took the key.
            rt::Array inner = reply.array().at(1).array();
            if (inner.at(0).toInt64() != 0 || !inner.at(1).asLogic()) return;
            // The hook captures the handle and the plain key by value and resolves the handle
            // again when the reply arrives; if resolve yields nothing, the key is not set.
            if (ConnectionPtr c = resolve(h)) setSessionKey(*c, sessionKey);
        };
    systemCommand(h, cmd, std::move(hook));
}

void failOpen(Connection& c) {
    xqOut("Connection Fail: " + std::to_string(c.hRspThread.load() ? 1 : 0));
    xqOut(std::to_string(c.hCSocket.hSocket.load()));
    // The response thread started by this attempt ends with it.
    if (c.hRspThread.load()) stopSocketThread(handleOf(c));
    tearDownSockets(c);
    setSessionKey(c, std::string());
    // Whatever status the failed step stored is replaced by kStatusOpenFailed.
    c.nStatus.store(kStatusOpenFailed);
}

}  // namespace

std::string normalisedHost(std::string_view host) {
    std::string h(host);
    if (h.empty()) h = "localhost";
    if (rt::lower(h) == "localhost") h = "127.0.0.1";
    return h;
}

bool openConnectionHttp(ConnHandle h, bool newLogon) {
    ConnectionPtr c = resolve(h);
    if (!c) return false;
    LoginFields f = fieldsOf(*c);
    // A server key already stored in the record selects the secure logon.
    const bool secure = !f.serverKey.empty();
    std::string sessionKey;
    // A new session key is made only when the connection has none and either the secure logon or
    // session encryption asks for one.
    if ((secure || encryptSessionEnabled()) && c->pszSessionKey.empty())
        sessionKey = makeSessionKey(machineName());
    const std::string host = normalisedHost(f.host);
    setLastHostLocal(hostIsLocal(host));
    clearPendingBytes(c->iStackIndex);

    bool ok = false;
    std::string serverKey;
    // The do-while(false) lets each failing step break out to the common clean-up below, which
    // wipes the secrets and runs failOpen.
    do {
        if (!connectMain(*c, host, f.port, kStatusUnavailable)) break;
        setSocketTimeout(0);
        {
            std::lock_guard lk(c->mu);
            // The record keeps the normalised host, so an empty host is stored as 127.0.0.1.
            c->pszHost = host;
        }
        SocketChannel ch(os::SOCKET(c->hCSocket.hSocket.load()));
        const std::string identity = machineIdentity();
        const std::string computer = machineName();
        ClientKeys keys;
        rt::Array message;
        if (secure) {
            std::string text;
            // The computer name serves as the password that wraps the client key pair, and the
            // reply is later decrypted with the same name.
            if (makeClientKeys(computer, keys))
                text = secureLogonText(f.user, f.password, f.sessionPort, identity, keys, f.serverKey);
            if (text.empty()) {
                // Nothing could be sent: the open fails now instead of waiting for a reply.
                noCryptoBox(true);
                std::lock_guard lk(c->mu);
                // Clearing the server key means a later open of this record no longer takes the
                // secure path.
                c->pServerKey.clear();
                break;
            }
            message = rt::Array{rt::Usual(kSecureLogon), rt::Usual(text)};
        } else if (newLogon) {
            message = newLogonMessage(f.user, f.password, f.sessionPort, identity, os::GetTickCount(),
                                      logonKeyPort(f.port, host));
        } else {
            message = legacyLogonMessage(f.user, f.password, f.sessionPort, identity);
        }
        if (!sendArray(ch, c->hCSocket, message, false, "")) {
            xqOut(std::string_view(" - aTemp = NULL_ARRAY -"));
            break;
        }
        rt::Usual got = receiveArray(ch, c->hCSocket, c->iStackIndex, false, "", true);
        if (!got.isArray()) {
            xqOut(std::string_view(" - aTemp = NULL_ARRAY -"));
            c->nStatus.store(kStatusReady);
            break;
        }
        rt::Array reply = got.array();
        if (secure) {
            if (reply.empty()) {
                writeLogLine("TLS negotiation abort!");
                break;
            }
            // A numeric first element is an unencrypted error reply, whose second element is the
            // status.
            if (reply.at(0).isNumeric()) {
                c->nStatus.store(int32_t(reply.at(1).toInt64()));
                break;
            }
            // Otherwise the first element is the encrypted reply; it is decrypted with the client
            // key pair and turned back into an array that replaces the reply.
            std::string plain = decryptWithClientKeys(reply.at(0).str(), keys, computer);
            rt::Usual inner = plain.empty() ? rt::Usual() : bin2Array(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
            if (!inner.isArray() || inner.array().empty()) {
                writeLogLine("TLS negotiation fail!");
                break;
            }
            reply = inner.array();
        }
        // Every reply form carries its error code in the second element; any positive value
        // becomes the status and ends the open.
        int32_t error = int32_t(reply.at(1).toInt64());
        if (error > 0) {
            c->nStatus.store(error);
            break;
        }
        // In the plain logons, a non-empty string in the fourth element is the server's key, used
        // only to encrypt the session key below.
        if (!secure && reply.size() > 3 && reply.at(3).isString() && !reply.at(3).str().empty()) {
            serverKey = reply.at(3).string();
            xqOut("server public key length " + std::to_string(serverKey.size()));
        }
        // A fifth element carries the recovery id; without it, the record's recovery id is left
        // unchanged.
        if (reply.size() > 4) c->nRecoveryId = int32_t(reply.at(4).toInt64());
        else xqOut(std::string_view("HTTP RECOVER NOT SUPPORTED"));

        // The response thread is started before the system commands below; the two-step open,
        // which has none, reads its negotiation reply itself.
        if (!launchRspThread(h)) break;
        bool encryptFailed = false;
        // The secure logon encrypts the session key under the configured server key, and the plain
        // ones under the key the reply returned.
        std::string encKey = encryptedSessionKey(sessionKey, secure ? f.serverKey : serverKey, encryptFailed);
        if (encryptFailed) {
            noCryptoBox(false);
            c->nStatus.store(kStatusRefused);
            break;
        }
        negotiateProtocol(h, secure ? kProtocolSecure : kProtocolPlain, encKey, sessionKey);
        // The open counts as successful once the protocol command is sent; the bulk-invoke query
        // that follows cannot make it fail.
        ok = true;
        c->lAutoReconnect.store(true);
        rt::Array bulk = systemCommand(h, rt::Array{rt::Usual(rt::Symbol("_SYS")), rt::Usual(rt::Symbol("ISSUPPORTED")),
                                                    rt::Usual(rt::Symbol("BAGCOMMIT2")), rt::Usual(1)});
        // The first element of the ISSUPPORTED answer decides whether bulk invoke lists are used.
        c->lBulkInvoke.store(bulk.at(0).asLogic());
        if (c->lBulkInvoke.load()) rt::trace("SUPPORT BULK INVOKE LIST");
    } while (false);
    // The plain session key and the password copy are wiped on every path, success or failure.
    wipeSecret(sessionKey);
    wipeSecret(f.password);
    if (ok) {
        freeRecordsWithoutThread(*c);
        return true;
    }
    failOpen(*c);
    return false;
}

bool openConnectionTwoStep(ConnHandle h, bool newLogon) {
    ConnectionPtr c = resolve(h);
    if (!c) return false;
    LoginFields f = fieldsOf(*c);
    // The two-step open sends its session key only under a server key.
    std::string sessionKey;
    if (encryptSessionEnabled() && c->pszSessionKey.empty())
        sessionKey = makeSessionKey(machineName());
    // An empty host means localhost, which is replaced by this machine's name and always counts as
    // local.
    std::string host = f.host.empty() ? std::string("localhost") : f.host;
    if (rt::lower(host) == "localhost") {
        host = hostName();
        setLastHostLocal(true);
    } else {
        setLastHostLocal(hostIsLocal(host));
    }
    clearPendingBytes(c->iStackIndex);
    bool ok = false;
    do {
        if (!connectMain(*c, host, f.port, kStatusConnectFailed)) break;
        setSocketTimeout(0);
        {
            std::lock_guard lk(c->mu);
            c->pszHost = host;
        }
        SocketChannel ch(os::SOCKET(c->hCSocket.hSocket.load()));
        const std::string identity = machineIdentity();
        rt::Array message = newLogon ? newLogonMessage(f.user, f.password, f.sessionPort, identity, os::GetTickCount(),
                                                       logonKeyPort(f.port, host))
                                     : legacyLogonMessage(f.user, f.password, f.sessionPort, identity);
        if (!sendArray(ch, c->hCSocket, message, false, "")) break;
        rt::Usual got = receiveArray(ch, c->hCSocket, c->iStackIndex, false, "", true);
        if (!got.isArray()) {
            c->nStatus.store(kStatusReady);
            break;
        }
        rt::Array reply = got.array();
        // The first element of the logon reply is the session port to reconnect to; the fourth,
        // when it is a string, is the server key.
        uint16_t sessionPort = uint16_t(reply.at(0).toInt64());
        std::string serverKey = reply.size() > 3 && reply.at(3).isString() ? reply.at(3).string() : std::string();
        // Auto-reconnect is set before the error is checked, so it stays set even when the logon
        // is refused.
        c->lAutoReconnect.store(true);
        int32_t error = int32_t(reply.at(1).toInt64());
        if (error > 0) {
            c->nStatus.store(error);
            break;
        }
        // The logon socket is shut down and closed, and its record slot is then reused for the
        // session-port connection.
        os::shutdown(os::SOCKET(c->hCSocket.hSocket.load()), os::SD_BOTH);
        closeRecordSocket(c->hCSocket);
        {
            std::lock_guard lk(c->mu);
            c->wSessionPort = sessionPort;
        }
        if (!connectMain(*c, host, sessionPort, kStatusRefused)) break;
        // A second, auxiliary socket connects to the same host and session port.
        os::SOCKET aux = os::socket(os::AF_INET, os::SOCK_STREAM, 0);
        if (aux == os::INVALID_SOCKET) {
            c->nStatus.store(kStatusConnectFailed);
            break;
        }
        c->hCAuxSocket.hSocket.store(int64_t(aux));
        if (!sockConnect(aux, host, sessionPort)) {
            c->nStatus.store(kStatusConnectFailed);
            break;
        }
        // No response thread runs yet: the negotiation's reply is read here.
        bool encryptFailed = false;
        std::string encKey = encryptedSessionKey(sessionKey, serverKey, encryptFailed);
        if (encryptFailed) {
            noCryptoBox(false);
            c->nStatus.store(kStatusRefused);
            break;
        }
        rt::Array cmd{rt::Usual(rt::Symbol("_SYS")), rt::Usual(rt::Symbol("SETPROTOCOLTYPE")),
                      rt::Usual(kProtocolPlain), rt::Usual(encKey)};
        // The command is wrapped in a three-element request and sent on the main socket.
        rt::Array request{rt::Usual(int32_t(4) << 16), rt::Usual(cmd), rt::Usual(0)};
        SocketChannel main(os::SOCKET(c->hCSocket.hSocket.load()));
        if (!sendArray(main, c->hCSocket, request, false, "")) break;
        rt::Usual answer = receiveArray(main, c->hCSocket, c->iStackIndex, false, "", true);
        if (!answer.isArray()) break;
        // The session key takes effect only when a key was sent and the inner reply's second
        // element is TRUE.
        if (!encKey.empty() && answer.array().at(1).array().at(1).asLogic()) setSessionKey(*c, sessionKey);
        setSocketTimeout(0);
        // The opening thread is recorded, and the status set ready, only after both sockets and
        // the negotiation succeed.
        c->dwOpenThreadId = os::GetCurrentThreadId();
        c->nStatus.store(kStatusReady);
        ok = true;
    } while (false);
    wipeSecret(sessionKey);
    wipeSecret(f.password);
    // On failure this path only traces; it does not run failOpen.
    if (!ok) {
        xqOut(std::string_view("__OPENCONNECTION"));
        xqOut(std::string_view("BROKEN"));
    }
    return ok;
}

ConnHandle buildHttp(std::string_view host, std::string_view user, std::string_view password, uint16_t port, bool ws) {
    const char* who = ws ? "ZOR_BUILDWSHTTP" : "ZOR_BUILDHTTP";
    // If buildRecord fails, the result is a null handle and the current connection is left
    // unchanged.
    ConnectionPtr c = buildRecord(who);
    if (!c) return nullptr;
    ConnHandle h = handleOf(*c);
    // The new record becomes current before opening, so a failed open resets the current
    // connection to null below.
    setCurrentConnection(h);
    xqOut(std::string_view(who));
    xqOut(std::to_string(reinterpret_cast<uintptr_t>(h)));
    bool secure;
    {
        std::lock_guard lk(c->mu);
        c->pszHost = std::string(host);
        c->pszUser = std::string(user);
        c->pszPassword = std::string(password);
        c->wPort = port;
        // secure reflects a server key the record already holds; the fields set above do not
        // change it.
        secure = !c->pServerKey.empty();
    }
    // Only plain HTTP connections work out whether the host is this machine.
    if (!ws) c->lLocalhost = isLocalHost(host, hostName(), ipAddressOf("127.0.0.1"));
    xqOut("iConnStack " + std::to_string(c->iStackIndex));
    bool ok = openConnectionHttp(h, true);
    // A secure logon never falls back to the plain one, which would send the password in clear.
    if (!ok && !secure && os::registryGetInt("ZOR_Socket", kTryLegacyLogOn, 0) == 1) {
        xqOut(std::string_view("Try legacy Log On"));
        ok = openConnectionHttp(h, false);
        xqOut(ok ? std::string_view(".T.") : std::string_view(".F."));
    }
    if (ok) {
        // WebSocket connections skip the connected state change here.
        if (!ws) setConnState(h, kStateConnected);
        ensureNotifyWindow(h);
        xqOut("iStackIndex >> " + std::to_string(c->iStackIndex));
        if (c->nStatus.load() == kStatusUnavailable) {
            // The state-change callback refused the connection: nothing of it stays running.
            stopSocketThread(h);
            tearDownSockets(*c);
            c->nStatus.store(kStatusUnavailable);
        }
    } else {
        setCurrentConnection(nullptr);
    }
    // Returns whatever is current now: the new handle on success, null after a failed open.
    return currentConnection();
}

bool openHttpConnection(std::string_view host, std::string_view user, std::string_view password, uint16_t port,
                        bool ws) {
    // The previous current connection is restored when the new one does not end with status 0.
    ConnHandle previous = currentConnection();
    ConnHandle h = buildHttp(host, user, password, port, ws);
    if (!ws) {
        xqOut(std::string_view("OPENHTTPZORCONNECTION"));
        xqOut(std::to_string(reinterpret_cast<uintptr_t>(h)));
    }
    ConnectionPtr c = resolve(currentConnection());
    // Having no current connection counts as status -1, a failure.
    int32_t status = c ? c->nStatus.load() : -1;
    if (status != 0) setCurrentConnection(previous);
    if (!ws) xqOut(status == 0 ? std::string_view(".T.") : std::string_view(".F."));
    return status == 0;
}

}  // namespace zor40
