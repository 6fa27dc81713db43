#include "zor40/session/recovery.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/os/clock.h"
#include "platform/os/wsa_errors.h"
#include "platform/runtime/error.h"
#include "platform/runtime/memory.h"
#include "zor40/diag/client_log.h"
#include "zor40/session/frame_io.h"
#include "zor40/session/logon.h"
#include "zor40/session/response_thread.h"
#include "zor40/session/session_track.h"
#include "zor40/net/socket_channel.h"
#include "zor40/net/socket_utils.h"
#include "zor40/session/suspension.h"
#include "zor40/diag/trace_out.h"
#include "zor40/wire/value_blob.h"
#include "zor40/session/wait_slots.h"

namespace zor40 {
namespace {

// One recovery at a time per connection; the others wait for its outcome.
struct Recoveries {
    std::mutex mu;
    std::condition_variable cv;
    std::map<ConnHandle, bool> running;
    std::map<ConnHandle, uint64_t> generation;  // recoveries finished
    std::map<ConnHandle, bool> outcome;         // of the last one
    std::map<ConnHandle, uint32_t> rebuiltAt;   // tick of the last successful one
};

Recoveries& recoveries() {
    static Recoveries* r = new Recoveries;
    return *r;
}

struct RecoveryTarget {
    std::string host;
    uint16_t port;
    int32_t recoveryId;
    std::string serverKey;
};

RecoveryTarget targetOf(Connection& c) {
    std::lock_guard lk(c.mu);
    return {c.pszHost, c.wPort, c.nRecoveryId, c.pServerKey};
}

// {"PID_RECOVER", id}, or {"TLS", token} on a connection of the secure logon.
rt::Array recoveryMessage(const RecoveryTarget& t) {
    rt::Array plain{rt::Usual(kRecoverMessage), rt::Usual(t.recoveryId)};
    if (t.serverKey.empty()) return plain;
    xqOut(std::string_view("Encrypt login"));
    uint32_t len = 0;
    uint8_t* blob = array2Bin(plain, len);
    std::string text(reinterpret_cast<const char*>(blob), blob ? len : 0);
    rt::MemFree(blob);
    std::string token = encryptWithServerKey(text, t.serverKey);
    xqOut(std::string_view("Got key token"));
    return rt::Array{rt::Usual(kSecureLogon), rt::Usual(token)};
}

// Step 6: the old socket, response thread and waiting requests go. The socket
// is shut down first, to wake the thread's read, and closed once the thread
// ended, so that its descriptor never names another socket under it. False
// when the thread did not end: nothing may be rebuilt beside it.
bool tearDown(Connection& c) {
    sockNotifyTo(c.hCSocket, 0, 0);
    if (os::SOCKET s = os::SOCKET(c.hCSocket.hSocket.load())) os::shutdown(s, os::SD_BOTH);
    if (c.hRspThread.load() && !stopSocketThread(handleOf(c))) return false;
    closeRecordSocket(c.hCSocket);
    c.nStatus.store(kStatusClosed);
    // Requests still waiting on the connection wake and wait for this recovery's outcome.
    wakeWaitSlots(handleOf(c), wsa::kECONNRESET);
    xqOut(std::string_view("Child thread handle released"));
    c.hCSocket.pConn = nullptr;
    return true;
}

// What is left of a request's recovery time, in ms of the clock (0: none).
uint32_t timeLeft(uint64_t deadline) {
    uint64_t now = os::nowMs();
    return now < deadline ? uint32_t(std::min<uint64_t>(deadline - now, UINT32_MAX)) : 0;
}

// Steps 9: connect attempts within the 30 s window and the request's recovery
// time. 1 connected, 0 not, -1 socket trouble.
int connectWithinWindow(Connection& c, ConnHandle h, uint64_t deadline) {
    safeTimeout(kReconnectWindowMs);
    while (!safeTimeout(0) && c.lAutoReconnect.load() && timeLeft(deadline) > 0) {
        xqOut(std::string_view("TrySock_connect..."));
        os::SOCKET s = os::SOCKET(c.hCSocket.hSocket.load());
        if (trySockConnect(s, h, timeLeft(deadline))) {
            xqOut(std::string_view("...lServiceOn\t:=\tTRUE"));
            return 1;
        }
        int32_t err = os::WSAGetLastError();
        c.hCSocket.nLastError = err;
        // Already connected: the socket is usable, the recovery login follows.
        if (err == kAlreadyConnected) return 1;
        if (err == 11001 || err == 10065) xqOut(std::string_view("...WSAHOST_NOT_FOUND"));
        xqOut("hCSocket.nlasterror " + std::to_string(err));
        // A failed connect leaves the socket unusable for the next one.
        closeRecordSocket(c.hCSocket);
        os::SOCKET fresh = os::socket(os::AF_INET, os::SOCK_STREAM, 0);
        if (fresh == os::INVALID_SOCKET) return -1;
        c.hCSocket.hSocket.store(int64_t(fresh));
        os::Sleep(std::min(kConnectRetryMs, timeLeft(deadline)));
    }
    return 0;
}

// Step 10: the recovery login within a new 30 s window and the request's
// recovery time, which also bounds the wait for the reply; the reply or NIL.
rt::Usual recoveryLogin(Connection& c, const rt::Array& message, uint64_t deadline) {
    safeTimeout(kReconnectWindowMs);
    while (!safeTimeout(0) && timeLeft(deadline) > 0) {
        xqOut(std::string_view("..almost done (1) "));
        SocketChannel ch(os::SOCKET(c.hCSocket.hSocket.load()));
        if (sendArray(ch, c.hCSocket, message, false, "")) {
            rt::Usual reply = receiveArray(ch, c.hCSocket, c.iStackIndex, false, "", true,
                                           std::min(kLoginDeadline, timeLeft(deadline)));
            xqOut(std::string_view("..almost done (2) "));
            if (reply.isArray()) return reply;
        } else {
            xqOut(std::string_view(" ! Sock_SendArray"));
        }
        xqOut(std::string_view("aTemp = NULL_ARRAY "));
        os::Sleep(std::min(kLoginRetryMs, timeLeft(deadline)));
    }
    return rt::Usual();
}

bool recoverOnce(ConnHandle h, uint64_t deadline) {
    ConnectionPtr c = resolve(h);
    if (!c) return false;
    xqOut(std::string_view("TRY RECOVER"));
    if (c->nStatus.load() == kStatusClosed) {
        xqOut(std::string_view("CONNECTION CLOSED...CANNOT RECOVER"));
        return false;
    }
    setConnState(h, kStateRecovering);
    if (suspendCount() > 0) {
        os::Sleep(kSuspendedSleepMs);
        c->nStatus.store(kStatusRefused);
        return false;
    }
    if (!c->lAutoReconnect.load()) return false;
    xqOut(std::string_view("__RecoverConnection DO.... "));
    c->nStatus.store(kStatusThreadStarting);
    const RecoveryTarget target = targetOf(*c);
    bool result = false;
    bool replied = false;
    rt::Usual previous = rt::ErrorBlock(rt::Usual(rt::makeBlock([](rt::Args a) -> rt::Usual {
        rt::Break(a.empty() ? rt::Usual() : a[0]);
    }, 1)));
    bool completed = rt::Sequence([&] {
        if (!tearDown(*c)) rt::Break(rt::Usual());
        if (suspendCount() > 0) {
            xqOut(std::string_view("__RecoverConnection - Suspension mode.... "));
            os::Sleep(kSuspendedSleepMs);
            rt::Break(rt::Usual());
        }
        xqOut("..try new connection to (M)" + target.host);
        c->nStatus.store(kStatusThreadStarting);
        os::SOCKET s = os::socket(os::AF_INET, os::SOCK_STREAM, 0);
        c->hCSocket.nLastError = 0;
        if (s == os::INVALID_SOCKET) {
            c->hCSocket.nLastError = os::WSAGetLastError();
            writeLogLine("Socket creation fail! (M) " + std::to_string(c->hCSocket.nLastError.load()));
            replied = true;  // the status says why; not the "no connection" path
            return;
        }
        c->hCSocket.hSocket.store(int64_t(s));
        if (connectWithinWindow(*c, h, deadline) != 1) return;
        c->nStatus.store(kStatusReady);
        xqOut(std::string_view("lServiceOn (2)"));
        xqOut(std::string_view("DYNCHECKERROR OK"));
        rt::Usual reply = recoveryLogin(*c, recoveryMessage(target), deadline);
        if (!reply.isArray()) return;
        replied = true;
        rt::Usual first = reply.array().at(0);
        if (first.isLogic() && first.asLogic()) {
            int one = 1;
            os::setsockopt(os::SOCKET(c->hCSocket.hSocket.load()), os::IPPROTO_TCP, os::TCP_NODELAY,
                           reinterpret_cast<const char*>(&one), int(sizeof one));
            c->hCSocket.pConn = c.get();
            xqOut(std::string_view("..launching new thread"));
            if (launchRspThread(h)) {
                xqOut(std::string_view("..ok"));
                setConnState(h, kStateConnected);
                result = true;
                return;
            }
        }
        xqOut(std::string_view("..lConnect Fail"));
        closeRecordSocket(c->hCSocket);
        c->nStatus.store(kStatusUnavailable);
        c->hCSocket.nLastError = 0;
    });
    if (!replied && !result) {
        xqOut(std::string_view("..ERROR_NO_CONNECTION"));
        closeRecordSocket(c->hCSocket);
        c->nStatus.store(kStatusRefused);
    }
    if (!completed) {
        writeLogLine("WARNING: Unable to recover Connection to " + target.host + " on " + std::to_string(target.port));
        if (c->nStatus.load() != kStatusUnavailable) c->nStatus.store(kStatusRefused);
    }
    rt::ErrorBlock(previous);
    return result;
}

}  // namespace

bool recoverSessionConnection(SessionTrack& track) {
    ConnectionPtr c = resolve(track.pConn);
    if (!c) return false;
    // By handle, which a recycled record never shares.
    const ConnHandle key = handleOf(*c);
    Recoveries& r = recoveries();
    std::unique_lock lk(r.mu);
    if (r.running.count(key)) {
        // Another caller rebuilds this connection: its outcome is ours.
        uint64_t gen = r.generation[key];
        r.cv.wait(lk, [&] { return r.generation[key] != gen; });
        return r.outcome[key];
    }
    // A caller that failed while the last recovery ran, but arrives after it
    // rebuilt the connection, resends on the rebuilt connection.
    auto at = r.rebuiltAt.find(key);
    if (at != r.rebuiltAt.end() && c->nStatus.load() == kStatusReady && c->hRspThread.load() &&
        !os::tickElapsed(at->second, kReconnectWindowMs, os::GetTickCount()))
        return true;
    r.running[key] = true;
    lk.unlock();
    bool ok = false;
    try {
        // A request that never failed (a direct call) has the whole recovery time.
        ok = recoverOnce(track.pConn, track.recoveryDeadline ? track.recoveryDeadline : os::nowMs() + recoveryLimitMs());
    } catch (...) {
        ok = false;
    }
    lk.lock();
    r.running.erase(key);
    ++r.generation[key];
    r.outcome[key] = ok;
    if (ok) r.rebuiltAt[key] = os::GetTickCount();
    else r.rebuiltAt.erase(key);
    r.cv.notify_all();
    return ok;
}

namespace {

// One connect given up after `limitMs` of the clock: a host that does not
// answer would otherwise hold it for as long as the system retries. The
// socket waits non-blocking and is blocking again afterwards; a failure
// leaves its cause as the last socket error.
bool boundedConnect(os::SOCKET s, const std::string& address, uint16_t port, uint32_t limitMs) {
    uint32_t nonBlocking = 1, blocking = 0;
    if (os::ioctlsocket(s, os::FIONBIO, &nonBlocking) == os::SOCKET_ERROR) return connectSyn(s, address, port) == 0;
    bool ok = connectSyn(s, address, port) == 0;
    int err = ok ? 0 : os::WSAGetLastError();
    if (err == os::WSAEWOULDBLOCK || err == os::WSAEINPROGRESS) {
        os::SocketSet writable;
        os::SocketSetAdd(s, &writable);
        os::timeval tv{long(limitMs / 1000), long(limitMs % 1000) * 1000};
        int n = os::select(0, nullptr, &writable, nullptr, &tv);
        int soError = 0, len = int(sizeof soError);
        if (n > 0 && os::getsockopt(s, os::SOL_SOCKET, os::SO_ERROR, reinterpret_cast<char*>(&soError), &len) == 0)
            err = soError;
        else
            err = n == 0 ? os::WSAETIMEDOUT : os::WSAGetLastError();
        ok = err == 0;
    }
    os::ioctlsocket(s, os::FIONBIO, &blocking);
    if (!ok) os::WSASetLastError(err);
    return ok;
}

}  // namespace

bool trySockConnect(os::SOCKET s, ConnHandle conn, uint32_t limitMs) {
    ConnectionPtr c = resolve(conn);
    if (!c) return false;
    RecoveryTarget t = targetOf(*c);
    xqOut("pConn.__uServer " + t.host);
    std::string address = t.host;
    if (!isDottedAddress(address)) {
        address = ipAddressOf(t.host);
        if (address.empty()) {
            xqOut(std::string_view("PSZLEN(cIP) = 0"));
            return false;
        }
    }
    if (os::inet_addr(address.c_str()) == os::INADDR_NONE) {
        xqOut(std::string_view("INADDR_NONE"));
        return false;
    }
    if (sockNotifyTo(c->hCSocket, 0, 0) == 0) {
        uint32_t blocking = 0;
        os::ioctlsocket(s, os::FIONBIO, &blocking);
    }
    xqOut(std::string_view("TrySock_connect"));
    bool ok = limitMs ? boundedConnect(s, address, t.port, limitMs) : connectSyn(s, address, t.port) == 0;
    xqOut(std::string_view("TrySock_connect="));
    xqOut(std::string_view(ok ? "TrySock_connect OK" : "TrySock_connect SOCKET_ERROR"));
    // A waiting request sees the change and stops waiting.
    ++c->nReconnects;
    return ok;
}

bool isConnClosed(ConnHandle conn) {
    ConnectionPtr c = resolve(conn);
    return !c || c->nStatus.load() == kStatusClosed || !c->hRspThread.load() || !isConnected(conn);
}

int connectSyn(os::SOCKET s, std::string_view address, uint16_t port) {
    os::sockaddr_in a{};
    a.sin_family = os::AF_INET;
    a.sin_port = os::htons(port);
    std::string text(address);
    a.sin_addr.s_addr = os::inet_addr(text.c_str());
    return os::connect(s, reinterpret_cast<const os::sockaddr*>(&a), int(sizeof a));
}

int connectAsyn(os::SOCKET s, std::string_view address, uint16_t port, uint32_t timeoutMs) {
    xqOut(std::string_view("ConnectAsyn"));
    uint32_t nonBlocking = 1;
    if (os::ioctlsocket(s, os::FIONBIO, &nonBlocking) == os::SOCKET_ERROR) {
        xqOut(std::string_view("ret 1"));
        return connectSyn(s, address, port);
    }
    uint32_t blocking = 0;
    if (connectSyn(s, address, port) == 0) {
        bool restored = os::ioctlsocket(s, os::FIONBIO, &blocking) != os::SOCKET_ERROR;
        xqOut(std::string_view(restored ? "ret 3" : "ret 2"));
        return restored ? 0 : os::SOCKET_ERROR;
    }
    int err = os::WSAGetLastError();
    if (err != os::WSAEWOULDBLOCK && err != os::WSAEINPROGRESS) return err;
    os::SocketSet readable, writable;
    os::SocketSetAdd(s, &readable);
    os::SocketSetAdd(s, &writable);
    os::timeval tv{long(timeoutMs / 1000), long(timeoutMs % 1000) * 1000};
    int n = os::select(0, &readable, &writable, nullptr, &tv);
    if (os::ioctlsocket(s, os::FIONBIO, &blocking) == os::SOCKET_ERROR) {
        xqOut(std::string_view("ret 4"));
        return os::SOCKET_ERROR;
    }
    if (n == os::SOCKET_ERROR) {
        xqOut(std::string_view("ret 5"));
        return os::WSAGetLastError();
    }
    if (n == 0) {
        xqOut(std::string_view("ret 7"));
        return os::SOCKET_ERROR;
    }
    xqOut(std::string_view("ret 6"));
    return 0;
}

void installConnectionRecovery() { setRecoveryHandler([](SessionTrack& t) { return recoverSessionConnection(t); }); }

}  // namespace zor40
