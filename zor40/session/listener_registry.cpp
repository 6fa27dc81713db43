/*
 * Keeps the process-wide listener list of {object id, cargo} entries under the Th lock, and the
 * installed pending-object look-ups under a mutex of their own. Each change to the list also
 * updates an atomic copy of its size, so the common "no listeners" check needs no lock.
 * takeListenerCargo hands a cargo out and drops its entry unless the cargo asks to stay.
 */
#include "zor40/session/listener_registry.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/runtime/memory.h"
#include "platform/runtime/object.h"
#include "zor40/connection/thread_locks.h"

namespace zor40 {
namespace {

struct ListenerEntry {
    int32_t id;
    rt::Usual cargo;
};

struct Registry {
    std::vector<ListenerEntry> list;  // guarded by the Th lock
    // list.size(), set under the Th lock as it changes: a look for an object
    // among no listeners takes no lock.
    std::atomic<size_t> count{0};
    std::mutex hooksMu;
    PendingObjects pending;
};

Registry& reg() {
    // Allocated once and never deleted, so the registry stays usable even during static
    // destruction.
    static Registry* r = new Registry;
    return *r;
}

}  // namespace

void addListener(int32_t objectId, const rt::Usual& cargo) {
    std::lock_guard lk(thLock());
    // Duplicates are not checked: the same id can be added twice, and removeListener then drops
    // every copy.
    reg().list.push_back({objectId, cargo});
    reg().count.store(reg().list.size());
}

void removeListener(int32_t objectId) {
    std::lock_guard lk(thLock());
    auto& l = reg().list;
    l.erase(std::remove_if(l.begin(), l.end(), [&](const ListenerEntry& e) { return e.id == objectId; }), l.end());
    reg().count.store(l.size());
}

bool isListenerObject(int32_t objectId) {
    // With no listeners registered this returns false without taking the Th lock.
    if (reg().count.load() == 0) return false;
    std::lock_guard lk(thLock());
    auto& l = reg().list;
    return std::any_of(l.begin(), l.end(), [&](const ListenerEntry& e) { return e.id == objectId; });
}

std::optional<rt::Usual> takeListenerCargo(int32_t objectId) {
    std::lock_guard lk(thLock());
    auto& l = reg().list;
    // Only the first entry with this id is found and, when removed, erased.
    auto it = std::find_if(l.begin(), l.end(), [&](const ListenerEntry& e) { return e.id == objectId; });
    if (it == l.end()) return std::nullopt;
    rt::Usual cargo = it->cargo;
    // A cargo with no MANUALDESTROY field yields NIL, which counts as not manual, so the entry is
    // removed.
    bool manual = cargoField(cargo, "MANUALDESTROY").asLogic();
    if (!manual) {
        rt::DynLockGuard dyn;
        l.erase(it);
        reg().count.store(l.size());
    }
    return cargo;
}

rt::Usual cargoField(const rt::Usual& cargo, const char* name) {
    if (!cargo.isObject()) return {};
    rt::Symbol s(name);
    // The instance-variable slot is tried first; an access method is consulted only when no such
    // slot exists.
    if (rt::Usual* slot = cargo.object()->ivarSlot(s)) return *slot;
    if (rt::IsAccess(cargo, s)) return rt::IVarGet(cargo, s);
    return {};
}

size_t listenerCount() {
    std::lock_guard lk(thLock());
    return reg().list.size();
}

void setPendingObjects(PendingObjects p) {
    std::lock_guard lk(reg().hooksMu);
    reg().pending = std::move(p);
}

rt::Usual pendingObject(ConnHandle conn, int32_t id) {
    std::function<rt::Usual(ConnHandle, int32_t)> find;
    {
        std::lock_guard lk(reg().hooksMu);
        // The hook is copied out under hooksMu and called after the lock is released, so a hook
        // that itself calls setPendingObjects does not block on hooksMu.
        find = reg().pending.find;
    }
    return find ? find(conn, id) : rt::Usual();
}

std::vector<rt::Usual> unknownPendingObjects(ConnHandle conn) {
    std::function<std::vector<rt::Usual>(ConnHandle)> unknown;
    {
        std::lock_guard lk(reg().hooksMu);
        unknown = reg().pending.unknown;
    }
    return unknown ? unknown(conn) : std::vector<rt::Usual>();
}

void resetListeners() {
    {
        std::lock_guard lk(thLock());
        reg().list.clear();
        reg().count.store(0);
    }
    setPendingObjects({});
}

}  // namespace zor40
