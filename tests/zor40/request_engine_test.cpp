// The request engine against the engine server: concurrent callers, no-reply
// calls, events that run before the call returns, server errors, keep-alives
// and the wait-slot limit.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "engine_fixture.h"
#include "platform/os/socket_notify.h"
#include "platform/os/timer.h"
#include "zor40/connection/connection_callbacks.h"
#include "zor40/connection/thread_locks.h"
#include "zor40/diag/request_stats.h"
#include "zor40/session/response_thread.h"
#include "zor40/session/startup.h"

namespace zt {
namespace {

using namespace zor40;

class RequestEngineTest : public ConnectedTest {};

TEST_F(RequestEngineTest, TwentyThreadsEachGetTheirOwnResult) {
    int32_t echo = create(conn, "ECHO");
    constexpr int kThreads = 20, kCalls = 25;
    std::atomic<int> wrong{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            rt::Sequence([&] {
                for (int i = 0; i < kCalls; ++i) {
                    SessionTrack track(conn);
                    rt::Array r = track.invoke(echo, rt::Array{sym("SAY"), rt::Usual(t), rt::Usual(i)}, 1);
                    if (r.size() != 2 || r.at(0).toInt64() != t || r.at(1).toInt64() != i) ++wrong;
                    ++done;
                }
            });
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(done.load(), kThreads * kCalls);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_FALSE(anyWaitSlotBusy());
}

// Holds the socket window's thread inside a timer procedure until released.
std::promise<void>* windowHeld = nullptr;
std::shared_future<void>* windowFree = nullptr;
void holdWindow(os::HWND hwnd, os::UINT, os::UINT_PTR id, os::DWORD) {
    os::KillTimer(hwnd, id);
    windowHeld->set_value();
    windowFree->wait();
}

// The requester reads its own reply: with the socket window's thread held, a
// call still gets its result and the events sent before it, and once the
// window is free again it reads what the server sends with no call waiting.
// The window is held only after a read notification that finds nothing.
TEST_F(RequestEngineTest, ARequesterReadsItsOwnReplyAndHandsTheSocketBack) {
    int32_t events = create(conn, "EVENTS");
    ConnectionPtr c = resolve(conn);
    std::promise<void> held, free;
    std::shared_future<void> freed = free.get_future().share();
    windowHeld = &held;
    windowFree = &freed;
    // A read notification with nothing to read (one that a requester's own
    // read overtook, or a kick) leaves the window free at once.
    const auto window = reinterpret_cast<os::HWND>(c->hSocketWnd.load());
    ASSERT_TRUE(os::PostMessage(window, kSocketMessage, os::WPARAM(c->hCSocket.hSocket.load()), os::LPARAM(os::FD_READ)));
    ASSERT_NE(os::SetTimer(window, 77, 1, holdWindow), 0u);
    ASSERT_EQ(held.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

    std::vector<int64_t> seen;
    std::promise<rt::Array> result;
    std::thread caller([&] {
        rt::Sequence([&] {
            SessionTrack t(conn);
            t.uCallBack = rt::Usual(rt::makeBlock([&](rt::Args a) {
                seen.push_back(a.empty() ? -1 : a[0].array().at(0).toInt64());
                return rt::Usual();
            }, 1));
            result.set_value(t.invoke(events, rt::Array{sym("EMIT"), rt::Usual(3), rt::Usual("x")}, 1));
        });
    });
    std::future<rt::Array> got = result.get_future();
    bool answered = got.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    free.set_value();
    caller.join();
    ASSERT_TRUE(answered) << "the call waited for the socket window";
    rt::Array r = got.get();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.at(0).toInt64(), 3);
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3}));

    ASSERT_TRUE(server->sendEvent(onlySessionId(), 0, rt::Usual("after")));
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lk(thLock());
        return c->aEvents.size() == 1;
    })) << "the window no longer hears the socket";
    // The window may still be reading on after the event: a call then waits for it.
    EXPECT_EQ(call(conn, events, rt::Array{sym("EMIT"), rt::Usual(0), rt::Usual("y")}).at(0).toInt64(), 0);
}

