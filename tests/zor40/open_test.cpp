// Opening a connection against the engine server: the three logon forms, the
// negotiation as the server receives it, refusals, hosts and the fake port.
#include <stdlib.h>

#include "engine_fixture.h"
#include "platform/os/environment.h"
#include "zor40/session/logon.h"

namespace zt {
namespace {

using namespace zor40;

// OpenTest adds nothing to EngineClientTest, so each test calls start() itself, after any change
// to cfg that the server must see (as the unscramble port and the offered server key below).
class OpenTest : public EngineClientTest {};

TEST_F(OpenTest, NewLogonOpensAndMakesTheConnectionCurrent) {
    start();
    ASSERT_TRUE(openHttpConnection("127.0.0.1", "u", "p", port()));
    // resolve turns the handle into a shared record pointer; ASSERT_TRUE stops the test before the
    // record is dereferenced.
    ConnHandle h = currentConnection();
    ConnectionPtr c = resolve(h);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->nStatus.load(), kStatusReady);
    // The server counts new-form logons under ELON and legacy ones under LI; a plain open that
    // succeeds uses the new form alone.
    EXPECT_EQ(server->instruments().counter("ELON"), 1u);
    EXPECT_EQ(server->instruments().counter("LI"), 0u);
    EXPECT_TRUE(c->lAutoReconnect.load());
    EXPECT_TRUE(c->lBulkInvoke.load());
    EXPECT_TRUE(c->hRspThread.load());
    EXPECT_NE(c->nRecoveryId, 0);
    EXPECT_TRUE(isConnected(h));
    // No encryption was asked for, so the session keeps no key.
    EXPECT_TRUE(c->pszSessionKey.empty());
    ASSERT_EQ(server->sessions().size(), 1u);
    EXPECT_EQ(server->sessions()[0].user, "u");
    EXPECT_NE(notifyWindow(), 0u);
}

TEST_F(OpenTest, NegotiationFramesAsTheServerReceivesThem) {
    start();
    ASSERT_TRUE(openHttpConnection("127.0.0.1", "u", "p", port()));
    // The requests come back in the order the server received them, so any frame sent before the
    // two negotiation frames breaks both byte-for-byte comparisons.
    auto requests = server->instruments().requests();
    ASSERT_GE(requests.size(), 2u);
    // {MAKELONG(0, 4 × slot 1), {#_SYS, #SETPROTOCOLTYPE, 2, ""}, 0}
    EXPECT_EQ(toHex(requests[0].blob),
              "54 00 00 00 05 03 00 00 00 01 04 00 00 00 00 00 04 00 05 34 00 00 00 34 00 00 00 05 04 00 00 00 "
              "0A 04 00 00 00 5F 53 59 53 0A 0F 00 00 00 53 45 54 50 52 4F 54 4F 43 4F 4C 54 59 50 45 "
              "01 04 00 00 00 02 00 00 00 07 00 00 00 00 01 04 00 00 00 00 00 00 00");
    // {MAKELONG(0, 4 × slot 1), {#_SYS, #ISSUPPORTED, #BAGCOMMIT2, 1}, 0}
    EXPECT_EQ(toHex(requests[1].blob),
              "5A 00 00 00 05 03 00 00 00 01 04 00 00 00 00 00 04 00 05 3A 00 00 00 3A 00 00 00 05 04 00 00 00 "
              "0A 04 00 00 00 5F 53 59 53 0A 0B 00 00 00 49 53 53 55 50 50 4F 52 54 45 44 "
              "0A 0A 00 00 00 42 41 47 43 4F 4D 4D 49 54 32 01 04 00 00 00 01 00 00 00 01 04 00 00 00 00 00 00 00");
}

TEST_F(OpenTest, RefusedLoginFailsRestoresTheCurrentConnectionAndIsFreedByTheNextOpen) {
    start();
    ConnHandle first = nullptr;
    ASSERT_TRUE(openHttpConnection("127.0.0.1", "u", "p", port()));
    first = currentConnection();
    EXPECT_FALSE(openHttpConnection("127.0.0.1", "u", "wrong", port()));
    EXPECT_EQ(currentConnection(), first);
    // The refused open leaves its record behind: records are [first, failed], and the failed one
    // has no response thread and no socket.
    std::vector<ConnectionPtr> all = allRecords();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]->nStatus.load(), kStatusOpenFailed);
    EXPECT_FALSE(all[1]->hRspThread.load());
    EXPECT_EQ(all[1]->hCSocket.hSocket.load(), 0);
    EXPECT_TRUE(serverLogged("wrong user name or password"));
    // A successful open frees the failed record, not the open one.
    ASSERT_TRUE(openHttpConnection("127.0.0.1", "clerk1", "secret", port()));
    // Still two records, worked out as [first, failed] becoming [first, new]: the failed record
    // was freed and the new one takes its place at index 1.
    all = allRecords();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(handleOf(*all[0]), first);
    EXPECT_EQ(all[1]->nStatus.load(), kStatusReady);
}

