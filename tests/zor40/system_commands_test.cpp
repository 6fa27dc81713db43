// The system commands of the connection exports, and compression switched on
// in the middle of a session while other callers keep calling.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine_fixture.h"

namespace zt {
namespace {

using namespace zor40;

// The tests use ConnectedTest's open connection conn, its server, and its wrappers of the exports.
class SystemCommandsTest : public ConnectedTest {};

// A second login raises USERSCOUNT from 1 to 2. User type is 7 for conn and 1 for the clerk, a
// failing call leaves 2007 as the last server error, and SETLIFETIMEOUT returns the previous
// value: 300, then 120.
TEST_F(SystemCommandsTest, UsersCountUserTypeProfileLastErrorLifeTimeOut) {
    EXPECT_EQ(usersCount(conn), 1u);
    ConnHandle clerk = open("127.0.0.1", "clerk1", "secret");
    EXPECT_EQ(rt::CallFunction("USERSCOUNT", {rt::Usual::pointer(conn)}).toInt64(), 2);
    EXPECT_EQ(userType(conn), 7);
    EXPECT_EQ(rt::CallFunction("ZOR_GETUSERTYPE", {rt::Usual::pointer(clerk)}).toInt64(), 1);
    EXPECT_TRUE(setProfile(conn, rt::Usual("DBFENGINE")));
    EXPECT_FALSE(setProfile(conn, rt::Usual("NOPROFILE")));
    EXPECT_EQ(lastServerError(conn), 0);
    int32_t failing = create(conn, "FAILING");
    call(conn, failing, rt::Array{sym("FAIL")});
    EXPECT_EQ(lastServerError(conn), 2007);
    EXPECT_EQ(setLifeTimeOut(conn, rt::Usual(120)), 300u);
    EXPECT_EQ(rt::CallFunction("SETLIFETIMEOUT", {rt::Usual::pointer(conn), rt::Usual(60)}).toInt64(), 120);
}

TEST_F(SystemCommandsTest, SetUserPasswordChangesTheLogin) {
    EXPECT_TRUE(setUserPassword(conn, "newpass"));
    // After the change the old password no longer opens a connection, and the new one does.
    EXPECT_FALSE(openHttpConnection("127.0.0.1", "u", "p", port()));
    EXPECT_TRUE(openHttpConnection("127.0.0.1", "u", "newpass", port()));
}

// The send trace of "Zor.test" shows every command, but a new password only
// as its length.
TEST_F(SystemCommandsTest, TheSendTraceHidesANewPassword) {
    // A Zor.test file in the working directory switches the send trace on when startup is rerun;
    // removing the file and rerunning switches it off again for the tests that follow.
    std::ofstream("Zor.test").put('1');
    rerunStartup();
    {
        TraceCapture trace;
        EXPECT_TRUE(setUserPassword(conn, "Tr4ce-me-not"));
        EXPECT_TRUE(setProfile(conn, rt::Usual("DBFENGINE")));
        trace.stop();
        EXPECT_TRUE(trace.contains("SETUSERPASSWORD"));
        // The twelve-character password appears only as its length.
        EXPECT_TRUE(trace.contains("<12 bytes hidden>"));
        EXPECT_TRUE(trace.contains("DBFENGINE"));
        EXPECT_FALSE(trace.contains("Tr4ce-me-not"));
    }
    std::filesystem::remove("Zor.test");
    rerunStartup();
}

TEST_F(SystemCommandsTest, DefaultsWhenTheConnectionIsGone) {
    ConnHandle stale = conn;
    zorClose(conn);
    EXPECT_EQ(userType(stale), 0);
    EXPECT_FALSE(setProfile(stale, rt::Usual("DBFENGINE")));
    EXPECT_EQ(lastServerError(stale), kStatusRefused);
    EXPECT_EQ(setLifeTimeOut(stale, rt::Usual(5)), 0u);
    EXPECT_FALSE(enableCompression(stale, true));
    // Element 1 is read without a length test: an array-bound error.
    size_t before = raisedCount();
    EXPECT_EQ(usersCount(stale), 0u);
    EXPECT_EQ(raisedCount(), before + 1);
}

// Four threads keep calling ECHO with a 4000-byte payload until stopped, and every reply must
// bring back the thread's number and the payload unchanged.
TEST_F(SystemCommandsTest, CompressionSwitchedOnMidSessionWhileOthersCall) {
    int32_t echo = create(conn, "ECHO");
    const std::string payload(4000, 'z');
    std::atomic<bool> stop{false};
    std::atomic<int> good{0}, bad{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&, t] {
            rt::Sequence([&] {
                while (!stop.load()) {
                    SessionTrack s(conn);
                    rt::Array r = s.invoke(echo, rt::Array{sym("SAY"), rt::Usual(t), rt::Usual(payload)}, 1);
                    if (r.size() == 2 && r.at(0).toInt64() == t && r.at(1).str() == payload) ++good;
                    else ++bad;
                }
            });
        });
    // The test waits for successful calls both before and after the switch, so the switch happens
    // while calls are in flight.
    ASSERT_TRUE(eventually([&] { return good.load() > 20; }));
    // The first call returns false, yet compression ends up on; the server counts both
    // SETCOMPRESSION calls.
    EXPECT_FALSE(enableCompression(conn, true));
    int afterSwitch = good.load();
    ASSERT_TRUE(eventually([&] { return good.load() > afterSwitch + 20; }));
    EXPECT_TRUE(enableCompression(conn, true));  // same value: sent, nothing switches
    stop = true;
    for (auto& th : callers) th.join();
    // No reply may be lost or mixed up across the switch, and a plain call still echoes
    // afterwards.
    EXPECT_EQ(bad.load(), 0);
    EXPECT_TRUE(resolve(conn)->lCompress.load());
    EXPECT_EQ(server->instruments().counter("SETCOMPRESSION"), 2u);
    EXPECT_EQ(call(conn, echo, rt::Array{sym("SAY"), rt::Usual(payload)}).at(0).str(), payload);
}

}  // namespace
}  // namespace zt
