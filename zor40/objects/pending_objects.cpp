/*
 * Keeps one list of {connection, id, notify object, unknown flag} entries, in the order they were
 * registered, and answers look-ups by id, by 1-based position or by object identity.
 * installPendingObjectLookups hands two closures over this same list to the listener registry, so
 * the listener window reads entries while other threads add or remove them. Every access takes the
 * one mutex.
 */
#include "zor40/objects/pending_objects.h"

#include <algorithm>
#include <mutex>

#include "platform/runtime/object.h"
#include "zor40/session/listener_registry.h"

namespace zor40 {
namespace {

struct Entry {
    ConnHandle conn;
    int32_t id;
    rt::Usual notify;
    bool unknown = false;
};

struct List {
    std::mutex mu;
    std::vector<Entry> entries;
};

// Allocated once and never destroyed, so calls made while statics are torn down still find the
// list.
List& list() {
    static List* l = new List;
    return *l;
}

// A NIL or non-object notify never matches, so it is never flagged or found as unknown.
bool sameObject(const rt::Usual& a, const rt::Usual& b) { return a.isObject() && b.isObject() && a.object() == b.object(); }

}  // namespace

size_t registerPendingObject(ConnHandle conn, int32_t objectId, const rt::Usual& notify) {
    std::lock_guard lk(list().mu);
    // Duplicates are kept and look-ups answer the earliest: if id 7 is registered twice, the first
    // entry's notify object is found.
    list().entries.push_back({conn, objectId, notify});
    return list().entries.size();
}

void unregisterPendingObject(ConnHandle conn, int32_t objectId) {
    std::lock_guard lk(list().mu);
    auto& e = list().entries;
    e.erase(std::remove_if(e.begin(), e.end(),
                           [&](const Entry& x) { return x.conn == conn && (objectId == 0 || x.id == objectId); }),
            e.end());
}

rt::Usual getPendingObject(ConnHandle conn, int32_t objectId) {
    std::lock_guard lk(list().mu);
    for (const Entry& x : list().entries)
        if (x.id == objectId && (!conn || x.conn == conn)) return x.notify;
    return rt::Usual();
}

rt::Usual getPendingObjectByPos(size_t n) {
    std::lock_guard lk(list().mu);
    // Positions are 1-based and shift after an unregister: with three entries, n 0 or n 4 answers
    // NIL.
    return n >= 1 && n <= list().entries.size() ? list().entries[n - 1].notify : rt::Usual();
}

int32_t getPendingObjectIdByPos(size_t n) {
    std::lock_guard lk(list().mu);
    return n >= 1 && n <= list().entries.size() ? list().entries[n - 1].id : 0;
}

bool isUnknownPendingObject(const rt::Usual& notify) {
    std::lock_guard lk(list().mu);
    for (const Entry& x : list().entries)
        if (sameObject(x.notify, notify)) return x.unknown;
    return false;
}

void setUnknownPendingHandler(const rt::Usual& notify) {
    std::lock_guard lk(list().mu);
    for (Entry& x : list().entries)
        if (sameObject(x.notify, notify)) x.unknown = true;
}

size_t pendingObjectCount() {
    std::lock_guard lk(list().mu);
    return list().entries.size();
}

void installPendingObjectLookups() {
    PendingObjects p;
    p.find = [](ConnHandle conn, int32_t id) { return getPendingObject(conn, id); };
    // Matches the connection exactly, so a null handle finds only entries registered with a null
    // connection.
    p.unknown = [](ConnHandle conn) {
        std::lock_guard lk(list().mu);
        std::vector<rt::Usual> out;
        for (const Entry& x : list().entries)
            if (x.unknown && x.conn == conn) out.push_back(x.notify);
        return out;
    };
    setPendingObjects(std::move(p));
}

void resetPendingObjects() {
    std::lock_guard lk(list().mu);
    list().entries.clear();
}

}  // namespace zor40
