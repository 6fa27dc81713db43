// Folder zor40/session: one connection's life: start-up, frames on a connection,
// opening and logon, the request engine with its wait slots and response
// thread, hidden windows and listeners, closing, suspension, recovery, system
// commands. Uses net/, connection/, crypto/, wire/, diag/ and platform/.
//
// SessionTrack: one call to the engine server. Invoke wraps a command array
// into a request, NetSend takes a wait slot, sends the frame, waits in 500 ms
// steps for the reply that the response thread delivers (running queued server
// events through the call's event target, kicking the response thread every
// 10 s, sending a keep-alive every 30 s), retries, recovers, and turns a server
// error into an error object. A request whose connection broke on a frame it
// refuses (status 10040) fails at once, without a recovery: the server would
// only be asked again; a later request rebuilds the connection as after a
// drop, or, on a connection that is not rebuilt (auto-reconnect off), fails at
// once without being sent. A request rebuilds a lost connection for at most
// the recovery time (ZOR_RECOVERY_MS, from its first failure) and then fails.
// A waiting request ends as soon as its connection is closed or given up, and
// a close of the peer wakes every waiting request of the connection at once.
// A SessionTrack lives for one call on one thread; it is not thread-safe
// itself, while any number of them may run at once on one connection. What it
// returns is the caller's.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/runtime/array.h"
#include "platform/runtime/object.h"
#include "zor40/connection/connection_table.h"
#include "zor40/connection/pending_bytes.h"
#include "zor40/session/wait_slots.h"

namespace zor40 {

inline constexpr uint32_t kWaitStepMs = 500;
inline constexpr uint32_t kKickEverySteps = 20;       // 10 s of waiting
inline constexpr uint32_t kKeepAliveEverySteps = 60;  // 30 s of waiting
inline constexpr int kMaxAttempts = 10;
inline constexpr int kRecoveryPasses = 5;
inline constexpr uint32_t kRetrySleepMs = 2000;
inline constexpr uint32_t kRecoverySleepMs = 1000;
inline constexpr int32_t kSessionLostSubCode = 50005;
inline constexpr uint32_t kDefaultRecoveryMs = 120000;

// How long a request may spend rebuilding a lost connection, in milliseconds
// of the clock, counted from its first failure: the environment variable
// ZOR_RECOVERY_MS (0 to 86400000, read once), default 120000. Past it the
// recovery passes and the attempts stop, and the request fails.
uint32_t recoveryLimitMs();
// Tests: overrides the setting; 0xFFFFFFFF restores it.
void setRecoveryLimitMs(uint32_t ms);

// The server event entry of EvalCallBackWithData by name: a block of the
// runtime's static memory with the event's frame (a value blob, also in static
// memory) and its routing id. The call frees both.
struct EventEntry {
    uint8_t* frame;
    uint32_t routingId;
};

// __InitSession: the legacy read path's least receive size (1000); answers it.
inline constexpr uint32_t kLegacyReadSize = 1000;
uint32_t initSession();

class SessionTrack {
public:
    // Init: a null handle means the current connection.
    explicit SessionTrack(ConnHandle conn = nullptr);
    ~SessionTrack();
    SessionTrack(const SessionTrack&) = delete;
    SessionTrack& operator=(const SessionTrack&) = delete;

    rt::Array invoke(int32_t objectId, const rt::Array& command, uint32_t flags);
    rt::Array netSend(const rt::Array& request);
    // NetSend of a whole request, whose failure is reported as Invoke reports
    // it. The request is sent without a copy: nothing may change it meanwhile.
    rt::Array sendChecked(const rt::Array& request);
    // __NetPost: 0 when the frame in abLastSent went out, -1 when not.
    int netPost();
    int dispatchEvents();
    void evalCallBackWithData(ServerEvent& event, const rt::Usual& callBack);
    // EvalCallBackWithData by name: an EventEntry block (null does nothing).
    void evalCallBackWithData(EventEntry* entry, const rt::Usual& callBack);
    void destroy();
    void clear();

