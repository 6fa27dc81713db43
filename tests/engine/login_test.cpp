// The three logon forms and their refusals, spoken by the scripted client
// with the byte vectors of the protocol.
#include "engine_fixture.h"
#include "test_rsa.h"

using namespace tb;

namespace {

// {"LI", "u", "p", 0, \\PC01:OFFICE\clerk1}
const Bytes kLegacyLogon = fromHex(
    "3E 00 00 00 05 05 00 00 00 07 02 00 00 00 4C 49 07 01 00 00 00 75 07 01 00 00 00 70 01 04 00 00 00 00 00 00 00 07 "
    "14 00 00 00 5C 5C 50 43 30 31 3A 4F 46 46 49 43 45 5C 63 6C 65 72 6B 31");
// {0, 0, NIL, NIL, 77}: the login reply; the server's recovery id takes the last 4 bytes.
const Bytes kLoginReply = fromHex(
    "30 00 00 00 05 05 00 00 00 01 04 00 00 00 00 00 00 00 01 04 00 00 00 00 00 00 00 00 01 00 00 00 00 00 01 00 00 00 "
    "00 01 04 00 00 00 4D 00 00 00");
// {0, 1001}: the refusal of a wrong password.
const Bytes kRefusal1001 = fromHex("1B 00 00 00 05 02 00 00 00 01 04 00 00 00 00 00 00 00 01 04 00 00 00 E9 03 00 00");
// {"u", "p", 0, \\PC01:OFFICE\clerk1}: the new logon's credentials before scrambling.
const Bytes kCredentials = fromHex(
    "37 00 00 00 05 04 00 00 00 07 01 00 00 00 75 07 01 00 00 00 70 01 04 00 00 00 00 00 00 00 07 14 00 00 00 5C 5C 50 43 "
    "30 31 3A 4F 46 46 49 43 45 5C 63 6C 65 72 6B 31");

// Copies the bytes as they are into a string for the scramble and encrypt calls.
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Eight uppercase hex digits with leading zeros: 0x0001E240 gives "0001E240".
std::string hex8(uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// {"ELON", credentials scrambled with the tick text, tick text scrambled with the port text}.
rt::Array newLogon(uint32_t tick, uint32_t port, const Bytes& credentials = kCredentials) {
    std::string tickText = hex8(tick);
    return rt::Array{"ELON", rt::Usual(zor40::pgcrypt::scramble(str(credentials), tickText)),
                     rt::Usual(zor40::pgcrypt::scramble(tickText, hex8(port)))};
}

class Login : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        cfg.twoStepOpen = false;  // element 1 of the reply stays 0, as in the vector
    }
    void expectAccepted(const Bytes& reply) {
        ASSERT_EQ(reply.size(), kLoginReply.size());
        // Every byte but the last four must match the vector, since those four carry the recovery
        // id, which differs from one login to the next.
        EXPECT_TRUE(std::equal(kLoginReply.begin(), kLoginReply.end() - 4, reply.begin()));
        uint32_t recovery = getU32(reply.data() + reply.size() - 4);
        EXPECT_GT(recovery, 0u);
        // The recovery id must be above 0 and below 0x80000000, so it reads as a positive 32-bit
        // signed number.
        EXPECT_LT(recovery, 0x80000000u);
    }
    // Reads the refusal, checks that the server then closed the connection, and returns the error
    // number from element 1.
    int32_t refusal(RawClient& c) {
        rt::Array reply = c.readArray();
        EXPECT_GE(reply.size(), 2u);
        EXPECT_TRUE(c.closedByPeer());
        return int32_t(reply.at(1).toInt64());
    }
};

}  // namespace

TEST_F(Login, LegacyLogonOfTheVectorGetsTheReplyOfTheVector) {
    start();
    RawClient c(port());
    c.sendRaw(kLegacyLogon);
    expectAccepted(*c.readFrame());
    EXPECT_EQ(server->instruments().counter("LI"), 1u);
    ASSERT_EQ(server->sessionCount(), 1u);
    // The session records the user named in the legacy vector.
    EXPECT_EQ(server->sessions()[0].user, "u");
}