// Calls in a row leave the socket's notifications paused between them (the
// next requester takes the pause over), and what the server sends unasked
// meanwhile reaches the window once its idle timer gave them back. The
// window's thread is held while the calls run, so that no tick comes between.
TEST_F(RequestEngineTest, CallsInARowKeepTheNotificationsPausedUntilTheWindowIsIdle) {
    int32_t events = create(conn, "EVENTS");
    ConnectionPtr c = resolve(conn);
    const auto socket = os::SOCKET(c->hCSocket.hSocket.load());
    std::promise<void> held, free;
    std::shared_future<void> freed = free.get_future().share();
    windowHeld = &held;
    windowFree = &freed;
    const auto window = reinterpret_cast<os::HWND>(c->hSocketWnd.load());
    ASSERT_NE(os::SetTimer(window, 77, 1, holdWindow), 0u);
    ASSERT_EQ(held.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    int answered = 0, pausedAfter = 0;
    for (int i = 0; i < 50; ++i) {
        rt::Array r = call(conn, events, rt::Array{sym("EMIT"), rt::Usual(0), rt::Usual("y")});
        if (r.size() == 1 && r.at(0).toInt64() == 0) ++answered;
        if (os::asyncSelectPaused(socket)) ++pausedAfter;
    }
    const bool sent = server->sendEvent(onlySessionId(), 0, rt::Usual("unasked"));
    free.set_value();
    EXPECT_EQ(answered, 50);
    EXPECT_EQ(pausedAfter, 50) << "calls gave the notifications back";
    ASSERT_TRUE(sent);
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lk(thLock());
        return c->aEvents.size() == 1;
    })) << "the event waited for a call";
    EXPECT_TRUE(eventually([&] { return !os::asyncSelectPaused(socket); }));
    EXPECT_EQ(call(conn, events, rt::Array{sym("EMIT"), rt::Usual(0), rt::Usual("z")}).at(0).toInt64(), 0);
}

// A reply that stops half way and comes on later: the requester reading it
// waits for the rest within the frame, and the next call is served as usual.
TEST_F(RequestEngineTest, AReplyThatPausesHalfWayIsReadWhole) {
    int32_t echo = create(conn, "ECHO");
    server->instruments().setStallMs(200);
    server->instruments().arm(engine::Fault::Stall);
    const std::string text(20000, 's');
    rt::Array r = call(conn, echo, rt::Array{sym("SAY"), rt::Usual(text)});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.at(0).str(), text);
    EXPECT_EQ(call(conn, echo, rt::Array{sym("SAY"), rt::Usual("next")}).at(0).str(), "next");
}

// A read notification that comes while another thread holds the socket is
// announced again when that thread lets go: the reply it brought is read at
// once, not at the 10 s kick.
TEST_F(RequestEngineTest, ANotificationThatFindsTheSocketClaimedIsAnnouncedAgain) {
    int32_t echo = create(conn, "ECHO");
    ConnectionPtr c = resolve(conn);
    // The call left the notifications paused for a next requester: the
    // window's idle timer gives them back first.
    const auto socket = os::SOCKET(c->hCSocket.hSocket.load());
    ASSERT_TRUE(eventually([&] { return !os::asyncSelectPaused(socket); }));
    SharedTraces traces;
    // The idle tick gives them back while it holds the claim: it lets go a
    // moment later.
    auto held = std::make_unique<ReadClaim>(*c);
    ASSERT_TRUE(eventually([&] { return held->retry(); }));
    rt::Array result;
    std::thread caller([&] { rt::Sequence([&] { result = call(conn, echo, rt::Array{sym("SAY"), rt::Usual("late")}); }); });
    // The reply's notification finds the socket claimed.
    EXPECT_TRUE(eventually([&] { return traces.contains("   _hConn.lBusy"); }));
    held.reset();
    caller.join();
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result.at(0).str(), "late");
    EXPECT_EQ(traces.count("----socket window kick"), 0u) << "the reply waited for the kick";
}