TEST_F(OpenTest, NoServerGivesStatus10038) {
    start();
    // The port is read while the server runs; once it is stopped nothing listens there.
    uint16_t dead = port();
    server->stop();
    EXPECT_FALSE(openHttpConnection("127.0.0.1", "u", "p", dead));
    // No open ever succeeded, so the failed record is the only one and nothing is current.
    ASSERT_EQ(allRecords().size(), 1u);
    EXPECT_EQ(allRecords()[0]->nStatus.load(), kStatusOpenFailed);
    EXPECT_EQ(currentConnection(), nullptr);
}

TEST_F(OpenTest, LegacyLogonFollowsARefusedNewLogonOnlyWhenTheSettingSaysSo) {
    start();
    // One refusal is armed; without the setting no legacy logon is tried, so LI stays 0.
    server->instruments().arm(engine::Fault::RefuseLogin, 1);
    EXPECT_FALSE(openHttpConnection("127.0.0.1", "u", "p", port()));
    EXPECT_EQ(server->instruments().counter("LI"), 0u);

    // With kTryLegacyLogOn set, the armed refusal is spent on the new logon and the legacy one
    // then succeeds: ELON reaches 2 (one per open) and LI 1.
    os::registrySetInt("ZOR_Socket", kTryLegacyLogOn, 1);
    server->instruments().arm(engine::Fault::RefuseLogin, 1);
    EXPECT_TRUE(openHttpConnection("127.0.0.1", "u", "p", port()));
    EXPECT_EQ(server->instruments().counter("ELON"), 2u);
    EXPECT_EQ(server->instruments().counter("LI"), 1u);
}

TEST_F(OpenTest, LocalhostAndEmptyHostsConnectTo127001) {
    start();
    for (const char* host : {"", "LocalHost", "localhost"}) {
        SCOPED_TRACE(host);
        ASSERT_TRUE(openHttpConnection(host, "u", "p", port()));
        ConnectionPtr c = resolve(currentConnection());
        ASSERT_TRUE(c);
        EXPECT_EQ(c->pszHost, "127.0.0.1");
        EXPECT_EQ(c->lLocalhost, std::string(host) == "localhost");
        EXPECT_TRUE(lastHostLocal());
    }
}

TEST_F(OpenTest, FakePortScramblesTheKeyWhileTheGivenPortIsConnected) {
    // The server unscrambles logins with port 7000, so a login scrambled with the port actually
    // connected is refused.
    cfg.unscramblePort = 7000;
    start();
    EXPECT_FALSE(openHttpConnection("localhost", "u", "p", port()));
    ASSERT_TRUE(os::SetEnv("FAKEPORT_127.0.0.1", "7000"));
    EXPECT_TRUE(openHttpConnection("localhost", "u", "p", port()));
    // Unset again so that later opens scramble with their real port; ELON counts 2 because both
    // logins reached the server.
    os::SetEnv("FAKEPORT_127.0.0.1", std::nullopt);
    EXPECT_EQ(server->instruments().counter("ELON"), 2u);
}

TEST_F(OpenTest, EncryptionWithoutAServerKeyLeavesTheSessionPlain) {
    start();
    enableEncryption();
    ASSERT_TRUE(openHttpConnection("127.0.0.1", "u", "p", port()));
    ConnectionPtr c = resolve(currentConnection());
    EXPECT_TRUE(c->pszSessionKey.empty());
    auto req = recorded("_SYS");
    ASSERT_FALSE(req.empty());
    EXPECT_EQ(req[0].command.at(1).asSymbol(), rt::Symbol("SETPROTOCOLTYPE"));
    // Element 3 of the SETPROTOCOLTYPE command carries the key text; with no server key it is
    // empty, and the ECHO round trip shows the frames go unscrambled.
    EXPECT_EQ(req[0].command.at(3).str(), "");
    int32_t echo = create(currentConnection(), "ECHO");
    EXPECT_EQ(call(currentConnection(), echo, rt::Array{sym("SAY"), rt::Usual("hi")}).at(0).str(), "hi");
}