TEST_F(Login, NewLogonUnscramblesWithTheListeningPort) {
    start();
    RawClient c(port());
    // The tick text "0001E240" scrambles the credentials, and the listening port's text scrambles
    // the tick.
    c.sendArray(newLogon(0x0001E240, port()));
    expectAccepted(*c.readFrame());
    EXPECT_EQ(server->instruments().counter("ELON"), 1u);
}

TEST_F(Login, NewLogonKeyFollowsTheUnscramblePortSetting) {
    cfg.unscramblePort = 7000;  // a client whose FAKEPORT_ variable says 7000
    start();
    {
        RawClient c(port());
        c.sendArray(newLogon(0x00ABCDEF, 7000));
        expectAccepted(*c.readFrame());
    }
    RawClient wrong(port());
    // The same tick scrambled with the real port no longer matches the 7000 the server unscrambles
    // with, so the login is refused with 1003.
    wrong.sendArray(newLogon(0x00ABCDEF, port()));
    EXPECT_EQ(refusal(wrong), 1003);
}

TEST_F(Login, SecureLogonAndProtocolTypeThreeScrambleTheSession) {
    start();
    TestRsa client = TestRsa::generate(1024);
    TestRsa serverPublic = TestRsa::fromBlob(server->publicKeyBlob());
    // The inner legacy login also carries the client's public key, so the server can encrypt its
    // answer to the client.
    Bytes inner = blob(rt::Array{"LI", "u", "p", rt::Usual(0), kIdentity, rt::Usual(client.blob())});
    RawClient c(port());
    c.sendArray(rt::Array{"TLS", rt::Usual(serverPublic.encrypt(str(inner)))});
    rt::Array answer = c.readArray();
    ASSERT_EQ(answer.size(), 1u);
    ASSERT_TRUE(answer[0].isString());
    // Only the client's private key opens the answer, and the opened answer must be the usual
    // login reply.
    std::string plain = client.decrypt(answer[0].string());
    expectAccepted(Bytes(plain.begin(), plain.end()));
    EXPECT_EQ(server->instruments().counter("TLS"), 1u);

    const std::string sessionKey = "PC01-0001E240-3FE5555555555555";
    rt::Array reply = call(c, 0, 0, rt::Array{sym("_SYS"), sym("SETPROTOCOLTYPE"), rt::Usual(3),
                                              rt::Usual(serverPublic.encrypt(sessionKey))});
    EXPECT_TRUE(reply.at(1).array().at(1).asLogic());  // the reply itself is still plain
    // From here on, the client scrambles and unscrambles with the session key.
    c.key = sessionKey;
    uint16_t echo = create(c, "ECHO");
    rt::Array back = values(c, echo, 1, rt::Array{sym("SAY"), "hello"});
    EXPECT_EQ(back.at(0).string(), "hello");
}

TEST_F(Login, SecureLogonWithTextForAnotherKeyIsRefusedInPlain) {
    start();
    TestRsa client = TestRsa::generate(1024);
    // A key pair the server knows nothing of, so the server cannot open the text encrypted with
    // it.
    TestRsa stranger = TestRsa::generate(1024);
    Bytes inner = blob(rt::Array{"LI", "u", "p", rt::Usual(0), kIdentity, rt::Usual(client.blob())});
    RawClient c(port());
    c.sendArray(rt::Array{"TLS", rt::Usual(stranger.encrypt(str(inner)))});
    rt::Array reply = c.readArray();
    EXPECT_TRUE(reply.at(0).isNumeric());
    // The refusal is 1005 and comes in plain, as a numeric first element, not encrypted.
    EXPECT_EQ(reply.at(1).toInt64(), 1005);
    EXPECT_TRUE(c.closedByPeer());
}

