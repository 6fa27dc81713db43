#include "zor40/objects/command_bag.h"

#include <atomic>
#include <mutex>

#include "platform/runtime/error.h"
#include "zor40/session/session_track.h"
#include "zor40/diag/zor_error.h"

namespace zor40 {
namespace {

struct Bag {
    std::mutex mu;
    // The connection whose bag is open: changed under mu, read without it by
    // a call that only looks whether a bag is open at all.
    std::atomic<ConnHandle> conn{nullptr};
    rt::Array items;            // {object id, command, flags} in call order
    bool committing = false;
};

Bag& bag() {
    static Bag* b = new Bag;
    return *b;
}

rt::Usual sym(const char* name) { return rt::Usual(rt::Symbol(name)); }

ConnHandle connOrCurrent(ConnHandle conn) { return conn ? conn : currentConnection(); }

// The commit flag is cleared however the commit ends, a raised error included.
struct CommitMark {
    CommitMark() {
        std::lock_guard lk(bag().mu);
        bag().committing = true;
    }
    ~CommitMark() {
        std::lock_guard lk(bag().mu);
        bag().committing = false;
    }
};

// The bag connection, or the current one when there is none.
ConnHandle trackConnection() {
    std::lock_guard lk(bag().mu);
    ConnHandle open = bag().conn.load();
    return open ? open : currentConnection();
}

// Sends a system command through a track; an empty answer with an error object
// raises it, without one answers `empty`.
rt::Array sendBagCommand(SessionTrack& track, const rt::Array& command, bool& failed) {
    rt::Array result = track.netSend(rt::Array{rt::Usual(0), rt::Usual(command), rt::Usual(0)});
    failed = result.empty();
    if (failed && track.oErrorState.isObject()) {
        rt::ObjectRef err(track.oErrorState.object());
        track.destroy();
        rt::Raise(err);
    }
    track.destroy();
    return result;
}

}  // namespace

ConnHandle cmdBagInit(ConnHandle conn) {
    conn = connOrCurrent(conn);
    {
        std::lock_guard lk(bag().mu);
        if (!bag().conn) {
            bag().items = rt::Array();
            bag().conn = conn;
            return conn;
        }
    }
    raiseClientError(rt::Usual(), rt::Symbol("CMDBAGINIT"), 0, "CMDBAGINIT", sym("BAGPENDING"));
    return conn;
}

bool cmdBagActive(ConnHandle conn) {
    conn = connOrCurrent(conn);
    std::lock_guard lk(bag().mu);
    return bag().conn && bag().conn == conn;
}

rt::Array cmdBagCancel() {
    std::lock_guard lk(bag().mu);
    bag().conn = nullptr;
    bag().items = rt::Array();
    return rt::Array();
}

rt::Usual cmdBagCommit() {
    SessionTrack track(trackConnection());
    CommitMark mark;
    rt::Array items;
    {
        std::lock_guard lk(bag().mu);
        bag().conn = nullptr;
        items = bag().items;
        bag().items = rt::Array();
    }
    bool failed = false;
    rt::Array result = sendBagCommand(track, rt::Array{sym("_SYS"), sym("BAGCOMMIT"), rt::Usual(items)}, failed);
    if (failed) return rt::Usual(false);
    return result.at(0);
}

rt::Array cmdBagLastResults() {
    SessionTrack track(trackConnection());
    {
        std::lock_guard lk(bag().mu);
        bag().conn = nullptr;
    }
    bool failed = false;
    rt::Array result = sendBagCommand(track, rt::Array{sym("_SYS"), sym("BAGRESULTS")}, failed);
    if (failed) return rt::Array();
    rt::Usual first = result.at(0);
    return first.isArray() ? first.array() : rt::Array{first};
}

bool appendToBag(ConnHandle conn, int32_t objectId, const rt::Array& command, uint32_t flags) {
    if (!bag().conn.load()) return false;
    std::lock_guard lk(bag().mu);
    if (!bag().conn || bag().conn != conn) return false;
    bag().items.push_back(rt::Usual(rt::Array{rt::Usual(objectId), rt::Usual(command), rt::Usual(int32_t(flags))}));
    return true;
}

size_t bagItemCount() {
    std::lock_guard lk(bag().mu);
    return bag().items.size();
}

bool bagCommitInProgress() {
    std::lock_guard lk(bag().mu);
    return bag().committing;
}

void resetCommandBag() {
    std::lock_guard lk(bag().mu);
    bag().conn = nullptr;
    bag().items = rt::Array();
    bag().committing = false;
}

}  // namespace zor40
