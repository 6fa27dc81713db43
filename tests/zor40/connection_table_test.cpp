// The connection table: 100 slots, recycling, stale handles, the current
// connection, the status rules, the state-change callback and the settings.
#include "test_support.h"

using namespace rt;
using namespace zor40;

namespace {

// Resets the table before and after each test, so slot numbering starts at 1 and no record is
// carried into another test.
class ConnectionTable : public ::testing::Test {
protected:
    void SetUp() override { resetConnectionTable(); }
    void TearDown() override { resetConnectionTable(); }
};

// Wraps a handle as a pointer Usual so it can be passed to runtime functions.
Usual h(ConnHandle x) { return Usual::pointer(x); }

}  // namespace

TEST_F(ConnectionTable, HundredSlotsThenNoMore) {
    // On an empty table, records take slots 1 to kMaxStackConn in build order.
    for (int i = 1; i <= kMaxStackConn; ++i) {
        ConnectionPtr c = buildRecord("ZOR_BUILDHTTP");
        ASSERT_TRUE(c) << i;
        EXPECT_EQ(c->iStackIndex, uint32_t(i));
    }
    zt::TraceCapture trace;
    // A per-process directory receives the client log, so the log text checked below comes from
    // this build alone.
    std::filesystem::path logDir = std::filesystem::temp_directory_path() / ("zor40-table-" + std::to_string(getpid()));
    std::filesystem::create_directories(logDir);
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(logDir);
    // A build past the last slot fails, writes the "iConnStack > MAX_STACK_CONN" line to the
    // client log, and leaves lastSearchedSlot one past the end.
    EXPECT_FALSE(buildRecord("ZOR_BUILDHTTP"));
    EXPECT_EQ(lastSearchedSlot(), kMaxStackConn + 1);
    std::string log = zt::readFile(logDir / kClientLogName);
    std::filesystem::current_path(old);
    std::filesystem::remove_all(logDir);
    EXPECT_NE(log.find("ZOR_BUILDHTTP iConnStack > MAX_STACK_CONN"), std::string::npos);
    // GETCONNECTION answers null after the failed build.
    EXPECT_TRUE(CallFunction("GETCONNECTION", {}).asPointer() == nullptr);
}

TEST_F(ConnectionTable, ClosedOrUnavailableSlotsAreRecycledLowestFirst) {
    std::vector<ConnectionPtr> recs;
    for (int i = 0; i < kMaxStackConn; ++i) recs.push_back(buildRecord("ZOR_BUILDHTTP"));
    // The handle of slot 41 (recs index 40) is taken before that slot is recycled.
    ConnHandle stale = handleOf(*recs[40]);
    // Three candidates: slot 71 is closed, slot 41 is unavailable and slot 21 is open-failed. The
    // lowest recyclable slot, 41, is taken.
    recs[70]->nStatus = kStatusClosed;
    recs[40]->nStatus = kStatusUnavailable;
    recs[20]->nStatus = kStatusOpenFailed;  // stays: only -1 and 9004 are recycled
    zt::TraceCapture trace;
    ConnectionPtr fresh = buildRecord("ZOR_BUILDHTTP");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->iStackIndex, 41u);
    // The trace names the status it found, 9004, and the slot it reused.
    EXPECT_TRUE(trace.contains("ZOR_BUILDHTTP Err:9004 iConnStack 41 (RECYCLE)"));
    // The old handle of slot 41 is stale now: failure results, no access.
    EXPECT_FALSE(resolve(stale));
    // For the stale handle each accessor gives its failure value: -1, false, an empty string, or
    // NIL.
    EXPECT_EQ(CallFunction("ZOR_GETLASTERROR", {h(stale)}).asInt(), -1);
    EXPECT_FALSE(CallFunction("ZOR_ISCONNECTED", {h(stale)}).asLogic());
    EXPECT_EQ(CallFunction("ZOR_GETSERVERADDRESS", {h(stale)}).str(), "");
    EXPECT_EQ(CallFunction("GETCONNECTIONDATA", {h(stale), Usual(0)}).isNil(), true);
    // A record whose response thread still runs is not freed under it.
    recs[70]->hRspThread = true;
    EXPECT_FALSE(buildRecord("ZOR_BUILDHTTP"));
    recs[70]->hRspThread = false;
    // Clearing the flag makes slot 71 recyclable again.
    EXPECT_EQ(buildRecord("ZOR_BUILDHTTP")->iStackIndex, 71u);
    // A NULL slot below a recyclable one is taken first.
    freeRecord(handleOf(*recs[5]));
    recs[90]->nStatus = kStatusClosed;
    EXPECT_EQ(buildRecord("ZOR_BUILDHTTP")->iStackIndex, 6u);
}

