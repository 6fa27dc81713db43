// Frames on the wire: the four forms, several frames per write and frames
// split over many writes, pings, malformed input that closes only the session
// that sent it, and the fault switches of the server's replies.
#include <zlib.h>

#include "engine_fixture.h"
#include "test_rsa.h"
#include "zor40/wire/frame_limits.h"

using namespace tb;

namespace {

class Frames : public LoggedInTest {
protected:
    void SetUp() override {
        LoggedInTest::SetUp();
        echo = create(*client, "ECHO");
    }
    void TearDown() override {
        // Puts the frame cap back after every test, so the 4096 set by
        // OneFrameCapForRequestsAndReplies does not carry into later tests through the setting the
        // client library shares.
        zor40::setMaxFrameBytes(0);
        LoggedInTest::TearDown();
    }
    // The wire form switches after the reply of each command.
    void switchOn(RawClient& c, bool compress, const std::string& key) {
        if (compress) {
            rt::Array r = call(c, 0, 0, rt::Array{sym("_SYS"), sym("SETCOMPRESSION"), rt::Usual(true)});
            EXPECT_FALSE(r.at(1).array().at(1).asLogic());  // it was off
            // The client switches its own form only once the reply has been read in the old form;
            // switching before the call would make it misread that reply.
            c.compress = true;
        }
        if (!key.empty()) {
            // The session key travels encrypted under the server's public key, which the test
            // rebuilds from publicKeyBlob.
            TestRsa serverPublic = TestRsa::fromBlob(server->publicKeyBlob());
            rt::Array r = call(c, 0, 0,
                               rt::Array{sym("_SYS"), sym("SETPROTOCOLTYPE"), rt::Usual(2),
                                         rt::Usual(serverPublic.encrypt(key))});
            EXPECT_TRUE(r.at(1).array().at(1).asLogic());
            c.key = key;
        }
    }
    std::string say(const std::string& text, uint16_t slot = 1) {
        rt::Array r = call(*client, echo, 1, rt::Array{sym("SAY"), rt::Usual(text)}, slot);
        // The reply's second element is an array whose second element is the echoed text.
        return r.at(1).array().at(1).string();
    }
    // The request id's second part is 1 + 4 * slot, so slot 1 gives 5, slot 2 gives 9 and slot 3
    // gives 13, the same scheme as the literal 1 + 4 used for slot 1 elsewhere.
    Bytes sayFrame(const std::string& text, uint16_t slot) {
        return client->frameOf(blob(rt::Array{rt::Usual(makeLong(echo, uint16_t(1 + 4 * slot))),
                                              rt::Usual(rt::Array{sym("SAY"), rt::Usual(text)}), rt::Usual(0)}));
    }
    uint16_t echo = 0;
};

}  // namespace

TEST_F(Frames, AllFourFormsCarryRequestsAndReplies) {
    struct Case {
        const char* what;
        bool compress;
        const char* key;
    };
    // Each combination of compression and scrambling gets its own fresh connection and echo
    // object, and the two scrambled cases use different keys.
    const Case cases[] = {{"plain", false, ""}, {"compressed", true, ""}, {"scrambled", false, "session-key-1"},
                          {"compressed and scrambled", true, "session-key-2"}};
    for (const Case& k : cases) {
        RawClient c(port());
        loginLI(c);
        uint16_t id = create(c, "ECHO");
        switchOn(c, k.compress, k.key);
        // A 100000-byte text forces a large frame through each form, well past the 8192-byte cap
        // that applies before login.
        std::string big(100000, 'z');
        rt::Array r = call(c, id, 1, rt::Array{sym("SAY"), rt::Usual(big)});
        EXPECT_EQ(r.at(1).array().at(1).string(), big) << k.what;
        // A short request after the large one checks that the form still works once a big frame
        // has passed.
        EXPECT_EQ(values(c, id, 1, rt::Array{sym("SAY"), "small"}).at(0).string(), "small") << k.what;
    }
}

TEST_F(Frames, CompressedReplyIsAZlibStreamBehindItsLength) {
    switchOn(*client, true, "");
    client->request(makeLong(echo, 1 + 4), rt::Array{sym("SAY"), "squeeze"});
    Bytes frame = *client->readFrame();
    // The length prefix counts itself: it equals the whole frame size, its own four bytes
    // included.
    EXPECT_EQ(getU32(frame.data()), frame.size());
    EXPECT_EQ(frame[4], 0x78);  // zlib header
    uLongf cap = 4096;
    Bytes inflated(cap);
    // Only the bytes after the four-byte length are the zlib stream; 4096 bytes of room is ample
    // for this short reply.
    ASSERT_EQ(::uncompress(inflated.data(), &cap, frame.data() + 4, uLong(frame.size() - 4)), Z_OK);
    inflated.resize(cap);
    // The expected first element is computed as 1 - 10000, that is -9999, followed by the pair {0,
    // "squeeze"}.
    EXPECT_EQ(inflated, blob(rt::Array{rt::Usual(1 - 10000), rt::Usual(rt::Array{rt::Usual(0), "squeeze"})}));
}

