#include "zor40/session/response_thread.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/message_queue.h"
#include "platform/os/socket_notify.h"
#include "platform/os/spin_wait.h"
#include "platform/os/sync.h"
#include "platform/os/thread.h"
#include "platform/os/timer.h"
#include "platform/os/window.h"
#include "platform/runtime/object.h"
#include "zor40/wire/blob_format.h"
#include "zor40/diag/client_log.h"
#include "zor40/session/frame_io.h"
#include "zor40/wire/frame_format.h"
#include "zor40/session/hidden_windows.h"
#include "zor40/connection/pending_bytes.h"
#include "zor40/wire/request_format.h"
#include "zor40/net/socket_channel.h"
#include "zor40/net/socket_utils.h"
#include "zor40/connection/thread_locks.h"
#include "zor40/diag/trace_out.h"
#include "zor40/session/wait_slots.h"

namespace zor40 {
namespace {

constexpr uint32_t kStopAckPolls = 3;
constexpr uint32_t kStopAckPollMs = 100;

struct ReconnectWindow {
    std::mutex mu;
    bool set = false;
    uint32_t deadline = 0;
};

ReconnectWindow& reconnectWindow() {
    static ReconnectWindow* w = new ReconnectWindow;
    return *w;
}

// Socket errors that end every wait of the connection.
bool abortingError(int32_t e) {
    for (int32_t x : {10049, 10038, 10061, 10093, 10053, 10065, 10014, 10057})
        if (e == x) return true;
    return false;
}

bool stillRegistered(const ConnectionPtr& c) { return recordInSlot(int(c->iStackIndex)) == c; }

// A frame length the client refuses leaves no way to find the next frame, so
// the connection is broken: its status keeps the cause, the socket is shut
// down (the server sees the end, nothing more is read from it) and every
// request waiting on it fails with that cause.
void breakOnRefusedFrame(Connection& c, ConnHandle conn) {
    std::string host;
    {
        std::lock_guard lk(c.mu);
        host = c.pszHost;
    }
    writeLogLine("The connection to " + host + ":" + std::to_string(c.wPort) +
                 " is broken: its server sent a frame length the client refuses");
    int32_t ready = kStatusReady;
    c.nStatus.compare_exchange_strong(ready, wsa::kEMSGSIZE);
    if (os::SOCKET s = os::SOCKET(c.hCSocket.hSocket.load())) os::shutdown(s, os::SD_BOTH);
    wakeWaitSlots(conn, wsa::kEMSGSIZE);
}

}  // namespace

os::DWORD socketThread(ConnHandle h) {
    ConnectionPtr c = resolve(h);
    if (!c) return 0;
    // One message loop per connection: a connection that already has its socket
    // window is served by another thread.
    if (c->hSocketWnd.load()) {
        xqOut(std::string_view("END OF THREAD"));
        return 0;
    }
    os::HWND w = os::CreateWindow(kSocketWindowClass, "", 0, os::CW_USEDEFAULT, 0, os::CW_USEDEFAULT, 0, nullptr,
                                  nullptr, nullptr, nullptr);
    if (!w) {
        xqOut(std::string_view("END OF THREAD"));
        return 0;
    }
    os::SetWindowLongPtr(w, os::GWLP_USERDATA, os::LONG_PTR(reinterpret_cast<uintptr_t>(h)));
    c->hSocketWnd.store(reinterpret_cast<uintptr_t>(w));
    c->nStatus.store(kStatusReady);
    sockNotifyTo(c->hCSocket, reinterpret_cast<uintptr_t>(w), kReadCloseEvents);
    xqOut(std::string_view("Entering the message loop...."));
    os::MSG m;
    while (os::GetMessage(&m, nullptr, 0, 0) > 0) {
        os::TranslateMessage(&m);
        os::DispatchMessage(&m);
        int32_t st = c->nStatus.load();
        if (st == kStatusClosed) {
            xqOut(std::string_view("SESSION_QUIT"));
            break;
        }
        if (st == kStatusThreadExit) {
            xqOut(std::string_view("SESSION_EXIT"));
            break;
        }
    }
    xqOut(std::string_view("Exiting the message loop...."));
    c->lBusy.store(false);
    int32_t exiting = kStatusThreadExit;
    c->nStatus.compare_exchange_strong(exiting, kStatusThreadExited);
    if (os::SOCKET s = os::SOCKET(c->hCSocket.hSocket.load())) os::WSAAsyncSelect(s, nullptr, 0, 0);
    os::DestroyWindow(w);
    uintptr_t mine = reinterpret_cast<uintptr_t>(w);
    c->hSocketWnd.compare_exchange_strong(mine, 0);
    xqOut(std::string_view("END OF THREAD"));
    return 0;
}

bool safeTimeout(uint32_t ms) {
    ReconnectWindow& w = reconnectWindow();
    std::lock_guard lk(w.mu);
    uint32_t now = os::GetTickCount();
    if (ms != 0) {
        w.deadline = now + ms;
        w.set = true;
    }
    return !w.set || os::tickDiff(now, w.deadline) > 0;
}

void resetSafeTimeout() {
    ReconnectWindow& w = reconnectWindow();
    std::lock_guard lk(w.mu);
    w.set = false;
}

int32_t routingIdOf(const std::vector<uint8_t>& blob) {
    if (blob.size() < request::kRoutableFrame) return -1;
    int32_t v = int32_t(blob::getU32(blob.data() + request::kRoutingIdOffset));
    int64_t id = int64_t(v) + request::kRoutingBias;
    return int32_t(id < 0 ? -id : id);
}

void routeFrame(ConnHandle conn, std::vector<uint8_t> blob, bool& endRead) {
    routeFrameOf(resolve(conn), conn, std::move(blob), endRead);
}

void routeFrameOf(const ConnectionPtr& c, ConnHandle conn, std::vector<uint8_t> blob, bool& endRead) {
    if (!c) return;
    const int32_t id = routingIdOf(blob);
    if (id < 0) return;
    c->nLastFrameLen.store(uint32_t(blob.size()));
    if (id == request::kCallEvent || id == request::kCallEventAlt) {
        std::lock_guard lk(thLock());
        if (c->aEvents.size() >= kMaxQueuedEvents) c->aEvents.pop_front();
        c->aEvents.push_back({std::move(blob), id});
        c->nEvents.store(uint32_t(c->aEvents.size()));
        return;
    }
    if (id >= request::kFirstSlot && id <= request::kLastRequestSlot) {
        if (deliverToWaitSlot(conn, id, std::move(blob))) {
            if (stillRegistered(c)) endRead = true;
            else xqOut(std::string_view("Manage data in index buffer"));
        } else {
            xqOut(std::string_view(" !!!!! UNKNOWN EVENT ID"));
        }
        return;
    }
    if (id == request::kListenerEvent && listenerWindow()) {
        xqOut(std::string_view("iEvent = 101 : WM_ONLISTENER->"));
        postToListener(request::kOnListener, std::move(blob), uint32_t(id), conn);
    } else if (id >= request::kFirstLateResult && id <= request::kLastLateResult) {
        xqOut(std::string_view("no wait response event"));
        xqOut(std::string_view("PostMessage WM_ONRESPONSE"));
        postToListener(request::kOnResponse, std::move(blob), uint32_t(id - request::kLateResultBase), conn);
    } else if (id >= request::kFirstUnassigned) {
        xqOut(std::string_view("event unknown"));
        c->nLastFrameLen.store(0);
        return;
    } else {
        xqOut(std::string_view("event on job id"));
        postToListener(request::kOnListener, std::move(blob), uint32_t(id), conn);
    }
    std::this_thread::yield();
}

namespace {

bool socketReadable(os::SOCKET s, uint32_t ms) {
    os::SocketSet set{};
    os::SocketSetAdd(s, &set);
    os::timeval tv{long(ms / 1000), long(ms % 1000) * 1000};
    return os::select(0, &set, nullptr, nullptr, &tv) > 0;
}

}  // namespace

bool bytesWaiting(Connection& c) {
    return pendingByteCount(c.iStackIndex) > 0 || socketReadable(os::SOCKET(c.hCSocket.hSocket.load()), 0);
}

namespace {

// The read loop of __SocketGet on the record `c` that `conn` named when the
// caller resolved it (null: none). With `onlyReady` it ends, rather than wait
// for the next frame, when no byte of one has come yet.
bool readFrames(const ConnectionPtr& c, ConnHandle conn, bool fromWindow, bool onlyReady, int* routed = nullptr) {
    if (!c || !stillNamedBy(*c, conn)) return true;
    int32_t st = c->nStatus.load();
    if (st == kStatusSuspended || st == kStatusClosed) {
        xqOut(std::string_view("__SocketGet on unknown connection"));
        return true;
    }
    if (fromWindow && c->lBusy.load()) {
        xqOut(std::string_view("   _hConn.lBusy"));
        return true;
    }
    if (!fromWindow) c->lBusy.store(true);
    bool ended = false, onError = false;
    bool first = true;
    while (!ended && stillNamedBy(*c, conn) && isConnected(*c) && c->nStatus.load() != kStatusClosed) {
        if (onlyReady && !first && !bytesWaiting(*c)) break;
        first = false;
        bool compressed = c->lCompress.load();
        const std::string key = frameKeyOf(*c);
        if (rt::InCollect() && !fromWindow) {
            xqOut(std::string_view("   __SocketGet >>> InCollect "));
            std::this_thread::yield();
        }
        setSocketWaitTime(kReadWaitMs);
        c->hCSocket.nLastError = 0;
        SocketChannel ch(os::SOCKET(c->hCSocket.hSocket.load()));
        Bytes blob;
        bool ok = receiveBlob(ch, c->hCSocket, c->iStackIndex, compressed, key, false, blob);
        setSocketWaitTime(0);
        if (ok && blob.size() >= request::kRoutableFrame) {
            if (routed) ++*routed;
            if (stillNamedBy(*c, conn)) routeFrameOf(c, conn, std::move(blob), ended);
            // Bytes of the next frame that came with this one are read now:
            // no notification will announce them.
            if (ended && pendingByteCount(c->iStackIndex) > 0) ended = false;
            continue;
        }
        if (!blob.empty()) xqOut(std::string_view("iTemp>0 .and. iTemp<18 WSAEFAULT ?"));
        int32_t err = c->hCSocket.nLastError.load();
        if (err == wsa::kEMSGSIZE) {
            xqOut(std::string_view("(__SocketGet) FRAME REFUSED"));
            breakOnRefusedFrame(*c, conn);
            ended = onError = true;
        } else if (abortingError(err)) {
            xqOut("(__SocketGet) ABORTING ERROR: " + std::to_string(err));
            wakeWaitSlots(conn, err);
            ended = onError = true;
        } else if (err != 0) {
            xqOut("nothing to get " + std::to_string(err));
            for (rt::Symbol s : waitingCommands(conn)) xqOut("waiting id " + std::string(s ? s.name() : ""));
            ended = true;
        }
        std::this_thread::yield();
    }
    if (!fromWindow) c->lBusy.store(false);
    return onError;
}

}  // namespace

bool socketGet(ConnHandle conn, bool fromWindow) { return readFrames(resolve(conn), conn, fromWindow, false); }

void announceRead(Connection& c) {
    auto w = reinterpret_cast<os::HWND>(c.hSocketWnd.load());
    if (w && os::IsWindow(w))
        os::PostMessage(w, kSocketMessage, os::WPARAM(c.hCSocket.hSocket.load()), os::LPARAM(os::FD_READ));
}

OwnReplyRead::OwnReplyRead(const ConnectionPtr& c) : c_(c), claim_(*c) {
    socket_ = c->hCSocket.hSocket.load();
    window_ = c->hSocketWnd.load();
    if (!claim_) {
        // Another thread reads the socket, and may leave its notifications
        // paused when it lets go: the mark makes it announce a read to the
        // window then. A claim let go meanwhile is taken after all.
        c->readMissed.store(true);
        if (!claim_.retry()) return;
        c->readMissed.store(false);
    }
    if (!socket_ || !window_ || c->nStatus.load() != kStatusReady) {
        claim_.release();
        return;
    }
    c->ownReads.fetch_add(1);
    // The window's registration is paused, not dropped: giving it back then
    // costs one poller call and no look at the socket. A socket the window
    // has not registered (yet) is registered when it is handed back. A pause
    // that the requester before left in place (the usual case, looked at
    // first) is taken over as it is.
    paused_ = os::asyncSelectPaused(os::SOCKET(socket_)) || os::pauseAsyncSelect(os::SOCKET(socket_));
    if (!paused_ && sockNotifyTo(c->hCSocket, 0, 0) != 0) claim_.release();
}

OwnReplyRead::~OwnReplyRead() { handBack(); }

bool OwnReplyRead::leaveToNextRequester() {
    return paused_ && c_->nStatus.load() == kStatusReady && c_->hCSocket.hSocket.load() == socket_ &&
           c_->hSocketWnd.load() == window_ && pendingByteCount(c_->iStackIndex) == 0 &&
           awaitingReplies(handleOf(*c_)) == 0;
}

void OwnReplyRead::handBack() {
    if (!active()) return;
    if (leaveToNextRequester()) {
        if (!c_->idleTimerSet) {
            c_->idleTimerSet =
                os::SetTimer(reinterpret_cast<os::HWND>(window_), kIdleWatchTimer, kIdleWatchMs, nullptr) != 0;
        }
        if (c_->idleTimerSet) {
            // A requester that found the socket claimed meanwhile left its
            // mark: letting go announces a read to the window, which takes
            // the notifications back.
            claim_.release();
            return;
        }
    }
    // The claim goes first: the notifications given back announce at once a
    // frame that is waiting, and the window must then find the socket free.
    claim_.release();
    // The window takes the socket back only if the connection still has both:
    // a reconnection or a close set up or dropped the notifications itself.
    if (c_->hCSocket.hSocket.load() == socket_ && c_->hSocketWnd.load() == window_ &&
        os::IsWindow(reinterpret_cast<os::HWND>(window_))) {
        if (paused_)
            os::resumeAsyncSelect(os::SOCKET(socket_));
        else
            sockNotifyTo(c_->hCSocket, window_, kReadCloseEvents);
        // Bytes already taken from the socket raise no notification of their own.
        if (pendingByteCount(c_->iStackIndex) > 0) announceRead(*c_);
    }
}

bool OwnReplyRead::pullWaiting() {
    if (pendingByteCount(c_->iStackIndex) > 0) return true;
    thread_local std::unique_ptr<char[]> scratch(new char[frame::kReadChunk]);
    int n = os::recv(os::SOCKET(socket_), scratch.get(), int(frame::kReadChunk), os::MSG_NOWAIT);
    if (n > 0) {
        addPendingBytes(c_->iStackIndex, reinterpret_cast<const uint8_t*>(scratch.get()), size_t(n));
        return true;
    }
    // The end or an error: the read that follows meets it and reports it.
    return n == 0 || os::WSAGetLastError() != os::WSAEWOULDBLOCK;
}

bool OwnReplyRead::wait(uintptr_t event, int slot, uint32_t ms) {
    auto ev = reinterpret_cast<os::HANDLE>(event);
    auto signalled = [&] { return waitSlotRaised(slot); };
    if (signalled()) return true;
    const uint64_t deadline = os::nowMs() + ms;
    const ConnHandle conn = handleOf(*c_);
    const auto started = std::chrono::steady_clock::now();
    struct Took {
        std::chrono::steady_clock::time_point from;
        ~Took() {
            os::answerTook(uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - from)
                                        .count()));
        }
    } took{started};
    for (;;) {
        uint64_t now = os::nowMs();
        if (now >= deadline) return signalled();
        if (c_->hCSocket.hSocket.load() != socket_) return signalled();
        // A reply due within a fraction of a millisecond is looked for on the
        // clock, with a read when it is likely there; else one wait for the
        // socket and one read of what has come. The reply is then taken from
        // the connection's pending bytes.
        if (pendingByteCount(c_->iStackIndex) == 0 && !os::lookForAnswer([this] { return pullWaiting(); })) {
            if (!socketReadable(os::SOCKET(socket_), uint32_t(deadline - now))) return signalled();
            if (!pullWaiting()) continue;
        }
        int routed = 0;
        bool failed = readFrames(c_, conn, false, true, &routed);
        if (signalled()) return true;
        // An error, or a wake that brought no frame (a partial frame was kept
        // for later): the window takes the socket back and reads the rest,
        // and the step ends as the window's path would.
        if (failed || routed == 0) {
            handBack();
            now = os::nowMs();
            return now < deadline && os::WaitForSingleObject(ev, uint32_t(deadline - now)) == os::WAIT_OBJECT_0;
        }
    }
}

