// Remote objects over loopback against the engine server: creation with its
// three verbs and extra values, calls, field reads and writes, releases one by
// one and batched, creation failures.
#include <thread>

#include "remote_fixture.h"
#include "zor40/session/suspension.h"

namespace zt {
namespace {

using namespace zor40;

// Each test starts on a connected client, with the hooks and the listener class installed by
// RemoteTest.
class RemoteObjectTest : public RemoteTest {
protected:
    void SetUp() override {
        RemoteTest::SetUp();
        // The pause after an immediate release is 100 ms of the clock.
        os::setClockScale(100);
        connect();
    }
    uint64_t session() { return onlySessionId(); }
    // Counts the objects the server still holds, so each test can check that its releases arrived.
    size_t live() { return server->liveObjects(); }
};

TEST_F(RemoteObjectTest, CreateCallReadWriteAndRelease) {
    // The values after the class name travel as extras; GETEXTRAONCREATE hands them back in the
    // same order, here 5 then 3.
    rt::Usual echo = fn("CREATEREMOTEINSTANCE", {sym("ECHO"), rt::Usual(5), rt::Usual(3)});
    ASSERT_TRUE(echo.isObject());
    EXPECT_NE(remoteObjectId(echo), 0);
    rt::Array extras = fn("GETEXTRAONCREATE").array();
    ASSERT_EQ(extras.size(), 2u);
    EXPECT_EQ(extras.at(0).toInt64(), 5);
    EXPECT_EQ(extras.at(1).toInt64(), 3);
    EXPECT_EQ(send(echo, "ASSTRING").str(), "RemoteObject:ECHO");
    EXPECT_EQ(send(echo, "TOSTRING").str(), "RemoteObject:ECHO");
    // The SESSIONID field mirrors the proxy's remote object id.
    EXPECT_EQ(get(echo, "SESSIONID").toInt64(), remoteObjectId(echo));

    // A method the class does not define travels as {#NAME, args...}, kind 1.
    EXPECT_EQ(send(echo, "HELLO", {rt::Usual("world"), rt::Usual(2)}).str(), "world");
    EXPECT_EQ(get(echo, "LASTRCV").array().size(), 2u);
    auto hello = recorded("HELLO");
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_EQ(hello[0].objectId, remoteObjectId(echo));
    // The low two bits of flagsWord carry the kind; the command holds the name and both arguments,
    // hence size 3.
    EXPECT_EQ(hello[0].flagsWord & 3, 1);
    EXPECT_EQ(hello[0].command.size(), 3u);

    // A field write is {#NAME, 7} with kind 3, a read {#NAME} with kind 2.
    put(echo, "NAME", rt::Usual(7));
    EXPECT_EQ(get(echo, "NAME").toInt64(), 7);
    auto name = recorded("NAME");
    ASSERT_EQ(name.size(), 2u);
    EXPECT_EQ(name[0].flagsWord & 3, 3);
    EXPECT_EQ(name[0].command.size(), 2u);
    EXPECT_EQ(name[0].command.at(1).toInt64(), 7);
    EXPECT_EQ(name[1].flagsWord & 3, 2);
    EXPECT_EQ(name[1].command.size(), 1u);

    EXPECT_EQ(live(), 1u);
    // AXIT releases the object: the proxy's id drops to 0 and the server holds nothing.
    send(echo, "AXIT");
    EXPECT_EQ(remoteObjectId(echo), 0);
    EXPECT_EQ(counted("AXIT"), 1u);
    EXPECT_EQ(live(), 0u);
    // A second release only traces.
    SharedTraces traces;
    send(echo, "AXIT");
    EXPECT_EQ(counted("AXIT"), 1u);
    EXPECT_TRUE(traces.contains("RemoteObject already destroyed"));
}

TEST_F(RemoteObjectTest, TheThreeCreationVerbs) {
    struct Case {
        const char* creator;
        const char* verb;
    } cases[] = {{"CREATEREMOTEINSTANCE", "NEW"}, {"CREATEREMOTELISTENER", "NEWLISTENER"}, {"CREATEWORKER", "NEWWORKER"}};
    for (const Case& c : cases) {
        // Clearing the server's requests makes recorded(verb) count only this case's creates.
        server->instruments().clearRequests();
        rt::Usual proxy = fn(c.creator, {sym("COUNTER"), rt::Usual(4)});
        ASSERT_TRUE(proxy.isObject()) << c.creator;
        auto made = recorded(c.verb);
        ASSERT_EQ(made.size(), 1u) << c.creator;
        EXPECT_EQ(made[0].command.at(1).asSymbol(), rt::Symbol("COUNTER"));
        EXPECT_EQ(get(proxy, "VALUE").toInt64(), 4);
        // The verb goes back to #NEW after every create.
        int32_t echo = remoteObjectCreate(conn, rt::Symbol("ECHO"), rt::Array());
        // Ids are handed out one after another, so the ECHO made right after the proxy gets its id
        // plus one.
        EXPECT_EQ(echo, remoteObjectId(proxy) + 1);
        // Worked out for NEW: the proxy and the ECHO both used #NEW, so there are 2 of them; for
        // the other two verbs only the ECHO did, so 1.
        EXPECT_EQ(recorded("NEW").size(), std::string(c.verb) == "NEW" ? 2u : 1u);
        // The ECHO was created with an empty array, so no extras remain from it.
        EXPECT_TRUE(extraOnCreate().isNil());
        send(proxy, "AXIT");
        remoteObjectInvoke(conn, echo, rt::Array{sym("AXIT")}, 1);
    }
    EXPECT_NE(listenerWindow(), 0u);
    EXPECT_EQ(live(), 0u);
}

TEST_F(RemoteObjectTest, CreationFailureRaisesCodeFourteen) {
    rt::Usual proxy = fn("CREATEREMOTEINSTANCE", {sym("NOSUCHCLASS")});
    rt::ObjectRef err = lastRaised();
    ASSERT_TRUE(err);
    // An unknown class raises kCreateFailedCode, with a description made of the class name, CRLF
    // and "Conn: " plus the host, and the class symbol as the first argument; the proxy is left
    // without an id.
    EXPECT_EQ(rt::errGet(err, "GENCODE").toInt64(), kCreateFailedCode);
    EXPECT_EQ(rt::errGet(err, "DESCRIPTION").str(), "NOSUCHCLASS\r\nConn: 127.0.0.1");
    EXPECT_EQ(rt::errGet(err, "ARGS").array().at(0).asSymbol(), rt::Symbol("NOSUCHCLASS"));
    EXPECT_EQ(remoteObjectId(proxy), 0);
    // Inside a recover point the error breaks out to it.
    rt::Usual caught;
    // Sequence returns false when the body breaks, and caught receives the error object that broke
    // out.
    EXPECT_FALSE(rt::Sequence([&] { fn("CREATEREMOTEINSTANCE", {sym("NOSUCHCLASS")}); }, &caught));
    ASSERT_TRUE(caught.isObject());
    EXPECT_EQ(rt::errGet(rt::ObjectRef(caught.object()), "GENCODE").toInt64(), kCreateFailedCode);
}

TEST_F(RemoteObjectTest, ComObjectsAreRefusedWithCodeFourteen) {
    size_t before = raisedCount();
    // The NEWCOM request goes to the server and the call returns 0 without raising anything.
    EXPECT_EQ(fn("REMOTEOBJECT_CREATECOM", {rt::Usual::pointer(nullptr), sym("EXCEL"), rt::Usual(rt::Array())}).toInt64(), 0);
    auto com = recorded("NEWCOM");
    ASSERT_EQ(com.size(), 1u);
    EXPECT_EQ(com[0].command.at(1).str(), "EXCEL");
    EXPECT_EQ(raisedCount(), before);
    // The class name given as a string reaches the server upper-cased; this creation raises
    // kCreateFailedCode.
    fn("CREATEREMOTECOM", {rt::Usual("Excel.Application")});
    rt::ObjectRef err = lastRaised();
    ASSERT_TRUE(err);
    EXPECT_EQ(rt::errGet(err, "GENCODE").toInt64(), kCreateFailedCode);
    EXPECT_EQ(recorded("NEWCOM").at(1).command.at(1).str(), "EXCEL.APPLICATION");
}

TEST_F(RemoteObjectTest, CollectedProxiesAreReleasedWithTheNextCallInOneBulkRequest) {
    // Every createRemoteInstance registers one destructor, so four proxies add 4 to the count.
    int32_t registered = destructorCount();
    rt::Usual keep = createRemoteInstance(rt::Symbol("COUNTER"), rt::Array{rt::Usual(10)});
    for (int i = 0; i < 3; ++i) createRemoteInstance(rt::Symbol("ECHO"), rt::Array());
    EXPECT_EQ(destructorCount(), registered + 4);
    EXPECT_EQ(live(), 4u);
    // The collector finalises the three dropped proxies: their releases queue.
    EXPECT_EQ(rt::CollectForced(), 3u);
    EXPECT_EQ(queuedReleases(), 3u);
    EXPECT_EQ(counted("AXIT"), 0u);
    // The next call carries the queue: one BAGCOMMIT2 whose inner array holds the MULTIAXIT of the
    // three ids first and then the INCREMENT, so the counter's 10 becomes 11.
    EXPECT_EQ(send(keep, "INCREMENT").toInt64(), 11);
    EXPECT_EQ(queuedReleases(), 0u);
    auto bulk = recorded("_SYS");
    ASSERT_FALSE(bulk.empty());
    const auto& req = bulk.back();
    ASSERT_EQ(req.command.at(1).asSymbol(), rt::Symbol("BAGCOMMIT2"));
    rt::Array inner = req.command.at(2).array();
    ASSERT_EQ(inner.size(), 2u);
    rt::Array releases = inner.at(0).array();
    EXPECT_EQ(releases.at(1).array().at(1).asSymbol(), rt::Symbol("MULTIAXIT"));
    EXPECT_EQ(releases.at(1).array().at(2).array().size(), 3u);
    rt::Array call = inner.at(1).array();
    // The call's first element packs the object id with kind 1, which is how a method call is
    // marked.
    EXPECT_EQ(call.at(0).toInt64(), request::makeLong(uint32_t(remoteObjectId(keep)), 1));
    EXPECT_EQ(call.at(1).array().at(0).asSymbol(), rt::Symbol("INCREMENT"));
    EXPECT_EQ(live(), 1u);
    send(keep, "AXIT");
    EXPECT_EQ(live(), 0u);
}

TEST_F(RemoteObjectTest, ServerErrorOfTheBulkPathIsReportedAsThePlainCallReportsIt) {
    rt::Usual failing = createRemoteInstance(rt::Symbol("FAILING"), rt::Array());
    ConnectionPtr c = resolve(conn);
    for (bool bulk : {false, true}) {
        if (bulk) {
            createRemoteInstance(rt::Symbol("ECHO"), rt::Array());
            // In the bulk pass one collected ECHO sits in the queue, which sends the failing call
            // through BAGCOMMIT2; both passes must raise once with the same code and text.
            rt::CollectForced();
            ASSERT_EQ(queuedReleases(), 1u);
        }
        size_t before = raisedCount();
        EXPECT_TRUE(send(failing, "FAIL", {rt::Usual("it broke")}).isNil());
        ASSERT_EQ(raisedCount(), before + 1) << bulk;
        rt::ObjectRef err = lastRaised();
        EXPECT_NE(rt::errGet(err, "DESCRIPTION").str().find("it broke"), std::string::npos) << bulk;
        EXPECT_EQ(rt::errGet(err, "GENCODE").toInt64(), 2007) << bulk;
    }
    EXPECT_EQ(recorded("_SYS").back().command.at(1).asSymbol(), rt::Symbol("BAGCOMMIT2"));
    // The FAILING object stays; the collected ECHO was released.
    EXPECT_EQ(live(), 1u);
}

TEST_F(RemoteObjectTest, WithoutBulkInvocationTheQueueLeavesAsOneMultiAxitBeforeTheNextRequest) {
    // Without bulk invocation the queued releases leave as their own MULTIAXIT request ahead of
    // the call.
    resolve(conn)->lBulkInvoke = false;
    rt::Usual keep = createRemoteInstance(rt::Symbol("COUNTER"), rt::Array());
    for (int i = 0; i < 2; ++i) createRemoteInstance(rt::Symbol("ECHO"), rt::Array());
    rt::CollectForced();
    ASSERT_EQ(queuedReleases(), 2u);
    send(keep, "INCREMENT");
    EXPECT_EQ(queuedReleases(), 0u);
    auto multi = recorded("_SYS");
    ASSERT_FALSE(multi.empty());
    auto it = std::find_if(multi.begin(), multi.end(),
                           [](const engine::RecordedRequest& r) { return r.command.at(1).asSymbol() == rt::Symbol("MULTIAXIT"); });
    ASSERT_NE(it, multi.end());
    // The no-reply flag means the client does not wait for that release, so the server's object
    // count is polled below.
    EXPECT_EQ(it->flags2 & 1, 1u);  // no reply
    // Ids go from the last queued to the first.
    rt::Array ids = it->command.at(2).array();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_GT(ids.at(0).toInt64(), ids.at(1).toInt64());
    ASSERT_TRUE(eventually([&] { return live() == 1; }));
}

TEST_F(RemoteObjectTest, MoreThanFiveHundredQueuedReleasesAreFlushedAtOnce) {
    resolve(conn)->lBulkInvoke = false;
    // Up to 501 queued releases nothing is sent; the 502nd goes past five hundred and empties the
    // queue at once into one MULTIAXIT of 502 ids.
    for (int i = 1; i <= 501; ++i) addAxitItem(conn, i);
    EXPECT_EQ(queuedReleases(), 501u);
    EXPECT_EQ(counted("MULTIAXIT"), 0u);
    addAxitItem(conn, 502);
    EXPECT_EQ(queuedReleases(), 0u);
    ASSERT_TRUE(eventually([&] { return counted("MULTIAXIT") == 1; }));
    auto multi = recorded("_SYS");
    EXPECT_EQ(multi.back().command.at(2).array().size(), 502u);
    // The newest id comes first, so the list begins with 502.
    EXPECT_EQ(multi.back().command.at(2).array().at(0).toInt64(), 502);
}

TEST_F(RemoteObjectTest, ReleaseQueueQueriesByConnection) {
    // A handle distinct from conn, so that its queued item must be left alone by conn's
    // extraction.
    ConnHandle other = reinterpret_cast<ConnHandle>(uintptr_t(0x5151));
    addAxitItem(conn, 4);
    addAxitItem(other, 9);
    addAxitItem(conn, 5);
    // Extracting for a handle that has no queued items gives nothing and removes nothing.
    EXPECT_TRUE(extractAxitItems(reinterpret_cast<ConnHandle>(uintptr_t(0x7777))).empty());
    // EXTRACTAXITITEMS removes conn's items and returns them as one entry {conn, ids}, newest
    // first: {5, 4}; the other handle's item stays queued.
    rt::Array mine = fn("EXTRACTAXITITEMS", {rt::Usual::pointer(conn)}).array();
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine.at(0).array().at(0).asPointer(), conn);
    rt::Array ids = mine.at(0).array().at(1).array();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids.at(0).toInt64(), 5);
    EXPECT_EQ(ids.at(1).toInt64(), 4);
    EXPECT_EQ(queuedReleases(), 1u);
    // Releases for a connection that is not connected are dropped by the flush.
    flushAxitItems();
    EXPECT_EQ(queuedReleases(), 0u);
    EXPECT_EQ(counted("MULTIAXIT"), 0u);
}

