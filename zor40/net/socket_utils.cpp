/*
 * Socket helpers under the connection layer: starting the socket library, name resolution,
 * connecting and binding, the shared time-out setting, window notifications, error checks,
 * draining and error text. sockConnect resolves an address into a per-thread slot that
 * connectToPrepared and connectThroughThread then use, so on each thread an address must be
 * resolved before either connect. Most helpers take a SocketRecord, read its handle from hSocket
 * and leave the last error in nLastError. closeRecordSocket and closeSocketHandle set the stored
 * handle to 0 atomically as they close it.
 */
#include "zor40/net/socket_utils.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/message_box.h"
#include "platform/os/registry_store.h"
#include "platform/os/socket_notify.h"
#include "platform/runtime/callstack.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/object.h"
#include "zor40/diag/client_log.h"
#include "zor40/connection/pending_bytes.h"
#include "zor40/net/socket_channel.h"
#include "zor40/diag/trace_out.h"

namespace zor40 {
namespace {

constexpr uint16_t kWantedVersions[] = {0x0202, 0x0102, 0x0002, 0x0101};  // 2.2, 2.1, 2.0, 1.1 (low byte major)
constexpr int kMinSockets = 10;
// The number of timed-out receives sockGetStringEx allows while nothing has been read.
constexpr int kGetStringAttempts = 10;
constexpr size_t kFlushChunk = 1000;
// The minimum buffer size for the single receive in sockAvailable.
constexpr size_t kAvailableAtLeast = 128000;

// The address the last Sock_connect of this thread resolved.
thread_local std::optional<os::sockaddr_in> connectAddress;

// The process-wide time-out in ms; 0 means not set yet, and setSocketTimeout then consults the
// registry.
std::atomic<uint32_t> socketTimeoutSetting{0};

// The port is converted to network order; the address is taken as already in network order, as
// inet_addr answers it.
os::sockaddr_in addressOf(uint32_t networkAddress, uint16_t port, int family) {
    os::sockaddr_in a{};
    a.sin_family = int16_t(family);
    a.sin_port = os::htons(port);
    a.sin_addr.s_addr = networkAddress;
    return a;
}

// The text shown when no WSAStartup attempt succeeds; any code not listed gets the generic
// message.
std::string winsockErrorText(int code) {
    switch (code) {
        case os::WSASYSNOTREADY: return "System not ready.";
        case os::WSAVERNOTSUPPORTED: return "Version not supported.";
        case os::WSAEINVAL: return "Invalid version.";
        default: return "Unreconized error.";
    }
}

}  // namespace

bool zorWinSockInit() {
    os::WSADATA data{};
    int rc = -1;
    uint16_t asked = 0;
    // Versions are tried newest first; the loop stops at the first one that starts, and asked
    // keeps that version.
    for (uint16_t v : kWantedVersions) {
        asked = v;
        rc = os::WSAStartup(v, &data);
        if (rc == 0) break;
    }
    if (rc != 0) {
        os::MessageBox(0, winsockErrorText(rc), "Socket ERROR");
        return false;
    }
    // Starting with a version other than the one asked for counts as a failure.
    if (data.wVersion != asked) {
        os::MessageBox(0,
                       "Unable to initialize winsock DLL. Wrong version, wanted 1.3, current " +
                           std::to_string(data.wVersion >> 8) + "." + std::to_string(data.wVersion & 0xFF),
                       "Socket ERROR");
        return false;
    }
    // For 2.2 the socket count is not checked; older versions need at least kMinSockets.
    if (asked == 0x0202) return true;
    if (data.iMaxSockets < kMinSockets) {
        os::MessageBox(0,
                       "Not enough available sockets. Wanted " + std::to_string(kMinSockets) + ", only " +
                           std::to_string(data.iMaxSockets) + " available.",
                       "Socket ERROR");
        return false;
    }
    return true;
}

std::string hostName() {
    char name[260] = {};
    // Any gethostname failure gives an empty name.
    if (os::gethostname(name, int(sizeof name)) != 0) return {};
    return name;
}

bool isDottedAddress(std::string_view text) {
    std::string t(text);
    return !t.empty() && os::inet_addr(t.c_str()) != os::INADDR_NONE;
}

std::string ipAddressOf(std::string_view host) {
    if (host.empty()) return {};
    std::string h(host);
    os::hostent* he = os::gethostbyname(h.c_str());
    // Only the host's first address is used; an unknown host or an empty list gives "".
    if (!he || !he->h_addr_list || !he->h_addr_list[0]) return {};
    os::in_addr a;
    std::memcpy(&a.s_addr, he->h_addr_list[0], sizeof a.s_addr);
    return os::inet_ntoa(a);
}

bool sockConnect(os::SOCKET s, std::string_view host, uint16_t port) {
    std::string text(host);
    uint32_t addr = os::inet_addr(text.c_str());
    // Empty text, or text that is not a literal address, is resolved through ipAddressOf; a
    // literal address skips resolution.
    if (addr == os::INADDR_NONE || text.empty()) {
        std::string resolved = ipAddressOf(host);
        if (resolved.empty()) return false;
        addr = os::inet_addr(resolved.c_str());
        if (addr == os::INADDR_NONE) return false;
    }
    // Stored per thread before connecting, so later connectToPrepared or connectThroughThread
    // calls on this thread reuse it.
    connectAddress = addressOf(addr, port, os::AF_INET);
    return connectToPrepared(s);
}

bool connectToPrepared(os::SOCKET s) {
    if (!connectAddress) return false;  // this thread resolved no address
    os::sockaddr_in a = *connectAddress;
    if (os::connect(s, reinterpret_cast<const os::sockaddr*>(&a), int(sizeof a)) == os::SOCKET_ERROR) {
        xqOut(std::string_view("condata.nRC = SOCKET_ERROR"));
        xqOut(std::to_string(os::WSAGetLastError()));
        return false;
    }
    return true;
}

int32_t connectFunc(ConnectRecord& rec) {
    // A length of 0 or less, or larger than the address field, returns the stored result without
    // connecting.
    if (rec.addressLength <= 0 || size_t(rec.addressLength) > sizeof rec.address) return rec.result;
    rec.result = os::connect(rec.socket, reinterpret_cast<const os::sockaddr*>(&rec.address), rec.addressLength);
    return rec.result;
}

bool connectThroughThread(os::SOCKET s) {
    // The shared record outlives the wait: the thread keeps its own reference.
    struct Shared {
        std::mutex mu;
        std::condition_variable done;
        bool finished = false;
        ConnectRecord record;
    };
    if (!connectAddress) return false;
    auto shared = std::make_shared<Shared>();
    shared->record.socket = s;
    shared->record.address = *connectAddress;
    std::thread([shared] {
        // The worker connects on a copy, so the mutex is not held during the blocking connect.
        ConnectRecord work;
        {
            std::lock_guard lk(shared->mu);
            work = shared->record;
        }
        connectFunc(work);
        std::lock_guard lk(shared->mu);
        shared->record.result = work.result;
        shared->finished = true;
        shared->done.notify_all();
    }).detach();
    std::unique_lock lk(shared->mu);
    // Waits until the worker finishes or kConnectThreadLimit passes; after a time-out,
    // record.result holds whatever it held at that moment.
    os::waitFor(shared->done, lk, kConnectThreadLimit, [&] { return shared->finished; });
    // Any result other than -1 counts as connected.
    return shared->record.result != -1;
}

bool sockBind(os::SOCKET s, uint16_t port, std::string_view address, int family) {
    uint32_t addr = os::INADDR_ANY;
    // An empty address binds to every interface; text that inet_addr rejects fails before bind is
    // called.
    if (!address.empty()) {
        std::string t(address);
        addr = os::inet_addr(t.c_str());
        if (addr == os::INADDR_NONE) return false;
    }
    os::sockaddr_in a = addressOf(addr, port, family);
    return os::bind(s, reinterpret_cast<const os::sockaddr*>(&a), int(sizeof a)) != os::SOCKET_ERROR;
}

uint32_t setSocketTimeout(uint32_t ms) {
    // Only while nothing is set, a positive registry value ZOR_Socket/TimeOut replaces the ms
    // asked for.
    if (socketTimeoutSetting.load() == 0) {
        long long fromRegistry = os::registryGetInt("ZOR_Socket", "TimeOut", 0);
        if (fromRegistry > 0) ms = uint32_t(fromRegistry);
    }
    // A non-zero ms is stored. With 0, a stored value is kept, or kDefaultSocketTimeout is stored
    // when there is none: a first call with 0 and no registry entry stores the default, and a
    // later call with 0 returns it.
    if (ms != 0) socketTimeoutSetting = ms;
    else if (socketTimeoutSetting.load() == 0) socketTimeoutSetting = kDefaultSocketTimeout;
    return socketTimeoutSetting.load();
}

// Clearing the setting makes the next setSocketTimeout read the registry again.
void resetSocketTimeout() { socketTimeoutSetting = 0; }

int32_t sockNotifyTo(SocketRecord& rec, uintptr_t window, long mask) {
    os::SOCKET s = os::SOCKET(rec.hSocket.load());
    // A non-zero mask routes socket events to the window as kSocketMessage; a zero mask stops
    // notifications and puts the socket back into blocking mode.
    if (mask != 0) {
        // A missing socket or window is logged with the calling procedure and line, and 0 is
        // returned as if the call had worked.
        if (!s || !window) {
            writeLogLine(rt::ProcName(0) + " from " + rt::ProcName(1) + " " + std::to_string(rt::ProcLine(1)) +
                         "\r\nnSocket.handle = " + std::to_string(s) + " .or. __hWnd=" + std::to_string(window));
            return 0;
        }
        if (os::WSAAsyncSelect(s, reinterpret_cast<os::HWND>(window), kSocketMessage, mask) == os::SOCKET_ERROR) {
            rec.nLastError = os::WSAGetLastError();
            return rec.nLastError;
        }
        return 0;
    }
    if (os::WSAAsyncSelect(s, nullptr, 0, 0) == os::SOCKET_ERROR) {
        rec.nLastError = os::WSAGetLastError();
        return rec.nLastError;
    }
    uint32_t blocking = 0;
    // FIONBIO with 0 turns non-blocking mode off.
    os::ioctlsocket(s, os::FIONBIO, &blocking);
    return 0;
}

int32_t sockReceivedBytes(SocketRecord& rec) {
    // The last error is cleared first, so a successful call leaves 0.
    rec.nLastError = 0;
    os::SOCKET s = os::SOCKET(rec.hSocket.load());
    // A handle of 0 answers 0 bytes waiting.
    if (!s) return 0;
    uint32_t waiting = 0;
    if (os::ioctlsocket(s, os::FIONREAD, &waiting) == os::SOCKET_ERROR) {
        rec.nLastError = os::WSAGetLastError();
        return -1;
    }
    return int32_t(waiting);
}

int32_t isBlocking(SocketRecord& rec) {
    os::WSANETWORKEVENTS ev{};
    if (os::WSAEnumNetworkEvents(os::SOCKET(rec.hSocket.load()), nullptr, &ev) == os::SOCKET_ERROR) {
        xqOut("ISBLOCKING " + std::to_string(os::WSAGetLastError()));
        return -1;
    }
    // Answers the network event bits recorded since the last call, or -1 on failure; reading them
    // also resets them.
    return int32_t(ev.lNetworkEvents);
}

bool sockInError(SocketRecord& rec) {
    // A stored error is enough: the socket is not probed again until something clears nLastError.
    if (rec.nLastError.load() != 0) return true;
    os::SOCKET s = os::SOCKET(rec.hSocket.load());
    // A peek that never blocks: only a readable socket is peeked at.
    os::SocketSet readable;
    os::SocketSetAdd(s, &readable);
    os::timeval now{0, 0};
    int ready = os::select(0, &readable, nullptr, nullptr, &now);
    if (ready == os::SOCKET_ERROR) {
        rec.nLastError = os::WSAGetLastError();
        return true;
    }
    if (ready == 0) return false;  // would block: alive
    char byte;
    int got = os::recv(s, &byte, 1, os::MSG_PEEK);
    // A readable socket that peeks 0 bytes has been closed by the peer, which is recorded as a
    // reset.
    if (got == 0) {
        rec.nLastError = os::WSAECONNRESET;
        return true;
    }
    if (got > 0) return false;
    int err = os::WSAGetLastError();
    // Would-block, or no error at all, clears nLastError and counts as alive.
    if (err == 0 || err == os::WSAEWOULDBLOCK) {
        rec.nLastError = 0;
        return false;
    }
    rec.nLastError = err;
    return true;
}

std::string sockGetStringEx(SocketRecord& rec, size_t most) {
    std::string out;
    // The buffer holds at least one byte so buf.data() is valid; with most at 0 the loop does not
    // run.
    std::string buf(std::max<size_t>(most, 1), '\0');
    os::SOCKET s = os::SOCKET(rec.hSocket.load());
    // Each receive waits at most the socket time-out, so a quiet peer never blocks the caller for ever.
    SocketChannel ch(s);
    const uint32_t waitMs = socketTimeoutSetting.load() ? socketTimeoutSetting.load() : kDefaultSocketTimeout;
    // The loop ends once most bytes are in, when the peer closes, on any failure after some data,
    // on a non-time-out error, or after kGetStringAttempts time-outs with nothing read; with a
    // 3000 ms setting, a silent peer holds the caller up to 30 s.
    for (int attempt = 0; attempt < kGetStringAttempts && out.size() < most;) {
        int32_t err = 0;
        // Asks only for the bytes still missing, so out never grows past most.
        long got = ch.receive(reinterpret_cast<uint8_t*>(buf.data()), most - out.size(), waitMs, err);
        rec.nLastError = got < 0 ? err : 0;
        if (got > 0) {
            out.append(buf.data(), size_t(got));
            continue;
        }
        // A close, or an error after something was read, ends the read with nLastError cleared and
        // the partial text returned.
        if (got == 0 || !out.empty()) {
            rec.nLastError = 0;
            break;
        }
        if (rec.nLastError.load() != os::WSAETIMEDOUT) break;
        ++attempt;
    }
    return out;
}

bool sockSendRaw(os::SOCKET s, std::string_view bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // Each send may take only part of the bytes, so the loop continues from where the last one
        // stopped.
        int n = os::send(s, bytes.data() + sent, int(bytes.size() - sent), 0);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        int err = os::WSAGetLastError();
        // A time-out error waits 10 ms and retries the rest; any other failure, or a send of 0
        // bytes, answers false.
        if (err == os::WSAETIMEDOUT) {
            os::Sleep(10);
            continue;
        }
        return false;
    }
    return true;
}