TEST_F(Login, RefusalsAnswerTheErrorNumberAndClose) {
    start();
    struct Case {
        const char* what;
        rt::Array message;
        int32_t number;
    };
    const Case cases[] = {
        {"wrong password", rt::Array{"LI", "u", "wrong", rt::Usual(0), kIdentity}, 1001},
        {"unknown user", rt::Array{"LI", "nobody", "p", rt::Usual(0), kIdentity}, 1001},
        {"password in other case", rt::Array{"LI", "U", "P", rt::Usual(0), kIdentity}, 1001},
        {"unknown form", rt::Array{"HELLO", "u", "p"}, 1003},
        {"password not a string", rt::Array{"LI", "u", rt::Usual(5), rt::Usual(0), kIdentity}, 1003},
        {"new logon without texts", rt::Array{"ELON"}, 1003},
        {"empty message", rt::Array{}, 1003},
    };
    for (const Case& k : cases) {
        RawClient c(port());
        c.sendArray(k.message);
        EXPECT_EQ(refusal(c), k.number) << k.what;
    }
    // No refused connection leaves a session counted.
    EXPECT_EQ(server->sessionCount(), 0u);
    EXPECT_TRUE(logged("refused (1001)"));
}

TEST_F(Login, ARefusalIsTheErrorNumberAloneAfterAZero) {
    start();
    RawClient c(port());
    c.sendArray(rt::Array{"LI", "u", "wrong", rt::Usual(0), kIdentity});
    std::optional<Bytes> frame = c.readFrame();
    ASSERT_TRUE(frame);
    // The whole refusal frame must equal the vector byte for byte.
    EXPECT_EQ(*frame, kRefusal1001);
    EXPECT_TRUE(c.closedByPeer());
}

TEST_F(Login, UserNamesMatchWithoutRegardToCase) {
    start();
    RawClient c(port());
    // "CLERK1" matches the user clerk1 that PasswordsNeverReachTheLog logs in as in lower case.
    rt::Array reply = loginLI(c, "CLERK1", "secret");
    EXPECT_EQ(reply.at(1).toInt64(), 0);
}

TEST_F(Login, TheRefusalSwitchRefusesEveryLoginUntilDisarmed) {
    start();
    // With kAlways the switch stays armed across logins until disarm is called.
    server->instruments().arm(engine::Fault::RefuseLogin, engine::kAlways);
    for (int i = 0; i < 2; ++i) {
        RawClient c(port());
        c.sendRaw(kLegacyLogon);
        EXPECT_EQ(refusal(c), 1004);
    }
    server->instruments().disarm(engine::Fault::RefuseLogin);
    RawClient c(port());
    c.sendRaw(kLegacyLogon);
    expectAccepted(*c.readFrame());
}

TEST_F(Login, PasswordsNeverReachTheLog) {
    start();
    {
        RawClient ok(port());
        loginLI(ok, "clerk1", "secret");
        RawClient bad(port());
        bad.sendArray(rt::Array{"LI", "clerk1", "s3cr3t-wrong", rt::Usual(0), kIdentity});
        refusal(bad);
    }
    // The lock is held while the log lines are scanned.
    std::lock_guard lk(logMu);
    for (const std::string& l : logLines) {
        // Both the right and the wrong password are searched for in every line.
        EXPECT_EQ(l.find("secret"), std::string::npos) << l;
        EXPECT_EQ(l.find("s3cr3t"), std::string::npos) << l;
    }
}

