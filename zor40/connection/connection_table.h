// Folder zor40/connection: the connection records that every layer above shares:
// the table, its two critical sections, the state callback, the pending-byte
// buffers. Uses diag/ and platform/.
//
// The connection table: up to 100 connection records, the current connection,
// the status numbers and the state-change callback. Callers hold connections by
// an opaque handle (slot and generation); a handle whose record was freed or
// recycled resolves to nothing, so stale handles give failure results and never
// reach freed memory. Records are shared_ptr-owned by the table; a resolved
// record stays alive while the caller holds it. The table itself is guarded by
// one mutex; fields of a record that several threads touch are atomics.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/usual.h"

namespace zor40 {

inline constexpr int kMaxStackConn = 100;  // MAX_STACK_CONN

// nStatus numbers.
enum ConnStatus : int32_t {
    kStatusReady = 0,
    kStatusThreadStarting = 8888,
    kStatusConnectFailed = 9002,
    kStatusRefused = 9003,
    kStatusUnavailable = 9004,  // UNAVAIL_CONN
    kStatusSuspended = 99999,
    kStatusOpenFailed = 10038,
    kStatusClosed = -1,      // SESSION_QUIT
    kStatusThreadExit = -2,  // SESSION_EXIT
    kStatusThreadExited = -3,
};

// States handed to the state-change callback.
enum ConnState : int32_t { kStateConnected = 1, kStateRecovering = -2, kStateGivenUp = -3 };

// An opaque connection handle: never dereferenced, resolved through the table.
using ConnHandle = void*;

struct Connection;

// hCSocket / hCAuxSocket.
struct SocketRecord {
    std::atomic<int64_t> hSocket{0};      // handle of the OS socket layer; 0 when closed
    std::atomic<int32_t> nLastError{0};   // last socket error; 10054 after the peer closed
    Connection* pConn = nullptr;          // the owning record
    std::atomic<int32_t> nNetRate{0};     // ms per 1000 bytes received, averaged; -1 after a receive of nothing
};

// Answers TRUE to abort the connection.
using StateChangeFn = std::function<bool(ConnHandle, int32_t state)>;
using OnCloseFn = std::function<void(ConnHandle)>;

// A server event queued for the caller that waits on the connection: the value
// blob of the frame and its routing id (0 or 102).
struct ServerEvent {
    std::vector<uint8_t> blob;
    int32_t routingId = 0;
};
inline constexpr size_t kMaxQueuedEvents = 100;

// A record's slot number, which a close sets to 0 while other threads read
// it: atomic, and read as the plain number it stands for.
class StackIndex {
public:
    StackIndex() = default;
    StackIndex(const StackIndex&) = delete;
    StackIndex& operator=(const StackIndex&) = delete;
    StackIndex& operator=(uint32_t v) {
        v_.store(v);
        return *this;
    }
    operator uint32_t() const { return v_.load(); }
    uint32_t load() const { return v_.load(); }

private:
    std::atomic<uint32_t> v_{0};
};

// One connection record. Texts are owned by the record; the password and the
// session key are wiped when the record is cleared.
struct Connection {
    std::string pszHost;
    std::string pszUser;
    std::string pszPassword;
    uint16_t wSessionPort = 0;
    uint16_t wPort = 0;
    uint32_t dwOpenThreadId = 0;
    SocketRecord hCSocket;
    SocketRecord hCAuxSocket;
    std::atomic<int32_t> nStatus{0};
    std::atomic<uintptr_t> hSocketWnd{0};
    std::atomic<uint32_t> nNotifyType{0};
    std::atomic<bool> hRspThread{false};  // a response thread runs
    std::atomic<bool> lCompress{false};
    std::atomic<bool> lBusy{false};
    std::atomic<uint32_t> nLastFrameLen{0};
    StackIndex iStackIndex;  // 0 once the record is retired, while other threads may read it
    std::vector<rt::Usual> pOnClose;      // callbacks by value (codeblock or function name)
    std::vector<OnCloseFn> onCloseNative;
    std::string pszSessionKey;            // empty for a plain session; changed by setSessionKey
    // Whether pszSessionKey holds a key, changed with it under mu: the frame
    // paths copy the key only when it says so.
    std::atomic<bool> lSessionKey{false};
    std::atomic<bool> lAutoReconnect{false};
    int32_t nRecoveryId = 0;
    std::string pServerKey;               // empty: no server public key
    bool lLocalhost = false;
    std::atomic<uint32_t> nReconnects{0};
    std::atomic<int32_t> nConnState{0};
    rt::Usual pfnStateChange;
    StateChangeFn stateChangeNative;
    std::atomic<bool> lBulkInvoke{false};
    std::deque<ServerEvent> aEvents;  // guarded by the Th lock; at most kMaxQueuedEvents
    // aEvents' size, written under the Th lock, read without it by a caller
    // that finds the lock taken.
    std::atomic<uint32_t> nEvents{0};

