// Requests and replies: the request word and flags2, replies and their
// golden bytes, events ahead of a reply, late results, error arrays, server
// objects, system commands and command bags.
#include "engine_fixture.h"

using namespace tb;

namespace {

// {MAKELONG(0, 4), {#_SYS, #SETPROTOCOLTYPE, 2, ""}, 0}: the first request of a client.
const Bytes kFirstRequest = fromHex(
    "54 00 00 00 05 03 00 00 00 01 04 00 00 00 00 00 04 00 05 34 00 00 00 34 00 00 00 05 04 00 00 00 0A 04 00 00 00 5F "
    "53 59 53 0A 0F 00 00 00 53 45 54 50 52 4F 54 4F 43 4F 4C 54 59 50 45 01 04 00 00 00 02 00 00 00 07 00 00 00 00 01 "
    "04 00 00 00 00 00 00 00");
// {-9999, {0, FALSE}}: its reply in slot 1 (no key: frames stay plain).
const Bytes kFirstReply = fromHex(
    "32 00 00 00 05 02 00 00 00 01 04 00 00 00 F1 D8 FF FF 05 1B 00 00 00 1B 00 00 00 05 02 00 00 00 01 04 00 00 00 00 "
    "00 00 00 08 04 00 00 00 00 00 00 00");
// {-9999, {0, NIL}}: a reply in slot 1 with no result.
const Bytes kNoResultReply = fromHex(
    "2F 00 00 00 05 02 00 00 00 01 04 00 00 00 F1 D8 FF FF 05 18 00 00 00 18 00 00 00 05 02 00 00 00 01 04 00 00 00 00 "
    "00 00 00 00 01 00 00 00 00");
// {-10000, "ev"}: an event for the waiting caller.
const Bytes kCallEvent = fromHex("19 00 00 00 05 02 00 00 00 01 04 00 00 00 F0 D8 FF FF 07 02 00 00 00 65 76");

// Fixture for request and reply tests on a session that LoggedInTest has already logged in; its
// helpers build system commands, prove that nothing was answered in between, and pull the error
// array out of a failed reply.
class Requests : public LoggedInTest {
protected:
    // Builds {#_SYS, #name, args...} and sends it with object 0 and kind 0, returning the result
    // values; sys("SETLIFETIMEOUT", {120}) sends {#_SYS, #SETLIFETIMEOUT, 120}.
    rt::Array sys(const char* name, rt::Array args = {}) {
        rt::Array command{sym("_SYS"), sym(name)};
        for (const rt::Usual& a : args) command.push_back(a);
        return values(*client, 0, 0, command);
    }
    // Proves that nothing was answered in between: the next frame is this call's reply.
    void expectNextIsReplyTo(uint16_t slot) {
        // The flags word is the slot times four with bit 0 clear, so slot 7 gives word 28;
        // PINGPONG always answers, so its reply acts as a fence that any earlier, unwanted reply
        // would have to arrive ahead of.
        client->request(makeLong(0, uint16_t(4 * slot)), rt::Array{sym("_SYS"), sym("PINGPONG")});
        rt::Array reply = client->readArray();
        // A reply's first value is its slot minus 10000, so slot 7 must read -9993; any other
        // frame here means an earlier request was answered.
        EXPECT_EQ(reply.at(0).toInt64(), int64_t(slot) - 10000);
    }
    // A failed call replies {slot - 10000, {-1, errorArray}}; this checks the -1 status without
    // aborting the test and returns the error array.
    rt::Array errorOf(const rt::Array& reply) {
        rt::Array inner = reply.at(1).array();
        EXPECT_EQ(inner.at(0).toInt64(), -1);
        return inner.at(1).array();
    }
};

}  // namespace

// The request goes out as raw bytes, not through the client's encoder, so both the server's
// decoding and its reply encoding are checked byte for byte.
TEST_F(Requests, FirstRequestOfTheVectorGetsItsReplyInSlotOne) {
    client->sendRaw(kFirstRequest);
    EXPECT_EQ(*client->readFrame(), kFirstReply);
    // The recorder keeps the raw blob and the flags word 4, which is slot 1 with bit 0 clear; this
    // request is the only entry.
    auto recorded = server->instruments().requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].blob, kFirstRequest);
    EXPECT_EQ(recorded[0].flagsWord, 4);
    EXPECT_EQ(server->instruments().counter("SETPROTOCOLTYPE"), 1u);
}

