// Reply routing of the response thread: routing ids, replies to slots, events
// 0 and 102 in the connection's event list, listener messages (8259), late
// results of no-wait calls (8260) and dropped ids.
#include <algorithm>
#include <atomic>
#include <thread>

#include "engine_fixture.h"
#include "platform/os/thread.h"
#include "zor40/session/connection_close.h"
#include "zor40/session/response_thread.h"
#include "zor40/connection/thread_locks.h"

namespace zt {
namespace {

using namespace zor40;

std::vector<uint8_t> frameWithId(int32_t elementOne, size_t pad = 0) {
    rt::Array a{rt::Usual(elementOne), rt::Usual(std::string(pad, 'x'))};
    return blobOf(a);
}

// routingIdOf answers the absolute value of element one plus 10000, so -9898 gives 102, -10005
// gives 5, and 5 gives 10005.
TEST(RoutingIdTest, ElementOnePlusTenThousandAbsolute) {
    struct Case {
        int32_t element;
        int32_t id;
    } cases[] = {{-9999, 1}, {-9901, 99}, {-9900, 100}, {-10000, 0}, {-9898, 102}, {-9899, 101},
                 {-8500, 1500}, {0, 10000}, {-10005, 5}, {5, 10005}};
    for (const Case& c : cases) EXPECT_EQ(routingIdOf(frameWithId(c.element)), c.id) << c.element;
    // A frame cut to 17 bytes yields -1 rather than the id that the whole frame carries.
    std::vector<uint8_t> seventeen = frameWithId(-9999);
    seventeen.resize(17);
    EXPECT_EQ(routingIdOf(seventeen), -1);
}

// Each test gets a live connection from ConnectedTest, plus two script classes: a listener that
// records its calls and a cargo that holds a late-result block.
class RoutingTest : public ConnectedTest {
protected:
    static void defineClasses() {
        // A function-local static runs the lambda once per process, so the classes are built only
        // on the first SetUp and never defined twice.
        static bool done = [] {
            // Each ONREMOTEEVENT call appends an array of its arguments to SEEN, so a test can
            // read back the calls and their arguments with IVarGet.
            rt::ClassBuilder("ZTLISTENER")
                .ivar("SEEN")
                .method("ONREMOTEEVENT", [](rt::Object& self, rt::Args a) {
                    // The list is read out of the slot, extended, and then stored back into SEEN.
                    rt::Array seen = self.ivarSlot(rt::Symbol("SEEN"))->array();
                    rt::Array args;
                    for (const rt::Usual& v : a) args.push_back(v);
                    seen.push_back(rt::Usual(args));
                    *self.ivarSlot(rt::Symbol("SEEN")) = rt::Usual(seen);
                    return rt::Usual();
                });
            // Only instance variables: the late-result test puts a block in VALUE and its second
            // argument in ARGMT, and leaves MANUALDESTROY unset.
            rt::ClassBuilder("ZTCARGO").ivars({"MANUALDESTROY", "VALUE", "ARGMT"});
            return true;
        }();
        (void)done;
    }
    void SetUp() override {
        ConnectedTest::SetUp();
        defineClasses();
    }
};

// Events 0 and 102 both land in c->aEvents. dispatchEvents passes each to uCallBack in arrival
// order and answers how many ran. A callback that returns true sets uResetCallBack.
TEST_F(RoutingTest, EventsZeroAndOneHundredTwoQueueOnTheConnectionAndKeepTheNewestHundred) {
    uint64_t session = onlySessionId();
    ConnectionPtr c = resolve(conn);
    ASSERT_TRUE(server->sendEvent(session, 0, rt::Usual("first")));
    ASSERT_TRUE(server->sendEvent(session, 102, rt::Usual("second")));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lk(thLock());
        return c->aEvents.size() == 2;
    }));
    std::vector<std::string> seen;
    SessionTrack t(conn);
    t.uCallBack = rt::Usual(rt::makeBlock([&](rt::Args a) {
        seen.push_back(a.empty() ? "" : a[0].string());
        return rt::Usual(true);
    }, 1));
    EXPECT_EQ(t.dispatchEvents(), 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(t.uResetCallBack.asLogic());

    bool end = false;
    // Element one -10000 routes to id 0. With 101 such frames and room for 100, the oldest frame
    // (i = 0) is dropped, so the front holds i = 1.
    for (int i = 0; i < 101; ++i) routeFrame(conn, blobOf(rt::Array{rt::Usual(-10000), rt::Usual(i)}), end);
    std::lock_guard lk(thLock());
    ASSERT_EQ(c->aEvents.size(), 100u);
    EXPECT_EQ(bin2Array(c->aEvents.front().blob.data(), c->aEvents.front().blob.size()).array().at(1).toInt64(), 1);
}

