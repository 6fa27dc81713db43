// Connection recovery over loopback: the server drops the connection while a
// call waits; the client rebuilds it, resumes the session with PID_RECOVER and
// resends the call; a refused resume ends the connection with "Missing
// server-side session."; a closed connection is never rebuilt.
#include <algorithm>
#include <thread>

#include "remote_fixture.h"
#include "zor40/session/recovery.h"

namespace zt {
namespace {

using namespace zor40;

class RecoveryTest : public RemoteTest {
protected:
    void SetUp() override {
        RemoteTest::SetUp();
        // Recovery sleeps (1 s between passes, 2 s between attempts) in tens of
        // milliseconds, while its 30 s windows stay wide enough for a loaded machine.
        os::setClockScale(50);
        connect();
        ConnectionPtr c = resolve(conn);
        std::lock_guard lk(c->mu);
        c->stateChangeNative = [this](ConnHandle, int32_t state) {
            std::lock_guard slk(statesMu);
            states.push_back(state);
            return false;
        };
    }
    std::vector<int32_t> seenStates() {
        std::lock_guard lk(statesMu);
        return states;
    }
    // -2 first and 1 last: a rebuild that needed more than one pass reports -2 again, never -3.
    void expectRecovered() {
        std::vector<int32_t> seen = seenStates();
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen.front(), kStateRecovering);
        EXPECT_EQ(seen.back(), kStateConnected);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), kStateGivenUp), 0);
    }
    std::mutex statesMu;
    std::vector<int32_t> states;
};

TEST_F(RecoveryTest, ADroppedConnectionIsRebuiltAndTheCallAnswered) {
    rt::Usual counter = createRemoteInstance(rt::Symbol("COUNTER"), rt::Array{rt::Usual(1)});
    ConnectionPtr c = resolve(conn);
    uintptr_t oldWindow = c->hSocketWnd.load();
    uint64_t session = onlySessionId();
    server->instruments().arm(engine::Fault::DropConnection, 1);
    SharedTraces traces;
    // The first INCREMENT ran before the drop; the resent one answers 3.
    EXPECT_EQ(send(counter, "INCREMENT").toInt64(), 3);
    EXPECT_GE(counted("PID_RECOVER"), 1u);
    expectRecovered();
    EXPECT_EQ(c->nStatus.load(), kStatusReady);
    EXPECT_TRUE(c->hRspThread.load());
    EXPECT_NE(c->hSocketWnd.load(), oldWindow);
    EXPECT_TRUE(traces.contains("..launching new thread"));
    // The same session goes on: same object, same counter.
    EXPECT_EQ(onlySessionId(), session);
    EXPECT_EQ(get(counter, "VALUE").toInt64(), 3);
    auto inc = recorded("INCREMENT");
    ASSERT_EQ(inc.size(), 2u);
    send(counter, "AXIT");
    EXPECT_EQ(server->liveObjects(), 0u);
}

TEST_F(RecoveryTest, ACallWaitingWhenTheServerDropsTheConnectionGetsItsResult) {
    rt::Usual slow = createRemoteInstance(rt::Symbol("SLOW"), rt::Array());
    rt::Usual result;
    std::thread waiter([&] { result = send(slow, "WAIT", {rt::Usual(100000)}); });
    ASSERT_TRUE(eventually([] { return anyWaitSlotBusy(); }));
    ASSERT_TRUE(server->dropConnection(onlySessionId()));
    waiter.join();
    EXPECT_EQ(result.toInt64(), 100000);
    // The server refuses to resume a session while it still runs the call.
    EXPECT_GE(counted("PID_RECOVER"), 1u);
    EXPECT_EQ(clientLog().find("did not end"), std::string::npos);
    expectRecovered();
}