bool sockFlush(SocketRecord* rec) {
    if (!rec) {
        xqOut(std::string_view("Flush on null socket!"));
        return false;
    }
    os::SOCKET s = os::SOCKET(rec->hSocket.load());
    uint8_t buf[kFlushChunk];
    // Reads in chunks of kFlushChunk while FIONREAD reports bytes; a failed check (-1) also ends
    // the loop, and the function then answers true.
    while (sockReceivedBytes(*rec) > 0) {
        int got = os::recv(s, reinterpret_cast<char*>(buf), int(sizeof buf), 0);
        if (got <= 0) return false;
        // Discarded bytes are logged as hex text, except while rt::InCollect() is true.
        if (!rt::InCollect()) writeLogLine(ba2string(buf, size_t(got)));
    }
    return true;
}

int32_t sockAvailable(SocketRecord& rec) {
    int32_t waiting = sockReceivedBytes(rec);
    if (waiting <= 0) return waiting;
    // The buffer is the larger of the waiting count and kAvailableAtLeast, so one receive can take
    // more than was reported.
    std::vector<uint8_t> block(std::max<size_t>(size_t(waiting), kAvailableAtLeast));
    int got = os::recv(os::SOCKET(rec.hSocket.load()), reinterpret_cast<char*>(block.data()), int(block.size()), 0);
    if (got == os::SOCKET_ERROR) {
        rec.nLastError = os::WSAGetLastError();
        return -1;
    }
    // Bytes read are queued as pending bytes on the owning connection's stack slot; without pConn
    // they are read but not kept.
    if (rec.pConn && got > 0) addPendingBytes(rec.pConn->iStackIndex, block.data(), size_t(got));
    return got;
}

