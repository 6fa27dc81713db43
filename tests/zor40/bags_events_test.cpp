// Command bags, notification arming, no-wait calls with late results and
// listener events of remote objects, over loopback against the engine server.
#include <thread>

#include "remote_fixture.h"

namespace zt {
namespace {

using namespace zor40;

// SetUp runs the base setup, scales the clock by 100 and then connects. Every test therefore
// starts with conn open on the loopback engine server.
class BagsEventsTest : public RemoteTest {
protected:
    void SetUp() override {
        RemoteTest::SetUp();
        os::setClockScale(100);
        connect();
    }
};

// Inside a bag, each send answers NIL without a request. A later commit sends the items together.
TEST_F(BagsEventsTest, CallsInsideABagAnswerNilAndTravelInOneCommitInOrder) {
    rt::Usual counter = createRemoteInstance(rt::Symbol("COUNTER"), rt::Array{rt::Usual(1)});
    rt::Usual echo = createRemoteInstance(rt::Symbol("ECHO"), rt::Array());
    size_t before = server->instruments().requests().size();
    // A null pointer stands for the current connection, so CMDBAGINIT answers conn itself.
    EXPECT_EQ(fn("CMDBAGINIT", {rt::Usual::pointer(nullptr)}).asPointer(), conn);
    EXPECT_TRUE(fn("CMDBAGACTIVE", {rt::Usual::pointer(conn)}).asLogic());
    EXPECT_TRUE(send(counter, "ADD", {rt::Usual(5)}).isNil());
    EXPECT_TRUE(send(echo, "SAY", {rt::Usual("hi")}).isNil());
    put(echo, "NAME", rt::Usual("x"));
    EXPECT_EQ(get(counter, "LASTRCV").array().size(), 1u);
    EXPECT_EQ(bagItemCount(), 3u);
    // The unchanged request count shows that nothing reached the server before the commit.
    EXPECT_EQ(server->instruments().requests().size(), before);

    EXPECT_TRUE(fn("CMDBAGCOMMIT").asLogic());
    EXPECT_FALSE(cmdBagActive(conn));
    auto sys = recorded("_SYS");
    ASSERT_FALSE(sys.empty());
    const rt::Array& cmd = sys.back().command;
    ASSERT_EQ(cmd.at(1).asSymbol(), rt::Symbol("BAGCOMMIT"));
    // The commit travels as one _SYS command on object 0. Element 1 of the command is its name and
    // element 2 is the list of items.
    EXPECT_EQ(sys.back().objectId, 0);
    rt::Array items = cmd.at(2).array();
    ASSERT_EQ(items.size(), 3u);
    struct Expect {
        int32_t id;
        const char* command;
        int32_t flags;
    } expect[] = {{remoteObjectId(counter), "ADD", 1}, {remoteObjectId(echo), "SAY", 1}, {remoteObjectId(echo), "NAME", 3}};
    for (size_t i = 0; i < 3; ++i) {
        rt::Array item = items.at(i).array();
        EXPECT_EQ(item.at(0).toInt64(), expect[i].id) << i;
        EXPECT_EQ(item.at(1).array().at(0).asSymbol(), rt::Symbol(expect[i].command)) << i;
        EXPECT_EQ(item.at(2).toInt64(), expect[i].flags) << i;
    }
    // The counter was created with 1, and ADD 5 makes it 6 once the commit has run.
    EXPECT_EQ(get(counter, "VALUE").toInt64(), 6);

    // Element 1 of each result entry is the call's answer: 6 from ADD and "hi" from SAY.
    rt::Array results = fn("CMDBAGLASTRESULTS").array();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results.at(0).array().at(1).toInt64(), 6);
    EXPECT_EQ(results.at(1).array().at(1).str(), "hi");
}

TEST_F(BagsEventsTest, ASecondBagRaisesBagPendingAndKeepsTheFirst) {
    cmdBagInit(conn);
    size_t before = raisedCount();
    fn("CMDBAGINIT", {rt::Usual::pointer(conn)});
    ASSERT_EQ(raisedCount(), before + 1);
    rt::ObjectRef err = lastRaised();
    ASSERT_TRUE(err);
    EXPECT_TRUE(rt::IsInstanceOf(rt::Usual(err), rt::Symbol(kZorErrorClass)));
    EXPECT_EQ(rt::errGet(err, "ARGS").array().at(0).asSymbol(), rt::Symbol("BAGPENDING"));
    EXPECT_EQ(rt::errGet(err, "FUNCSYM").asSymbol(), rt::Symbol("CMDBAGINIT"));
    EXPECT_TRUE(cmdBagActive(conn));
    // Inside a recover point the error breaks out to it.
    EXPECT_FALSE(rt::Sequence([&] { cmdBagInit(conn); }));
    EXPECT_TRUE(cmdBagActive(conn));
}

TEST_F(BagsEventsTest, CommitAfterCancelSendsAnEmptyBagOnTheCurrentConnection) {
    cmdBagInit(conn);
    remoteObjectInvoke(conn, 1, rt::Array{sym("X")}, 1);
    EXPECT_TRUE(fn("CMDBAGCANCEL").array().empty());
    EXPECT_FALSE(cmdBagActive(conn));
    // Committing with no bag open still sends a BAGCOMMIT with an empty item list and answers
    // TRUE.
    EXPECT_TRUE(cmdBagCommit().asLogic());
    auto sys = recorded("_SYS");
    ASSERT_FALSE(sys.empty());
    EXPECT_EQ(sys.back().command.at(1).asSymbol(), rt::Symbol("BAGCOMMIT"));
    EXPECT_TRUE(sys.back().command.at(2).array().empty());
    EXPECT_FALSE(bagCommitInProgress());
}

TEST_F(BagsEventsTest, AFailedItemMakesTheCommitFalseAndAnUnansweredCommitClearsItsFlag) {
    rt::Usual failing = createRemoteInstance(rt::Symbol("FAILING"), rt::Array());
    cmdBagInit(conn);
    send(failing, "FAIL");
    EXPECT_FALSE(cmdBagCommit().asLogic());
    rt::Array results = cmdBagLastResults();
    ASSERT_EQ(results.size(), 1u);
    // Element 0 of the failed item's result entry is -1, and that failure makes the whole commit
    // FALSE.
    EXPECT_EQ(results.at(0).array().at(0).toInt64(), -1);
    // A commit that gets no usable answer answers FALSE, and its flag is cleared.
    server->instruments().arm(engine::Fault::MalformedReply, 1);
    // The armed fault corrupts the single reply to this commit.
    cmdBagInit(conn);
    rt::Usual outcome = cmdBagCommit();
    EXPECT_FALSE(bagCommitInProgress());
    // The outcome must be a logical FALSE, not NIL.
    EXPECT_TRUE(outcome.isLogic() && !outcome.asLogic());
}

TEST_F(BagsEventsTest, AProxyDroppedWhileABagIsOpenQueuesItsRelease) {
    rt::Usual echo = createRemoteInstance(rt::Symbol("ECHO"), rt::Array());
    rt::Usual counter = createRemoteInstance(rt::Symbol("COUNTER"), rt::Array());
    cmdBagInit(conn);
    // An AXIT inside an open bag does not go out as a request. It is only queued as a release.
    send(echo, "AXIT");
    EXPECT_EQ(counted("AXIT"), 0u);
    EXPECT_EQ(queuedReleases(), 1u);
    cmdBagCommit();
    // Releases wait while the bag commits; the next request sends them.
    EXPECT_EQ(queuedReleases(), 1u);
    // The first ordinary request after the commit carries the queued release along.
    send(counter, "INCREMENT");
    EXPECT_EQ(queuedReleases(), 0u);
    send(counter, "AXIT");
    // The counter's own AXIT releases the last object, so the server's live count reaches 0.
    ASSERT_TRUE(eventually([&] { return server->liveObjects() == 0; }));
}

TEST_F(BagsEventsTest, ArmingServesExactlyTheNextCall) {
    std::vector<rt::Usual> data;
    rt::Usual block(rt::makeBlock([&](rt::Args a) {
        data.push_back(a.empty() ? rt::Usual() : a[0]);
        return rt::Usual(true);
    }, 1));
    rt::Usual events = createRemoteInstance(rt::Symbol("EVENTS"), rt::Array());
    // With nothing armed, asking with NIL answers NIL.
    EXPECT_TRUE(fn("ZORNOTIFYEVENT", {rt::Usual(), rt::Usual()}).isNil());
    // Arming answers the codeblock it armed.
    EXPECT_EQ(zorNotifyEvent(block, rt::Usual()).block(), block.block());
    // Asked again with NIL, the same codeblock.
    EXPECT_EQ(zorNotifyEvent(rt::Usual(), rt::Usual()).block(), block.block());
    // EMIT asks for 3 events. The block gets each one and answers TRUE.
    EXPECT_EQ(send(events, "EMIT", {rt::Usual(3), rt::Usual("d")}).toInt64(), 3);
    ASSERT_EQ(data.size(), 3u);
    // Each event's data is an array: the first event carries 1 in element 0, and the third carries
    // the text "d" in element 1.
    EXPECT_EQ(data[0].array().at(0).toInt64(), 1);
    EXPECT_EQ(data[2].array().at(1).str(), "d");
    // The call took the arming over.
    EXPECT_TRUE(zorNotifyEvent(rt::Usual(), rt::Usual()).isNil());
    // The arming is used up, so the block gets none of these events.
    send(events, "EMIT", {rt::Usual(2), rt::Usual("e")});
    EXPECT_EQ(data.size(), 3u);
}

TEST_F(BagsEventsTest, HandingOverCopiesTargetMethodTypeAndIdOnce) {
    rt::Usual block(rt::makeBlock([](rt::Args) { return rt::Usual(true); }, 1));
    // Type and id come from the connection's settings at the moment of hand-over.
    zorNotifyEventParams(conn, 0, 42);
    zorNotifyEvent(block, rt::Usual());
    zorNotifyEventType(conn, 1);
    SessionTrack first(conn);
    handOverArming(first);
    EXPECT_EQ(first.uCallBack.block(), block.block());
    EXPECT_EQ(first.symEventMethodName, rt::Symbol(kDefaultEventMethod));
    EXPECT_EQ(first.CallbackType, 1);
    EXPECT_EQ(first.CallbackID, 42);
    // Handing over resets the connection's notify type to 0.
    EXPECT_EQ(resolve(conn)->nNotifyType.load(), 0u);
    SessionTrack second(conn);
    // A second hand-over finds nothing armed, so it copies no block and id 0.
    handOverArming(second);
    EXPECT_TRUE(second.uCallBack.isNil());
    EXPECT_EQ(second.CallbackID, 0);
    // A method given as text becomes its symbol.
    zorNotifyEvent(rt::CreateInstance(rt::Symbol("ZTRECORDER")), rt::Usual("progress"));
    SessionTrack third(conn);
    handOverArming(third);
    // The text "progress" becomes the upper-case symbol PROGRESS.
    EXPECT_EQ(third.symEventMethodName, rt::Symbol("PROGRESS"));
}

TEST_F(BagsEventsTest, AnObjectTargetReceivesTheArmedMethod) {
    rt::Usual recorder = rt::CreateInstance(rt::Symbol("ZTRECORDER"));
    rt::Usual events = createRemoteInstance(rt::Symbol("EVENTS"), rt::Array());
    EXPECT_TRUE(zorNotifyEvent(recorder, rt::Usual("progress")).isObject());
    // The recorder is sent PROGRESS once per event, and SEEN collects each call's arguments.
    send(events, "EMIT102", {rt::Usual(2), rt::Usual("p")});
    ASSERT_EQ(seenCount(recorder), 2u);
    EXPECT_EQ(get(recorder, "SEEN").array().at(1).array().at(0).toInt64(), 2);
    // A pointer target consumes its events.
    EXPECT_TRUE(zorNotifyEvent(rt::Usual::pointer(&recorder), rt::Usual()).isPointer());
    send(events, "EMIT", {rt::Usual(2), rt::Usual("q")});
    EXPECT_EQ(seenCount(recorder), 2u);
    // A null pointer clears everything.
    zorNotifyEvent(recorder, rt::Usual());
    // Arming with a null pointer answers NIL and clears the earlier object target.
    EXPECT_TRUE(zorNotifyEvent(rt::Usual::pointer(nullptr), rt::Usual()).isNil());
    EXPECT_TRUE(zorNotifyEvent(rt::Usual(), rt::Usual()).isNil());
}

TEST_F(BagsEventsTest, ClearingAndTypesOfNotifications) {
    ConnectionPtr c = resolve(conn);
    // A null pointer selects the current connection. The call answers the type it stored.
    EXPECT_EQ(fn("ZORNOTIFYEVENTTYPE", {rt::Usual::pointer(nullptr), rt::Usual(1)}).toInt64(), 1);
    EXPECT_EQ(c->nNotifyType.load(), 1u);
    // ZORCLEAREVENT answers FALSE when nothing is armed. With an arming it answers NIL and resets
    // the type to 0.
    EXPECT_EQ(fn("ZORCLEAREVENT").asLogic(), false);
    zorNotifyEvent(rt::Usual(rt::makeBlock([](rt::Args) { return rt::Usual(); }, 1)), sym("X"));
    EXPECT_TRUE(fn("ZORCLEAREVENT").isNil());
    EXPECT_EQ(c->nNotifyType.load(), 0u);
    EXPECT_TRUE(zorNotifyEvent(rt::Usual(), rt::Usual()).isNil());
    rt::Usual events = createRemoteInstance(rt::Symbol("EVENTS"), rt::Array());
    EXPECT_EQ(zorNotifyEventParams(conn, 1, 42), 1);
    // The next call takes type and id over: with type 1 it ends once the codeblock said TRUE.
    int calls = 0;
    zorNotifyEvent(rt::Usual(rt::makeBlock([&](rt::Args) {
        ++calls;
        return rt::Usual(true);
    }, 1)), rt::Usual());
    zorNotifyEventType(conn, 1);
    // EMIT answers 1 because the delivery ended after the first event.
    EXPECT_EQ(send(events, "EMIT", {rt::Usual(1), rt::Usual("z")}).toInt64(), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(zorNotifyEvent(rt::Usual(), rt::Usual()).isNil());
}

TEST_F(BagsEventsTest, ANoWaitCallsLateResultRunsTheCargoValue) {
    rt::Usual counter = createRemoteInstance(rt::Symbol("COUNTER"), rt::Array{rt::Usual(1)});
    std::vector<rt::Usual> got;
    rt::Usual block(rt::makeBlock([&](rt::Args a) {
        got.push_back(rt::Usual(rt::Array{rt::arg(a, 0), rt::arg(a, 1)}));
        return rt::Usual();
    }, 2));
    // REGISTEREVENT answers the proxy itself and puts a cargo object into NOTIFYOBJECT.
    EXPECT_EQ(send(counter, "REGISTEREVENT", {block, rt::Usual("arg")}).object(), counter.object());
    EXPECT_TRUE(rt::IsInstanceOf(get(counter, "NOTIFYOBJECT"), rt::Symbol(kCargoObjectClass)));
    EXPECT_TRUE(send(counter, "NOWAITMETHOD", {sym("INCREMENT")}).isNil());
    // The no-wait call takes the cargo entry, leaving NOTIFYOBJECT NIL.
    EXPECT_TRUE(get(counter, "NOTIFYOBJECT").isNil());
    ASSERT_TRUE(pumpUntil([&] { return got.size() == 1; }));
    // The late result is 2, the counter's 1 plus one, and it arrives with the cargo "arg" as the
    // block's second argument.
    EXPECT_EQ(got[0].array().at(0).toInt64(), 2);
    EXPECT_EQ(got[0].array().at(1).str(), "arg");
    auto inc = recorded("INCREMENT");
    ASSERT_EQ(inc.size(), 1u);
    // The low two bits of the call's flag word are 1.
    EXPECT_EQ(inc[0].flagsWord & 3, 1);
    EXPECT_EQ(inc[0].flags2, 3u);  // no reply, listener
    // The entry went with its result: the next no-wait call has no listener.
    EXPECT_FALSE(isListenerObject(remoteObjectId(counter)));

    // ManualDestroy keeps the entry for further results until UnRegisterEvents.
    send(counter, "REGISTEREVENT", {block, rt::Usual("again"), rt::Usual(true)});
    // With ManualDestroy the entry stays, so both late results, 3 and 4, reach the same block.
    send(counter, "NOWAITMETHOD", {sym("INCREMENT")});
    send(counter, "NOWAITMETHOD", {sym("INCREMENT")});
    ASSERT_TRUE(pumpUntil([&] { return got.size() == 3; }));
    EXPECT_EQ(got[2].array().at(0).toInt64(), 4);
    EXPECT_TRUE(isListenerObject(remoteObjectId(counter)));
    send(counter, "UNREGISTEREVENTS");
    EXPECT_FALSE(isListenerObject(remoteObjectId(counter)));
}

TEST_F(BagsEventsTest, ANoWaitCallIsNotJoinedToQueuedReleasesAndGetsItsLateResult) {
    rt::Usual counter = createRemoteInstance(rt::Symbol("COUNTER"), rt::Array{rt::Usual(7)});
    createRemoteInstance(rt::Symbol("ECHO"), rt::Array());
    // The forced collection drops the unreferenced ECHO proxy and queues exactly one release.
    rt::CollectForced();
    ASSERT_EQ(queuedReleases(), 1u);
    int64_t got = 0;
    send(counter, "REGISTEREVENT", {rt::Usual(rt::makeBlock([&](rt::Args a) {
        got = rt::arg(a, 0).toInt64();
        return rt::Usual();
    }, 2))});
    // The counter goes from 7 to 8, and that late result ends the wait below.
    send(counter, "NOWAITMETHOD", {sym("INCREMENT")});
    // The releases went ahead as #MULTIAXIT; the call went on its own, flagged for its late result.
    EXPECT_EQ(queuedReleases(), 0u);
    // Neither request is answered: the server has them once the late result came.
    ASSERT_TRUE(pumpUntil([&] { return got == 8; }));
    // No BAGCOMMIT2 was sent. The single MULTIAXIT carried the release, and only the counter is
    // still alive.
    EXPECT_EQ(counted("BAGCOMMIT2"), 0u);
    EXPECT_EQ(counted("MULTIAXIT"), 1u);
    auto inc = recorded("INCREMENT");
    ASSERT_EQ(inc.size(), 1u);
    EXPECT_EQ(inc[0].flags2, 3u);
    EXPECT_EQ(server->liveObjects(), 1u);
}

TEST_F(BagsEventsTest, InstallObjectAsListenerRegistersWithoutARequest) {
    rt::Usual echo = createRemoteInstance(rt::Symbol("ECHO"), rt::Array());
    send(echo, "REGISTEREVENT", {rt::Usual(rt::makeBlock([](rt::Args) { return rt::Usual(); }, 2)), rt::Usual()});
    size_t before = server->instruments().requests().size();
    // INSTALL_OBJECT_AS_LISTENER answers NIL and sends no request, yet the proxy becomes a
    // listener.
    EXPECT_TRUE(send(echo, "INSTALL_OBJECT_AS_LISTENER").isNil());
    EXPECT_EQ(server->instruments().requests().size(), before);
    EXPECT_TRUE(isListenerObject(remoteObjectId(echo)));
    // The proxy's AXIT removes its listener entry.
    send(echo, "AXIT");
    EXPECT_FALSE(isListenerObject(1));
}

TEST_F(BagsEventsTest, ListenerEventsReachOnRemoteEventOnThePumpingThread) {
    rt::Usual events = createRemoteListener(rt::Symbol("EVENTS"), rt::Array());
    rt::Usual recorder = rt::CreateInstance(rt::Symbol("ZTRECORDER"));
    // Assigning NOTIFYOBJECT on a listener registers a pending-object entry under this connection
    // and the object's id. That entry is at position 1.
    put(events, "NOTIFYOBJECT", recorder);
    EXPECT_EQ(get(events, "NOTIFYOBJECT").object(), recorder.object());
    EXPECT_EQ(fn("GETPENDINGOBJECT", {rt::Usual::pointer(conn), rt::Usual(remoteObjectId(events))}).object(),
              recorder.object());
    EXPECT_EQ(fn("GETPENDINGOBJECTIDBYPOS", {rt::Usual(1)}).toInt64(), remoteObjectId(events));
    EXPECT_TRUE(send(events, "NOTIFY", {rt::Usual("a"), rt::Usual(2)}).asLogic());
    // Events reach the recorder only while the test pumps. The recorder's arguments are the object
    // id, the event text and one more value.
    ASSERT_TRUE(pumpUntil([&] { return seenCount(recorder) == 1; }));
    rt::Array args = get(recorder, "SEEN").array().at(0).array();
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args.at(0).toInt64(), remoteObjectId(events));
    EXPECT_EQ(args.at(1).str(), "a");
    // NULL_OBJECT removes the entry.
    put(events, "NOTIFYOBJECT", rt::Usual());
    EXPECT_EQ(pendingObjectCount(), 0u);
}

TEST_F(BagsEventsTest, ListenerEventsWaitWhileASlotIsBusyAndAreNotRepeated) {
    rt::Usual events = createRemoteListener(rt::Symbol("EVENTS"), rt::Array());
    rt::Usual recorder = rt::CreateInstance(rt::Symbol("ZTRECORDER"));
    put(events, "NOTIFYOBJECT", recorder);
    int32_t slow = remoteObjectCreate(conn, rt::Symbol("SLOW"), rt::Array());
    uint64_t session = onlySessionId();
    int32_t id = remoteObjectId(events);
    // With the gate closed, the server does not answer HOLD, so the waiter thread stays blocked
    // inside remoteObjectInvoke.
    server->setGate(false);
    std::thread waiter([&] { remoteObjectInvoke(conn, slow, rt::Array{sym("HOLD")}, 1); });
    // Events are sent only once a wait slot is busy, so they arrive during the call.
    ASSERT_TRUE(eventually([] { return anyWaitSlotBusy(); }));
    for (const char* text : {"one", "two", "three"})
        ASSERT_TRUE(server->sendEvent(session, 101, rt::Usual(rt::Array{rt::Usual(id), rt::Usual(text)})));
    // Held while the call waits, and kept once: a newer event of the same kind replaces the queued one.
    ASSERT_TRUE(pumpUntil([&] { return queuedListenerEvents() >= 1; }));
    int rounds = 0;
    // This pumps exactly 20 rounds and ignores the result. No event may reach the recorder during
    // them.
    pumpUntil([&] { return ++rounds == 20; });
    EXPECT_EQ(seenCount(recorder), 0u);
    EXPECT_EQ(queuedListenerEvents(), 1u);
    // Opening the gate lets HOLD answer. The join then waits for the waiter thread to return.
    server->setGate(true);
    waiter.join();
    ASSERT_TRUE(server->sendEvent(session, 101, rt::Usual(rt::Array{rt::Usual(id), rt::Usual("four")})));
    ASSERT_TRUE(pumpUntil([&] { return seenCount(recorder) == 2; }));
    // The held event runs with the next one that arrives.
    rt::Array seen = get(recorder, "SEEN").array();
    EXPECT_EQ(seen.at(0).array().at(1).str(), "four");
    EXPECT_EQ(seen.at(1).array().at(1).str(), "three");
}

TEST_F(BagsEventsTest, PendingObjectQueries) {
    rt::Usual a = rt::CreateInstance(rt::Symbol("ZTRECORDER")), b = rt::CreateInstance(rt::Symbol("ZTRECORDER"));
    // A handle value other than conn, used only so that its entries are kept apart from conn's.
    ConnHandle other = reinterpret_cast<ConnHandle>(uintptr_t(0x4242));
    // Registering answers the entry's 1-based position.
    EXPECT_EQ(fn("REGISTERPENDINGOBJECT", {rt::Usual::pointer(conn), rt::Usual(rt::Array{rt::Usual(3), a})}).toInt64(), 1);
    EXPECT_EQ(registerPendingObject(other, 3, b), 2u);
    EXPECT_EQ(getPendingObject(other, 3).object(), b.object());
    // A null handle looks up the current connection and finds a.
    EXPECT_EQ(getPendingObject(nullptr, 3).object(), a.object());
    EXPECT_TRUE(getPendingObject(conn, 4).isNil());
    EXPECT_EQ(getPendingObjectByPos(2).object(), b.object());
    EXPECT_TRUE(getPendingObjectByPos(3).isNil());
    // Positions are 1-based: position 3 is past the two entries, and position 0 answers id 0.
    EXPECT_EQ(getPendingObjectIdByPos(0), 0);
    EXPECT_FALSE(isUnknownPendingObject(b));
    // Once set as the unknown-pending handler, b is reported as the unknown pending object.
    fn("SETUNKNOWNPENDINGHANDLER", {b});
    EXPECT_TRUE(fn("ISUNKNOWNPENDINGOBJECT", {b}).asLogic());
    EXPECT_FALSE(fn("HASPENDINGOBJECTS").asLogic());
    // The call answers 0, and one entry remains.
    EXPECT_EQ(fn("UNREGISTERPENDINGOBJECT", {rt::Usual::pointer(other), rt::Usual(0)}).toInt64(), 0);
    EXPECT_EQ(pendingObjectCount(), 1u);
}

}  // namespace
}  // namespace zt
