/*
 * Queues {connection, id} releases under one mutex and sends them later. addAxitItem appends and
 * flushes past the limit. flushAxitItems swaps the whole list out, groups it by connection and
 * sends one no-reply #MULTIAXIT per connection, while extractAxitIds lets a call take its
 * connection's ids instead. An atomic copy of the size lets queuedReleases and the flush's first
 * test skip the lock, and the flushing flag keeps a second flush from starting while one sends.
 */
#include "zor40/objects/release_queue.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/runtime/object.h"
#include "zor40/objects/command_bag.h"
#include "zor40/session/session_track.h"
#include "zor40/session/suspension.h"
#include "zor40/diag/trace_out.h"

namespace zor40 {
namespace {

struct Item {
    ConnHandle conn;
    int32_t id;
};

struct Queue {
    std::mutex mu;
    std::vector<Item> items;
    // items.size(), set under mu as they change: read without it.
    std::atomic<size_t> count{0};
    bool flushing = false;  // a flush is under way
};

Queue& queue() {
    static Queue* q = new Queue;
    return *q;
}

rt::Usual releaseSym(const char* name) { return rt::Usual(rt::Symbol(name)); }

rt::Array idArray(const std::vector<int32_t>& ids) {
    rt::Array a;
    for (int32_t id : ids) a.push_back(rt::Usual(id));
    return a;
}

// One {#_SYS, #MULTIAXIT, ids} without reply.
void sendReleases(ConnHandle conn, const std::vector<int32_t>& ids) {
    SessionTrack track(conn);
    track.lNoResponse = true;
    track.netSend(rt::Array{rt::Usual(0), rt::Usual(rt::Array{releaseSym("_SYS"), releaseSym("MULTIAXIT"), rt::Usual(idArray(ids))}),
                            rt::Usual(5)});
    track.destroy();
}

}  // namespace

void addAxitItem(ConnHandle conn, int32_t objectId) {
    bool full;
    {
        std::lock_guard lk(queue().mu);
        // Tested before the push: with 501 queued, the 502nd add flushes.
        full = queue().items.size() > kMaxQueuedReleases;
        // The release in hand is queued too, so that the flush sends it with the rest.
        queue().items.push_back({conn, objectId});
        queue().count.store(queue().items.size());
    }
    // Called after the lock is let go, since flushAxitItems takes the same non-recursive mutex.
    if (full) flushAxitItems();
}

void flushAxitItems() {
    Queue& q = queue();
    if (q.count.load() == 0) return;
    std::vector<Item> taken;
    {
        std::lock_guard lk(q.mu);
        // Rechecked under the lock, because the unlocked count may be stale.
        if (q.items.empty()) return;
        // A skipped flush leaves every item queued for a later flush.
        if (rt::InCollect() || q.flushing || suspendCount() >= 1 || bagCommitInProgress()) {
            xqOut(std::string_view("FLUSHAXITITEMS"));
            xqOut(std::string_view("ignore"));
            xqOut(std::string(rt::InCollect() ? "T" : "F") + " " + (q.flushing ? "T" : "F"));
            return;
        }
        // Set before sending, so a flush entered again meanwhile returns at once and its items
        // wait.
        q.flushing = true;
        taken.swap(q.items);
        q.count.store(0);
    }
    // Grouped by connection, walking from the last item to the first.
    std::vector<std::pair<ConnHandle, std::vector<int32_t>>> groups;
    // For example, [(A,1),(B,2),(A,3)] gives A {3,1} and then B {2}.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& p) { return p.first == it->conn; });
        if (g == groups.end()) groups.push_back({it->conn, {it->id}});
        else g->second.push_back(it->id);
    }
    for (const auto& [conn, ids] : groups) {
        try {
            // Releases of a connection that is no longer connected, or whose send throws, are not
            // queued again.
            if (isConnected(conn)) sendReleases(conn, ids);
        } catch (...) {
            // A release that cannot go is dropped with its connection.
        }
    }
    std::lock_guard lk(q.mu);
    q.flushing = false;
}

std::vector<int32_t> extractAxitIds(ConnHandle conn) {
    std::lock_guard lk(queue().mu);
    std::vector<int32_t> ids;
    auto& items = queue().items;
    // Ids come out last-queued first: if A queued 1 and then 3, the result is {3,1}.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->conn == conn) ids.push_back(it->id);
    items.erase(std::remove_if(items.begin(), items.end(), [&](const Item& i) { return i.conn == conn; }), items.end());
    queue().count.store(items.size());
    return ids;
}

rt::Array extractAxitItems(ConnHandle conn) {
    std::vector<int32_t> ids = extractAxitIds(conn);
    if (ids.empty()) return rt::Array();
    return rt::Array{rt::Usual(rt::Array{rt::Usual::pointer(conn), rt::Usual(idArray(ids))})};
}

// The value may be stale by the time the caller acts; extract and flush check again under the
// lock.
size_t queuedReleases() { return queue().count.load(); }

void dropQueuedReleases(ConnHandle conn) { extractAxitIds(conn); }

void installReleaseFlusher() {
    setReleaseFlusher([](SessionTrack&) { flushAxitItems(); });
}

void resetReleaseQueue() {
    std::lock_guard lk(queue().mu);
    queue().items.clear();
    queue().count.store(0);
    queue().flushing = false;
}

}  // namespace zor40