std::string systemErrorString(int code, std::string_view fallback) {
    // Code 0 answers the fallback directly; otherwise the system text is tried, then the socket
    // table, then the fallback.
    if (code == 0) return std::string(fallback);
    std::string text = os::SystemMessageText(os::DWORD(code));
    if (text.empty()) text = inetErrorString(code);
    return text.empty() ? std::string(fallback) : text;
}

std::string inetErrorString(int code) {
    // The library's own table holds the socket error numbers.
    if (code < os::WSAEINTR || code > os::WSANO_DATA) return {};
    return os::SystemMessageText(os::DWORD(code));
}

std::string ba2string(const uint8_t* p, size_t n) {
    std::string out;
    if (!p) return out;
    out.reserve(n * 3);
    // Each byte is written in rt::hexByte form followed by ";".
    for (size_t i = 0; i < n; ++i) out += rt::hexByte(p[i]) + ";";
    return out;
}

void closeRecordSocket(SocketRecord& rec) {
    // exchange reads the handle and sets 0 in one step, so of two concurrent callers only one gets
    // the handle to close.
    int64_t s = rec.hSocket.exchange(0);
    if (s) os::closesocket(os::SOCKET(s));
}

int closeSocketHandle(os::SOCKET s) {
    // Every record's primary and auxiliary slot holding s is set to 0 before the close; slots
    // holding other handles are left as they are.
    for (const ConnectionPtr& c : allRecords())
        for (SocketRecord* r : {&c->hCSocket, &c->hCAuxSocket}) {
            int64_t expected = int64_t(s);
            r->hSocket.compare_exchange_strong(expected, 0);
        }
    return os::closesocket(s);
}

}  // namespace zor40