TEST_F(Frames, SeveralFramesInOneWriteAndOneFrameOverManyWrites) {
    Bytes both = sayFrame("first", 1);
    Bytes second = sayFrame("second", 2);
    // Two complete frames are joined into one buffer, so a single write carries both and the
    // server must split them itself.
    both.insert(both.end(), second.begin(), second.end());
    client->sendRaw(both);
    EXPECT_EQ(client->readArray().at(1).array().at(1).string(), "first");
    EXPECT_EQ(client->readArray().at(1).array().at(1).string(), "second");

    // With true, the same kind of frame goes out as the piecemeal write that the test name
    // describes, so the server must put one frame together from many reads.
    client->sendRaw(sayFrame("byte by byte", 3), true);
    EXPECT_EQ(client->readArray().at(1).array().at(1).string(), "byte by byte");
}

TEST_F(Frames, PingsAreSkippedWhereverTheyCome) {
    Bytes stream = fromHex("00 00 00 00");
    Bytes frame = sayFrame("after pings", 1);
    stream.insert(stream.end(), frame.begin(), frame.end());
    // Three more pings follow the frame, with length fields of 1, 2 and 3. With the one ahead of
    // the frame, that makes the four that the PING counter must show.
    for (uint8_t small : {1, 2, 3}) stream.insert(stream.end(), {small, 0, 0, 0});
    client->sendRaw(stream, true);
    EXPECT_EQ(client->readArray().at(1).array().at(1).string(), "after pings");
    EXPECT_EQ(say("still served"), "still served");
    EXPECT_EQ(server->instruments().counter("PING"), 4u);
}

TEST_F(Frames, MalformedInputClosesOnlyThatSession) {
    Bytes notABlob = fromHex("0D 00 00 00 05 01 00 00 00 09 00 00 00");  // tag 9
    Bytes lengthPastEnd = fromHex("13 00 00 00 05 01 00 00 00 07 FF 00 00 00 61 62 63 64 65");
    Bytes notARequest = blob(rt::Array{"just", "strings"});
    Bytes noCommand = blob(rt::Array{rt::Usual(makeLong(1, 5)), "not an array", rt::Usual(0)});
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"negative length", fromHex("FF FF FF FF 00 00")},
        {"length over the cap", fromHex("00 00 00 7F 05 00")},
        {"unknown tag", notABlob},
        {"element length past the blob", lengthPastEnd},
        {"not a request", notARequest},
        {"command not an array", noCommand},
    };
    // Each case gets its own logged-in session, which the server must close, while the fixture's
    // client on another session still gets its echo.
    for (const auto& k : cases) {
        RawClient bad(port());
        loginLI(bad);
        bad.sendRaw(k.bytes);
        EXPECT_TRUE(bad.closedByPeer()) << k.what;
        EXPECT_EQ(say(k.what), k.what);  // the other session goes on
    }
    // After every bad session is closed, only the fixture's own client is still counted.
    EXPECT_TRUE(eventually([&] { return server->sessionCount() == 1; }));
    // The session leaves the count before its end is logged.
    EXPECT_TRUE(eventually([&] { return logged("closed for a malformed request"); }));
}

TEST_F(Frames, ScrambledGarbageClosesTheSession) {
    // Both compression and scrambling are switched on with key "k"; the next lines make the client
    // send plain frames instead.
    switchOn(*client, true, "k");
    client->key.clear();  // frames now come in a form the session does not expect
    client->compress = false;
    client->request(makeLong(echo, 5), rt::Array{sym("SAY"), "x"});
    EXPECT_TRUE(client->closedByPeer());
}

