// Many callers on one connection that breaks under them: a frame length the
// client refuses on a connection that is not rebuilt, a server that is gone or
// that accepts the reconnection and never answers, a peer that closes while
// callers wait. Every call ends, and none waits for a keep-alive or recovers
// for ever.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "remote_fixture.h"
#include "tests/common/frame_relay.h"
#include "zor40/session/recovery.h"

namespace zt {
namespace {

using namespace zor40;

// The next frame of a reply's size (18 bytes or more) goes out as a length of
// the test's choice alone, and nothing more follows it on that connection.
struct ReplacedLength {
    std::atomic<bool> armed{false};
    std::atomic<uint32_t> length{0};
};

// A listener on 127.0.0.1 whose queue of connections is full and never
// taken: a connect to its port gets no answer at all.
struct FullListener {
    FullListener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 0) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        for (int& f : fillers) {
            f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
    }
    ~FullListener() {
        for (int f : fillers)
            if (f >= 0) ::close(f);
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;
    int fillers[3] = {-1, -1, -1};
    uint16_t port = 0;
};

class BrokenConnectionTest : public RemoteTest {
protected:
    void TearDown() override {
        setRecoveryLimitMs(0xFFFFFFFFu);
        RemoteTest::TearDown();
        relay.reset();
    }
    // The engine behind a relay that misbehaves on demand; "u" connected through it.
    void connectThroughRelay() {
        relay = std::make_unique<testcommon::FrameRelay>();
        ASSERT_NE(relay->port(), 0);
        cfg.unscramblePort = relay->port();
        cfg.twoStepOpen = false;
        start();
        relay->start(port(), [r = replaced](const testcommon::RelayBytes& frame, bool& muteAfter)
                                 -> std::optional<testcommon::RelayBytes> {
            bool expected = true;
            if (frame.size() < request::kRoutableFrame || !r->armed.compare_exchange_strong(expected, false))
                return std::nullopt;
            muteAfter = true;
            uint32_t n = r->length.load();
            return testcommon::RelayBytes{uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        });
        ASSERT_TRUE(openHttpConnection("127.0.0.1", "u", "p", relay->port()));
        conn = currentConnection();
    }
    // Runs `body` on `n` threads at once. Threads that have not ended after a
    // while fail the test and are set free by closing the connection.
    void onThreads(int n, const std::function<void(int)>& body, const char* what) {
        std::atomic<int> ended{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                rt::Sequence([&] { body(i); });
                ++ended;
            });
        if (!eventually([&] { return ended.load() == n; })) {
            ADD_FAILURE() << n - ended.load() << " of " << n << " callers never ended: " << what;
            zorClose(conn);
        }
        for (auto& t : threads) t.join();
    }
    size_t logged(const std::string& needle) {
        std::string text = clientLog();
        size_t count = 0;
        for (size_t at = 0; (at = text.find(needle, at)) != std::string::npos; at += needle.size()) ++count;
        return count;
    }
    void replaceNextReplyWith(uint32_t length) {
        replaced->length = length;
        replaced->armed = true;
    }
    std::shared_ptr<ReplacedLength> replaced = std::make_shared<ReplacedLength>();
    std::unique_ptr<testcommon::FrameRelay> relay;
};

// Broken on a frame length it refuses, a connection whose automatic
// reconnection is off fails every later call at once, without sending it.
TEST_F(BrokenConnectionTest, CallsAfterARefusedFrameLengthFailAtOnceWhenTheConnectionIsNotRebuilt) {
    for (uint32_t length : {0x7FFFFFF0u, 0x80000000u, 0xFFFFFFFFu, 0x10000001u}) {
        SCOPED_TRACE(length);
        connectThroughRelay();
        ASSERT_NE(conn, nullptr);
        fn("ZOR_DISABLEAUTOMATICRECONNECTION", {rt::Usual::pointer(conn)});
        ConnectionPtr c = resolve(conn);
        int32_t echo = create(conn, "ECHO");
        replaceNextReplyWith(length);
        EXPECT_TRUE(call(conn, echo, rt::Array{sym("SAY"), rt::Usual("first")}).empty());
        EXPECT_EQ(c->nStatus.load(), wsa::kEMSGSIZE);
        std::atomic<int> answered{0};
        onThreads(16, [&](int) {
            // Each failed call raises its error on the connection in stack position 1.
            for (int i = 0; i < 3; ++i)
                rt::Sequence([&] {
                    if (!call(conn, echo, rt::Array{sym("SAY"), rt::Usual("later")}).empty()) ++answered;
                });
        }, "calls on a connection broken on a refused frame length");
        EXPECT_EQ(answered.load(), 0);
        EXPECT_EQ(recorded("SAY").size(), 1u) << "no later call is sent";
        EXPECT_EQ(logged("Connection is broken and is not rebuilt. Request has been discarded"), 48u);
        EXPECT_EQ(logged("recover connection Fail!"), 0u);
        EXPECT_FALSE(anyWaitSlotBusy());
        zorClose(conn);
        server->stop();
        relay.reset();
        std::filesystem::remove(dir_ / kClientLogName);
    }
}

// A connection lost after the login is rebuilt for at most the recovery time;
// then every waiting call fails, whether the server is gone or it takes the
// reconnection and never answers the resume.
TEST_F(BrokenConnectionTest, ARecoveryThatNeverSucceedsEndsWithinTheRecoveryTime) {
    enum How { Gone, Silent, Unanswered };
    const struct {
        const char* name;
        How how;
    } cases[] = {{"the server is gone", Gone},
                 {"the server takes the reconnection and never answers", Silent},
                 {"the server's port answers no connect", Unanswered}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        connectThroughRelay();
        ASSERT_NE(conn, nullptr);
        // Passes of 30 s of the clock in tens of milliseconds; 60 s of recovery in all.
        os::setClockScale(50);
        setRecoveryLimitMs(60000);
        ConnectionPtr c = resolve(conn);
        int32_t slow = create(conn, "SLOW");
        server->setGate(false);
        std::atomic<int> answered{0};
        FullListener full;
        std::thread breaker([&] {
            EXPECT_TRUE(eventually([] {
                int busy = 0;
                for (int i = 1; i <= 99; ++i) busy += waitSlotInfo(i).nId != 0;
                return busy == 8;
            }));
            if (k.how == Gone) {
                server->stop();
                return;
            }
            if (k.how == Silent) {
                relay->silenceNewConnections();
            } else {
                std::lock_guard lk(c->mu);
                c->wPort = full.port;
            }
            server->dropConnection(onlySessionId());
        });
        // A server that stops may still answer FALSE to the calls it held.
        onThreads(8, [&](int) {
            if (call(conn, slow, rt::Array{sym("HOLD")}).at(0).asLogic()) ++answered;
        }, "calls on a connection that is never rebuilt");
        breaker.join();
        os::setClockScale(1);
        EXPECT_EQ(answered.load(), 0);
        int32_t st = c->nStatus.load();
        EXPECT_TRUE(st == kStatusUnavailable || st == kStatusClosed) << st;
        EXPECT_GE(logged("ZorNetSend: the connection was not rebuilt within 60000 ms; the request fails"), 1u)
            << clientLog();
        if (k.how == Silent) {
            EXPECT_GE(relay->accepted(), 2) << "the reconnection reached the silent server";
        }
        EXPECT_FALSE(anyWaitSlotBusy());
        server->setGate(true);
        zorClose(conn);
        server->stop();
        relay.reset();
        std::filesystem::remove(dir_ / kClientLogName);
    }
}

// The peer closes while many callers wait, one of them busy in its event
// callback until the others have given the connection up: each returns at
// once, none at the keep-alive of its 30th second.
TEST_F(BrokenConnectionTest, EveryCallerWaitingWhenThePeerClosesReturnsWithoutAKeepAlive) {
    connect();
    setRecoveryHandler(nullptr);
    os::setClockScale(50);
    int32_t slow = create(conn, "SLOW");
    server->setGate(false);
    SharedTraces traces;
    std::promise<void> inCallback, othersEnded;
    std::shared_future<void> othersGone = othersEnded.get_future().share();
    bool busyEnded = false;
    std::thread busy([&] {
        rt::Sequence([&] {
            SessionTrack t(conn);
            t.uCallBack = rt::Usual(rt::makeBlock([&](rt::Args) {
                inCallback.set_value();
                othersGone.wait();
                return rt::Usual();
            }, 1));
            t.invoke(slow, rt::Array{sym("HOLD")}, 1);
        });
        busyEnded = true;
    });
    ASSERT_TRUE(eventually([] { return anyWaitSlotBusy(); }));
    ASSERT_TRUE(server->sendEvent(onlySessionId(), 0, rt::Usual("tick")));
    inCallback.get_future().wait();
    std::thread dropper([&] {
        EXPECT_TRUE(eventually([] {
            int n = 0;
            for (int i = 1; i <= 99; ++i) n += waitSlotInfo(i).nId != 0;
            return n == 17;
        }));
        // Past their first wait step, where a caller reads the socket itself
        // and would learn of the close by its own read: the window's thread
        // hears it instead.
        os::Sleep(5000);
        server->dropConnection(onlySessionId());
    });
    onThreads(16, [&](int) { call(conn, slow, rt::Array{sym("HOLD")}); }, "callers waiting when the peer closed");
    dropper.join();
    othersEnded.set_value();
    busy.join();
    os::setClockScale(1);
    server->setGate(true);
    EXPECT_TRUE(busyEnded);
    EXPECT_EQ(traces.count("----connection check point"), 0u) << "a caller learnt of the close from its keep-alive";
    EXPECT_FALSE(anyWaitSlotBusy());
}

}  // namespace
}  // namespace zt
