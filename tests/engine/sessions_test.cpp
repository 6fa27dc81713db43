// Sessions over time: resuming with the recovery id, the two-step open on a
// session port, the life time-out of a detached session, the second loopback
// address, many sessions at once, and a stop while calls wait.
#include <atomic>
#include <thread>

#include "engine_fixture.h"
#include "test_rsa.h"

using namespace tb;

namespace {

// Adds one helper to EngineTest that leaves a call waiting on the server. The stop test and the
// gate test both start from it.
class Sessions : public EngineTest {
protected:
    // A logged-in client whose #SLOW HOLD() call waits at the closed gate.
    std::unique_ptr<RawClient> callHeldAtTheGate() {
        start();
        // The gate is closed before the client connects, so the HOLD call below cannot pass it
        // until setGate(true) is called.
        server->setGate(false);
        auto c = std::make_unique<RawClient>(port());
        loginLI(*c);
        uint16_t slow = create(*c, "SLOW");
        // The code 1 + 4 follows the 1 + 4 * slot form used in the fifty-session test, here for
        // slot 1. The reply is not read, so the call stays pending when the client is handed back.
        c->request(makeLong(slow, 1 + 4), rt::Array{sym("HOLD")});
        return c;
    }
};

// Element 4 of the login reply carries the recovery id, narrowed to 32 bits. Element 0 is the
// session port (see the two-step test).
int32_t recoveryIdOf(const rt::Array& loginReply) { return int32_t(loginReply.at(4).toInt64()); }

}  // namespace

// COUNTER starts at 40, so the increment before the drop gives 41 and the one after recovery gives
// 42. That shows the same object survived, along with compression and the key.
TEST_F(Sessions, RecoveryResumesObjectsCompressionAndKey) {
    start();
    int32_t recovery;
    uint16_t counter;
    {
        RawClient c(port());
        recovery = recoveryIdOf(loginLI(c));
        counter = create(c, "COUNTER", {rt::Usual(40)});
        call(c, 0, 0, rt::Array{sym("_SYS"), sym("SETCOMPRESSION"), rt::Usual(true)});
        // The client turns on its own compression flag only after the server's SETCOMPRESSION call
        // has returned. From then on, both sides compress.
        c.compress = true;
        TestRsa serverPublic = TestRsa::fromBlob(server->publicKeyBlob());
        // Protocol type 2 carries the session key "rk", encrypted with the public key read from
        // the server's blob. The client's key is set only once this call is answered.
        call(c, 0, 0, rt::Array{sym("_SYS"), sym("SETPROTOCOLTYPE"), rt::Usual(2), rt::Usual(serverPublic.encrypt("rk"))});
        c.key = "rk";
        EXPECT_EQ(values(c, counter, 1, rt::Array{sym("INCREMENT")}).at(0).toInt64(), 41);
    }  // the connection drops without #QUIT_SESSION
    // The recovery below needs the server to have seen the drop, so this waits until the session
    // is marked detached.
    EXPECT_TRUE(eventually([&] { return !server->sessions().at(0).attached; }));

    RawClient again(port());
    again.sendArray(rt::Array{"PID_RECOVER", rt::Usual(recovery)});
    rt::Array answer = again.readArray();  // the answer to a login message is plain
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_TRUE(answer[0].asLogic());
    // After the plain yes, the client sets the compression and key it had before. The counter
    // answering 42 shows the server resumed them as well.
    again.compress = true;
    again.key = "rk";
    EXPECT_EQ(values(again, counter, 1, rt::Array{sym("INCREMENT")}).at(0).toInt64(), 42);
    EXPECT_EQ(server->sessionCount(), 1u);
    EXPECT_EQ(server->instruments().counter("PID_RECOVER"), 1u);
}

// The first socket is still open when the second one recovers its id. The server closes the first,
// and the ECHO object answers on the second.
TEST_F(Sessions, RecoveryTakesOverAConnectionThatStillLooksAlive) {
    start();
    RawClient first(port());
    int32_t recovery = recoveryIdOf(loginLI(first));
    uint16_t echo = create(first, "ECHO");
    RawClient second(port());
    second.sendArray(rt::Array{"PID_RECOVER", rt::Usual(recovery)});
    EXPECT_TRUE(second.readArray().at(0).asLogic());
    EXPECT_TRUE(first.closedByPeer());
    EXPECT_EQ(values(second, echo, 1, rt::Array{sym("SAY"), "moved"}).at(0).string(), "moved");
}