// A caller that finds the event lock taken answers the count without
// touching the list that the lock's holder changes: under ThreadSanitizer a
// read of the list itself is a data race.
TEST_F(RoutingTest, ACallerThatFindsTheEventLockTakenReadsTheCountAlone) {
    // The responder holds thLock the whole time it routes. Every dispatchEvents call in the
    // caller's loop therefore finds the lock taken and can only report a count.
    std::atomic<bool> held{false}, done{false};
    std::atomic<size_t> looks{0};
    std::thread responder([&] {
        std::lock_guard lk(thLock());
        held = true;
        // Events keep coming while the caller looks, past the list's hundred.
        auto route = [&](int i) {
            bool endRead = false;
            // Odd i route to id 0 (-10000) and even i to id 102 (-9898), so both event kinds fill
            // the same list.
            routeFrame(conn, frameWithId(i % 2 ? -10000 : -9898), endRead);
        };
        int i = 0;
        for (; i < 300; ++i) route(i);
        // Routing goes on until the caller has looked 2000 more times after the first 300 events.
        // This keeps the caller's reads overlapping the list's changes while the list stays full
        // at 100.
        for (const size_t seen = looks; looks < seen + 2000; ++i) route(i);
        done = true;
    });
    SessionTrack t(conn);
    int most = 0;
    while (!held) std::this_thread::yield();
    while (!done) {
        most = std::max(most, t.dispatchEvents());
        ++looks;
    }
    responder.join();
    EXPECT_EQ(most, 100) << "the count of the newest hundred";
    // Once the lock is free, a dispatch drains what is queued, so the following dispatch finds
    // nothing and answers 0.
    EXPECT_LE(t.dispatchEvents(), 100);
    EXPECT_EQ(t.dispatchEvents(), 0);
}

TEST_F(RoutingTest, ListenerEventsReachTheTargetThroughTheListenerWindow) {
    ASSERT_NE(initListenerWnd(), 0u);
    int32_t events = create(conn, "EVENTS");
    rt::Usual target = rt::CreateInstance(rt::Symbol("ZTLISTENER"));
    // The first function maps a connection and object id to the target object. The second, which
    // lists unknown pending objects, stays null.
    setPendingObjects({[&](ConnHandle h, int32_t id) { return h == conn && id == events ? target : rt::Usual(); },
                       nullptr});
    ASSERT_TRUE(call(conn, events, rt::Array{sym("NOTIFY"), rt::Usual("a"), rt::Usual(2)}).at(0).asLogic());
    auto seen = [&] { return rt::IVarGet(target, rt::Symbol("SEEN")).array(); };
    ASSERT_TRUE(pumpUntil([&] { return seen().size() == 1; }));
    rt::Array args = seen().at(0).array();
    // The target receives the object id followed by the NOTIFY arguments: events, "a", 2.
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args.at(0).toInt64(), events);
    EXPECT_EQ(args.at(1).str(), "a");
    EXPECT_EQ(args.at(2).toInt64(), 2);
}

TEST_F(RoutingTest, JobEventsWithoutTargetGoToTheUnknownPendingObjects) {
    ASSERT_NE(initListenerWnd(), 0u);
    int32_t events = create(conn, "EVENTS");
    rt::Usual a = rt::CreateInstance(rt::Symbol("ZTLISTENER")), b = rt::CreateInstance(rt::Symbol("ZTLISTENER"));
    // With no target lookup, the job event goes to every object that the second function lists, so
    // a and b each record exactly one call.
    setPendingObjects({nullptr, [&](ConnHandle) { return std::vector<rt::Usual>{a, b}; }});
    ASSERT_TRUE(call(conn, events, rt::Array{sym("JOB"), rt::Usual(500), rt::Usual("job")}).at(0).asLogic());
    auto count = [](const rt::Usual& o) { return rt::IVarGet(o, rt::Symbol("SEEN")).array().size(); };
    ASSERT_TRUE(pumpUntil([&] { return count(a) == 1 && count(b) == 1; }));
}

TEST_F(RoutingTest, LateResultOfANoWaitCallRunsTheCargoBlock) {
    ASSERT_NE(initListenerWnd(), 0u);
    int32_t counter = create(conn, "COUNTER");
    rt::Usual cargo = rt::CreateInstance(rt::Symbol("ZTCARGO"));
    std::atomic<int64_t> got{-1};
    rt::Usual argmt;
    // The cargo's VALUE block receives the late result first and ARGMT second. got starts at -1,
    // and -2 marks a call with no arguments.
    rt::IVarPut(cargo, rt::Symbol("VALUE"), rt::Usual(rt::makeBlock([&](rt::Args a) {
        got = a.empty() ? -2 : a[0].toInt64();
        argmt = a.size() > 1 ? a[1] : rt::Usual();
        return rt::Usual();
    }, 2)));
    rt::IVarPut(cargo, rt::Symbol("ARGMT"), rt::Usual("arg"));
    addListener(counter, cargo);
    // The no-reply call answers its two elements at once. The 41 arrives later through the
    // listener window.
    rt::Array r = call(conn, counter, rt::Array{sym("ADD"), rt::Usual(41)}, request::kNoReplyFlags);
    EXPECT_EQ(r.size(), 2u);
    ASSERT_TRUE(pumpUntil([&] { return got.load() == 41; }));
    EXPECT_EQ(argmt.str(), "arg");
    EXPECT_FALSE(isListenerObject(counter));  // ManualDestroy is not set
    auto rec = recorded("ADD");
    ASSERT_EQ(rec.size(), 1u);
    // The request carried both the no-reply and the listener bits in flags2.
    EXPECT_EQ(rec[0].flags2, uint32_t(request::kFlag2NoReply | request::kFlag2Listener));
}

