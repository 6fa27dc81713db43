/*
 * Keeps a fixed table of connection records in slots 1 to kMaxStackConn and the handles that name
 * them. A handle packs the record's generation above 8 bits and its slot in the low bits, so
 * resolve rejects a handle whose slot has since been reused; bit 0x80 marks a handle for the
 * auxiliary socket. buildRecord fills the first empty slot, or recycles a closed one that has no
 * response thread. freeRecord and freeRecordsWithoutThread drop records, and clearRecord wipes a
 * record's secrets and resets its fields. The table mutex guards the slots, the scan index and the
 * pending key; each record's own mutex guards its keys and callbacks.
 */
#include "zor40/connection/connection_table.h"

#include <array>

#include "platform/runtime/codeblock.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/text.h"
#include "platform/runtime/trace.h"
#include "zor40/diag/client_log.h"
#include "zor40/connection/thread_locks.h"
#include "zor40/diag/trace_out.h"

namespace zor40 {
namespace {

constexpr unsigned kSlotBits = 8;
constexpr uintptr_t kSlotMask = (uintptr_t(1) << kSlotBits) - 1;
// Slots need 7 bits; the eighth marks a socket handle of the auxiliary socket.
constexpr uintptr_t kSocketBit = 0x80;


struct Table {
    std::mutex mu;
    // Index 0 stays empty, and resolve rejects slot 0, so a null handle never names a record.
    std::array<ConnectionPtr, kMaxStackConn + 1> slots;  // 1-based
    // The slot where the last buildRecord scan stopped, or kMaxStackConn + 1 when the table was
    // full.
    int iConnStack = 0;
    // Each built record gets the next generation, so two records ever placed in the same slot have
    // different handles.
    uint64_t nextGeneration = 1;
    std::atomic<uintptr_t> current{0};
    std::atomic<bool> encryptSession{false};
    std::atomic<bool> lastHostLocal{false};
    std::string pendingServerKey;
};

Table& table() {
    static Table* t = new Table;
    return *t;
}

// Example: generation 3 in slot 5 encodes as 3 << 8 | 5 = 0x305.
uintptr_t encode(const Connection& c) { return uintptr_t(c.generation << kSlotBits) | c.iStackIndex; }

void wipe(std::string& s) {
    // Writing through a volatile pointer keeps the compiler from dropping the zeroing of a string
    // that is about to be cleared.
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

// Calls a callback held as a value: a codeblock, or a function name.
rt::Usual callValue(const rt::Usual& fn, std::initializer_list<rt::Usual> args) {
    std::vector<rt::Usual> v(args);
    if (fn.isBlock()) return rt::Eval(fn, rt::Args(v));
    if (fn.isSymbol()) return rt::CallFunction(fn.asSymbol(), rt::Args(v));
    if (fn.isString()) return rt::CallFunction(rt::Symbol(fn.str()), rt::Args(v));
    // Any other kind of value, such as NIL or a number, calls nothing and answers NIL.
    return rt::Usual();
}

}  // namespace

ConnectionPtr resolve(ConnHandle h) {
    auto v = reinterpret_cast<uintptr_t>(h);
    size_t slot = v & kSlotMask;
    if (slot < 1 || slot > kMaxStackConn) return nullptr;
    Table& t = table();
    std::lock_guard lk(t.mu);
    const ConnectionPtr& c = t.slots[slot];
    // A handle of an earlier record in this slot carries another generation and fails this
    // comparison. A stale handle therefore resolves to null, never to the slot's newer record.
    if (!c || encode(*c) != v) return nullptr;
    return c;
}

ConnHandle handleOf(const Connection& c) { return reinterpret_cast<ConnHandle>(encode(c)); }

// A null handle falls back to the current connection. If that is 0 too, the result is null.
ConnectionPtr resolveOrCurrent(ConnHandle h) { return resolve(h ? h : currentConnection()); }

ConnHandle socketHandleOf(const Connection& c, bool aux) {
    return reinterpret_cast<ConnHandle>(encode(c) | (aux ? kSocketBit : 0));
}

SocketRecord* resolveSocket(ConnHandle h, ConnectionPtr& owner) {
    auto v = reinterpret_cast<uintptr_t>(h);
    // The socket bit is cleared before resolving, so the owner is checked by generation like any
    // other handle. On failure owner is left null.
    owner = resolve(reinterpret_cast<ConnHandle>(v & ~kSocketBit));
    if (!owner) return nullptr;
    return (v & kSocketBit) ? &owner->hCAuxSocket : &owner->hCSocket;
}

ConnHandle currentConnection() { return reinterpret_cast<ConnHandle>(table().current.load()); }

void setCurrentConnection(ConnHandle h) { table().current.store(reinterpret_cast<uintptr_t>(h)); }

ConnectionPtr buildRecord(std::string_view who) {
    Table& t = table();
    std::string whoText(who);
    ConnectionPtr rec;
    {
        std::lock_guard lk(t.mu);
        // The scan index is the table's field, so after the loop it holds the slot taken, or
        // kMaxStackConn + 1 when none was free.
        for (t.iConnStack = 1; t.iConnStack <= kMaxStackConn; ++t.iConnStack) {
            ConnectionPtr& s = t.slots[size_t(t.iConnStack)];
            if (!s) {
                xqOut(whoText + " stack " + std::to_string(t.iConnStack));
                break;
            }
            int32_t st = s->nStatus.load();
            // A record whose response thread still runs is never freed under it.
            if ((st == kStatusClosed || st == kStatusUnavailable) && !s->hRspThread.load()) {
                xqOut(whoText + " Err:" + std::to_string(st) + " iConnStack " + std::to_string(t.iConnStack) +
                      " (RECYCLE)");
                // The old record only leaves the table here; any other holder of its shared
                // pointer keeps it alive.
                s.reset();
                break;
            }
        }
        if (t.iConnStack <= kMaxStackConn) {
            rec = std::make_shared<Connection>();
            rec->iStackIndex = uint32_t(t.iConnStack);
            rec->generation = t.nextGeneration++;
            rec->hCSocket.pConn = rec.get();
            rec->hCAuxSocket.pConn = rec.get();
            // A key set by setPendingServerKey goes to this record alone. The clear after the move
            // makes sure the next record does not get it too.
            rec->pServerKey = std::move(t.pendingServerKey);
            t.pendingServerKey.clear();
            t.slots[size_t(t.iConnStack)] = rec;
        }
    }
    // The log line for a full table is written after the mutex is released.
    if (!rec) writeLogLine(whoText + " iConnStack > MAX_STACK_CONN");
    return rec;
}

void freeRecord(ConnHandle h) {
    ConnectionPtr c = resolve(h);
    if (!c) return;
    Table& t = table();
    std::lock_guard lk(t.mu);
    // The slot is checked again under the lock, because it may have been recycled between resolve
    // and this point.
    if (t.slots[c->iStackIndex] == c) t.slots[c->iStackIndex].reset();
}

void retireRecord(Connection& c) {
    Table& t = table();
    std::lock_guard lk(t.mu);
    // With index 0, encode gives slot 0 for this record, so every handle of it now fails resolve.
    // The record itself stays in its slot.
    c.iStackIndex = 0;
}

int freeRecordsWithoutThread(const Connection& keep) {
    Table& t = table();
    std::lock_guard lk(t.mu);
    int n = 0;
    for (size_t i = 1; i <= kMaxStackConn; ++i) {
        ConnectionPtr& s = t.slots[i];
        // The record passed as keep is never freed, and neither is any record whose response
        // thread still runs.
        if (!s || s.get() == &keep || s->hRspThread.load()) continue;
        xqOut(std::string_view("...free old connection pointer"));
        s.reset();
        ++n;
    }
    return n;
}

int lastSearchedSlot() {
    Table& t = table();
    std::lock_guard lk(t.mu);
    return t.iConnStack;
}

std::vector<ConnectionPtr> allRecords() {
    Table& t = table();
    std::lock_guard lk(t.mu);
    std::vector<ConnectionPtr> out;
    for (size_t i = 1; i <= kMaxStackConn; ++i)
        if (t.slots[i]) out.push_back(t.slots[i]);
    return out;
}

ConnectionPtr recordInSlot(int slot) {
    if (slot < 1 || slot > kMaxStackConn) return nullptr;
    Table& t = table();
    std::lock_guard lk(t.mu);
    return t.slots[size_t(slot)];
}

bool isConnected(ConnHandle h) {
    ConnectionPtr c = resolve(h);
    return c && isConnected(*c);
}

bool isConnected(const Connection& c) {
    int32_t st = c.nStatus.load();
    if (st != 0) {
        rt::trace("pConn.nStatus != 0");
        rt::trace(std::to_string(st));
    }
    if (st == kStatusClosed || st == kStatusUnavailable) return false;
    // Statuses of 10000 and above end the connection, except 10035, 10036, 10056 and 10060. Other
    // nonzero statuses count as connected unless they are the closed or unavailable constants.
    if (st >= 10000 && st != 10035 && st != 10036 && st != 10056 && st != 10060) return false;
    return true;
}

void setConnState(ConnHandle h, int32_t state) {
    ConnectionPtr c = resolve(h);
    // An unknown handle or an unchanged state does nothing, so the callback runs only on a real
    // change. The new state is stored before the callback runs.
    if (!c || c->nConnState.load() == state) return;
    rt::trace("Conn state changed");
    c->nConnState.store(state);
    StateChangeFn native;
    rt::Usual fn;
    {
        std::lock_guard lk(c->mu);
        native = c->stateChangeNative;
        fn = c->pfnStateChange;
    }
    if (!native && fn.isNil()) {
        rt::trace("... function not set");
        return;
    }
    rt::trace("... notify to window");
    // A native callback takes precedence over a runtime one. An answer of TRUE aborts:
    // auto-reconnect is switched off and the status becomes unavailable.
    bool abort = native ? native(h, state) : callValue(fn, {rt::Usual::pointer(h), rt::Usual(state)}).asLogic();
    if (abort) {
        xqOut(std::string_view("user abort...."));
        c->lAutoReconnect.store(false);
        c->nStatus.store(kStatusUnavailable);
    } else {
        xqOut(std::string_view("user continue...."));
    }
}

void runOnCloseCallbacks(ConnHandle h) {
    ConnectionPtr c = resolve(h);
    if (!c) return;
    std::vector<rt::Usual> values;
    std::vector<OnCloseFn> natives;
    {
        std::lock_guard lk(c->mu);
        values = c->pOnClose;
        natives = c->onCloseNative;
    }
    // Native callbacks run first, then the runtime values, each list in the order stored; NIL
    // entries are skipped.
    for (const OnCloseFn& f : natives)
        if (f) f(h);
    for (const rt::Usual& v : values)
        if (!v.isNil()) callValue(v, {rt::Usual::pointer(h)});
}

void setSessionKey(Connection& c, const std::string& key) {
    std::lock_guard lk(c.mu);
    // An empty key wipes the old one in place. lSessionKey is stored with release after the key,
    // so a reader that sees TRUE through frameKeyOf's acquire load also sees the key.
    if (key.empty()) wipe(c.pszSessionKey);
    else c.pszSessionKey = key;
    c.lSessionKey.store(!key.empty(), std::memory_order_release);
}

std::string frameKeyOf(Connection& c) {
    // When no key is set, the answer is "" without taking the lock.
    if (!c.lSessionKey.load(std::memory_order_acquire)) return std::string();
    std::lock_guard lk(c.mu);
    return c.pszSessionKey;
}

void clearRecord(Connection& c) {
    std::lock_guard lk(c.mu);
    wipe(c.pszPassword);
    wipe(c.pszSessionKey);
    c.lSessionKey.store(false);
    c.pszHost.clear();
    c.pszUser.clear();
    c.pServerKey.clear();
    c.wSessionPort = c.wPort = 0;
    c.dwOpenThreadId = 0;
    for (SocketRecord* s : {&c.hCSocket, &c.hCAuxSocket}) {
        s->hSocket.store(0);
        s->nLastError.store(0);
        s->nNetRate.store(0);
    }
    c.hSocketWnd.store(0);
    c.nNotifyType.store(0);
    c.lCompress.store(false);
    c.lBusy.store(false);
    c.nLastFrameLen.store(0);
    c.pOnClose.clear();
    c.onCloseNative.clear();
    c.lAutoReconnect.store(false);
    c.nRecoveryId = 0;
    c.lLocalhost = false;
    c.nReconnects.store(0);
    c.nConnState.store(0);
    c.pfnStateChange = rt::Usual();
    c.stateChangeNative = nullptr;
    c.lBulkInvoke.store(false);
    {
        // The event list is guarded by the thread lock rather than the record mutex, so here
        // thLock is taken while c.mu is held.
        std::lock_guard ev(thLock());
        c.aEvents.clear();
        c.nEvents.store(0);
    }
    // The status becomes closed only after all fields are reset, which is also the point at which
    // buildRecord may recycle the record once it has no response thread.
    c.nStatus.store(kStatusClosed);
}

void enableEncryption() {
    rt::trace("ZOR_ENABLEENCRYPTION");
    table().encryptSession.store(true);
}

bool encryptSessionEnabled() { return table().encryptSession.load(); }

void setPendingServerKey(std::string key) {
    Table& t = table();
    std::lock_guard lk(t.mu);
    t.pendingServerKey = std::move(key);
}

bool lastHostLocal() { return table().lastHostLocal.load(); }
void setLastHostLocal(bool local) { table().lastHostLocal.store(local); }

bool isLocalHost(std::string_view host, std::string_view machineName, std::string_view loopbackText) {
    if (host == "localhost") return true;
    size_t dots = 0;
    for (char ch : host) dots += ch == '.';
    if (dots == 3) return host == "127.0.0.1" || (!loopbackText.empty() && host == loopbackText);
    return !machineName.empty() && rt::lower(host) == rt::lower(machineName);
}

// The generation counter is not reset, so a handle from before cannot match a record built
// afterwards in the same slot.
void resetConnectionTable() {
    Table& t = table();
    std::lock_guard lk(t.mu);
    for (auto& s : t.slots) s.reset();
    t.iConnStack = 0;
    t.current.store(0);
    t.encryptSession.store(false);
    t.lastHostLocal.store(false);
    t.pendingServerKey.clear();
}

}  // namespace zor40