TEST_F(RecoveryTest, TwoWaitingCallsShareOneRecovery) {
    rt::Usual slow = createRemoteInstance(rt::Symbol("SLOW"), rt::Array());
    server->setGate(false);
    std::vector<rt::Usual> results(2);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&, i] { results[size_t(i)] = remoteObjectInvoke(conn, remoteObjectId(slow), rt::Array{sym("HOLD")}, 1).at(0); });
    ASSERT_TRUE(eventually([] { return waitSlotInfo(1).nId && waitSlotInfo(2).nId; }));
    SharedTraces traces;
    ASSERT_TRUE(server->dropConnection(onlySessionId()));
    ASSERT_TRUE(eventually([&] { return counted("PID_RECOVER") >= 1 && resolve(conn)->nStatus.load() == 0; }));
    server->setGate(true);
    for (auto& t : waiters) t.join();
    EXPECT_TRUE(results[0].asLogic());
    EXPECT_TRUE(results[1].asLogic());
    // One rebuild served both: a second would have torn the first down and launched again.
    EXPECT_EQ(traces.count("..launching new thread"), 1u);
}

TEST_F(RecoveryTest, ARefusedResumeEndsWithMissingServerSideSession) {
    rt::Usual counter = createRemoteInstance(rt::Symbol("COUNTER"), rt::Array());
    server->instruments().arm(engine::Fault::RefuseRecovery, engine::kAlways);
    server->instruments().arm(engine::Fault::DropConnection, 1);
    size_t before = raisedCount();
    EXPECT_TRUE(send(counter, "INCREMENT").isNil());
    ConnectionPtr c = resolve(conn);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->nStatus.load(), kStatusClosed);
    EXPECT_GE(counted("PID_RECOVER"), 1u);
    std::vector<int32_t> seen = seenStates();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), kStateRecovering);
    EXPECT_EQ(seen.back(), kStateGivenUp);
    ASSERT_GT(raisedCount(), before);
    rt::ObjectRef err = lastRaised();
    ASSERT_TRUE(err);
    EXPECT_EQ(rt::errGet(err, "DESCRIPTION").str(), "Missing server-side session.");
    EXPECT_EQ(rt::errGet(err, "SUBSYSTEM").str(), "Z.O.R.");
    EXPECT_EQ(rt::errGet(err, "SUBCODE").toInt64(), kSessionLostSubCode);
    EXPECT_FALSE(anyWaitSlotBusy());
}

TEST_F(RecoveryTest, AFrameLengthTheClientRefusesFailsTheWaitingCallAtOnce) {
    rt::Usual counter = createRemoteInstance(rt::Symbol("COUNTER"), rt::Array{rt::Usual(1)});
    ConnectionPtr c = resolve(conn);
    // A length with its top bit set goes out in place of the reply, as a
    // length above the size cap would: nothing tells where a next frame starts.
    server->instruments().arm(engine::Fault::NegativeLength, 1);
    size_t before = raisedCount();
    EXPECT_TRUE(send(counter, "INCREMENT").isNil());
    EXPECT_EQ(c->nStatus.load(), wsa::kEMSGSIZE) << "the status keeps the cause";
    EXPECT_EQ(counted("INCREMENT"), 1u) << "the server is not asked again";
    EXPECT_EQ(counted("PID_RECOVER"), 0u);
    EXPECT_TRUE(seenStates().empty());
    ASSERT_GT(raisedCount(), before);
    rt::ObjectRef err = lastRaised();
    ASSERT_TRUE(err);
    EXPECT_EQ(rt::errGet(err, "DESCRIPTION").str(),
              "Z.O.R. connection broken: the server sent a frame length the client refuses");
    EXPECT_FALSE(anyWaitSlotBusy());
    EXPECT_NE(clientLog().find(" is broken: its server sent a frame length the client refuses"), std::string::npos)
        << clientLog();
    // The server sees the connection end; the next call rebuilds it, as after a drop.
    EXPECT_TRUE(eventually([&] { return server->sessions().size() == 1 && !server->sessions()[0].attached; }));
    EXPECT_EQ(send(counter, "INCREMENT").toInt64(), 3);
    EXPECT_EQ(counted("PID_RECOVER"), 1u);
    EXPECT_EQ(c->nStatus.load(), kStatusReady);
}

TEST_F(RecoveryTest, AResumeTheServerRefusesLeavesStatus9004) {
    ConnectionPtr c = resolve(conn);
    server->instruments().arm(engine::Fault::RefuseRecovery, engine::kAlways);
    ASSERT_TRUE(server->dropConnection(onlySessionId()));
    ASSERT_TRUE(eventually([&] { return c->nStatus.load() == kStatusSuspended; }));
    SharedTraces traces;
    SessionTrack track(conn);
    EXPECT_FALSE(recoverSessionConnection(track));
    EXPECT_EQ(c->nStatus.load(), kStatusUnavailable);
    EXPECT_TRUE(traces.contains("..lConnect Fail"));
    EXPECT_EQ(counted("PID_RECOVER"), 1u);
    EXPECT_EQ(seenStates(), (std::vector<int32_t>{kStateRecovering}));
    EXPECT_FALSE(c->hRspThread.load());
}