void idleWatchTick(ConnHandle conn, uintptr_t window) {
    ConnectionPtr c = resolve(conn);
    if (!c) return;
    const uint32_t reads = c->ownReads.load();
    if (reads != c->ownReadsSeen) {
        c->ownReadsSeen = reads;
        return;
    }
    // A requester reads the socket now: the next tick looks again.
    ReadClaim claim(*c);
    if (!claim) return;
    os::KillTimer(reinterpret_cast<os::HWND>(window), kIdleWatchTimer);
    c->idleTimerSet = false;
    os::SOCKET s = os::SOCKET(c->hCSocket.hSocket.load());
    if (s && c->hSocketWnd.load() == window && os::asyncSelectPaused(s)) {
        os::resumeAsyncSelect(s);
        if (pendingByteCount(c->iStackIndex) > 0) announceRead(*c);
    }
}

uintptr_t launchRspThread(ConnHandle conn) {
    ConnectionPtr c = resolve(conn);
    if (!c) return 0;
    registerSocketWindowClass();
    c->nStatus.store(kStatusThreadStarting);
    c->hSocketWnd.store(0);
    os::HANDLE t = os::CreateThread([conn] { return socketThread(conn); });
    if (!t) return 0;
    {
        std::lock_guard lk(c->mu);
        c->rspThread = t;
    }
    c->hRspThread.store(true);
    const uint32_t start = os::GetTickCount();
    while (!c->hSocketWnd.load()) {
        if (os::WaitForSingleObject(t, kLaunchPollMs) == os::WAIT_OBJECT_0) break;
        if (os::tickElapsed(start, kLaunchLimitMs, os::GetTickCount())) break;
    }
    uintptr_t w = c->hSocketWnd.load();
    if (!w) {
        writeLogLine("The response thread made no window");
        c->nStatus.store(kStatusThreadExit);
        joinRspThread(*c, kLaunchLimitMs);
    }
    return w;
}