TEST_F(ConnectionTable, GarbageHandlesResolveToNothing) {
    ConnectionPtr c = buildRecord("ZOR_BUILDHTTP");
    uintptr_t real = reinterpret_cast<uintptr_t>(handleOf(*c));
    // The bad values are zero, one, the real handle plus one, the real handle with one bit
    // flipped, an arbitrary value and all bits set. None resolves, and the functions answer false
    // or -1.
    for (uintptr_t bad : {uintptr_t(0), uintptr_t(1), real + 1, real ^ 0x100, uintptr_t(0xDEADBEEF), ~uintptr_t(0)}) {
        EXPECT_FALSE(resolve(reinterpret_cast<ConnHandle>(bad))) << bad;
        EXPECT_FALSE(CallFunction("ZOR_ISBUSY", {h(reinterpret_cast<ConnHandle>(bad))}).asLogic());
        EXPECT_EQ(CallFunction("ZOR_GETNETWORKVALUE", {h(reinterpret_cast<ConnHandle>(bad))}).asInt(), -1);
    }
}

TEST_F(ConnectionTable, IsConnectedByStatus) {
    ConnectionPtr c = buildRecord("ZOR_BUILDHTTP");
    ConnHandle hc = handleOf(*c);
    // Statuses 0, -2, -3 and the other listed codes count as connected, while 99999, 10038, 10054,
    // 9004 and -1 do not. ZOR_GETLASTERROR answers the raw status either way.
    struct Case {
        int32_t status;
        bool connected;
    } cases[] = {{0, true},      {8888, true},   {9002, true},   {9003, true},  {10035, true},  {10036, true},
                 {10056, true},  {10060, true},  {99999, false}, {10038, false}, {10054, false}, {9004, false},
                 {-1, false},    {-2, true},     {-3, true}};
    for (const Case& k : cases) {
        c->nStatus = k.status;
        EXPECT_EQ(CallFunction("ZOR_ISCONNECTED", {h(hc)}).asLogic(), k.connected) << k.status;
        EXPECT_EQ(CallFunction("ZOR_CHECKCONNECTION", {h(hc)}).asLogic(), k.connected) << k.status;
        EXPECT_EQ(CallFunction("ZOR_GETLASTERROR", {h(hc)}).asInt(), k.status);
    }
    // With no current connection set, a null handle gives false and -1.
    EXPECT_FALSE(CallFunction("ZOR_ISCONNECTED", {h(nullptr)}).asLogic());
    EXPECT_EQ(CallFunction("ZOR_GETLASTERROR", {h(nullptr)}).asInt(), -1);
}

TEST_F(ConnectionTable, CurrentConnectionAndConnectionData) {
    ConnectionPtr a = buildRecord("ZOR_BUILDHTTP");
    ConnectionPtr b = buildRecord("ZOR_BUILDHTTP");
    // A fresh table has no current connection. SETCURRENTZORCONNECTION answers the handle it set.
    EXPECT_EQ(CallFunction("GETCURRENTZORCONNECTION", {}).asPointer(), nullptr);
    EXPECT_EQ(CallFunction("SETCURRENTZORCONNECTION", {h(handleOf(*b))}).asPointer(), handleOf(*b));
    EXPECT_EQ(CallFunction("GETCURRENTZORCONNECTION", {}).asPointer(), handleOf(*b));
    // With item 0, GETCONNECTIONDATA answers the slot index, and a null handle falls back to the
    // current connection b, slot 2. Item 1 is NIL for these records.
    EXPECT_EQ(CallFunction("GETCONNECTIONDATA", {h(nullptr), Usual(0)}).asInt(), 2);
    EXPECT_EQ(CallFunction("GETCONNECTIONDATA", {h(handleOf(*a)), Usual(0)}).asInt(), 1);
    EXPECT_TRUE(CallFunction("GETCONNECTIONDATA", {h(handleOf(*a)), Usual(1)}).isNil());
    // GETCONNECTIONSTACK lists the handles in slot order, and GETCONNECTION answers the current
    // one.
    Array stack = CallFunction("GETCONNECTIONSTACK", {}).array();
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack[0].asPointer(), handleOf(*a));
    EXPECT_EQ(stack[1].asPointer(), handleOf(*b));
    EXPECT_EQ(CallFunction("GETCONNECTION", {}).asPointer(), handleOf(*b));
    a->lLocalhost = true;
    CallFunction("SETCURRENTZORCONNECTION", {h(handleOf(*a))});
    // The null handle resolves to the current connection a, whose lLocalhost was set.
    EXPECT_TRUE(CallFunction("ZOR_ISLOCALHOST", {h(nullptr)}).asLogic());
    EXPECT_FALSE(CallFunction("ZOR_ISLOCALHOST", {h(handleOf(*b))}).asLogic());
}