// Two refusals. An id altered by XOR answers false and its socket is closed. A known id answers
// false while the RefuseRecovery fault is armed, and that session keeps working.
TEST_F(Sessions, RefusedRecoveriesAnswerFalse) {
    start();
    RawClient c(port());
    int32_t recovery = recoveryIdOf(loginLI(c));
    {
        RawClient unknown(port());
        unknown.sendArray(rt::Array{"PID_RECOVER", rt::Usual(recovery ^ 0x5A5A)});
        EXPECT_FALSE(unknown.readArray().at(0).asLogic());
        EXPECT_TRUE(unknown.closedByPeer());
    }
    server->instruments().arm(engine::Fault::RefuseRecovery);
    RawClient refused(port());
    refused.sendArray(rt::Array{"PID_RECOVER", rt::Usual(recovery)});
    EXPECT_FALSE(refused.readArray().at(0).asLogic());
    // The session itself is untouched.
    EXPECT_TRUE(values(c, 0, 0, rt::Array{sym("_SYS"), sym("PINGPONG")}).at(0).asLogic());
}

// This session is opened in the "TLS" form. A plain PID_RECOVER of its id is refused, while the
// same message wrapped in "TLS" is accepted.
TEST_F(Sessions, SecureSessionResumesOnlyThroughTheSecureForm) {
    start();
    TestRsa client = TestRsa::generate(1024);
    TestRsa serverPublic = TestRsa::fromBlob(server->publicKeyBlob());
    // The login carries the client's public-key blob as its sixth element. The server's reply
    // below is decrypted with the matching private key.
    Bytes inner = blob(rt::Array{"LI", "u", "p", rt::Usual(0), kIdentity, rt::Usual(client.blob())});
    int32_t recovery;
    {
        RawClient c(port());
        c.sendArray(rt::Array{"TLS", rt::Usual(serverPublic.encrypt(std::string(inner.begin(), inner.end())))});
        // The first element decrypts to the bytes of a plain login reply, which is parsed to get
        // the recovery id.
        std::string plain = client.decrypt(c.readArray().at(0).string());
        recovery = recoveryIdOf(parse(Bytes(plain.begin(), plain.end())));
    }
    EXPECT_TRUE(eventually([&] { return !server->sessions().at(0).attached; }));
    {
        RawClient plainForm(port());
        plainForm.sendArray(rt::Array{"PID_RECOVER", rt::Usual(recovery)});
        EXPECT_FALSE(plainForm.readArray().at(0).asLogic());
    }
    Bytes token = blob(rt::Array{"PID_RECOVER", rt::Usual(recovery)});
    RawClient secure(port());
    secure.sendArray(rt::Array{"TLS", rt::Usual(serverPublic.encrypt(std::string(token.begin(), token.end())))});
    EXPECT_TRUE(secure.readArray().at(0).asLogic());
}

// The DropConnection fault closes the socket during an INCREMENT that has already run once. After
// recovery, the retried increment answers 2: one for the lost call, one for the retry.
TEST_F(Sessions, DroppedConnectionKeepsTheCallsSessionForItsRetry) {
    start();
    RawClient c(port());
    int32_t recovery = recoveryIdOf(loginLI(c));
    uint16_t counter = create(c, "COUNTER");
    server->instruments().arm(engine::Fault::DropConnection);
    c.request(makeLong(counter, 1 + 4), rt::Array{sym("INCREMENT")});
    EXPECT_TRUE(c.closedByPeer());
    RawClient again(port());
    again.sendArray(rt::Array{"PID_RECOVER", rt::Usual(recovery)});
    EXPECT_TRUE(again.readArray().at(0).asLogic());
    // The call ran once before the drop; the client's retry runs it again.
    EXPECT_EQ(values(again, counter, 1, rt::Array{sym("INCREMENT")}).at(0).toInt64(), 2);
    // After the server drops the recovered connection itself, the session is detached. An event or
    // a second drop for its id returns false, yet the COUNTER object stays live in the session.
    uint64_t id = onlySessionId();
    EXPECT_TRUE(server->dropConnection(id));
    EXPECT_TRUE(again.closedByPeer());
    EXPECT_TRUE(eventually([&] { return !server->sessions().at(0).attached; }));
    EXPECT_FALSE(server->sendEvent(id, 0, "nobody listens"));
    EXPECT_FALSE(server->dropConnection(id));
    EXPECT_EQ(server->liveObjects(id), 1u);
}

