// The driver's start-up and server connection: the profile and one #RDDSPACE per
// connection, the client library's version check, "Connection failed!" without
// a server, "Zor.ini" and the default account, the response-time measurement on
// a test clock, the two invoke wrappers, and the connection list on close.
#include <algorithm>
#include <fstream>
#include <thread>

#include "driver_fixture.h"
#include "platform/os/clock.h"
#include "platform/os/environment.h"
#include "platform/os/registry_store.h"
#include "platform/os/window.h"
#include "zor40/session/connection_close.h"
#include "zor40/wire/request_format.h"

namespace {

using zct::DriverTest;
using zct::sym;
using namespace zorcdx;

class Connection : public DriverTest {
protected:
    // Each call replaces the whole file and puts the keys under the Connection section, the
    // section INIGetString is asked for below.
    void writeZorIni(const std::string& body) { std::ofstream(work->path() / "Zor.ini") << "[Connection]\r\n" << body; }
    // A loopback port where nothing listens.
    static uint16_t closedPort() {
        // The probe server takes no logins and drops its log. It is started only to obtain a port
        // and then stopped, so that nothing listens on the port returned.
        auto users = std::make_shared<engine::UserTable>();
        engine::ServerConfig cfg;
        cfg.users = users;
        cfg.keyBits = 1024;
        cfg.log = [](std::string_view) {};
        engine::Server probe(cfg);
        std::string error;
        EXPECT_TRUE(probe.start(error)) << error;
        uint16_t port = probe.port();
        probe.stop();
        return port;
    }
    static std::string userOfOnlySession(engine::Server& s) {
        auto list = s.sessions();
        // When there is not exactly one session, the text names the count, so a failed comparison
        // shows how many sessions there were.
        return list.size() == 1 ? list[0].user : std::string("sessions: ") + std::to_string(list.size());
    }
};

TEST_F(Connection, TheFirstConnectionGetsTheProfileAndOneSpace) {
    connect();
    rdd::WorkArea* a = openRemote("CUSTOMER");
    ASSERT_NE(a, nullptr);
    auto profiles = recorded("CNGDLL");
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].command.at(1).string(), "DBFENGINE");
    // Its answer is not used: it goes without a wait, ahead of the space.
    EXPECT_NE(profiles[0].flags2 & zor40::request::kFlag2NoReply, 0u);
    const auto& all = server->instruments().requests();
    // firstOf gives the index of the first request whose leading symbol is name, or the list size
    // when there is none. A missing CNGDLL therefore also fails the comparison.
    auto firstOf = [&](const char* name) {
        return std::find_if(all.begin(), all.end(), [&](const engine::RecordedRequest& r) {
            return r.command.size() > 0 && r.command.at(0).asSymbol() == rt::Symbol(name);
        }) - all.begin();
    };
    EXPECT_LT(firstOf("CNGDLL"), firstOf("NEW"));
    EXPECT_EQ(recorded("NEW", "RDDSPACE").size(), 1u);
    int32_t space = __GetRddSpace();
    EXPECT_GT(space, 0);
    // Asking again answers the same connection, and the counts below show it sends no second
    // profile or space.
    EXPECT_EQ(TryToConnect(), conn);
    ASSERT_NE(openRemote("TYPES"), nullptr);
    EXPECT_EQ(recorded("NEW", "RDDSPACE").size(), 1u);
    EXPECT_EQ(recorded("CNGDLL").size(), 1u);
    EXPECT_EQ(__GetRddSpace(), space);
    EXPECT_EQ(__GetConnection(nullptr), conn);
    EXPECT_EQ(server->liveObjects(), 3u);  // the space and two tables
    EXPECT_NE(os::FindWindow(nullptr, kServiceWindowTitle), os::HWND(0));
    EXPECT_FALSE(__IsLocalhost(conn));
}

TEST_F(Connection, TheClientLibraryMustBeOfMajorVersionFourOrAbove) {
    connect();
    struct Case {
        int major, minor;
        bool accepted;
    };
    // The cases straddle the limit: 3.9 is refused, 4.0 is the lowest accepted, and minor numbers
    // make no difference above it.
    for (Case c : {Case{3, 9, false}, Case{4, 0, true}, Case{4, 7, true}, Case{5, 1, true}}) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        // Each case restarts the driver, so LoadFuncsPtr checks the freshly registered version.
        resetDriver();
        rt::registerModule("Zor40", c.major, c.minor);
        size_t raisedBefore = raisedCount();
        LoadFuncsPtr();
        // A refused version raises exactly one error, opens no service window and leaves no
        // connection.
        EXPECT_EQ(raisedCount() - raisedBefore, c.accepted ? 0u : 1u);
        EXPECT_EQ(serviceWindow() != 0, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(lastRaisedDescription(), kOldClientText);
        }
        EXPECT_EQ(driver().connections.size(), c.accepted ? 1u : 0u);
    }
    // Puts back an accepted version for the tests that follow.
    rt::registerModule("Zor40", 4, 0);
}