TEST_F(Frames, FaultSwitchesShapeTheNextReply) {
    engine::Instruments& in = server->instruments();
    // The armed DropReply applies to the reply of the request sent next, so the "lost" request
    // never gets an answer.
    in.arm(engine::Fault::DropReply);
    client->request(makeLong(echo, 1 + 4), rt::Array{sym("SAY"), "lost"});
    // Slot 2 keeps this call apart from the unanswered request on slot 1, and its echo shows the
    // session still serves.
    EXPECT_EQ(say("kept", 2), "kept");

    // Each switch shapes only the next reply: the call after SplitBytes must still put the split
    // reply back together and get its text.
    in.arm(engine::Fault::SplitBytes);
    EXPECT_EQ(say("in pieces"), "in pieces");

    in.arm(engine::Fault::PingBeforeReply);
    client->request(makeLong(echo, 1 + 4), rt::Array{sym("SAY"), "pinged"});
    // PingBeforeReply sends a ping frame first, and the real reply comes as the following frame.
    EXPECT_EQ(*client->readFrame(), fromHex("00 00 00 00"));
    EXPECT_EQ(client->readArray().at(1).array().at(1).string(), "pinged");

    in.arm(engine::Fault::MalformedReply);
    client->request(makeLong(echo, 1 + 4), rt::Array{sym("SAY"), "bent"});
    // The bent reply is read as raw bytes, not parsed, so its wrong tag can be checked directly.
    Bytes bent = *client->readFrame();
    EXPECT_EQ(bent[18], 9);  // the second element's tag
    // A malformed reply from the server leaves the session usable for the next request.
    EXPECT_EQ(say("then straight"), "then straight");

    in.arm(engine::Fault::NegativeLength);
    client->request(makeLong(echo, 1 + 4), rt::Array{sym("SAY"), "negative"});
    // NegativeLength sends only the four-byte negative length header as the reply frame.
    EXPECT_EQ(*client->readFrame(), fromHex("FF FF FF FF"));
}

TEST_F(Frames, StallPausesMidFrameOnTheClock) {
    // With the clock scaled by 1000, the 30000 ms stall takes 30 ms of real time (30000 / 1000).
    os::setClockScale(1000);
    server->instruments().setStallMs(30000);  // 30 ms of real time
    server->instruments().arm(engine::Fault::Stall);
    // A 5000-byte reply is long enough that the stall can fall inside the frame, and the full text
    // must still arrive.
    EXPECT_EQ(say(std::string(5000, 's')), std::string(5000, 's'));
}

TEST_F(Frames, CloseMidFrameLeavesAResumableSession) {
    server->instruments().arm(engine::Fault::CloseMidFrame);
    client->request(makeLong(echo, 1 + 4), rt::Array{sym("SAY"), std::string(1000, 'c')});
    // The connection ends part way through the reply, so no whole frame can be read.
    EXPECT_FALSE(client->readFrame().has_value());
    // The session stays listed on the server but no longer attached, and the echo object stays
    // alive, so the session could be resumed.
    EXPECT_TRUE(eventually([&] { return server->sessions().size() == 1 && !server->sessions()[0].attached; }));
    EXPECT_EQ(server->liveObjects(), 1u);
}

TEST_F(Frames, LatencyDelaysEveryReplyOnTheClock) {
    os::setClockScale(1000);
    // The reply latency is scaled down by the same clock factor of 1000 as the stall.
    server->instruments().setReplyLatency(20000);
    EXPECT_EQ(say("slowly"), "slowly");
}

TEST_F(Frames, OneFrameCapForRequestsAndReplies) {
    zor40::setMaxFrameBytes(4096);  // the setting the client library reads too
    std::string half(2100, 'h');
    // Two 2100-byte texts make 4200 bytes, over the 4096 cap, so the echo cannot fit in one frame
    // and the reply reports -1.
    rt::Array r = call(*client, echo, 1, rt::Array{sym("SAY"), rt::Usual(half), rt::Usual(half)});
    rt::Array inner = r.at(1).array();
    EXPECT_EQ(inner.at(0).toInt64(), -1);  // the echo would not fit in a frame
    // The error's explanation is element 5 of the reply's inner array.
    EXPECT_NE(inner.at(1).array().at(5).string().find("larger than a frame"), std::string::npos);
    // A single 2100-byte text fits under 4096, so the same session still echoes it.
    EXPECT_EQ(say(half), half);

    RawClient other(port());
    loginLI(other);
    // A 5000-byte PINGPONG request is over the 4096 cap, so the server closes this second session
    // instead of answering it.
    other.request(makeLong(0, 4), rt::Array{sym("_SYS"), sym("PINGPONG"), rt::Usual(std::string(5000, 'x'))});
    EXPECT_TRUE(other.closedByPeer());
    // The fixture's session goes on after the other one is closed.
    EXPECT_EQ(say("after"), "after");
}