TEST_F(Sessions, DetachedSessionEndsAfterItsLifeTimeout) {
    // The expiry check ticks every 100 ms. The server's clock runs scaled by 1000, so the life
    // time-out of 5 set below runs out while eventually polls.
    cfg.expiryTickMs = 100;
    start();
    os::setClockScale(1000);
    int32_t recovery;
    {
        RawClient c(port());
        recovery = recoveryIdOf(loginLI(c));
        create(c, "ECHO");
        values(c, 0, 0, rt::Array{sym("_SYS"), sym("SETLIFETIMEOUT"), rt::Usual(5)});
    }
    // When the session ends, its ECHO object goes with it, and its recovery id is then refused.
    EXPECT_TRUE(eventually([&] { return server->sessionCount() == 0; }));
    EXPECT_EQ(server->liveObjects(), 0u);
    // The session leaves the count before its end is logged.
    EXPECT_TRUE(eventually([&] { return logged("not resumed within its life time-out"); }));
    RawClient late(port());
    late.sendArray(rt::Array{"PID_RECOVER", rt::Usual(recovery)});
    EXPECT_FALSE(late.readArray().at(0).asLogic());
}

// Element 0 of the login reply is a session port distinct from the listen port. The client
// reconnects there with a main and an auxiliary socket, and the session carries on.
TEST_F(Sessions, TwoStepOpenContinuesOnTheSessionPort) {
    start();
    int32_t sessionPort;
    {
        RawClient login(port());
        rt::Array reply = loginLI(login);
        sessionPort = int32_t(reply.at(0).toInt64());
        ASSERT_GT(sessionPort, 0);
        EXPECT_NE(sessionPort, port());
    }  // the client closes the first socket and opens two on the session port
    RawClient mainConn{uint16_t(sessionPort)};
    RawClient aux{uint16_t(sessionPort)};
    rt::Array reply = call(mainConn, 0, 0, rt::Array{sym("_SYS"), sym("SETPROTOCOLTYPE"), rt::Usual(2), ""});
    // A protocol switch with an empty key must answer the status 1 - 10000. This is the same form
    // as slot - 10000 in the fifty-session test.
    EXPECT_EQ(reply.at(0).toInt64(), 1 - 10000);
    uint16_t echo = create(mainConn, "ECHO");
    EXPECT_EQ(values(mainConn, echo, 1, rt::Array{sym("SAY"), "two steps"}).at(0).string(), "two steps");
    EXPECT_EQ(server->sessionCount(), 1u);
    // Two connections were all the port takes.
    EXPECT_TRUE(eventually([&] {
        try {
            RawClient third{uint16_t(sessionPort)};
            return false;
        } catch (const std::runtime_error&) {
            return true;
        }
    }));
}

// A connection to the session port from a second local address is closed by the server. A
// connection from the login's own address still gets PINGPONG.
TEST_F(Sessions, SessionPortTakesOnlyTheLoginsPeer) {
    start();
    int32_t sessionPort;
    {
        RawClient login(port());
        sessionPort = int32_t(loginLI(login).at(0).toInt64());
    }
    RawClient stranger(uint16_t(sessionPort), "127.0.0.1", "127.0.0.2");
    EXPECT_TRUE(stranger.closedByPeer());
    RawClient mainConn{uint16_t(sessionPort)};
    EXPECT_TRUE(values(mainConn, 0, 0, rt::Array{sym("_SYS"), sym("PINGPONG")}).at(0).asLogic());
}