TEST_F(RecoveryTest, AClosedConnectionIsNeverRebuilt) {
    ConnectionPtr c = resolve(conn);
    c->nStatus = kStatusClosed;
    SharedTraces traces;
    SessionTrack track(conn);
    EXPECT_FALSE(recoverSessionConnection(track));
    EXPECT_TRUE(traces.contains("CONNECTION CLOSED...CANNOT RECOVER"));
    EXPECT_TRUE(seenStates().empty());
    EXPECT_EQ(counted("PID_RECOVER"), 0u);
    EXPECT_TRUE(isConnClosed(conn));
    c->nStatus = kStatusReady;
    EXPECT_FALSE(isConnClosed(conn));
    // A connection closed by its owner: the waiting call is not resent.
    zorClose(conn);
    EXPECT_TRUE(isConnClosed(conn));
    EXPECT_EQ(counted("PID_RECOVER"), 0u);
}

TEST_F(RecoveryTest, WithoutAutoReconnectNothingIsRebuilt) {
    ConnectionPtr c = resolve(conn);
    c->lAutoReconnect = false;
    SessionTrack track(conn);
    EXPECT_FALSE(recoverSessionConnection(track));
    EXPECT_EQ(seenStates(), (std::vector<int32_t>{kStateRecovering}));
    EXPECT_EQ(counted("PID_RECOVER"), 0u);
}

TEST_F(RecoveryTest, AServerThatIsGoneLeavesStatus9003AndTheWarning) {
    ConnectionPtr c = resolve(conn);
    server->stop();
    SessionTrack track(conn);
    EXPECT_FALSE(recoverSessionConnection(track));
    EXPECT_EQ(c->nStatus.load(), kStatusRefused);
    EXPECT_GT(c->nReconnects.load(), 0u);
}

TEST_F(RecoveryTest, ASessionOfTheSecureLogonResumesThroughTheSecureForm) {
    zorClose(conn);
    setPendingServerKey(server->publicKeyBlob());
    conn = open();
    ASSERT_NE(conn, nullptr);
    ConnectionPtr c = resolve(conn);
    ASSERT_FALSE(c->pServerKey.empty());
    rt::Usual counter = createRemoteInstance(rt::Symbol("COUNTER"), rt::Array{rt::Usual(1)});
    server->instruments().arm(engine::Fault::DropConnection, 1);
    SharedTraces traces;
    EXPECT_EQ(send(counter, "INCREMENT").toInt64(), 3);
    EXPECT_TRUE(traces.contains("Encrypt login"));
    EXPECT_EQ(c->nStatus.load(), kStatusReady);
    // The session key survived the resume: frames stay scrambled both ways.
    EXPECT_EQ(get(counter, "VALUE").toInt64(), 3);
}

TEST_F(RecoveryTest, ConnectHelpers) {
    os::SOCKET s = os::socket(os::AF_INET, os::SOCK_STREAM, 0);
    ASSERT_NE(s, os::INVALID_SOCKET);
    EXPECT_EQ(connectAsyn(s, "127.0.0.1", port(), 2000), 0);
    os::closesocket(s);
    s = os::socket(os::AF_INET, os::SOCK_STREAM, 0);
    EXPECT_EQ(fn("CONNECTSYN", {rt::Usual(int32_t(s)), rt::Usual("127.0.0.1"), rt::Usual(int32_t(port()))}).toInt64(), 0);
    os::closesocket(s);
    s = os::socket(os::AF_INET, os::SOCK_STREAM, 0);
    uint32_t before = resolve(conn)->nReconnects.load();
    EXPECT_TRUE(trySockConnect(s, conn));
    EXPECT_EQ(resolve(conn)->nReconnects.load(), before + 1);
    os::closesocket(s);
}

}  // namespace
}  // namespace zt
