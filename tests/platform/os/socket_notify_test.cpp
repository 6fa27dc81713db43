/*
 * These tests cover WSAAsyncSelect-style notification: a registered socket has messages posted to
 * its window's thread queue, with the socket in wParam and the event and error packed into lParam.
 * Most tests use the fixture's window on the test thread and take messages with nextMessage.
 * staysQuiet counts 60 ms of silence as proof that nothing was posted. The threaded tests give
 * each connection a window on its own thread whose procedure reads and re-arms. The file also
 * covers pausing a registration, network-event queries, no-wait receives and power broadcasts.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "platform/os/message_queue.h"
#include "platform/os/power.h"
#include "platform/os/socket_notify.h"
#include "platform/os/sync.h"
#include "platform/os/window.h"
#include "socket_fixture.h"

using namespace os;
using namespace ostest;

namespace {

// The same message id is used for every registration and is checked in every notification.
constexpr UINT kSocketMessage = 34002;

LRESULT plainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, message, wParam, lParam);
}

HWND makeNotifyWindow() {
    // The static initialiser registers the window class once per process; every SetUp checks that
    // result.
    static bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = plainProc;
        wc.lpszClassName = "OsTestSocketWindow";
        return RegisterClass(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    // A window with no parent is top-level, which the power broadcast test relies on.
    return CreateWindow("OsTestSocketWindow", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// The next message of this thread's queue, waiting up to `ms` real-time milliseconds.
std::optional<MSG> nextMessage(DWORD ms = 5000) {
    MSG m;
    for (;;) {
        // Takes a message that is already queued without waiting. Otherwise it waits up to ms for
        // any input, then loops to take it; with ms 0 it only drains the queue.
        if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) return m;
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT) == WAIT_TIMEOUT) return std::nullopt;
    }
}

// A short quiet period: nothing more arrives (the poller had time to post if it would).
bool staysQuiet() { return !nextMessage(60).has_value(); }

struct Expected {
    SOCKET socket;
    long event;
    int error;
};

// Checks the window, the message id and the socket, then the event and error both unpacked and
// packed. For example, FD_READ with error 0 packs to 1.
void expectNotification(HWND w, const Expected& e) {
    auto m = nextMessage();
    ASSERT_TRUE(m.has_value()) << "no message for event " << e.event;
    EXPECT_EQ(m->hwnd, w);
    EXPECT_EQ(m->message, kSocketMessage);
    EXPECT_EQ(m->wParam, WPARAM(e.socket));
    EXPECT_EQ(WSAGETSELECTEVENT(m->lParam), e.event);
    EXPECT_EQ(WSAGETSELECTERROR(m->lParam), e.error);
    EXPECT_EQ(m->lParam, WSAMAKESELECTREPLY(e.event, e.error));
}

class SocketNotify : public ::testing::Test {
protected:
    HWND w = nullptr;
    void SetUp() override { w = makeNotifyWindow(); }
    void TearDown() override {
        // Drains leftover messages so none reach the next test's checks.
        while (nextMessage(0)) {
        }
        DestroyWindow(w);
    }
};

}  // namespace

// A read notification is posted once per arming. Only a recv re-arms it, and if data is still
// waiting at that point it is posted again at once.
TEST_F(SocketNotify, ReadIsPostedOncePerArming) {
    Pair p;
    ASSERT_EQ(WSAAsyncSelect(p.server, w, kSocketMessage, FD_READ | FD_CLOSE), 0);
    EXPECT_TRUE(staysQuiet());
    sendText(p.client, "abc");
    expectNotification(w, {p.server, FD_READ, 0});
    EXPECT_EQ(WSAMAKESELECTREPLY(FD_READ, 0), 1);
    sendText(p.client, "def");
    EXPECT_TRUE(staysQuiet());  // not re-enabled yet
    char two[2];
    EXPECT_EQ(recv(p.server, two, 2, 0), 2);
    // Reading 2 of the 6 queued bytes leaves 4, so the re-armed read is posted immediately.
    expectNotification(w, {p.server, FD_READ, 0});  // data still waits: posted again at once
    EXPECT_EQ(recvText(p.server, 100), "cdef");
    EXPECT_TRUE(staysQuiet());  // nothing left
    sendText(p.client, "g");
    expectNotification(w, {p.server, FD_READ, 0});
    EXPECT_EQ(recvText(p.server, 100), "g");
}

// FD_CLOSE is held back while unread data remains. Only after "bye" is read is the close posted,
// and recv then returns 0.
TEST_F(SocketNotify, CloseComesAfterTheLastByteIsRead) {
    Pair p;
    ASSERT_EQ(WSAAsyncSelect(p.server, w, kSocketMessage, FD_READ | FD_CLOSE), 0);
    sendText(p.client, "bye");
    closesocket(p.client);
    p.client = INVALID_SOCKET;
    expectNotification(w, {p.server, FD_READ, 0});
    EXPECT_TRUE(staysQuiet());
    EXPECT_EQ(recvText(p.server, 100), "bye");
    expectNotification(w, {p.server, FD_CLOSE, 0});
    char c;
    EXPECT_EQ(recv(p.server, &c, 1, 0), 0);
    EXPECT_TRUE(staysQuiet());  // one close per arming
    // Arming again while the close is pending posts it at once.
    ASSERT_EQ(WSAAsyncSelect(p.server, w, kSocketMessage, FD_READ | FD_CLOSE), 0);
    expectNotification(w, {p.server, FD_CLOSE, 0});
}

TEST_F(SocketNotify, AResetConnectionReportsItsError) {
    Pair p;
    ASSERT_EQ(WSAAsyncSelect(p.server, w, kSocketMessage, FD_CLOSE), 0);
    // A linger of on with a zero time-out makes the close reset the connection, so FD_CLOSE
    // carries WSAECONNRESET and recv fails with the same code.
    linger hard{1, 0};
    setsockopt(p.client, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&hard), sizeof hard);
    closesocket(p.client);
    p.client = INVALID_SOCKET;
    expectNotification(w, {p.server, FD_CLOSE, WSAECONNRESET});
    char c;
    EXPECT_EQ(recv(p.server, &c, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST_F(SocketNotify, ConnectCompletionAndRefusal) {
    Listener l;
    SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(WSAAsyncSelect(c, w, kSocketMessage, FD_CONNECT | FD_WRITE | FD_READ | FD_CLOSE), 0);
    auto a = loopback(l.port);
    // Registering first made the socket non-blocking, so connect either succeeds at once or
    // reports WSAEWOULDBLOCK. In both cases FD_CONNECT and then FD_WRITE follow.
    int r = connect(c, asAddr(a), sizeof a);
    if (r == SOCKET_ERROR) {
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);  // registration made it non-blocking
    }
    expectNotification(w, {c, FD_CONNECT, 0});
    expectNotification(w, {c, FD_WRITE, 0});
    EXPECT_TRUE(staysQuiet());
    closesocket(c);

    uint16_t deadPort;
    {
        // The listener closes at the end of the block, so a connect to its port is refused. The
        // refusal arrives either directly or as FD_CONNECT carrying WSAECONNREFUSED.
        Listener gone;
        deadPort = gone.port;
    }
    SOCKET d = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(WSAAsyncSelect(d, w, kSocketMessage, FD_CONNECT | FD_WRITE), 0);
    auto b = loopback(deadPort);
    if (connect(d, asAddr(b), sizeof b) == SOCKET_ERROR) {
        if (WSAGetLastError() == WSAEWOULDBLOCK) expectNotification(w, {d, FD_CONNECT, WSAECONNREFUSED});
        else EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    }
    EXPECT_TRUE(staysQuiet());
    closesocket(d);
}

TEST_F(SocketNotify, AcceptIsPostedAndTheAcceptedSocketInheritsTheRegistration) {
    Listener l;
    // The accepted socket inherits these events and the non-blocking mode from the listening
    // socket.
    ASSERT_EQ(WSAAsyncSelect(l.s, w, kSocketMessage, FD_ACCEPT | FD_READ | FD_CLOSE), 0);
    SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
    auto a = loopback(l.port);
    ASSERT_EQ(connect(c, asAddr(a), sizeof a), 0);
    expectNotification(w, {l.s, FD_ACCEPT, 0});
    SOCKET s = accept(l.s, nullptr, nullptr);
    ASSERT_NE(s, INVALID_SOCKET);
    sendText(c, "hi");
    expectNotification(w, {s, FD_READ, 0});
    char buf[4];
    EXPECT_EQ(recv(s, buf, 4, 0), 2);
    EXPECT_EQ(recv(s, buf, 4, 0), SOCKET_ERROR);  // inherited non-blocking mode
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    closesocket(s);
    closesocket(c);
}

TEST_F(SocketNotify, CancellingKeepsPostedMessagesAndStopsNewOnes) {
    Pair p;
    ASSERT_EQ(WSAAsyncSelect(p.server, w, kSocketMessage, FD_READ | FD_CLOSE), 0);
    sendText(p.client, "one");
    // Wait until the notification is queued, without taking it.
    MSG m;
    // PM_NOREMOVE waits until the notification is queued while leaving it in the queue.
    while (!PeekMessage(&m, nullptr, kSocketMessage, kSocketMessage, PM_NOREMOVE))
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_ALLINPUT);
    // Events 0 cancels the registration, but a message that is already queued stays.
    ASSERT_EQ(WSAAsyncSelect(p.server, w, 0, 0), 0);
    expectNotification(w, {p.server, FD_READ, 0});  // still there
    EXPECT_EQ(recvText(p.server, 10), "one");         // non-blocking until switched back
    sendText(p.client, "two");
    EXPECT_TRUE(staysQuiet());
    uint32_t off = 0;
    // Switches the socket back to blocking mode, which is allowed only while it is not registered.
    EXPECT_EQ(ioctlsocket(p.server, FIONBIO, &off), 0);
    // Re-arming with data waiting posts at once; while armed, blocking mode is refused.
    ASSERT_EQ(WSAAsyncSelect(p.server, w, kSocketMessage, FD_READ | FD_CLOSE), 0);
    expectNotification(w, {p.server, FD_READ, 0});
    EXPECT_EQ(ioctlsocket(p.server, FIONBIO, &off), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(SocketNotify, EventsRecordedSinceTheLastQuery) {
    Pair p;
    WSANETWORKEVENTS ev;
    ASSERT_EQ(WSAAsyncSelect(p.server, w, kSocketMessage, FD_READ | FD_CLOSE), 0);
    // The query returns the events recorded since the last query and clears them, so the query
    // after FD_READ sees it and the next one sees 0.
    ASSERT_EQ(WSAEnumNetworkEvents(p.server, nullptr, &ev), 0);
    EXPECT_EQ(ev.lNetworkEvents, 0);
    sendText(p.client, "x");
    expectNotification(w, {p.server, FD_READ, 0});
    ASSERT_EQ(WSAEnumNetworkEvents(p.server, nullptr, &ev), 0);
    EXPECT_EQ(ev.lNetworkEvents, FD_READ);
    EXPECT_EQ(ev.iErrorCode[FD_READ_BIT], 0);
    ASSERT_EQ(WSAEnumNetworkEvents(p.server, nullptr, &ev), 0);
    EXPECT_EQ(ev.lNetworkEvents, 0);
    EXPECT_EQ(WSAEnumNetworkEvents(INVALID_SOCKET, nullptr, &ev), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    // A null window with nonzero events is rejected with WSAEINVAL.
    EXPECT_EQ(WSAAsyncSelect(p.server, nullptr, kSocketMessage, FD_READ), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

namespace {
// A window procedure that reads the way the client's response thread does: on a
// read notification it cancels, reads in blocking mode with a time-out, and arms again.
std::string readByProc;
LRESULT readingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Compares the whole lParam, so only a read with error 0 matches. The procedure cancels, reads
    // 2 bytes in blocking mode with a 200 ms time-out, then re-arms. Re-arming with data left
    // posts again, so "abcdefg" arrives in four notifications: ab, cd, ef, g.
    if (message == kSocketMessage && lParam == FD_READ) {
        SOCKET s = SOCKET(wParam);
        WSAAsyncSelect(s, hwnd, 0, 0);
        uint32_t off = 0;
        ioctlsocket(s, FIONBIO, &off);
        setTimeout(s, SO_RCVTIMEO, 200);
        readByProc += recvText(s, 2);
        WSAAsyncSelect(s, hwnd, kSocketMessage, FD_READ | FD_CLOSE);
        return 0;
    }
    if (message == kSocketMessage && WSAGETSELECTEVENT(lParam) == FD_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}
}  // namespace

TEST(SocketNotifyThread, AResponseThreadReadsEverythingThroughItsWindow) {
    Pair p;
    readByProc.clear();
    // The window is published only after the socket is armed, so the main thread starts sending
    // only then.
    std::atomic<HWND> win{nullptr};
    SOCKET server = p.server;
    std::thread responder([&] {
        WNDCLASS wc;
        wc.lpfnWndProc = readingProc;
        wc.lpszClassName = "OsTestReadingWindow";
        RegisterClass(&wc);
        HWND h = CreateWindow("OsTestReadingWindow", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        WSAAsyncSelect(server, h, kSocketMessage, FD_READ | FD_CLOSE);
        win = h;
        MSG m;
        while (GetMessage(&m, nullptr, 0, 0) > 0) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        DestroyWindow(h);
    });
    while (!win) std::this_thread::yield();
    sendText(p.client, "abcdefg");  // read two bytes per notification
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The close is posted only after the last byte is read, so the quit never cuts the reading
    // short.
    closesocket(p.client);
    p.client = INVALID_SOCKET;
    responder.join();
    EXPECT_EQ(readByProc, "abcdefg");
}

TEST_F(SocketNotify, PowerBroadcastReachesTopLevelWindowsOrAClass) {
    // The HWND_MESSAGE parent makes this a message-only window, so a plain broadcast skips it.
    HWND hidden = CreateWindow("OsTestSocketWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    int n = BroadcastPowerEvent(PBT_APMSUSPEND);
    EXPECT_GE(n, 1);
    bool toTop = false, toHidden = false;
    while (auto m = nextMessage(0)) {
        if (m->message != WM_POWERBROADCAST) continue;
        EXPECT_EQ(m->wParam, PBT_APMSUSPEND);
        toTop = toTop || m->hwnd == w;
        toHidden = toHidden || m->hwnd == hidden;
    }
    EXPECT_TRUE(toTop);
    EXPECT_FALSE(toHidden);
    // Naming the class, in lower case, reaches both windows of that class, so the count is 2.
    EXPECT_EQ(BroadcastPowerEvent(PBT_APMRESUMESUSPEND, "ostestsocketwindow"), 2);
    int got = 0;
    while (auto m = nextMessage(0))
        if (m->message == WM_POWERBROADCAST && m->wParam == PBT_APMRESUMESUSPEND) ++got;
    EXPECT_EQ(got, 2);
    DestroyWindow(hidden);
}

namespace {
// Reads whatever a read notification finds, counts it in the window's user data,
// and quits its thread on the close notification.
LRESULT countingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kSocketMessage) return DefWindowProc(hwnd, message, wParam, lParam);
    if (WSAGETSELECTEVENT(lParam) == FD_READ) {
        char buf[512];
        int n = recv(SOCKET(wParam), buf, sizeof buf, 0);
        // Keeps each window's byte total in its own GWLP_USERDATA, so the threads share no
        // counter.
        if (n > 0) SetWindowLongPtr(hwnd, GWLP_USERDATA, GetWindowLongPtr(hwnd, GWLP_USERDATA) + n);
    } else if (WSAGETSELECTEVENT(lParam) == FD_CLOSE) {
        PostQuitMessage(0);
    }
    return 0;
}
}  // namespace

TEST(SocketNotifyThread, ManyConnectionsEachWithItsOwnResponseThread) {
    // Each connection must deliver 200 × 37 = 7400 bytes.
    constexpr int kConnections = 8, kSends = 200, kSize = 37;
    WNDCLASS wc;
    wc.lpfnWndProc = countingProc;
    wc.lpszClassName = "OsTestCountingWindow";
    RegisterClass(&wc);
    Listener l;
    std::vector<SOCKET> clients(kConnections), servers(kConnections);
    for (int i = 0; i < kConnections; ++i) {
        clients[i] = socket(AF_INET, SOCK_STREAM, 0);
        auto a = loopback(l.port);
        ASSERT_EQ(connect(clients[i], asAddr(a), sizeof a), 0);
        servers[i] = accept(l.s, nullptr, nullptr);
        ASSERT_NE(servers[i], INVALID_SOCKET);
    }
    std::vector<std::atomic<LONG_PTR>> totals(kConnections);
    std::vector<std::thread> responders;
    // Senders start only after every responder has registered its socket.
    std::atomic<int> armed{0};
    for (int i = 0; i < kConnections; ++i)
        responders.emplace_back([&, i] {
            // Each thread owns a message-only window, and GetMessage on that thread receives only
            // its own messages.
            HWND h = CreateWindow("OsTestCountingWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
            WSAAsyncSelect(servers[i], h, kSocketMessage, FD_READ | FD_CLOSE);
            ++armed;
            MSG m;
            while (GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
            totals[i] = GetWindowLongPtr(h, GWLP_USERDATA);
            DestroyWindow(h);
        });
    while (armed < kConnections) std::this_thread::yield();
    std::vector<std::thread> senders;
    for (int i = 0; i < kConnections; ++i)
        senders.emplace_back([&, i] {
            std::string chunk(kSize, char('a' + i));
            for (int k = 0; k < kSends; ++k) ASSERT_EQ(sendText(clients[i], chunk), kSize);
            // Closing after the last send gives FD_CLOSE, which ends the responder's loop once
            // every byte has been read.
            closesocket(clients[i]);
        });
    for (auto& t : senders) t.join();
    for (auto& t : responders) t.join();
    for (int i = 0; i < kConnections; ++i) {
        EXPECT_EQ(totals[i], LONG_PTR(kSends * kSize)) << "connection " << i;
        closesocket(servers[i]);
    }
}

// A reader of its own pauses the registration: nothing is posted while it
// reads, and resuming arms read and close as it left them.
TEST_F(SocketNotify, APausedRegistrationPostsNothingAndResumesAsLeft) {
    enum class Then { ReadAll, LeaveData, PeerCloses };
    // After the pause, the test either reads everything, leaves the data unread, or has the peer
    // close.
    for (Then then : {Then::ReadAll, Then::LeaveData, Then::PeerCloses}) {
        SCOPED_TRACE(int(then));
        // What the last case's sockets posted as they closed.
        while (nextMessage(60)) {
        }
        Pair p;
        ASSERT_EQ(WSAAsyncSelect(p.server, w, kSocketMessage, FD_READ | FD_CLOSE), 0);
        // Pausing fails on the unregistered client and on a socket that is already paused.
        EXPECT_FALSE(pauseAsyncSelect(p.client));  // no registration to pause
        ASSERT_TRUE(pauseAsyncSelect(p.server));
        EXPECT_FALSE(pauseAsyncSelect(p.server));  // paused already
        sendText(p.client, "abc");
        if (then == Then::PeerCloses) {
            closesocket(p.client);
            p.client = INVALID_SOCKET;
        }
        EXPECT_TRUE(staysQuiet());
        if (then != Then::LeaveData) {
            char buf[16];
            int n = 0;
            // Polls with MSG_NOWAIT up to 200 times with 1 ms sleeps until the 3 bytes arrive;
            // this also works after the peer has closed.
            for (int i = 0; i < 200 && n <= 0; ++i) {
                n = recv(p.server, buf, sizeof buf, MSG_NOWAIT);
                if (n <= 0) Sleep(1);
            }
            EXPECT_EQ(n, 3);
            EXPECT_TRUE(staysQuiet());
        }
        // On resume, nothing is pending after ReadAll, so only the next send notifies. LeaveData
        // posts FD_READ at once, and PeerCloses posts FD_CLOSE.
        resumeAsyncSelect(p.server);
        switch (then) {
            case Then::ReadAll:
                EXPECT_TRUE(staysQuiet());
                sendText(p.client, "d");
                expectNotification(w, {p.server, FD_READ, 0});
                break;
            case Then::LeaveData:
                expectNotification(w, {p.server, FD_READ, 0});
                EXPECT_EQ(recvText(p.server, 100), "abc");
                break;
            case Then::PeerCloses:
                expectNotification(w, {p.server, FD_CLOSE, 0});
                break;
        }
        EXPECT_TRUE(staysQuiet());
    }
}

// Many requests in a row, each read by its requester: no notification for
// any of them, and the window is told of the first byte that comes after.
TEST_F(SocketNotify, PausesInARowLeaveTheRegistrationWhole) {
    Pair p;
    ASSERT_EQ(WSAAsyncSelect(p.server, w, kSocketMessage, FD_READ | FD_CLOSE), 0);
    // Across 300 pause-read-resume cycles nothing is posted, yet the registration stays armed for
    // the "y" that follows.
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(pauseAsyncSelect(p.server));
        sendText(p.client, "x");
        char c = 0;
        int n = SOCKET_ERROR;
        for (int k = 0; k < 2000 && n != 1; ++k) n = recv(p.server, &c, 1, MSG_NOWAIT);
        ASSERT_EQ(n, 1);
        resumeAsyncSelect(p.server);
    }
    EXPECT_TRUE(staysQuiet());
    sendText(p.client, "y");
    expectNotification(w, {p.server, FD_READ, 0});
    // A new registration ends a pause.
    ASSERT_TRUE(pauseAsyncSelect(p.server));
    // A new registration during a pause ends the pause. Because "y" is still unread, FD_READ is
    // posted at once.
    ASSERT_EQ(WSAAsyncSelect(p.server, w, kSocketMessage, FD_READ | FD_CLOSE), 0);
    expectNotification(w, {p.server, FD_READ, 0});
}

TEST_F(SocketNotify, ANoWaitReceiveNeverWaits) {
    Pair p;  // blocking sockets: no registration
    char c;
    // Even on a blocking socket with no registration, MSG_NOWAIT reports WSAEWOULDBLOCK instead of
    // waiting.
    EXPECT_EQ(recv(p.server, &c, 1, MSG_NOWAIT), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    sendText(p.client, "z");
    int n = SOCKET_ERROR;
    for (int k = 0; k < 200 && n != 1; ++k) {
        n = recv(p.server, &c, 1, MSG_NOWAIT);
        if (n != 1) Sleep(1);
    }
    EXPECT_EQ(n, 1);
    EXPECT_EQ(c, 'z');
}