TEST_F(Requests, ACallWithoutResultAnswersZeroAndNil) {
    uint16_t echo = create(*client, "ECHO");
    // Word 1 + 4 means bit 0 set for a method call and slot 1; NOTHING gives no result, so the
    // result pair is {0, NIL}.
    client->request(makeLong(echo, 1 + 4), rt::Array{sym("NOTHING")});
    EXPECT_EQ(*client->readFrame(), kNoResultReply);
}

TEST_F(Requests, EventsGoAheadOfTheReply) {
    uint16_t ev = create(*client, "EVENTS");
    // Slot 9 is word 1 + 36; RAW sends event id 0, which arrives as -10000, the waiting caller's
    // event, before the slot 9 reply (-9991).
    client->request(makeLong(ev, 1 + 4 * 9), rt::Array{sym("RAW"), rt::Usual(0), "ev"});
    EXPECT_EQ(*client->readFrame(), kCallEvent);
    EXPECT_EQ(client->readArray().at(0).toInt64(), 9 - 10000);

    // EMIT 3 sends three events {i, "x"} for i = 1..3, all ahead of the slot 2 reply, whose result
    // value is the count 3.
    client->request(makeLong(ev, 1 + 4 * 2), rt::Array{sym("EMIT"), rt::Usual(3), "x"});
    for (int i = 1; i <= 3; ++i) {
        rt::Array event = client->readArray();
        EXPECT_EQ(event.at(0).toInt64(), -10000);
        EXPECT_EQ(event.at(1).array().at(0).toInt64(), i);
        EXPECT_EQ(event.at(1).array().at(1).string(), "x");
    }
    rt::Array reply = client->readArray();
    EXPECT_EQ(reply.at(0).toInt64(), 2 - 10000);
    EXPECT_EQ(reply.at(1).array().at(1).toInt64(), 3);

    // EMIT102's event has id 102, read as -9898, and only after it comes the slot 1 reply (-9999).
    client->request(makeLong(ev, 1 + 4), rt::Array{sym("EMIT102"), rt::Usual(1), "y"});
    EXPECT_EQ(client->readArray().at(0).toInt64(), 102 - 10000);
    EXPECT_EQ(client->readArray().at(0).toInt64(), 1 - 10000);
}

TEST_F(Requests, ListenerAndJobEventsCarryTheObjectId) {
    uint16_t ev = create(*client, "EVENTS");
    // The listener event has id 101 (read as -9899) and three arguments, the first being the
    // sending object's id; the later bare readArray drains the call's own reply.
    client->request(makeLong(ev, 1 + 4), rt::Array{sym("NOTIFY"), "a", rt::Usual(2)});
    rt::Array listener = client->readArray();
    EXPECT_EQ(listener.at(0).toInt64(), 101 - 10000);
    rt::Array args = listener.at(1).array();
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0].toInt64(), ev);
    EXPECT_EQ(args[1].string(), "a");
    client->readArray();

    // A job event with id 500 reads as -9500 and also carries the object id first; the next
    // readArray drains the reply.
    client->request(makeLong(ev, 1 + 4), rt::Array{sym("JOB"), rt::Usual(500), "b"});
    rt::Array job = client->readArray();
    EXPECT_EQ(job.at(0).toInt64(), 500 - 10000);
    EXPECT_EQ(job.at(1).array().at(0).toInt64(), ev);
    client->readArray();

    // The server API reaches the session from another thread the same way.
    ASSERT_TRUE(server->sendEvent(onlySessionId(), 2500, "from outside"));
    rt::Array pushed = client->readArray();
    EXPECT_EQ(pushed.at(0).toInt64(), 2500 - 10000);
    EXPECT_EQ(pushed.at(1).string(), "from outside");
}