    // The legacy read path, kept for callers by name (NetSend does not use it).
    // Sock_Available: reads what the socket holds (null: the call's connection's
    // main socket) into the read buffer; the byte count, 0 when nothing waits, -1
    // on a socket error (its nLastError set).
    int32_t sockAvailable(SocketRecord* socket);
    // __CALLBACK: takes the first buffered frame, inflates it when the connection
    // compresses, decodes it and hands element 1 to uCallBack; what the callback
    // answered, NIL when there was no complete frame.
    rt::Usual callBack();

    rt::Usual uCallBack;
    rt::Usual uResetCallBack;
    // Null until a call fills them (a call makes no empty arrays to drop);
    // the fields by name give the empty array a null one stands for.
    rt::Array aCurCommand = rt::Array::null();
    rt::Array aRetValue = rt::Array::null();
    int32_t CallbackType = 0;
    int32_t CallbackID = 0;
    ConnHandle pConn = nullptr;
    std::vector<uint8_t> abLastSent;
    int32_t iLastSent = 0;
    int32_t iLastRecv = 0;
    rt::Symbol symEventMethodName;
    bool lNoResponse = false;
    bool lContinueOnError = false;
    rt::Usual oErrorState;
    PendingBuffer readBuffer;
    bool lDataReady = false;
    // For a command that switches the frame form: runs on the response thread
    // with the decoded reply, while this call keeps every other frame of the
    // connection back, so both sides switch at the same frame.
    ReplyHook wireSwitch;
    // The time of the clock (os::nowMs) after which this request stops
    // rebuilding its connection; 0 until its first failure.
    uint64_t recoveryDeadline = 0;
    // Nested arrays of the reply that the caller reads itself: the reply
    // frame's array at this path, and those at the keepRawRun - 1 positions
    // after it (bin2ArrayKeepingRun), stay strings of their blobs' bytes, and
    // keptRaw says which did. Empty: the reply is read whole.
    std::span<const uint32_t> keepRawPath;
    uint32_t keepRawRun = 1;
    uint32_t keptRaw = 0;

private:
    void runEventCallback(const rt::Array& event, const rt::Usual& callBack);
    // NetSend and __NetPost on the record that pConn was resolved to (null: none).
    rt::Array sendOn(const ConnectionPtr& c, const rt::Array& request);
    int postOn(const ConnectionPtr& c);
    rt::Array sendAttempts(const ConnectionPtr& c, const rt::Array& request, uint32_t serial);
    bool recoverLoop(const ConnectionPtr& c, int32_t& sockStatus);
    void failedCall(const ConnectionPtr& c, const rt::Array& request);
};

// A system command {0, command, 0} on object 0 of a connection (null: the
// current one); answers the reply values.
rt::Array systemCommand(ConnHandle conn, const rt::Array& command, ReplyHook wireSwitch = nullptr);

// Hooks for the parts that rebuild connections and release remote objects.
// The recovery answers TRUE when the connection was rebuilt; without one the
// connection cannot be rebuilt and is given up (status 9004).
using RecoveryFn = std::function<bool(SessionTrack& track)>;
void setRecoveryHandler(RecoveryFn fn);
bool recoverConnection(SessionTrack& track);
using ReleaseFlushFn = std::function<void(SessionTrack& track)>;
void setReleaseFlusher(ReleaseFlushFn fn);
void flushReleases(SessionTrack& track);

// The request serial counter (the last serial given).
uint32_t lastRequestSerial();
// How many requests of the process were sent to wait for their reply (the
// others went without waiting).
uint32_t waitedRequests();

// A command as traces and logs may show it: the arguments of commands that
// carry a password or a table key (#SETUSERPASSWORD, #SETDBENCRYPTION,
// #DBMODIFY) replaced by their lengths.
rt::Array traceableCommand(const rt::Array& command);

}  // namespace zor40