TEST_F(ConnectionTable, SettingsReadersAndWriters) {
    ConnectionPtr c = buildRecord("ZOR_BUILDHTTP");
    ConnHandle hc = handleOf(*c);
    c->pszHost = "engine.local";
    c->lCompress = true;
    c->lBusy = true;
    c->hCSocket.nNetRate = 37;
    c->lAutoReconnect = true;
    EXPECT_EQ(CallFunction("ZOR_GETSERVERADDRESS", {h(hc)}).str(), "engine.local");
    EXPECT_TRUE(CallFunction("ZOR_ISCOMPRESSIONENABLED", {h(hc)}).asLogic());
    EXPECT_TRUE(CallFunction("ZOR_ISBUSY", {h(hc)}).asLogic());
    EXPECT_EQ(CallFunction("ZOR_GETNETWORKVALUE", {h(hc)}).asInt(), 37);
    // ZOR_ISENCRYPTED follows the session key: false while it is empty, true once it is set.
    EXPECT_FALSE(CallFunction("ZOR_ISENCRYPTED", {h(hc)}).asLogic());
    c->pszSessionKey = "PC01-0000ABCD-0123456789ABCDEF";
    EXPECT_TRUE(CallFunction("ZOR_ISENCRYPTED", {h(hc)}).asLogic());
    EXPECT_FALSE(CallFunction("ZOR_ISENCRYPTED", {h(nullptr)}).asLogic());
    // Answers its own handle and clears lAutoReconnect.
    EXPECT_EQ(CallFunction("ZOR_DISABLEAUTOMATICRECONNECTION", {h(hc)}).asPointer(), hc);
    EXPECT_FALSE(c->lAutoReconnect);
    // Kept entry points without effect.
    EXPECT_TRUE(CallFunction("ZOR_ENABLEUDPMESSAGES", {Usual(), Usual(), Usual(), Usual(), Usual()}).asLogic());
    EXPECT_TRUE(CallFunction("ZORREGISTERASYNCEVENT", {Usual(), Usual()}).asLogic());
    EXPECT_FALSE(CallFunction("MPLEXRECOVERCONNECTION", {}).asLogic());
    EXPECT_TRUE(CallFunction("ZOR_SUSPENSIONMODE", {}).isNil());
    EXPECT_TRUE(CallFunction("SHOWSERVERERROR", {}).isNil());
}

TEST_F(ConnectionTable, PendingServerKeyGoesToTheNextRecordOnly) {
    zt::TraceCapture trace;
    // The trace records the routine name, but the key text does not appear in it.
    CallFunction("ZOR_SETCONNPUBLICKEY", {Usual(), Usual("-----PUBLIC KEY-----")});
    EXPECT_TRUE(trace.contains("ZOR_ENABLEENCRYPTION"));
    EXPECT_FALSE(trace.contains("PUBLIC KEY"));
    EXPECT_TRUE(encryptSessionEnabled());
    // The pending key goes to the first record built, so the second record gets none.
    // encryptSessionEnabled stays on.
    ConnectionPtr first = buildRecord("ZOR_BUILDHTTP");
    ConnectionPtr second = buildRecord("ZOR_BUILDHTTP");
    EXPECT_EQ(first->pServerKey, "-----PUBLIC KEY-----");
    EXPECT_TRUE(second->pServerKey.empty());
    EXPECT_TRUE(encryptSessionEnabled());
}

TEST_F(ConnectionTable, StateChangeCallback) {
    ConnectionPtr c = buildRecord("ZOR_BUILDHTTP");
    ConnHandle hc = handleOf(*c);
    zt::TraceCapture trace;
    // Before any callback is registered, a state change only traces "... function not set".
    CallFunction("ZOR_SETCONNSTATE", {h(hc), Usual(1)});
    EXPECT_TRUE(trace.contains("... function not set"));
    std::vector<int> seen;
    // A two-argument block that receives the handle and the new state. It answers true only for
    // -3, which means abort.
    Usual block(makeBlock([&](Args a) {
        EXPECT_EQ(a[0].asPointer(), hc);
        seen.push_back(a[1].asInt());
        return Usual(a[1].asInt() == -3);
    }, 2));
    CallFunction("ZOR_REGISTERSTATECHANGEEVENT", {h(hc), block});
    c->lAutoReconnect = true;
    // State 1 repeats the state set before registration, so the callback is not called.
    CallFunction("ZOR_SETCONNSTATE", {h(hc), Usual(1)});  // same state: nothing
    // For -2 the callback answers false, traced as "user continue....", and the status becomes 0.
    CallFunction("ZOR_SETCONNSTATE", {h(hc), Usual(-2)});
    EXPECT_EQ(seen, std::vector<int>({-2}));
    EXPECT_EQ(c->nStatus, 0);
    CallFunction("ZOR_SETCONNSTATE", {h(hc), Usual(-3)});  // the callback aborts
    EXPECT_EQ(seen, std::vector<int>({-2, -3}));
    // An abort sets kStatusUnavailable and turns lAutoReconnect off.
    EXPECT_EQ(c->nStatus, kStatusUnavailable);
    EXPECT_FALSE(c->lAutoReconnect);
    EXPECT_TRUE(trace.contains("user abort...."));
    EXPECT_TRUE(trace.contains("user continue...."));
}