TEST_F(Requests, ReplyOrNotIsDecidedByFlagsTwoBitZero) {
    uint16_t echo = create(*client, "ECHO");
    // Flags word 5 with flags2 0: a method call that waits in slot 1.
    client->request(makeLong(echo, 5), rt::Array{sym("SAY"), "one"}, 0);
    rt::Array reply = client->readArray();
    // Slot 1 of word 5 reads -9999; the SAY result is the second value of the result pair.
    EXPECT_EQ(reply.at(0).toInt64(), 1 - 10000);
    EXPECT_EQ(reply.at(1).array().at(1).string(), "one");
    // The same word with flags2 1: no reply.
    client->request(makeLong(echo, 5), rt::Array{sym("SAY"), "two"}, 1);
    // The fences use fresh slots, 7 and 8, so they cannot be confused with the slot 1 replies or
    // with each other.
    expectNextIsReplyTo(7);
    // Bit 0 wins over a slot in the flags word.
    client->request(makeLong(echo, 1 + 4 * 3), rt::Array{sym("SAY"), "three"}, 1);
    expectNextIsReplyTo(8);
    // All three calls ran, so flags2 bit 0 drops only the reply, never the call.
    EXPECT_EQ(server->instruments().counter("SAY"), 3u);
}

TEST_F(Requests, PowerChangeIsNeverAnswered) {
    // The suspend message: {MAKELONG(0, 5), {#_SYS, #POWERCHANGE, #SUSPEND}, 0}.
    client->request(makeLong(0, 5), rt::Array{sym("_SYS"), sym("POWERCHANGE"), sym("SUSPEND")}, 0);
    // POWERCHANGE gets no reply even with flags2 0 and slot 1 in word 5, so the slot 4 fence is
    // the next frame; the counter shows the command still ran.
    expectNextIsReplyTo(4);
    EXPECT_EQ(server->instruments().counter("POWERCHANGE"), 1u);
}

TEST_F(Requests, LateResultOnlyForListenerObjects) {
    uint16_t echo = create(*client, "ECHO");
    // With flags2 1 | 2, bit 0 drops the normal reply and bit 1 asks for a late result. That
    // result arrives as an event with id 1000 + object id, read as 1000 + echo - 10000, and
    // carries {0, "later"}.
    client->request(makeLong(echo, 5), rt::Array{sym("SAY"), "later"}, 1 | 2);
    rt::Array late = client->readArray();
    EXPECT_EQ(late.at(0).toInt64(), 1000 + echo - 10000);
    EXPECT_EQ(late.at(1).array().at(0).toInt64(), 0);
    EXPECT_EQ(late.at(1).array().at(1).string(), "later");

    client->request(makeLong(echo, 5), rt::Array{sym("SAY"), "never"}, 1);
    // Without bit 1 no late result comes, so the slot 3 fence is the next frame.
    expectNextIsReplyTo(3);
}

TEST_F(Requests, ErrorRepliesCarryTheErrorArray) {
    uint16_t failing = create(*client, "FAILING");
    uint16_t counter = create(*client, "COUNTER");
    // GETLASTERROR reads 0 before any failure and gives the last failure's gen code after one:
    // 2007 below.
    EXPECT_EQ(values(*client, 0, 0, rt::Array{sym("GETLASTERROR")}).at(0).toInt64(), 0);

    // The eight values checked are a string, the method symbol, the gen code, the class symbol,
    // the description at position 5 and a string at position 7; positions 4 and 6 are not checked.
    rt::Array e = errorOf(call(*client, failing, 1, rt::Array{sym("FAIL"), "disk full"}));
    ASSERT_EQ(e.size(), 8u);
    EXPECT_TRUE(e[0].isString());
    EXPECT_EQ(e[1].asSymbol().name(), "FAIL");
    EXPECT_EQ(e[2].toInt64(), 2007);
    EXPECT_EQ(e[3].asSymbol().name(), "FAILING");
    EXPECT_EQ(e[5].string(), "disk full");
    EXPECT_TRUE(e[7].isString());
    EXPECT_EQ(values(*client, 0, 0, rt::Array{sym("GETLASTERROR")}).at(0).toInt64(), 2007);

    // An object that fails with a seven-value array keeps that size. A thrown failure becomes an
    // eight-value array whose description mentions "unexpected failure".
    EXPECT_EQ(errorOf(call(*client, failing, 1, rt::Array{sym("FAIL7")})).size(), 7u);
    rt::Array unexpected = errorOf(call(*client, failing, 1, rt::Array{sym("THROW")}));
    EXPECT_NE(unexpected.at(5).string().find("unexpected failure"), std::string::npos);

    // One row per refused request: a label for the failure message, the object id, the kind passed
    // to call, the command and the gen code expected at position 2.
    struct Case {
        const char* what;
        uint16_t object;
        uint32_t kind;
        rt::Array command;
        int32_t genCode;
    };
    // Gen codes by cause: 2001 for an empty command, 2002 for an unknown server or system command,
    // 2003 for an unknown class, 2004 for an unknown object, 2005 for an unknown method or field,
    // and 2008 for a bad argument. Each must still be a full eight-value array.
    const Case cases[] = {
        {"unknown method", counter, 1, rt::Array{sym("BOGUS")}, 2005},
        {"unknown field", counter, 2, rt::Array{sym("BOGUS")}, 2005},
        {"unknown object", 999, 1, rt::Array{sym("SAY")}, 2004},
        {"empty command", counter, 1, rt::Array{}, 2001},
        {"unknown class", 0, 1, rt::Array{sym("NEW"), sym("NOSUCHCLASS")}, 2003},
        {"unknown server command", 0, 1, rt::Array{sym("LAUNCH")}, 2002},
        {"unknown system command", 0, 0, rt::Array{sym("_SYS"), sym("REBOOT")}, 2002},
        {"bad argument", counter, 1, rt::Array{sym("ADD"), "x"}, 2008},
    };
    for (const Case& k : cases) {
        rt::Array err = errorOf(call(*client, k.object, k.kind, k.command));
        EXPECT_EQ(err.size(), 8u) << k.what;
        EXPECT_EQ(err.at(2).toInt64(), k.genCode) << k.what;
    }
}

