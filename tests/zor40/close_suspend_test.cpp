// Closing connections and power suspension against the engine server.
#include <atomic>
#include <thread>

#include "engine_fixture.h"
#include "platform/os/messages.h"
#include "platform/os/sync.h"
#include "zor40/session/response_thread.h"
#include "zor40/session/connection_close.h"
#include "zor40/session/suspension.h"

namespace zt {
namespace {

using namespace zor40;

// Built on ConnectedTest, which supplies server, conn and the open, create and call helpers used
// below.
class CloseTest : public ConnectedTest {};

TEST_F(CloseTest, QuitSessionReachesTheServerAndTheHandleGoesStale) {
    // Holds a shared pointer to the record, so its fields can still be read after the handle goes
    // stale.
    ConnectionPtr c = resolve(conn);
    int calls = 0;
    // Counts only the calls made with this connection's handle.
    c->onCloseNative.push_back([&](ConnHandle h) { calls += h == conn; });
    // A null handle closes the current connection, which here is conn.
    zorClose(nullptr);
    EXPECT_EQ(calls, 1);
    // The server's side of the close happens asynchronously, so eventually polls until the counter
    // and the session count settle.
    EXPECT_TRUE(eventually([&] { return server->instruments().counter("QUIT_SESSION") == 1; }));
    EXPECT_TRUE(eventually([&] { return server->sessionCount() == 0; }));
    EXPECT_EQ(currentConnection(), nullptr);
    // After the close, the response thread flag, the thread object and the socket are cleared, and
    // the status is kStatusClosed.
    EXPECT_FALSE(c->hRspThread.load());
    EXPECT_EQ(c->rspThread, nullptr);
    EXPECT_EQ(c->hCSocket.hSocket.load(), 0);
    EXPECT_EQ(c->nStatus.load(), kStatusClosed);
    EXPECT_FALSE(anyWaitSlotBusy());
    // Stale handle: every function fails cleanly.
    EXPECT_EQ(resolve(conn), nullptr);
    EXPECT_FALSE(isConnected(conn));
    // -1 is the answer for a handle that no longer resolves.
    EXPECT_EQ(rt::CallFunction("ZOR_GETLASTERROR", {rt::Usual::pointer(conn)}).toInt64(), -1);
    SessionTrack t(conn);
    EXPECT_TRUE(t.invoke(0, rt::Array{sym("GETLASTERROR")}, 0).empty());
    // A second close on the stale handle returns without failing.
    zorClose(conn);
    // The closed record's slot is taken again by the next open.
    ConnHandle again = open();
    // iStackIndex counts from 1, so 1 is the first slot of the table.
    EXPECT_EQ(resolve(again)->iStackIndex, 1u);
}

TEST_F(CloseTest, ClosingAnotherConnectionKeepsTheCurrentOne) {
    // Opens a second session for another user. Closing it must leave conn current and its data
    // unchanged.
    ConnHandle second = open("127.0.0.1", "clerk1", "secret");
    setCurrentConnection(conn);
    zorClose(second);
    EXPECT_EQ(currentConnection(), conn);
    EXPECT_TRUE(isConnected(conn));
    // userType still answers for conn, showing that its record was left as it was.
    EXPECT_EQ(userType(conn), 7);
}

TEST_F(CloseTest, CloseTearsDownAfterThePeerDroppedTheConnection) {
    ConnectionPtr c = resolve(conn);
    // A drop on the server side moves the record to kStatusSuspended without the client closing
    // it. zorClose must still tear down the thread and the socket.
    server->dropConnection(onlySessionId());
    ASSERT_TRUE(eventually([&] { return c->nStatus.load() == kStatusSuspended; }));
    EXPECT_FALSE(isConnected(conn));
    zorClose(conn);
    EXPECT_FALSE(c->hRspThread.load());
    EXPECT_EQ(c->hCSocket.hSocket.load(), 0);
    EXPECT_EQ(resolve(conn), nullptr);
}

TEST_F(CloseTest, CloseWakesACallThatWaits) {
    int32_t slow = create(conn, "SLOW");
    // With the gate closed the server holds the HOLD call, so the caller sits in a wait slot.
    server->setGate(false);
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        rt::Sequence([&] { call(conn, slow, rt::Array{sym("HOLD")}); });
        // returned is set only after call comes back, so the join below shows that the close woke
        // the waiter.
        returned = true;
    });
    ASSERT_TRUE(eventually([] { return anyWaitSlotBusy(); }));
    zorClose(conn);
    waiter.join();
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(anyWaitSlotBusy());
    // Reopens the gate, so server calls made after this are not held.
    server->setGate(true);
}