// Once the first socket carries a call, the session port no longer accepts connects.
TEST_F(Sessions, OneStepOpenClosesTheUnusedSessionPort) {
    start();
    RawClient c(port());
    int32_t sessionPort = int32_t(loginLI(c).at(0).toInt64());
    values(c, 0, 0, rt::Array{sym("_SYS"), sym("PINGPONG")});
    EXPECT_THROW(RawClient late{uint16_t(sessionPort)}, std::runtime_error);
}

// The server listens on two addresses with one port. A login through the second answers 0 in
// element 1.
TEST_F(Sessions, SecondLoopbackAddressServesTheSamePort) {
    cfg.addresses = {"127.0.0.1", "127.0.0.2"};
    start();
    RawClient c(port(), "127.0.0.2");
    EXPECT_EQ(loginLI(c).at(1).toInt64(), 0);
    EXPECT_TRUE(values(c, 0, 0, rt::Array{sym("_SYS"), sym("PINGPONG")}).at(0).asLogic());
}

// Each thread logs in and makes 1000 SAY calls with slot 1 + i % 99, so slots range from 1 to 99.
// For example, i = 100 uses slot 2, sent as 9 and answered with status -9998. An exception in a
// thread counts as wrong.
TEST_F(Sessions, FiftySessionsOfAThousandEchoCallsEach) {
    start();
    constexpr int kSessions = 50, kCalls = 1000;
    std::atomic<int> wrong{0}, done{0};
    std::vector<std::thread> threads;
    for (int s = 0; s < kSessions; ++s) {
        // Only s is copied. Threads share wrong and done, which is why both are atomic.
        threads.emplace_back([&, s] {
            try {
                RawClient c(port());
                c.sendArray(rt::Array{"LI", "u", "p", rt::Usual(0), kIdentity});
                c.readArray();
                uint16_t echo = create(c, "ECHO");
                for (int i = 0; i < kCalls; ++i) {
                    uint16_t slot = uint16_t(1 + i % 99);
                    c.request(makeLong(echo, uint16_t(1 + 4 * slot)), rt::Array{sym("SAY"), rt::Usual(s), rt::Usual(i)});
                    rt::Array r = c.readArray();
                    rt::Array inner = r.at(1).array();
                    if (r.at(0).toInt64() != slot - 10000 || inner.at(1).toInt64() != s || inner.at(2).toInt64() != i)
                        ++wrong;
                    else
                        ++done;
                }
            } catch (const std::exception&) {
                ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(done.load(), kSessions * kCalls);
    // The server's SAY counter must show 50 × 1000 = 50000 calls, none lost or doubled.
    EXPECT_EQ(server->instruments().counter("SAY"), uint64_t(kSessions * kCalls));
}

TEST_F(Sessions, StopEndsWaitingCallsAndEverySession) {
    std::unique_ptr<RawClient> c = callHeldAtTheGate();
    RawClient idle(port());  // a connection that never logs in
    // Waiting until HOLD has been counted makes sure the call is in progress when stop runs.
    EXPECT_TRUE(eventually([&] { return server->instruments().counter("HOLD") == 1; }));
    // stop must end the waiting call and close both sockets, including the idle one that never
    // logged in.
    server->stop();
    EXPECT_EQ(server->sessionCount(), 0u);
    EXPECT_TRUE(c->closedByPeer());
    EXPECT_TRUE(idle.closedByPeer());
}

TEST_F(Sessions, GateHoldsCallsUntilOpened) {
    std::unique_ptr<RawClient> c = callHeldAtTheGate();
    // With the gate closed, no reply arrives for 50 ms. Opening the gate releases the reply, whose
    // first value is true.
    EXPECT_TRUE(c->silentFor(50));
    server->setGate(true);
    EXPECT_TRUE(c->readArray().at(1).array().at(1).asLogic());
}

TEST_F(Sessions, WaitRunsOnTheScaledClock) {
    start();
    os::setClockScale(1000);
    RawClient c(port());
    loginLI(c);
    uint16_t slow = create(c, "SLOW");
    // WAIT 30000 must answer 30000 while the server's clock runs scaled by 1000.
    EXPECT_EQ(values(c, slow, 1, rt::Array{sym("WAIT"), rt::Usual(30000)}).at(0).toInt64(), 30000);
}