TEST_F(RemoteObjectTest, ADroppedStaticProxyReleasesAtOnceFromItsDestructor) {
    int32_t registered = destructorCount();
    {
        // A static proxy registers no destructor; once it leaves scope its release goes out at
        // once instead of queueing.
        rt::Usual proxy = fn("CREATEREMOTEINSTANCESTATIC", {sym("ECHO")});
        ASSERT_NE(remoteObjectId(proxy), 0);
        EXPECT_EQ(destructorCount(), registered);
        EXPECT_EQ(live(), 1u);
    }
    EXPECT_EQ(counted("AXIT"), 1u);
    EXPECT_EQ(live(), 0u);
    EXPECT_EQ(queuedReleases(), 0u);
}

TEST_F(RemoteObjectTest, AFailedReleaseInADestructorIsLoggedNotThrown) {
    // An error block that breaks: the failed release raises through it.
    rt::Usual previous = rt::ErrorBlock(rt::Usual(rt::makeBlock([](rt::Args a) -> rt::Usual {
        rt::Break(a.empty() ? rt::Usual() : a[0]);
    }, 1)));
    bool completed = false;
    {
        rt::Usual proxy = createRemoteInstanceStatic(rt::Symbol("ECHO"), rt::Array());
        ASSERT_NE(remoteObjectId(proxy), 0);
        server->instruments().arm(engine::Fault::MalformedReply, 1);
        // The armed malformed reply makes the release fail as the proxy is dropped; completed
        // stays true because the destructor logs the failure and does not raise it.
        completed = rt::Sequence([&] { proxy = rt::Usual(); });
    }
    // The previous handler is put back so that the tests after this one keep their error handling.
    rt::ErrorBlock(previous);
    EXPECT_TRUE(completed);
    EXPECT_EQ(counted("AXIT"), 1u);
    EXPECT_NE(clientLog().find("RemoteObject release failed: RemoteObject:ECHO"), std::string::npos);
}