TEST_F(CloseTest, CloseAllClosesEveryConnection) {
    open("127.0.0.1", "clerk1", "secret");
    // Two sessions exist on the server: the fixture's and this one.
    ASSERT_TRUE(eventually([&] { return server->sessionCount() == 2; }));
    zorCloseAll();
    EXPECT_TRUE(eventually([&] { return server->sessionCount() == 0; }));
    for (const ConnectionPtr& c : allRecords()) EXPECT_EQ(c->nStatus.load(), kStatusClosed);
    EXPECT_EQ(currentConnection(), nullptr);
}

TEST_F(CloseTest, StopSocketThreadEndsTheThreadWithinItsBound) {
    ConnectionPtr c = resolve(conn);
    // stopSocketThread answers true. The window handle becomes 0 and the status becomes
    // kStatusClosed.
    EXPECT_TRUE(stopSocketThread(conn));
    EXPECT_FALSE(c->hRspThread.load());
    EXPECT_EQ(c->hSocketWnd.load(), 0u);
    EXPECT_EQ(c->nStatus.load(), kStatusClosed);
}

class SuspendTest : public EngineClientTest {
protected:
    void SetUp() override {
        EngineClientTest::SetUp();
        cfg.addresses = {"127.0.0.1", "127.0.0.2"};
        start();
    }
};

TEST_F(SuspendTest, SuspendAndResumeOnANonLocalAddress) {
    ASSERT_TRUE(openHttpConnection("127.0.0.2", "u", "p", port()));
    ConnHandle remote = currentConnection();
    ASSERT_TRUE(openHttpConnection("127.0.0.1", "clerk1", "secret", port()));
    ConnHandle local = currentConnection();
    EXPECT_FALSE(resolve(remote)->lLocalhost);
    // Sets the clock scale to 100 for this test and back to 1 at its end.
    os::setClockScale(100);
    SharedTraces traces;
    // With two connections open, the suspend event answers 2.
    EXPECT_EQ(postPowerEvent(uint32_t(os::PBT_APMSUSPEND)), 2);
    // Only one POWERCHANGE reaches the server for the two connections. The second one is traced as
    // "Already handled!".
    ASSERT_TRUE(eventually([&] { return server->instruments().counter("POWERCHANGE") == 1; }));
    EXPECT_TRUE(eventually([&] { return traces.contains("Already handled!"); }));
    EXPECT_EQ(suspendCount(), 1);
    EXPECT_TRUE(eventually([&] {
        return resolve(remote)->nStatus.load() == kStatusSuspended && resolve(local)->nStatus.load() == kStatusSuspended;
    }));
    // Requests wait for the resume: none goes out.
    SessionTrack t(remote);
    EXPECT_TRUE(t.netSend(rt::Array{rt::Usual(0), rt::Usual(rt::Array{sym("GETLASTERROR")}), rt::Usual(0)}).empty());

    EXPECT_GE(postPowerEvent(uint32_t(os::PBT_APMRESUMEAUTOMATIC)), 1);
    // After the resume, suspendCount goes to -1 and the not-freeze event is signalled, which a
    // zero-timeout wait reports as WAIT_OBJECT_0.
    ASSERT_TRUE(eventually([] { return suspendCount() == -1; }));
    ASSERT_NE(notFreezeEvent(), nullptr);
    EXPECT_TRUE(eventually([] { return os::WaitForSingleObject(notFreezeEvent(), 0) == os::WAIT_OBJECT_0; }));
    // The remote record stays kStatusSuspended after the resume, and no second POWERCHANGE is
    // sent.
    EXPECT_EQ(resolve(remote)->nStatus.load(), kStatusSuspended);
    EXPECT_EQ(server->instruments().counter("POWERCHANGE"), 1u);
    os::setClockScale(1);
}

TEST_F(SuspendTest, ResumeWithoutSuspendOpensTheReconnectionWindow) {
    ASSERT_TRUE(openHttpConnection("127.0.0.2", "u", "p", port()));
    // safeTimeout(0) is true before, and false after, a resume that had no suspend before it.
    EXPECT_TRUE(safeTimeout(0));
    EXPECT_EQ(onPowerChangeEvent(uint32_t(os::PBT_APMRESUMESUSPEND)), 0);
    EXPECT_FALSE(safeTimeout(0));
    EXPECT_EQ(resolve(currentConnection())->nStatus.load(), kStatusReady);
    // The unknown event code 99 also answers 0.
    EXPECT_EQ(onPowerChangeEvent(99), 0);
}

TEST_F(SuspendTest, SuspensionModeSetterKeepsTheCounterFor999) {
    // setSuspendCount answers the value in force: 3 after setting 3, still 3 after
    // kKeepSuspensionMode, and 0 after setting 0.
    EXPECT_EQ(setSuspendCount(3), 3);
    EXPECT_EQ(setSuspendCount(kKeepSuspensionMode), 3);
    EXPECT_EQ(setSuspendCount(0), 0);
}

}  // namespace
}  // namespace zt