TEST_F(Requests, ArraysPastWhatABlobCarriesAreRefusedNotReadAsNil) {
    uint16_t echo = create(*client, "ECHO");
    // As many values as a blob's array holds come back whole.
    rt::Array most = values(*client, echo, 1, rt::Array{sym("SAY"), rt::Usual(rt::Array(64000))});
    ASSERT_EQ(most.size(), 1u);
    EXPECT_EQ(most.at(0).array().size(), 64000u);
    // One more reads as NIL on the server: the call fails, its object is not called with NIL.
    for (const rt::Array& args : {rt::Array{rt::Usual(rt::Array(64001))},
                                  rt::Array{rt::Usual(rt::Array{rt::Usual(1), rt::Usual(rt::Array(70000))})}}) {
        rt::Array command{sym("SAY")};
        for (const rt::Usual& a : args) command.push_back(a);
        rt::Array e = errorOf(call(*client, echo, 1, command));
        EXPECT_EQ(e.at(2).toInt64(), 2008);
        // The server's description is streamed into the failure message so a mismatch shows what
        // was said.
        EXPECT_NE(e.at(5).string().find("more than 64000 values"), std::string::npos) << e.at(5).string();
    }
    // A command of more positions than that is answered too, and the session goes on.
    rt::Array wide{sym("SAY")};
    // SAY plus 64000 values makes a command of 64001 positions, which is refused with 2008; the
    // SAY after it shows the session still reads frames in step.
    for (int i = 0; i < 64000; ++i) wide.push_back(rt::Usual(i));
    EXPECT_EQ(errorOf(call(*client, echo, 1, wide)).at(2).toInt64(), 2008);
    EXPECT_EQ(values(*client, echo, 1, rt::Array{sym("SAY"), rt::Usual(7)}).at(0).toInt64(), 7);
}

TEST_F(Requests, ObjectsAreCreatedCalledAndReleased) {
    // NEW answers the new id first, then 5 and 3; ids in this fresh session start at 1.
    rt::Array created = values(*client, 0, 1, rt::Array{sym("NEW"), sym("ECHO"), rt::Usual(5), rt::Usual(3)});
    ASSERT_EQ(created.size(), 3u);
    uint16_t echo = uint16_t(created[0].toInt64());
    EXPECT_EQ(echo, 1);
    EXPECT_EQ(created[1].toInt64(), 5);
    EXPECT_EQ(created[2].toInt64(), 3);

    uint16_t counter = create(*client, "COUNTER", {rt::Usual(10)});
    EXPECT_EQ(counter, 2);
    // VALUE reads 10 from the constructor. Kind 3 sets STEP to 5 and answers 5, so the next
    // INCREMENT goes 11 + 5 = 16.
    EXPECT_EQ(values(*client, counter, 2, rt::Array{sym("VALUE")}).at(0).toInt64(), 10);
    EXPECT_EQ(values(*client, counter, 1, rt::Array{sym("INCREMENT")}).at(0).toInt64(), 11);
    EXPECT_EQ(values(*client, counter, 3, rt::Array{sym("STEP"), rt::Usual(5)}).at(0).toInt64(), 5);
    EXPECT_EQ(values(*client, counter, 1, rt::Array{sym("INCREMENT")}).at(0).toInt64(), 16);
    EXPECT_EQ(values(*client, echo, 3, rt::Array{sym("NAME"), "Rossi"}).at(0).string(), "Rossi");
    EXPECT_EQ(values(*client, echo, 2, rt::Array{sym("NAME")}).at(0).string(), "Rossi");
    EXPECT_EQ(server->liveObjects(), 2u);

    // AXIT answers TRUE when it releases the object and FALSE, with no error reply, for an id
    // already gone.
    EXPECT_TRUE(values(*client, echo, 1, rt::Array{sym("AXIT")}).at(0).asLogic());
    EXPECT_FALSE(values(*client, echo, 1, rt::Array{sym("AXIT")}).at(0).asLogic());  // quietly
    EXPECT_EQ(server->liveObjects(), 1u);
    // The lowest free id is used again.
    EXPECT_EQ(create(*client, "SLOW"), 1);
}

