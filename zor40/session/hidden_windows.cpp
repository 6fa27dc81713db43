/*
 * Hidden windows that carry socket notifications and cross-thread posts. connWndProc, the socket
 * window's procedure, handles power broadcasts and the idle-watch timer. On socket messages it
 * claims the socket for a read notification, pauses notifications and reads frames via socketGet;
 * on a close notification it suspends the connection and wakes waiting requests. mainWndProc
 * serves the shared notify and listener windows. Response messages evaluate a cargo's VALUE block
 * with the reply. Listener messages deliver remote events to pending objects, queued while a
 * dispatch or a waiting request is under way. Window handles and the queue share one mutex, and
 * each posted blob and routing block is freed by its receiver.
 */
#include "zor40/session/hidden_windows.h"

#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/socket_notify.h"
#include "platform/os/thread.h"
#include "platform/runtime/error.h"
#include "platform/runtime/object.h"
#include "platform/runtime/trace.h"
#include "zor40/net/byte_channel.h"
#include "zor40/diag/client_log.h"
#include "zor40/session/listener_registry.h"
#include "zor40/wire/request_format.h"
#include "zor40/session/response_thread.h"
#include "zor40/net/socket_utils.h"
#include "zor40/session/suspension.h"
#include "zor40/diag/trace_out.h"
#include "zor40/wire/value_blob.h"
#include "zor40/session/wait_slots.h"