TEST_F(OpenTest, SecureLogonScramblesTheSessionWithAKeyTheServerReceived) {
    start();
    // With the server's public key pending, the logon goes through the secure form: TLS counts 1
    // and the new-form logon is not used.
    setPendingServerKey(server->publicKeyBlob());
    enableEncryption();
    ASSERT_TRUE(openHttpConnection("127.0.0.1", "u", "p", port()));
    ConnectionPtr c = resolve(currentConnection());
    EXPECT_EQ(server->instruments().counter("TLS"), 1u);
    EXPECT_EQ(server->instruments().counter("ELON"), 0u);
    EXPECT_FALSE(c->pszSessionKey.empty());
    auto req = recorded("_SYS");
    ASSERT_FALSE(req.empty());
    EXPECT_EQ(req[0].command.at(2).toInt64(), kProtocolSecure);
    EXPECT_FALSE(req[0].command.at(3).str().empty());
    int32_t echo = create(currentConnection(), "ECHO");
    EXPECT_EQ(call(currentConnection(), echo, rt::Array{sym("SAY"), rt::Usual("secret text")}).at(0).str(), "secret text");
}

TEST_F(OpenTest, ServerKeyOfTheLoginReplyCarriesTheSessionKey) {
    // Here the key reaches the client in the login reply, so the negotiation still names the plain
    // protocol, yet the session is keyed.
    cfg.offerServerKey = true;
    start();
    enableEncryption();
    ASSERT_TRUE(openHttpConnection("127.0.0.1", "u", "p", port()));
    ConnectionPtr c = resolve(currentConnection());
    EXPECT_FALSE(c->pszSessionKey.empty());
    auto req = recorded("_SYS");
    ASSERT_FALSE(req.empty());
    EXPECT_EQ(req[0].command.at(2).toInt64(), kProtocolPlain);
    int32_t counter = create(currentConnection(), "COUNTER");
    EXPECT_EQ(call(currentConnection(), counter, rt::Array{sym("ADD"), rt::Usual(5)}).at(0).toInt64(), 5);
}

TEST_F(OpenTest, SecureLogonThatCannotEncryptFailsAtOnceWithoutFallingBack) {
    start();
    os::registrySetInt("ZOR_Socket", kTryLegacyLogOn, 1);
    // A key blob that cannot be used ends the open before any logon: neither the secure nor the
    // legacy form is tried, although the legacy setting is on, and the user sees one message box.
    setPendingServerKey("not a key blob");
    EXPECT_FALSE(openHttpConnection("127.0.0.1", "u", "p", port()));
    EXPECT_EQ(server->instruments().counter("LI"), 0u);
    EXPECT_EQ(server->instruments().counter("TLS"), 0u);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].caption, kEncryptionCaption);
}

TEST_F(OpenTest, TwoStepOpenReadsItsOwnNegotiationReply) {
    start();
    // buildRecord only makes the record; its host, user, password and port are filled in by hand
    // before the two-step open.
    ConnectionPtr c = buildRecord("ZOR_BUILDHTTP");
    ASSERT_TRUE(c);
    c->pszHost = "127.0.0.1";
    c->pszUser = "u";
    c->pszPassword = "p";
    c->wPort = port();
    EXPECT_TRUE(openConnectionTwoStep(handleOf(*c), true));
    EXPECT_EQ(c->nStatus.load(), kStatusReady);
    EXPECT_NE(c->wSessionPort, 0);
    EXPECT_NE(c->hCAuxSocket.hSocket.load(), 0);
    // The _SYS negotiation request reaches the server's record asynchronously, so the test polls
    // for it.
    EXPECT_TRUE(eventually([&] { return !recorded("_SYS").empty(); }));
    tearDownSockets(*c);
}

TEST(LogonTextTest, MachineIdentityAndHexTexts) {
    EXPECT_EQ(machineIdentity("PC01", "OFFICE", "clerk1"), R"(\\PC01:OFFICE\clerk1)");
    // hex8 writes eight upper-case hex digits, zero-padded on the left.
    EXPECT_EQ(hex8(7000), "00001B58");
    EXPECT_EQ(hex8(0xDEADBEEF), "DEADBEEF");
}

}  // namespace
}  // namespace zt