TEST_F(ConnectionTable, CloseCallbacksAndClearing) {
    ConnectionPtr c = buildRecord("ZOR_BUILDHTTP");
    ConnHandle hc = handleOf(*c);
    int calls = 0;
    // A one-argument block that receives the handle. Registering it twice adds two entries, so the
    // close run calls it twice.
    Usual block(makeBlock([&](Args a) {
        EXPECT_EQ(a[0].asPointer(), hc);
        ++calls;
        return Usual();
    }, 1));
    // ZORREGISTERONCLOSE answers the block it registered.
    EXPECT_EQ(CallFunction("ZORREGISTERONCLOSE", {h(hc), block}).identity(), block.identity());
    CallFunction("ZORREGISTERONCLOSE", {h(hc), block});
    runOnCloseCallbacks(hc);
    EXPECT_EQ(calls, 2);
    c->pszPassword = "secret";
    c->pszSessionKey = "key";
    // clearRecord sets kStatusClosed, empties the password and the close callbacks, and
    // GETLASTERROR then reports the -1 of the closed status.
    clearRecord(*c);
    EXPECT_EQ(c->nStatus, kStatusClosed);
    EXPECT_TRUE(c->pszPassword.empty());
    EXPECT_TRUE(c->pOnClose.empty());
    EXPECT_EQ(CallFunction("ZOR_GETLASTERROR", {h(hc)}).asInt(), -1);
}

TEST(LocalHostRule, Table) {
    struct Case {
        const char* host;
        bool local;
    } cases[] = {{"localhost", true},  {"LOCALHOST", false},  {"127.0.0.1", true},   {"127.0.0.2", false},
                 {"10.0.0.1", false},  {"MyBox", true},       {"mybox", true},       {"otherbox", false},
                 {"mybox.lan", false}, {"", false}};
    // A host is local when it is exactly "localhost", equals the given address, or matches the
    // computer name in any case. Uppercase LOCALHOST, other addresses, a qualified name and an
    // empty string are not local.
    for (const Case& c : cases) EXPECT_EQ(isLocalHost(c.host, "MYBOX", "127.0.0.1"), c.local) << c.host;
}

// Each reader falls back to a default when the reply is empty or not an array: 0, false, or 9003
// for the last server error.
TEST(SystemReplies, ShortRepliesGiveTheDefaults) {
    Usual empty{Array{}};
    EXPECT_EQ(usersCountFromReply(empty), 0u);
    EXPECT_EQ(userTypeFromReply(empty), 0);
    EXPECT_FALSE(profileFromReply(empty));
    EXPECT_FALSE(passwordChangedFromReply(empty));
    EXPECT_EQ(lastServerErrorFromReply(empty), 9003);
    EXPECT_EQ(lifeTimeOutFromReply(empty), 0u);
    // The lifetime timeout is read from a nested array, as the 600 case below shows, so a plain
    // number in first place gives 0.
    EXPECT_EQ(lifeTimeOutFromReply(Usual(Array{Usual(5)})), 0u);
    EXPECT_EQ(usersCountFromReply(Usual()), 0u);

    EXPECT_EQ(usersCountFromReply(Usual(Array{Usual(12)})), 12u);
    EXPECT_EQ(userTypeFromReply(Usual(Array{Usual(3)})), 3);
    EXPECT_TRUE(profileFromReply(Usual(Array{Usual(true)})));
    EXPECT_TRUE(passwordChangedFromReply(Usual(Array{Usual(true)})));
    EXPECT_EQ(lastServerErrorFromReply(Usual(Array{Usual(0)})), 0);
    EXPECT_EQ(lifeTimeOutFromReply(Usual(Array{Usual(Array{Usual(600)})})), 600u);
}