// Many callers on one connection whose replies all pause half way: every
// call gets its own result, and none waits for a kick.
TEST_F(RequestEngineTest, CallersWhoseRepliesPauseHalfWayNeverWaitForTheKick) {
    int32_t echo = create(conn, "ECHO");
    server->instruments().setStallMs(5);
    server->instruments().arm(engine::Fault::Stall, engine::kAlways);
    SharedTraces traces;
    constexpr int kThreads = 16, kCalls = 30;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            rt::Sequence([&] {
                for (int i = 0; i < kCalls; ++i) {
                    const std::string text = std::to_string(t) + ":" + std::to_string(i) + std::string(3000, 'p');
                    rt::Array r = call(conn, echo, rt::Array{sym("SAY"), rt::Usual(text)});
                    if (r.size() != 1 || r.at(0).str() != text) ++wrong;
                }
            });
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(traces.count("----socket window kick"), 0u) << "a reply waited for the kick";
    EXPECT_FALSE(anyWaitSlotBusy());
}

TEST_F(RequestEngineTest, NoReplyCallTakesNoSlotAndAnswersZeroNil) {
    int32_t counter = create(conn, "COUNTER");
    uint32_t before = lastRequestSerial();
    rt::Array r = call(conn, counter, rt::Array{sym("INCREMENT")}, request::kNoReplyFlags);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r.at(0).toInt64(), 0);
    EXPECT_TRUE(r.at(1).isNil());
    EXPECT_EQ(lastRequestSerial(), before + 1);  // sent once
    EXPECT_FALSE(anyWaitSlotBusy());
    EXPECT_EQ(call(conn, counter, rt::Array{sym("INCREMENT")}).at(0).toInt64(), 2);
    auto inc = recorded("INCREMENT");
    ASSERT_EQ(inc.size(), 2u);
    EXPECT_EQ(inc[0].flagsWord, request::kNoReplyFlags);  // no slot in the word
    EXPECT_EQ(inc[0].flags2 & request::kFlag2NoReply, 1u);
}

TEST_F(RequestEngineTest, EventsSentBeforeTheReplyRunBeforeTheCallReturns) {
    int32_t events = create(conn, "EVENTS");
    for (const char* method : {"EMIT", "EMIT102"}) {
        SCOPED_TRACE(method);
        std::vector<int64_t> seen;
        SessionTrack t(conn);
        t.uCallBack = rt::Usual(rt::makeBlock([&](rt::Args a) {
            seen.push_back(a.empty() ? -1 : a[0].array().at(0).toInt64());
            return rt::Usual();
        }, 1));
        rt::Array r = t.invoke(events, rt::Array{sym(method), rt::Usual(3), rt::Usual("x")}, 1);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r.at(0).toInt64(), 3);
        EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3}));
    }
}

TEST_F(RequestEngineTest, ServerErrorOfEightElementsFillsTheErrorObject) {
    int32_t failing = create(conn, "FAILING");
    SessionTrack t(conn);
    rt::Array r = t.invoke(failing, rt::Array{sym("FAIL"), rt::Usual("boom")}, 1);
    EXPECT_TRUE(r.empty());
    ASSERT_TRUE(t.oErrorState.isObject());
    rt::ObjectRef err(t.oErrorState.object());
    EXPECT_EQ(rt::errGet(err, "GENCODE").toInt64(), 2007);
    EXPECT_EQ(rt::errGet(err, "FUNCSYM").asSymbol(), rt::Symbol("FAIL"));
    std::string description = rt::errGet(err, "DESCRIPTION").string();
    EXPECT_EQ(description.rfind("boom\r\nServer Stack: \r\n", 0), 0u) << description;
    // The connection in slot 1 raises through the error block.
    EXPECT_EQ(raisedCount(), 1u);
}

TEST_F(RequestEngineTest, ServerErrorOfSevenElementsLeavesTheErrorStateToTheGenericError) {
    int32_t failing = create(conn, "FAILING");
    SessionTrack t(conn);
    rt::Array r = t.invoke(failing, rt::Array{sym("FAIL7")}, 1);
    EXPECT_TRUE(r.empty());
    ASSERT_TRUE(t.oErrorState.isObject());
    std::string description = rt::errGet(rt::ObjectRef(t.oErrorState.object()), "DESCRIPTION").string();
    EXPECT_EQ(description.rfind("Z.O.R. Generic Error - Status: 0 iStackIndex: 1", 0), 0u) << description;
}

