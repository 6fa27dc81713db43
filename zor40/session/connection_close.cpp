/*
 * Closes connections. zorClose resolves a handle, or the current connection when the handle is
 * null. While the connection is still connected, it first runs the on-close callbacks and the
 * registered cleanup and sends QUIT_SESSION. It then marks the record closed and tears down the
 * response thread, both sockets, the waiting requests and the pending bytes. A record is retired
 * only when its response thread ended within the join bound. zorCloseAll closes every record,
 * newest first. closeConnections and closeConnectionsAtExit close only connected records and then
 * drain this thread's messages; the exit variant shares one deadline across all joins and sends.
 */
#include "zor40/session/connection_close.h"

#include <mutex>

#include "platform/os/clock.h"
#include "platform/os/message_queue.h"
#include "platform/os/socket.h"
#include "platform/os/window.h"
#include "platform/runtime/trace.h"
#include "zor40/net/byte_channel.h"
#include "zor40/diag/client_log.h"
#include "zor40/connection/pending_bytes.h"
#include "zor40/wire/request_format.h"
#include "zor40/session/frame_io.h"
#include "zor40/session/response_thread.h"
#include "zor40/session/session_track.h"
#include "zor40/net/socket_utils.h"
#include "zor40/diag/trace_out.h"
#include "zor40/session/wait_slots.h"

namespace zor40 {
namespace {

struct CloseHooks {
    std::mutex mu;
    CloseCleanupFn cleanup;
};

CloseHooks& hooks() {
    // Allocated once and never deleted, so the hooks outlive the destructors of other statics
    // during exit.
    static CloseHooks* h = new CloseHooks;
    return *h;
}

void runCleanup(ConnHandle conn) {
    CloseCleanupFn fn;
    {
        std::lock_guard lk(hooks().mu);
        // Copied under the lock and called outside it. A cleanup that calls setCloseCleanup
        // therefore does not block on the non-recursive mutex.
        fn = hooks().cleanup;
    }
    if (fn) fn(conn);
}

void shutAndClose(SocketRecord& s) {
    // A zero handle means no socket. Shutting down before closing wakes any call blocked on the
    // handle.
    if (os::SOCKET h = os::SOCKET(s.hSocket.load())) os::shutdown(h, os::SD_BOTH);
    closeRecordSocket(s);
}

// Ends the response thread: the status says leave, the post wakes its message
// loop, the shut-down socket wakes a read in progress. False when it did not end.
bool endResponseThread(Connection& c, uint32_t joinMs = kCloseJoinMs) {
    // With no response thread there is nothing to end, which counts as ended.
    if (!c.hRspThread.load()) return true;
    if (auto w = reinterpret_cast<os::HWND>(c.hSocketWnd.load())) os::PostMessage(w, kSocketMessage, 0, 0);
    if (os::SOCKET h = os::SOCKET(c.hCSocket.hSocket.load())) os::shutdown(h, os::SD_BOTH);
    if (joinRspThread(c, joinMs)) return true;
    writeLogLine("Zor_Close: the response thread of slot " + std::to_string(c.iStackIndex) +
                 " did not end; its record is kept");
    return false;
}

}  // namespace

void setCloseCleanup(CloseCleanupFn fn) {
    std::lock_guard lk(hooks().mu);
    hooks().cleanup = std::move(fn);
}

void tearDownSockets(Connection& c) {
    endResponseThread(c);
    shutAndClose(c.hCSocket);
    shutAndClose(c.hCAuxSocket);
}

void zorClose(ConnHandle conn, uint32_t joinMs) {
    SessionTrack track(conn);
    ConnHandle target = conn ? conn : currentConnection();
    if (!target) return;
    // Noted before the close, because the current connection is cleared only if it was this one.
    const bool wasCurrent = target == currentConnection();
    ConnectionPtr c = resolve(target);
    if (!c) return;
    // Turned off first so that the connection being closed is not reconnected.
    c->lAutoReconnect.store(false);
    if (isConnected(target)) {
        runOnCloseCallbacks(target);
        {
            std::lock_guard lk(c->mu);
            // Cleared after they ran, so the callbacks run at most once.
            c->pOnClose.clear();
            c->onCloseNative.clear();
        }
        runCleanup(target);
        xqOut(std::string_view(" SEND QUIT..."));
        // Sent with no-reply flags, so the close does not wait for an answer.
        track.invoke(0, rt::Array{rt::Usual(rt::Symbol("QUIT_SESSION"))}, request::kNoReplyFlags);
        xqOut(std::string_view(" SESSION_QUIT"));
    }
    track.destroy();
    // Set before ending the thread, because the closed status is what tells the response thread to
    // leave.
    c->nStatus.store(kStatusClosed);
    const bool threadEnded = endResponseThread(*c, joinMs);
    shutAndClose(c->hCSocket);
    shutAndClose(c->hCAuxSocket);
    // Waiting requests wake and see the socket gone; each frees its own slot.
    wakeWaitSlots(target, wsa::kENOTSOCK);
    // Runs again after the sockets are gone. This also covers connections that were no longer
    // connected and skipped the first run.
    runCleanup(target);
    clearPendingBytes(c->iStackIndex);
    clearRecord(*c);
    // A thread that did not end may still touch the record, so that record is never recycled.
    if (threadEnded) retireRecord(*c);
    // Stored again so the record reads closed after clearRecord and retireRecord.
    c->nStatus.store(kStatusClosed);
    if (wasCurrent) setCurrentConnection(nullptr);
    rt::trace(" ZOR_CLOSE COMPLETE");
}

void zorCloseAll() {
    xqOut(std::string_view("ZOR_CLOSEALL"));
    std::vector<ConnectionPtr> all = allRecords();
    // Walks the records in reverse, closing the latest first.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        xqOut(">>>> " + std::to_string(reinterpret_cast<uintptr_t>(handleOf(**it))));
        zorClose(handleOf(**it));
    }
}

namespace {

void closeEach(const std::function<uint32_t()>& joinMs) {
    for (const ConnectionPtr& c : allRecords())
        if (isConnected(handleOf(*c))) zorClose(handleOf(*c), joinMs());
    os::MSG m;
    // Drains this thread's message queue, dispatching whatever the closes posted to its windows,
    // such as the socket-window wake-up.
    while (os::PeekMessage(&m, nullptr, 0, 0, os::PM_REMOVE)) {
        os::TranslateMessage(&m);
        os::DispatchMessage(&m);
    }
}

}  // namespace

void closeConnections() {
    closeEach([] { return kCloseJoinMs; });
}

void closeConnectionsAtExit() {
    // One deadline covers every close at exit, both for joining threads and for sends stuck on a
    // full buffer.
    const uint64_t deadline = os::nowMs() + kExitCloseMs;
    setSendGiveUpTime(deadline);
    closeEach([deadline] {
        uint64_t now = os::nowMs();
        // Each join gets only what is left. With a 5000 ms budget, a first close that takes 3200
        // ms leaves 1800 ms for the next; once past the deadline a join gets 0.
        return uint32_t(now < deadline ? deadline - now : 0);
    });
    // Cleared again so that later sends wait as long as needed.
    setSendGiveUpTime(0);
}

}  // namespace zor40