TEST_F(RoutingTest, UnassignedAndUnknownIdsAreDropped) {
    uint64_t session = onlySessionId();
    SharedTraces traces;
    // Id 12000 and slot 42 match nothing, so both are dropped with a trace and no one receives
    // them.
    ASSERT_TRUE(server->sendEvent(session, 12000, rt::Usual("unassigned")));
    ASSERT_TRUE(server->sendEvent(session, 42, rt::Usual("nobody waits in slot 42")));
    ASSERT_TRUE(eventually([&] { return traces.contains(" !!!!! UNKNOWN EVENT ID"); }));
    EXPECT_TRUE(traces.contains("event unknown"));
    // Without a listener window a job event has nowhere to go.
    ASSERT_TRUE(server->sendEvent(session, 700, rt::Usual("job")));
    // The echo call shows that the connection still serves calls after the dropped ids, and no job
    // event was queued.
    int32_t echo = create(conn, "ECHO");
    EXPECT_EQ(call(conn, echo, rt::Array{sym("X"), rt::Usual(1)}).at(0).toInt64(), 1);
    EXPECT_EQ(queuedListenerEvents(), 0u);
}

TEST_F(RoutingTest, ListenerEventsWaitWhileACallWaitsAndKeepTheNewestPerId) {
    ASSERT_NE(initListenerWnd(), 0u);
    int32_t slow = create(conn, "SLOW");
    server->setGate(false);
    std::thread holder([&] {
        rt::Sequence([&] { call(conn, slow, rt::Array{sym("HOLD")}); });
    });
    // The test waits until the HOLD call occupies a slot, so the listener events below arrive
    // while a call is waiting.
    ASSERT_TRUE(eventually([] { return anyWaitSlotBusy(); }));
    uint64_t session = onlySessionId();
    rt::Usual target = rt::CreateInstance(rt::Symbol("ZTLISTENER"));
    setPendingObjects({[&](ConnHandle, int32_t) { return target; }, nullptr});
    ASSERT_TRUE(server->sendEvent(session, 101, rt::Usual(rt::Array{rt::Usual(7), rt::Usual("old")})));
    ASSERT_TRUE(server->sendEvent(session, 101, rt::Usual(rt::Array{rt::Usual(7), rt::Usual("new")})));
    // Frames are routed in order: once an event 102 that follows reaches the
    // connection's list, "new" was posted, and one more pump has replaced "old".
    ASSERT_TRUE(server->sendEvent(session, 102, rt::Usual("marker")));
    ConnectionPtr c = resolve(conn);
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard lk(thLock());
        return !c->aEvents.empty();
    }));
    // "old" and "new" share id 7, so only the newest stays queued.
    ASSERT_TRUE(pumpUntil([] { return queuedListenerEvents() == 1; }));
    server->setGate(true);
    holder.join();
    // The next listener message dispatches what waited, in order.
    ASSERT_TRUE(server->sendEvent(session, 101, rt::Usual(rt::Array{rt::Usual(7), rt::Usual("last")})));
    auto seen = [&] { return rt::IVarGet(target, rt::Symbol("SEEN")).array(); };
    ASSERT_TRUE(pumpUntil([&] { return seen().size() == 2; }));
    // After the gate opens, "last" is delivered before "new", and "old" never reaches the target.
    EXPECT_EQ(seen().at(0).array().at(1).str(), "last");
    EXPECT_EQ(seen().at(1).array().at(1).str(), "new");
}

TEST_F(RoutingTest, SocketThreadByNameServesAConnectionThatHasNone) {
    ConnectionPtr c = resolve(conn);
    // A connection served already: the body leaves at once, with no second loop.
    EXPECT_EQ(rt::CallFunction("__SOCKETTHREAD", {rt::Usual::pointer(conn)}).asInt(), 0);
    ASSERT_TRUE(stopSocketThread(conn));
    ASSERT_EQ(c->hSocketWnd.load(), 0u);
    os::HANDLE t = os::CreateThread([this] {
        return os::DWORD(rt::CallFunction("__SOCKETTHREAD", {rt::Usual::pointer(conn)}).asInt());
    });
    ASSERT_NE(t, nullptr);
    {
        // rspThread is written under c->mu, then hRspThread is set to true.
        std::lock_guard lk(c->mu);
        c->rspThread = t;
    }
    c->hRspThread.store(true);
    // The new thread has taken over once its window exists and the status is ready again.
    ASSERT_TRUE(eventually([&] { return c->hSocketWnd.load() != 0 && c->nStatus.load() == kStatusReady; }));
    // Its window reads the replies.
    EXPECT_GT(create(conn, "ECHO"), 0);
    // Zor_Close ends it as it ends any response thread.
    zorClose(conn);
    // zorClose clears hRspThread for this thread too.
    EXPECT_FALSE(c->hRspThread.load());
}

}  // namespace
}  // namespace zt