TEST_F(RequestEngineTest, KeepAliveGoesOutAfterThirtySecondsOfWaiting) {
    int32_t slow = create(conn, "SLOW");
    SharedTraces traces;
    server->setGate(false);
    os::setClockScale(1000);
    std::atomic<bool> answered{false};
    std::thread waiter([&] {
        rt::Sequence([&] { answered = call(conn, slow, rt::Array{sym("HOLD")}).at(0).asLogic(); });
    });
    // However long a wait step takes here, the caller reaches its 60th step.
    EXPECT_TRUE(eventually([&] { return traces.contains("----connection check point"); }));
    server->setGate(true);
    waiter.join();
    os::setClockScale(1);
    EXPECT_TRUE(answered.load());
    // The server counts the keep-alives it skipped when its next frame comes.
    EXPECT_EQ(userType(conn), 7);
    EXPECT_GE(server->instruments().counter("PING"), 1u);
    EXPECT_EQ(resolve(conn)->nStatus.load(), kStatusReady);
}

TEST_F(RequestEngineTest, NinetyNineBusySlotsAndOneMore) {
    int32_t slow = create(conn, "SLOW");
    server->setGate(false);
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 99; ++i)
        threads.emplace_back([&] {
            rt::Sequence([&] {
                SessionTrack t(conn);
                if (t.invoke(slow, rt::Array{sym("HOLD")}, 1).at(0).asLogic()) ++answered;
            });
        });
    ASSERT_TRUE(eventually([] {
        for (int i = 1; i <= 99; ++i)
            if (waitSlotInfo(i).nId == 0) return false;
        return true;
    }));
    rt::Usual broke;
    bool finished = rt::Sequence([&] { call(conn, slow, rt::Array{sym("HOLD")}); }, &broke);
    EXPECT_FALSE(finished);
    EXPECT_NE(clientLog().find("!!!!!! NO EMPTY SLOTS !!!?!?!?!?!"), std::string::npos);
    server->setGate(true);
    for (auto& th : threads) th.join();
    EXPECT_EQ(answered.load(), 99);
    EXPECT_FALSE(anyWaitSlotBusy());
}

TEST_F(RequestEngineTest, StaleAndClosedHandlesAreDiscarded) {
    SessionTrack none(reinterpret_cast<ConnHandle>(uintptr_t(0x7701)));
    EXPECT_TRUE(none.netSend(rt::Array{rt::Usual(0), rt::Usual(rt::Array{sym("GETLASTERROR")}), rt::Usual(0)}).empty());
    EXPECT_NE(clientLog().find("Connection is closed. Request has been discarded "), std::string::npos);
}

TEST_F(RequestEngineTest, LostSessionWithoutRecoveryRaisesMissingServerSideSession) {
    int32_t slow = create(conn, "SLOW");
    server->setGate(false);
    os::setClockScale(200);
    rt::Usual oError;
    std::thread waiter([&] {
        // This thread keeps the default error block: the raise breaks out with the error.
        rt::Sequence([&] {
            SessionTrack t(conn);
            t.invoke(slow, rt::Array{sym("HOLD")}, 1);
        }, &oError);
    });
    ASSERT_TRUE(eventually([] { return anyWaitSlotBusy(); }));
    server->dropConnection(onlySessionId());
    waiter.join();
    os::setClockScale(1);
    server->setGate(true);
    ConnectionPtr c = resolve(conn);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->nStatus.load(), kStatusClosed);
    EXPECT_NE(clientLog().find("ERROR_NO_SESSION: Quit!"), std::string::npos);
    EXPECT_NE(clientLog().find("__RecoverConnection: 0"), std::string::npos);
    ASSERT_TRUE(oError.isObject());
    rt::ObjectRef err(oError.object());
    EXPECT_EQ(rt::errGet(err, "DESCRIPTION").str(), "Missing server-side session.");
    EXPECT_EQ(rt::errGet(err, "SUBCODE").toInt64(), kSessionLostSubCode);
    EXPECT_FALSE(anyWaitSlotBusy());
}