namespace zor40 {
namespace {

constexpr uint32_t kLocalCloseStepMs = 100;

using Blob = std::vector<uint8_t>;

struct QueuedEvent {
    Blob* blob;
    RoutingBlock* block;
};

struct Windows {
    std::mutex mu;
    uintptr_t notify = 0;
    uintptr_t listener = 0;
    std::deque<QueuedEvent> queue;  // aListenerQueue
    bool dispatching = false;       // lDispatching
};

Windows& wins() {
    // Allocated once and never deleted, so it stays usable during exit.
    static Windows* w = new Windows;
    return *w;
}

bool registerClass(const char* name, os::WNDPROC proc) {
    os::WNDCLASS wc;
    wc.style = os::CS_GLOBALCLASS;
    wc.lpfnWndProc = proc;
    wc.hbrBackground = os::COLOR_WINDOW + 1;
    wc.lpszClassName = name;
    return os::RegisterClass(&wc) != 0;
}

// Yields 0 for a missing or destroyed window, which makes the ensure functions create a new one.
uintptr_t liveWindow(uintptr_t w) { return w && os::IsWindow(reinterpret_cast<os::HWND>(w)) ? w : 0; }

uintptr_t makeNotifyWindow(ConnHandle conn) {
    registerNotifyWindowClass();
    os::HWND w = os::CreateWindow(kNotifyWindowClass, "", 0, os::CW_USEDEFAULT, 0, os::CW_USEDEFAULT, 0, nullptr,
                                  nullptr, nullptr, nullptr);
    // The connection handle rides in the window's user data.
    if (w) os::SetWindowLongPtr(w, os::GWLP_USERDATA, os::LONG_PTR(reinterpret_cast<uintptr_t>(conn)));
    return reinterpret_cast<uintptr_t>(w);
}

// The socket window saw the peer close: the socket is shut down, not closed,
// so that its handle can never name another socket; closing is the owner's.
void peerClosed(Connection& c, os::LPARAM lParam) {
    xqOut(lParam == os::FD_CLOSE ? std::string("FD_CLOSE Received!!")
                                 : "FD_CLOSE+" + std::to_string(lParam) + " Received!!");
    // A connection the client broke itself, on a frame it refuses, keeps that cause.
    if (c.nStatus.load() == wsa::kEMSGSIZE) return;
    if (os::SOCKET s = os::SOCKET(c.hCSocket.hSocket.load())) os::shutdown(s, os::SD_BOTH);
    c.hCSocket.nLastError = wsa::kECONNRESET;
    // Moves the status to suspended unless a close or thread exit is under way. On failure
    // compare_exchange_weak reloads st, so a concurrent change is checked again.
    int32_t st = c.nStatus.load();
    // A close in progress keeps its status, so that the thread still leaves.
    while (st != kStatusClosed && st != kStatusThreadExit && st != kStatusThreadExited &&
           !c.nStatus.compare_exchange_weak(st, kStatusSuspended)) {
    }
    // No reply can come any more: every request waiting on the connection
    // learns it now, not at its next look at the status.
    wakeWaitSlots(handleOf(c), wsa::kECONNRESET);
    // Only local connections wait, in 100 ms steps up to kSuspendedSleepMs, for a close or thread
    // exit to begin.
    if (!c.lLocalhost) return;
    for (uint32_t waited = 0; waited < kSuspendedSleepMs; waited += kLocalCloseStepMs) {
        int32_t now = c.nStatus.load();
        if (now == kStatusClosed || now == kStatusThreadExit) break;
        os::Sleep(kLocalCloseStepMs);
    }
}

void freeEvent(QueuedEvent& e) {
    delete e.blob;
    delete e.block;
    // Zeroed so the entry cannot be freed twice.
    e = {nullptr, nullptr};
}

os::LRESULT onResponse(os::WPARAM wParam, os::LPARAM lParam) {
    auto* blob = reinterpret_cast<Blob*>(wParam);
    auto* block = reinterpret_cast<RoutingBlock*>(lParam);
    rt::trace("WM_ONRESPONSE---");
    // The cargo is taken out by the block's id, so one id yields its cargo once.
    std::optional<rt::Usual> cargo = block ? takeListenerCargo(int32_t(block->id)) : std::nullopt;
    if (cargo && blob) {
        rt::trace("i != 0  ---");
        rt::Array reply = bin2Array(blob->data(), blob->size()).array();
        delete blob;
        // Nulled so the delete on the shared exit path does nothing.
        blob = nullptr;
        // The reply needs a second element that is an array; its element 1 and the cargo's ARGMT
        // are the block's arguments.
        if (reply.size() > 1 && reply.at(1).isArray()) {
            rt::trace("eval oCG:Value---");
            rt::Usual block = cargoField(*cargo, "VALUE");
            if (block.isBlock()) {
                rt::Usual first = reply.at(1).array().at(1);
                rt::Usual argmt = cargoField(*cargo, "ARGMT");
                rt::Sequence([&] { rt::Eval(block, {first, argmt}); });
            }
        }
    } else {
        rt::trace("i == 0  ---");
    }
    delete blob;
    // This handler owns both posted objects and frees them on every path.
    delete block;
    return 1;
}

// Runs one listener event on its target, or on every unknown pending object.
void runListenerEvent(ConnHandle conn, const rt::Array& args) {
    static const rt::Symbol onRemoteEvent("ONREMOTEEVENT");
    std::vector<rt::Usual> params(args.begin(), args.end());
    auto deliver = [&](const rt::Usual& target) {
        if (!rt::IsMethod(target, onRemoteEvent)) return;
        rt::Sequence([&] { rt::Send(target, onRemoteEvent, rt::Args(params)); });
    };
    // The event's first argument is the id of the pending object it targets.
    rt::Usual target = pendingObject(conn, int32_t(args.at(0).toInt64()));
    if (target.isObject()) {
        deliver(target);
        return;
    }
    // With no object for that id, every unknown pending object of the connection gets the event.
    for (const rt::Usual& o : unknownPendingObjects(conn)) {
        deliver(o);
        std::this_thread::yield();
    }
    rt::trace("   <<< Unknown ");
}

os::LRESULT onListener(os::WPARAM wParam, os::LPARAM lParam) {
    Windows& w = wins();
    QueuedEvent cur{reinterpret_cast<Blob*>(wParam), reinterpret_cast<RoutingBlock*>(lParam)};
    rt::trace("WM_ONLISTENER---");
    std::this_thread::yield();
    {
        std::lock_guard lk(w.mu);
        // The event waits while another dispatch runs, including a re-entry through a message
        // loop, or while any request awaits a reply.
        if (w.dispatching || anyWaitSlotBusy()) {
            rt::trace("WM_ONLISTENER-->POST");
            for (QueuedEvent& e : w.queue)
                if (e.block && cur.block && e.block->id == cur.block->id && e.block->conn == cur.block->conn) {
                    freeEvent(e);
                    e = cur;
                    return 1;
                }
            w.queue.push_back(cur);
            return 1;
        }
        // Claimed under the lock, so only one dispatch loop runs at a time.
        w.dispatching = true;
    }
    while (cur.blob) {
        rt::Array a = bin2Array(cur.blob->data(), cur.blob->size()).array();
        ConnHandle conn = cur.block ? cur.block->conn : nullptr;
        // Freed before running, because the decoded array no longer needs the blob.
        freeEvent(cur);
        if (a.empty()) {
            writeLogLine("Zor: dispatching events abort");
            // Stops dispatching; events still queued wait for the next listener message.
            break;
        }
        runListenerEvent(conn, a.at(1).array());
        std::lock_guard lk(w.mu);
        // Events queued during the run are taken one at a time under the lock.
        if (w.queue.empty()) break;
        cur = w.queue.front();
        w.queue.pop_front();
    }
    {
        std::lock_guard lk(w.mu);
        w.dispatching = false;
    }
    std::this_thread::yield();
    return 1;
}

}  // namespace

bool registerSocketWindowClass() {
    // The static runs registration once; later calls answer the first result.
    static const bool done = registerClass(kSocketWindowClass, connWndProc);
    return done;
}

bool registerNotifyWindowClass() {
    static const bool done = registerClass(kNotifyWindowClass, mainWndProc);
    return done;
}

os::LRESULT connWndProc(os::HWND hwnd, os::UINT message, os::WPARAM wParam, os::LPARAM lParam) {
    if (!hwnd) {
        rt::trace("hwnd null");
        return os::DefWindowProc(hwnd, message, wParam, lParam);
    }
    if (message == os::WM_POWERBROADCAST) {
        rt::trace("WM_POWERBROADCAST (conn)");
        onPowerChangeEvent(uint32_t(wParam));
        return 1;
    }
    if (message == os::WM_TIMER && uintptr_t(wParam) == kIdleWatchTimer) {
        idleWatchTick(reinterpret_cast<ConnHandle>(os::GetWindowLongPtr(hwnd, os::GWLP_USERDATA)),
                      reinterpret_cast<uintptr_t>(hwnd));
        return 0;
    }
    if (message != kSocketMessage) return os::DefWindowProc(hwnd, message, wParam, lParam);
    auto conn = reinterpret_cast<ConnHandle>(os::GetWindowLongPtr(hwnd, os::GWLP_USERDATA));
    ConnectionPtr c = resolve(conn);
    // Ignores notifications for a socket other than the connection's current one.
    if (!c || wParam == 0 || int64_t(wParam) != c->hCSocket.hSocket.load()) return 0;
    if (lParam == os::FD_READ) {
        // A requester reading its own reply holds the socket: the mark, left
        // before the claim is tried, makes it announce this notification again
        // when it lets go, whenever that happens.
        c->readMissed.store(true);
        ReadClaim reading(*c);
        if (!reading) {
            xqOut(std::string_view("   _hConn.lBusy"));
            return 0;
        }
        // Cleared once the claim holds, since this handler reads now.
        c->readMissed.store(false);
        // A notification that a requester's own read overtook finds nothing:
        // reading would wait for the next frame with the socket held.
        if (!bytesWaiting(*c)) {
            // Re-arms read and close notifications without reading.
            sockNotifyTo(c->hCSocket, reinterpret_cast<uintptr_t>(hwnd), kReadCloseEvents);
            return 0;
        }
        // Notifications pause while the frames are read; the descriptor stays non-blocking.
        sockNotifyTo(c->hCSocket, 0, 0);
        socketGet(conn, true);
        // Re-armed only if the socket still exists after the read.
        if (c->hCSocket.hSocket.load()) sockNotifyTo(c->hCSocket, reinterpret_cast<uintptr_t>(hwnd), kReadCloseEvents);
        return 0;
    }
    if (lParam & os::FD_CLOSE) peerClosed(*c, lParam);
    return 0;
}

os::LRESULT mainWndProc(os::HWND hwnd, os::UINT message, os::WPARAM wParam, os::LPARAM lParam) {
    if (message == request::kOnResponse) return onResponse(wParam, lParam);
    if (message == request::kOnListener) return onListener(wParam, lParam);
    return os::DefWindowProc(hwnd, message, wParam, lParam);
}

uintptr_t notifyWindow() {
    Windows& w = wins();
    std::lock_guard lk(w.mu);
    return liveWindow(w.notify);
}

// Created on first need, and again if the window was destroyed.
uintptr_t ensureNotifyWindow(ConnHandle conn) {
    Windows& w = wins();
    std::lock_guard lk(w.mu);
    if (!liveWindow(w.notify)) w.notify = makeNotifyWindow(conn);
    return w.notify;
}

uintptr_t listenerWindow() {
    Windows& w = wins();
    std::lock_guard lk(w.mu);
    return liveWindow(w.listener);
}

uintptr_t initListenerWnd() {
    Windows& w = wins();
    std::lock_guard lk(w.mu);
    // The listener window carries no connection in its user data.
    if (!liveWindow(w.listener)) w.listener = makeNotifyWindow(nullptr);
    return w.listener;
}

bool postToListener(unsigned message, std::vector<uint8_t> blob, uint32_t id, ConnHandle conn) {
    uintptr_t w = listenerWindow();
    if (!w) return false;
    auto* b = new Blob(std::move(blob));
    auto* block = new RoutingBlock{id, conn};
    // On success the window's handler owns both objects; on failure they are freed here.
    if (os::PostMessage(reinterpret_cast<os::HWND>(w), message, os::WPARAM(b), os::LPARAM(block))) return true;
    delete b;
    delete block;
    return false;
}

bool waitingForResponse() { return anyWaitSlotBusy(); }

size_t queuedListenerEvents() {
    Windows& w = wins();
    std::lock_guard lk(w.mu);
    return w.queue.size();
}

void resetHiddenWindows() {
    Windows& w = wins();
    std::lock_guard lk(w.mu);
    for (uintptr_t* h : {&w.notify, &w.listener}) {
        auto hwnd = reinterpret_cast<os::HWND>(*h);
        os::DWORD pid = 0;
        // Only windows of this thread are destroyed; others are just forgotten.
        if (*h && os::IsWindow(hwnd) && os::GetWindowThreadProcessId(hwnd, &pid) == os::GetCurrentThreadId())
            os::DestroyWindow(hwnd);
        *h = 0;
    }
    // Queued events are freed, since nothing will dispatch them.
    for (QueuedEvent& e : w.queue) freeEvent(e);
    w.queue.clear();
    w.dispatching = false;
}

}  // namespace zor40