TEST_F(Login, ServerKeyInTheReplyWhenOffered) {
    cfg.offerServerKey = true;
    start();
    RawClient c(port());
    rt::Array reply = loginLI(c);
    // With offerServerKey the reply has five elements, the server's key blob at index 3.
    ASSERT_EQ(reply.size(), 5u);
    EXPECT_EQ(reply[3].string(), server->publicKeyBlob());
    // A session key encrypted with it switches on scrambling under protocol type 2.
    TestRsa serverPublic = TestRsa::fromBlob(reply[3].string());
    rt::Array answer =
        call(c, 0, 0, rt::Array{sym("_SYS"), sym("SETPROTOCOLTYPE"), rt::Usual(2), rt::Usual(serverPublic.encrypt("k-42"))});
    EXPECT_TRUE(answer.at(1).array().at(1).asLogic());
    c.key = "k-42";
    EXPECT_TRUE(values(c, 0, 0, rt::Array{sym("_SYS"), sym("PINGPONG")}).at(0).asLogic());
}

TEST_F(Login, NoLoginWithinTheDeadlineClosesTheConnection) {
    cfg.loginDeadlineMs = 60000;
    start();
    os::setClockScale(1000);  // the 60 s deadline passes in 60 ms
    RawClient c(port());
    EXPECT_TRUE(c.closedByPeer());
    EXPECT_TRUE(eventually([&] { return logged("gave no login"); }));
}

TEST_F(Login, APartLoginMessageDoesNotOutliveTheDeadline) {
    cfg.loginDeadlineMs = 60000;
    cfg.stallLimitMs = 100000000;  // 100 s of real time: only the deadline can close it
    start();
    os::setClockScale(1000);
    RawClient c(port());
    c.sendRaw(fromHex("3E 00 00 00 05"));  // the start of the legacy logon, then nothing
    EXPECT_TRUE(c.closedByPeer());
}

TEST_F(Login, ALoginFrameIsSmallAndTheFullCapComesAfterTheLogin) {
    start();
    RawClient big(port());
    Bytes head{0x00, 0x00, 0x10, 0x00};  // a frame of 1 MiB announced
    head.resize(4 + 1000, 'x');
    big.sendRaw(head);
    EXPECT_TRUE(big.closedByPeer()) << "refused at its length, before its bytes come";
    // Before login the cap is 8192 bytes, so the 1 MiB announcement is refused.
    EXPECT_TRUE(eventually([&] { return logged("above the cap of 8192"); }));

    RawClient c(port());
    EXPECT_EQ(loginLI(c).at(1).toInt64(), 0);
    uint16_t echo = create(c, "ECHO");
    std::string large(100000, 'z');
    // After login the full cap applies, so a 100000-byte echo goes through.
    EXPECT_EQ(values(c, echo, 1, rt::Array{sym("SAY"), rt::Usual(large)}).at(0).string(), large);
}

TEST_F(Login, OnlyAFewConnectionsMayWaitForTheirLogin) {
    cfg.maxPendingLogins = 3;
    start();
    std::vector<std::unique_ptr<RawClient>> waiting;
    for (int i = 0; i < 3; ++i) waiting.push_back(std::make_unique<RawClient>(port()));
    RawClient fourth(port());
    // A fourth waiting connection is over the limit of 3 and is closed at once.
    EXPECT_TRUE(fourth.closedByPeer());
    EXPECT_TRUE(eventually([&] { return logged("3 connections wait for their login"); }));
    // The three already waiting stay open, silent for 50, not closed.
    for (auto& w : waiting) EXPECT_TRUE(w->silentFor(50)) << "the waiting ones stay open";

    // Once one waiting connection has logged in, it no longer counts, so a new connection is let
    // in.
    EXPECT_EQ(loginLI(*waiting[0]).at(1).toInt64(), 0) << "a waiting connection logs in and frees its place";
    RawClient fifth(port());
    EXPECT_EQ(loginLI(fifth).at(1).toInt64(), 0);
    EXPECT_TRUE(logged("taking new connections again; 1 were closed"));
    // The connection that logged in while waiting still answers a PINGPONG.
    EXPECT_TRUE(values(*waiting[0], 0, 0, rt::Array{sym("_SYS"), sym("PINGPONG")}).at(0).asLogic());
}