TEST_F(RemoteObjectTest, CallsWaitWhileTheProcessIsSuspended) {
    rt::Usual counter = createRemoteInstance(rt::Symbol("COUNTER"), rt::Array{rt::Usual(1)});
    // After a suspend event, calls block on the freeze wait before any request is sent, so
    // INCREMENT stays unrecorded.
    onPowerChangeEvent(os::PBT_APMSUSPEND);
    ASSERT_GT(suspendCount(), 0);
    SharedTraces traces;
    std::atomic<int64_t> result{0};
    std::thread caller([&] { result = remoteObjectInvoke(conn, remoteObjectId(counter), rt::Array{sym("INCREMENT")}, 1).at(0).toInt64(); });
    ASSERT_TRUE(eventually([&] { return traces.contains("WAITFORSINGLEOBJECT(__NotFreeze,INFINITE\t)"); }));
    EXPECT_EQ(recorded("INCREMENT").size(), 0u);
    // Resumed: the call goes on.
    resolve(conn)->nStatus = kStatusReady;
    // With the status set back to ready and the suspension reset, the waiting call goes on: the
    // counter goes from 1 to 2.
    resetSuspension();
    caller.join();
    EXPECT_EQ(result.load(), 2);
}

TEST_F(RemoteObjectTest, ProxyCountAndNoConnection) {
    int32_t before = proxyCount();
    rt::Usual a = createRemoteInstance(rt::Symbol("ECHO"), rt::Array());
    EXPECT_EQ(fn("__GETROCOUNT").toInt64(), before + 1);
    // __SETROCOUNT overwrites the proxy count that __GETROCOUNT reads.
    fn("__SETROCOUNT", {rt::Usual(40)});
    EXPECT_EQ(proxyCount(), 40);
    // An invoke without a connection returns an empty array.
    EXPECT_TRUE(remoteObjectInvoke(nullptr, 1, rt::Array{sym("X")}, 1).empty());
    EXPECT_TRUE(get(a, "LASTSENT").isSymbol());
    // CONNECTIONWND holds the connection's socket window.
    EXPECT_EQ(get(a, "CONNECTIONWND").asPointer(), reinterpret_cast<void*>(resolve(conn)->hSocketWnd.load()));
    send(a, "AXIT");
    // A released proxy has no connection: its calls answer NIL without a request.
    SharedTraces traces;
    size_t requests = server->instruments().requests().size();
    EXPECT_TRUE(send(a, "HELLO").isNil());
    EXPECT_TRUE(traces.contains(" Invoke:oMyConnection = null"));
    EXPECT_EQ(server->instruments().requests().size(), requests);
}

TEST_F(RemoteObjectTest, ClosingTheConnectionDropsItsPendingObjectsAndQueuedReleases) {
    rt::Usual proxy = createRemoteListener(rt::Symbol("EVENTS"), rt::Array());
    rt::Usual recorder = rt::CreateInstance(rt::Symbol("ZTRECORDER"));
    // Setting NOTIFYOBJECT on a listener proxy makes it a pending object.
    put(proxy, "NOTIFYOBJECT", recorder);
    EXPECT_EQ(pendingObjectCount(), 1u);
    addAxitItem(conn, 77);
    // zorClose drops the connection's pending objects and its queued releases.
    zorClose(conn);
    EXPECT_EQ(pendingObjectCount(), 0u);
    EXPECT_EQ(queuedReleases(), 0u);
    // Releases for a closed connection are dropped.
    send(proxy, "AXIT");
    EXPECT_EQ(counted("AXIT"), 0u);
    // The release still clears the proxy's id, although no request went to the server.
    EXPECT_EQ(remoteObjectId(proxy), 0);
}

}  // namespace
}  // namespace zt