TEST_F(Requests, CreationVerbsAndRefusedComObjects) {
    // NEWLISTENER and NEWWORKER each make an object with a positive id; NEWCOM answers 0 and
    // leaves no object, so the live count stays at 2.
    EXPECT_GT(values(*client, 0, 1, rt::Array{sym("NEWLISTENER"), sym("EVENTS")}).at(0).toInt64(), 0);
    EXPECT_GT(values(*client, 0, 1, rt::Array{sym("NEWWORKER"), sym("ECHO")}).at(0).toInt64(), 0);
    EXPECT_EQ(values(*client, 0, 1, rt::Array{sym("NEWCOM"), "Excel.Application"}).at(0).toInt64(), 0);
    EXPECT_EQ(server->liveObjects(), 2u);
}

TEST_F(Requests, SystemCommandsAnswerAsDocumented) {
    EXPECT_TRUE(sys("ISSUPPORTED", {sym("BAGCOMMIT2"), rt::Usual(1)}).at(0).asLogic());
    // Unknown names answer FALSE instead of an error reply.
    EXPECT_FALSE(sys("ISSUPPORTED", {sym("TELEPORT"), rt::Usual(1)}).at(0).asLogic());
    // Every system command it knows, the question itself among them.
    for (const char* known : {"ISSUPPORTED", "SETPROTOCOLTYPE", "SETCOMPRESSION", "USERSCOUNT", "USERTYPE",
                              "SETUSERPASSWORD", "SETLIFETIMEOUT", "MULTIAXIT", "BAGCOMMIT", "BAGRESULTS",
                              "POWERCHANGE", "PINGPONG"})
        EXPECT_TRUE(sys("ISSUPPORTED", {sym(known), rt::Usual(1)}).at(0).asLogic()) << known;
    // USERSCOUNT is 1, then 2 while the second client logged in inside this block is still
    // connected.
    EXPECT_EQ(sys("USERSCOUNT").at(0).toInt64(), 1);
    {
        RawClient other(port());
        loginLI(other, "clerk1", "secret");
        EXPECT_EQ(sys("USERSCOUNT").at(0).toInt64(), 2);
    }
    EXPECT_EQ(sys("USERTYPE").at(0).toInt64(), 7);
    EXPECT_TRUE(sys("PINGPONG").at(0).asLogic());
    // SETLIFETIMEOUT answers the previous value wrapped in an array: 300 before any change, then
    // the 120 just set.
    rt::Array life = sys("SETLIFETIMEOUT", {rt::Usual(120)});
    EXPECT_EQ(life.at(0).array().at(0).toInt64(), 300);
    EXPECT_EQ(sys("SETLIFETIMEOUT", {rt::Usual(30)}).at(0).array().at(0).toInt64(), 120);
    // CNGDLL matches the name in either case: DBFENGINE and dbfengine are both TRUE, and SQLENGINE
    // is FALSE.
    EXPECT_TRUE(values(*client, 0, 0, rt::Array{sym("CNGDLL"), "DBFENGINE"}).at(0).asLogic());
    EXPECT_TRUE(values(*client, 0, 0, rt::Array{sym("CNGDLL"), "dbfengine"}).at(0).asLogic());
    EXPECT_FALSE(values(*client, 0, 0, rt::Array{sym("CNGDLL"), "SQLENGINE"}).at(0).asLogic());
}