TEST_F(Connection, WithoutAServerTheStartUpSaysConnectionFailedOnce) {
    writeZorIni("ServerName=127.0.0.1\r\nServerPort=" + std::to_string(closedPort()) + "\r\n");
    EXPECT_EQ(openRemote("CUSTOMER"), nullptr);
    EXPECT_EQ(openRemote("CUSTOMER"), nullptr);
    // Two failed opens still show the failure box only once, and the driver stays started with its
    // window.
    EXPECT_EQ(boxCount(kConnectionFailedText), 1u);
    EXPECT_NE(serviceWindow(), os::HWND(0));
    EXPECT_TRUE(driver().started);
}

TEST_F(Connection, ZorIniAndTheDefaultAccount) {
    // Only the server is started, so each case connects through TryToConnect, using the file and
    // the settings.
    start();
    struct Case {
        const char* what;
        std::string ini;
        const char* userSetting;
        const char* passwordSetting;
        std::string user;  // the session's user, "" when the login is refused
    };
    const std::string at = "ServerName=127.0.0.1\r\nServerPort=" + std::to_string(port()) + "\r\n";
    // In order: with no account named anywhere the built-in one is used; the settings name "u";
    // the file's account wins over settings that name the built-in one; a wrong password in the
    // file is refused with no fall-back to another account.
    const Case cases[] = {
        {"the built-in account", at, nullptr, nullptr, "Marlo"},
        {"the account of the settings", at, "u", "p", "u"},
        {"the account of the file", at + "UserName=u\r\nUserPassword=p\r\n", "Marlo", "Marlo", "u"},
        {"a wrong password", at + "UserName=u\r\nUserPassword=q\r\n", nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetDriver();
        // autoConnect allows TryToConnect to open a connection from the file. A successful login
        // clears it, as checked below.
        driver().autoConnect = true;
        writeZorIni(c.ini);
        os::SetEnv(kDefaultUserSetting, c.userSetting ? std::optional<std::string_view>(c.userSetting) : std::nullopt);
        os::SetEnv(kDefaultPasswordSetting,
                   c.passwordSetting ? std::optional<std::string_view>(c.passwordSetting) : std::nullopt);
        zor40::ConnHandle h = TryToConnect();
        EXPECT_EQ(h != nullptr, !c.user.empty());
        if (h) {
            EXPECT_EQ(userOfOnlySession(*server), c.user);
            EXPECT_FALSE(driver().autoConnect);
        }
        zor40::zorCloseAll();
        // Waiting for the server to drop the session makes the next case's check see exactly one
        // session.
        ASSERT_TRUE(zct::eventually([&] { return server->sessionCount() == 0; }));
    }
    os::SetEnv(kDefaultUserSetting, std::nullopt);
    os::SetEnv(kDefaultPasswordSetting, std::nullopt);
    // The built-in account's name must not be written to the driver log.
    EXPECT_EQ(driverLog().find("Marlo"), std::string::npos);
}

TEST_F(Connection, AConnectionLostLaterIsNotReopenedFromTheFile) {
    // This connection is opened directly, not from the file.
    connect();
    ASSERT_EQ(TryToConnect(), conn);
    writeZorIni("ServerName=127.0.0.1\r\nServerPort=" + std::to_string(port()) + "\r\nUserName=u\r\nUserPassword=p\r\n");
    // The sum of the server's counts for these two commands must not change, showing that no login
    // is tried after the close.
    uint64_t logins = counted("LI") + counted("ELON");
    zor40::zorCloseAll();
    EXPECT_EQ(TryToConnect(), nullptr);
    EXPECT_EQ(counted("LI") + counted("ELON"), logins);
    EXPECT_TRUE(driver().connections.empty());  // the close callback dropped the entry
    EXPECT_TRUE(traces->contains("RDDZORONCLOSE"));
}

TEST_F(Connection, IniValuesLoseTheirTrailingBlanks) {
    // ServerName has two trailing blanks, and Empty has a key with no value.
    writeZorIni("ServerName=host  \r\nEmpty=\r\n");
    EXPECT_EQ(INIGetString("Zor.ini", "Connection", "ServerName", rt::Usual("x")), "host");
    // A missing key falls back to the default, given back as text.
    EXPECT_EQ(INIGetString("Zor.ini", "Connection", "ServerPort", rt::Usual(kDefaultPort)), "8980");
    EXPECT_EQ(INIGetString("Zor.ini", "Connection", "Missing", rt::Usual()), "");
    // An empty value in the file wins over the default.
    EXPECT_EQ(INIGetString("Zor.ini", "Connection", "Empty", rt::Usual("d")), "");
}

TEST_F(Connection, PingPongAveragesThreeRoundTripsOnATestClock) {
    connect();
    struct Case {
        std::vector<uint32_t> trips;
        long long limit;  // OfflineTablesUpToMs, 0 unset
        bool fast;
    };
    // Trips summing to 61 and 64 give averages of 20 and 21, the values the traces show. With no
    // limit set, 20 is fast and 21 is not; a limit of 21 lets 21 pass.
    const Case cases[] = {{{10, 20, 31}, 0, true}, {{10, 20, 34}, 0, false}, {{10, 20, 34}, 21, true}};
    // The clock stands still just after a tick; the server moves it by each trip.
    uint32_t tick = os::GetTickCount();
    while (os::GetTickCount() == tick) std::this_thread::yield();
    // With the real clock scaled almost to a stop, only the offset set in the hook moves the
    // ticks, so each measured trip equals its entry.
    os::setClockScale(1e-6);
    for (const Case& c : cases) {
        if (c.limit)
            os::registrySetInt(kRegistrySection, "OfflineTablesUpToMs", c.limit);
        else
            os::registryDelete(kRegistrySection, "OfflineTablesUpToMs");
        size_t next = 0;
        uint32_t offset = 0;
        // The hook runs before each reply and acts only on PINGPONG. next stops it after the
        // case's three trips.
        server->instruments().setBeforeReply([&](const rt::Array& command) {
            if (command.at(1).asSymbol() != rt::Symbol("PINGPONG") || next >= c.trips.size()) return;
            offset += c.trips[next++];
            os::setTickOffset(offset);
        });
        EXPECT_EQ(checkPingPong(), c.fast);
        // Each check makes exactly three pings, nine over the three cases.
        EXPECT_EQ(next, 3u);
        server->instruments().setBeforeReply(nullptr);
        // The offset goes back to 0 so that the next case starts from the same tick, as its own
        // offset does.
        os::setTickOffset(0);
    }
    os::setClockScale(1);
    EXPECT_EQ(counted("PINGPONG"), 9u);
    EXPECT_TRUE(traces->contains("] 20"));
    EXPECT_TRUE(traces->contains("] 21"));
}

TEST_F(Connection, TheInvokeWrappersCheckTheAreaAndKeepTheReply) {
    connect();
    rdd::WorkArea* a = openRemote("CUSTOMER");
    ASSERT_NE(a, nullptr);
    rt::Array orderInfo{sym("_ALLORDERINFO"), rt::Usual(1), rt::Usual()};
    size_t before = server->instruments().requests().size();
    // Area 1024 is above the area limit and area 900 has nothing open. Both calls fail before any
    // request is sent.
    rdd::WorkArea beyond{};
    beyond.uiArea = 1024;
    EXPECT_FALSE(RddRemoteObject_Invoke(conn, &beyond, orderInfo, kCallWaits).asLogic());
    EXPECT_FALSE(RddRemoteObject_InvokeEx(conn, &beyond, orderInfo, kCallWaits, rt::Usual(), 0).asLogic());
    rdd::WorkArea none{};
    none.uiArea = 900;
    EXPECT_FALSE(RddRemoteObject_Invoke(conn, &none, orderInfo, kCallWaits).asLogic());
    EXPECT_EQ(server->instruments().requests().size(), before);  // nothing went out
    EXPECT_NE(driverLog().find("lpa.uiArea=0 .or. lpa.uiArea>DB_MAXAREAS"), std::string::npos);
    EXPECT_NE(driverLog().find("RDDREMOTEOBJECT_INVOKE nCl = 0"), std::string::npos);

    rt::Usual first = RddRemoteObject_Invoke(conn, a, orderInfo, kCallWaits);
    ASSERT_TRUE(first.isArray());
    EXPECT_EQ(first.array().at(2).string(), "ID");
    // The area keeps the last reply it got. A call that asks for no reply answers NIL and empties
    // it.
    EXPECT_TRUE(lastReply(a->uiArea).at(0).isArray());
    EXPECT_TRUE(RddRemoteObject_Invoke(conn, a, orderInfo, kCallNoReply).isNil());
    EXPECT_TRUE(lastReply(a->uiArea).empty());
    // Flags of 0 still bring the reply back.
    rt::Usual ex = RddRemoteObject_InvokeEx(conn, a, orderInfo, 0, rt::Usual(), 0);
    ASSERT_TRUE(ex.isArray());
    EXPECT_EQ(ex.array().at(2).string(), "ID");

    // An unknown command answers false and logs an error line naming the area's alias.
    EXPECT_FALSE(RddRemoteObject_Invoke(conn, a, rt::Array{sym("NOSUCHCOMMAND")}, kCallWaits).asLogic());
    EXPECT_NE(driverLog().find("RDDREMOTEOBJECT_INVOKE RemoteObject_Invoke ERROR - alias:CUSTOMER"), std::string::npos);
}

}  // namespace