TEST_F(RequestEngineTest, RecoveredConnectionSendsTheRequestAgainInAFreshSlot) {
    int32_t counter = create(conn, "COUNTER");
    os::setClockScale(200);
    int recoveries = 0;
    // The stand-in recovery answers that the connection was rebuilt and opens the 30 s window.
    setRecoveryHandler([&](SessionTrack& t) {
        ++recoveries;
        ConnectionPtr c = resolve(t.pConn);
        c->nStatus.store(kStatusReady);
        safeTimeout(30000);
        return true;
    });
    server->instruments().arm(engine::Fault::DropReply, 1);
    // The dropped reply never comes: the 10 s kick and the status test end nothing, so
    // the response thread is told the socket failed.
    std::thread breaker([&] {
        eventually([] { return anyWaitSlotBusy(); });
        wakeWaitSlots(conn, 10053);
    });
    rt::Array r = call(conn, counter, rt::Array{sym("INCREMENT")});
    breaker.join();
    os::setClockScale(1);
    EXPECT_EQ(recoveries, 1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.at(0).toInt64(), 2);  // the first INCREMENT ran, its reply was dropped
    auto inc = recorded("INCREMENT");
    ASSERT_EQ(inc.size(), 2u);
    EXPECT_EQ(inc[0].flagsWord, inc[1].flagsWord);  // slot 1 again, taken afresh
}

TEST_F(RequestEngineTest, ReconnectQuestionGoesThroughTheMessageBoxAndDefaultsToCancel) {
    EXPECT_FALSE(reconnFunction());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Server is not responding\r\nDo you want to retry?");
    EXPECT_EQ(boxes[0].caption, "Z.O.R. Client");
    EXPECT_EQ(boxes[0].style & 0xF, unsigned(os::MB_RETRYCANCEL));
    os::setMessageBoxHook([](const os::MessageBoxRequest&) { return int(os::IDRETRY); });
    EXPECT_TRUE(rt::CallFunction("_RECONNFUNCTION", {}).asLogic());
}

TEST_F(RequestEngineTest, ExportsByNameAndTheSessionTrackClass) {
    rt::Usual initArgs[] = {rt::Usual::pointer(conn)};
    rt::Usual track = rt::CreateInstance(rt::Symbol("SESSIONTRACK"), rt::Args(initArgs));
    ASSERT_TRUE(track.isObject());
    rt::Usual args[] = {rt::Usual(0), rt::Usual(rt::Array{sym("_SYS"), sym("USERTYPE")}), rt::Usual(0)};
    rt::Usual r = rt::Send(track, rt::Symbol("INVOKE"), rt::Args(args));
    EXPECT_EQ(r.array().at(0).toInt64(), 7);
    EXPECT_EQ(rt::IVarGet(track, rt::Symbol("PCONN")).asPointer(), conn);
    rt::Send(track, rt::Symbol("DESTROY"));
    EXPECT_EQ(rt::IVarGet(track, rt::Symbol("PCONN")).asPointer(), nullptr);
    EXPECT_FALSE(rt::CallFunction("__WAITINGFORRESPONSE", {}).asLogic());
    EXPECT_TRUE(rt::CallFunction("ISTLS", {rt::Usual::pointer(conn)}).isLogic());
    EXPECT_TRUE(rt::CallFunction("OPENZORCONNECTION",
                                 {rt::Usual("127.0.0.1"), rt::Usual("clerk1"), rt::Usual("secret"), rt::Usual(int32_t(port()))})
                    .asLogic());
    EXPECT_EQ(rt::CallFunction("ZOR_GETUSERTYPE", {rt::Usual::pointer(nullptr)}).toInt64(), 1);
}

TEST_F(RequestEngineTest, StatisticsCountCommandsAndResetOnTheFlagFile) {
    { std::ofstream(dir_ / "Zor.stats").put('x'); }
    rerunStartup();
    ASSERT_TRUE(startupFlags().stats);
    os::setClockScale(1000);
    os::Sleep(kStatsDumpEveryMs);  // the first dump is due once 3000 ms have passed
    os::setClockScale(1);
    SharedTraces traces;
    int32_t echo = create(conn, "ECHO");
    call(conn, echo, rt::Array{sym("SAY")});
    EXPECT_TRUE(traces.contains("STATs"));
    { std::ofstream(dir_ / kStatResetFile).put('x'); }
    call(conn, echo, rt::Array{sym("SAY")});
    EXPECT_FALSE(std::filesystem::exists(dir_ / kStatResetFile));
    std::filesystem::remove(dir_ / "Zor.stats");
    rerunStartup();
    EXPECT_FALSE(startupFlags().stats);
}

}  // namespace
}  // namespace zt