TEST_F(Requests, BulkInvocationCanBeSwitchedOff) {
    // The setting changes between stop and start, and a new client logs in to the restarted
    // server.
    server->stop();
    cfg.bulkInvoke = false;
    start();
    RawClient c(port());
    loginLI(c);
    EXPECT_FALSE(values(c, 0, 0, rt::Array{sym("_SYS"), sym("ISSUPPORTED"), sym("BAGCOMMIT2"), rt::Usual(1)})
                     .at(0)
                     .asLogic());
}

TEST_F(Requests, SetUserPasswordTakesEffectForTheNextLogin) {
    // The new password is accepted, but an empty password is refused.
    EXPECT_TRUE(sys("SETUSERPASSWORD", {"n3w"}).at(0).asLogic());
    EXPECT_FALSE(sys("SETUSERPASSWORD", {""}).at(0).asLogic());
    RawClient old(port());
    // Position 1 of the login reply is its status: the old password now gives 1001, the new one 0.
    EXPECT_EQ(loginLI(old, "u", "p").at(1).toInt64(), 1001);
    RawClient fresh(port());
    EXPECT_EQ(loginLI(fresh, "u", "n3w").at(1).toInt64(), 0);
}

TEST_F(Requests, MultiAxitReleasesKnownIdsAndIgnoresOthers) {
    uint16_t a = create(*client, "ECHO"), b = create(*client, "ECHO"), c = create(*client, "ECHO");
    // MULTIAXIT takes an array of ids, and 999, which names no object, is skipped with no error.
    // Because flags2 is 1 there is no reply, so the slot 2 fence follows directly.
    client->request(makeLong(0, 5), rt::Array{sym("_SYS"), sym("MULTIAXIT"), rt::Usual(rt::Array{rt::Usual(a), rt::Usual(c), rt::Usual(999)})}, 1);
    expectNextIsReplyTo(2);
    // Of the three objects only b is left, and it still answers.
    EXPECT_EQ(server->liveObjects(), 1u);
    EXPECT_EQ(values(*client, b, 1, rt::Array{sym("SAY"), "b"}).at(0).string(), "b");
}

TEST_F(Requests, BagCommitRunsItemsInOrderAndKeepsTheirResults) {
    uint16_t echo = create(*client, "ECHO");
    uint16_t counter = create(*client, "COUNTER", {rt::Usual(4)});
    // Each bag item is {object id, command, third value}; the test passes 1, 5 and 2 as that third
    // value.
    rt::Array items{
        rt::Usual(rt::Array{rt::Usual(echo), rt::Usual(rt::Array{sym("SAY"), "a"}), rt::Usual(1)}),
        rt::Usual(rt::Array{rt::Usual(counter), rt::Usual(rt::Array{sym("ADD"), rt::Usual(2)}), rt::Usual(5)}),
        rt::Usual(rt::Array{rt::Usual(counter), rt::Usual(rt::Array{sym("VALUE")}), rt::Usual(2)}),
    };
    // BAGCOMMIT answers TRUE when every item ran; BAGRESULTS then gives one {status, value} pair
    // per item, in order.
    EXPECT_TRUE(values(*client, 0, 0, rt::Array{sym("_SYS"), sym("BAGCOMMIT"), rt::Usual(items)}).at(0).asLogic());
    rt::Array results = values(*client, 0, 0, rt::Array{sym("_SYS"), sym("BAGRESULTS")}).at(0).array();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].array().at(1).string(), "a");
    EXPECT_TRUE(results[1].array().at(1).isNil());  // it wanted no answer
    // VALUE reads 6 because ADD 2 ran before it on the starting 4, which shows the items run in
    // order.
    EXPECT_EQ(results[2].array().at(1).toInt64(), 6);

    rt::Array failing{rt::Usual(rt::Array{rt::Usual(counter), rt::Usual(rt::Array{sym("BOGUS")}), rt::Usual(1)}),
                      rt::Usual("not an item")};
    // A failing item or a value that is no item makes BAGCOMMIT answer FALSE. Each still gets a
    // result with status -1, so the second item is not skipped after the first fails.
    EXPECT_FALSE(values(*client, 0, 0, rt::Array{sym("_SYS"), sym("BAGCOMMIT"), rt::Usual(failing)}).at(0).asLogic());
    results = values(*client, 0, 0, rt::Array{sym("_SYS"), sym("BAGRESULTS")}).at(0).array();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].array().at(0).toInt64(), -1);
    EXPECT_EQ(results[1].array().at(0).toInt64(), -1);
}