bool joinRspThread(Connection& c, uint32_t ms) {
    os::HANDLE t;
    {
        std::lock_guard lk(c.mu);
        t = static_cast<os::HANDLE>(c.rspThread);
    }
    if (!t) return true;
    if (os::WaitForSingleObject(t, ms) != os::WAIT_OBJECT_0) return false;
    std::lock_guard lk(c.mu);
    if (c.rspThread == t) {
        os::CloseHandle(t);
        c.rspThread = nullptr;
        c.hRspThread.store(false);
    }
    return true;
}

bool stopSocketThread(ConnHandle conn) {
    ConnectionPtr c = resolve(conn);
    if (!c) return false;
    xqOut(std::string_view("__StopSocketThread"));
    c->nStatus.store(kStatusThreadExit);
    bool ended = joinRspThread(*c, 0);
    for (int i = 0; i < kStopPosts && !ended; ++i) {
        auto w = reinterpret_cast<os::HWND>(c->hSocketWnd.load());
        xqOut(std::string_view("__StopSocketThread PostMessage"));
        c->nStatus.store(kStatusThreadExit);
        if (w && os::IsWindow(w)) os::PostMessage(w, kSocketMessage, 0, 0);
        ended = joinRspThread(*c, kStopPostWaitMs);
    }
    if (!ended) {
        // The thread is never killed: its record stays, so its slot is not recycled under it.
        writeLogLine("__StopSocketThread: the response thread of slot " + std::to_string(c->iStackIndex) +
                     " did not end; its record is kept");
        return false;
    }
    xqOut(std::string_view("__StopSocketThread != SESSION_LOST"));
    for (uint32_t i = 0; i < kStopAckPolls && c->nStatus.load() != kStatusThreadExited; ++i) os::Sleep(kStopAckPollMs);
    c->nStatus.store(kStatusClosed);
    xqOut(std::string_view("DYNCHECK OK"));
    xqOut(std::string_view("__StopSocketThread RETURN"));
    return true;
}

}  // namespace zor40