    uint64_t generation = 0;
    std::recursive_mutex mu;  // guards the texts and callback lists against concurrent changes
    // Held for one whole frame on the main socket, so frames of several callers
    // (keep-alives included) never interleave; held across a command that
    // switches the frame form until its reply has switched both directions.
    std::recursive_timed_mutex sendMu;
    // Claimed by the one thread that reads the main socket: the socket window
    // for a notification, or a requester that reads its own reply.
    std::atomic<bool> readClaimed{false};
    // Set by the socket window before it claims the socket for a read
    // notification; whoever held the claim and finds it when letting go
    // announces the notification to the window again.
    std::atomic<bool> readMissed{false};
    // Requesters that read their own reply, counted as they claim the socket:
    // the socket window gives the socket's notifications back to itself once
    // a period of its idle timer passed without one (ownReadsSeen, the count
    // at its last tick, is the window thread's own). The timer runs while
    // idleTimerSet holds; both change only under the read claim.
    std::atomic<uint32_t> ownReads{0};
    uint32_t ownReadsSeen = 0;
    bool idleTimerSet = false;
    void* rspThread = nullptr;  // the response thread's handle (guarded by mu), null when none
};

using ConnectionPtr = std::shared_ptr<Connection>;

// The record behind a handle, or null (NULL, stale or freed handle).
ConnectionPtr resolve(ConnHandle h);
ConnHandle handleOf(const Connection& c);
// NULL handle: the current connection.
ConnectionPtr resolveOrCurrent(ConnHandle h);
// A socket record as an opaque handle (hCSocket, or hCAuxSocket when `aux`), and
// back: null for a stale or wrong handle; `owner` keeps the record alive.
ConnHandle socketHandleOf(const Connection& c, bool aux = false);
SocketRecord* resolveSocket(ConnHandle h, ConnectionPtr& owner);

ConnHandle currentConnection();
void setCurrentConnection(ConnHandle h);

// The slot search of a build: the first NULL slot, or the first record closed
// (-1) or unavailable (9004) whose response thread has ended, which is freed.
// Answers the new zeroed record, in its slot, with the pending server key moved
// in; null (and the log line) when every slot is in use. `who` names the build
// in the traces ("ZOR_BUILDHTTP").
ConnectionPtr buildRecord(std::string_view who);
// Takes a closed record out of reach of its handles; it stays in its slot for
// the next build to recycle.
void retireRecord(Connection& c);
// After a successful open: frees every other record without a response thread
// (failed opens, closed connections); answers how many.
int freeRecordsWithoutThread(const Connection& keep);
// Frees a record's slot (its handle goes stale).
void freeRecord(ConnHandle h);
// The slot at which the last search stopped (iConnStack).
int lastSearchedSlot();
// Every record in slot order.
std::vector<ConnectionPtr> allRecords();
ConnectionPtr recordInSlot(int slot);

// Sets the session key (an empty text wipes it) under the record's lock.
void setSessionKey(Connection& c, const std::string& key);
// The session key that frames are scrambled with: empty for a plain session,
// which is answered without taking the record's lock.
std::string frameKeyOf(Connection& c);

// Zor_IsConnected.
bool isConnected(ConnHandle h);
// The same for a record the caller holds.
bool isConnected(const Connection& c);
// Whether `h` still names the record that a caller resolved from it (a
// retired record's handle no longer does): a caller that holds the record
// looks here instead of resolving the handle again under the table's lock.
inline bool stillNamedBy(const Connection& c, ConnHandle h) { return handleOf(c) == h; }
// zor_SetConnState: reports a state; a TRUE answer of the callback aborts.
void setConnState(ConnHandle h, int32_t state);
// Calls the close callbacks of a record (Zor_Close).
void runOnCloseCallbacks(ConnHandle h);
// Clears a record back to zero, wiping secrets, and sets status -1.
void clearRecord(Connection& c);

// Process-wide settings.
void enableEncryption();
bool encryptSessionEnabled();
void setPendingServerKey(std::string key);
bool lastHostLocal();
void setLastHostLocal(bool local);

// The lLocalhost rule for a host text, given this machine's name and the text
// the resolver gives for "127.0.0.1".
bool isLocalHost(std::string_view host, std::string_view machineName, std::string_view loopbackText);

// Tests: empties the table and the process-wide settings.
void resetConnectionTable();

}  // namespace zor40