TEST_F(Requests, BagCommitTwoRunsTheReleasesThenTheCall) {
    uint16_t echo = create(*client, "ECHO");
    uint16_t doomed = create(*client, "ECHO");
    // The list first releases doomed with MULTIAXIT, then calls echo, whose id and flags are
    // packed into the item's first value by makeLong; the outer request waits in slot 1.
    auto bag2 = [&](uint16_t flags, const rt::Array& command) {
        rt::Array list{
            rt::Usual(rt::Array{rt::Usual(0),
                                rt::Usual(rt::Array{sym("_SYS"), sym("MULTIAXIT"), rt::Usual(rt::Array{rt::Usual(doomed)})}),
                                rt::Usual(0)}),
            rt::Usual(rt::Array{rt::Usual(makeLong(echo, flags)), rt::Usual(command), rt::Usual(0)})};
        client->request(makeLong(0, 4), rt::Array{sym("_SYS"), sym("BAGCOMMIT2"), rt::Usual(list)});
    };
    bag2(1, rt::Array{sym("SAY"), "z"});
    rt::Array reply = client->readArray();
    EXPECT_EQ(reply.at(0).toInt64(), 1 - 10000);
    EXPECT_EQ(reply.at(1).array().at(1).string(), "z");
    // The release ran, so only echo lives. Later bags name doomed again, and MULTIAXIT ignores the
    // now-unknown id.
    EXPECT_EQ(server->liveObjects(), 1u);
    // An inner call that wanted no reply still answers the bag: {0, NIL}.
    bag2(5, rt::Array{sym("SAY"), "quiet"});
    EXPECT_EQ(*client->readFrame(), kNoResultReply);
    // An inner failure is the bag's reply.
    bag2(1, rt::Array{sym("AXIT")});
    // The first bag releases echo and its reply is drained; the second bag's call finds no object,
    // so the bag answers with gen code 2004.
    bag2(1, rt::Array{sym("SAY")});
    client->readArray();
    EXPECT_EQ(errorOf(client->readArray()).at(2).toInt64(), 2004);
}

TEST_F(Requests, QuitSessionEndsTheSessionAndFreesItsObjects) {
    create(*client, "COUNTER");
    // With flags2 1 no reply is asked for; the server closes the connection instead.
    client->request(makeLong(0, 5), rt::Array{sym("QUIT_SESSION")}, 1);
    EXPECT_TRUE(client->closedByPeer());
    // Teardown happens on the server after the close, so the count is polled; once it reaches 0,
    // the session's objects must be freed too.
    EXPECT_TRUE(eventually([&] { return server->sessionCount() == 0; }));
    EXPECT_EQ(server->liveObjects(), 0u);
    // The session leaves the count before its end is logged.
    EXPECT_TRUE(eventually([&] { return logged("ended: quit"); }));
}

TEST_F(Requests, RecordingKeepsDecodedRequestsAndCanBeCleared) {
    uint16_t echo = create(*client, "ECHO");
    // Slot 6 with flags2 2 alone: bit 0 is clear, so the reply still comes and is drained.
    client->request(makeLong(echo, 1 + 4 * 6), rt::Array{sym("SAY"), "rec"}, 2);
    client->readArray();
    auto recorded = server->instruments().requests();
    // There are two entries, the create call and this request at index 1.
    ASSERT_EQ(recorded.size(), 2u);
    const engine::RecordedRequest& r = recorded[1];
    EXPECT_EQ(r.objectId, echo);
    EXPECT_EQ(r.flagsWord, 1 + 4 * 6);
    EXPECT_EQ(r.flags2, 2u);
    EXPECT_EQ(r.command.at(0).asSymbol().name(), "SAY");
    // The recorded blob equals the encoding of {flags word, command, flags2}, the three values
    // request sends.
    EXPECT_EQ(r.blob, blob(rt::Array{rt::Usual(makeLong(echo, 1 + 4 * 6)),
                                    rt::Usual(rt::Array{sym("SAY"), "rec"}), rt::Usual(2)}));
    // Clearing empties the list, and with recording off the next call is not added.
    server->instruments().clearRequests();
    server->instruments().setRecording(false);
    values(*client, echo, 1, rt::Array{sym("SAY")});
    EXPECT_TRUE(server->instruments().requests().empty());
}
