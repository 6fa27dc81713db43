// A running engine server per test on an ephemeral loopback port, with two
// users ("u"/"p" of type 7 and "clerk1"/"secret" of type 1), one key pair
// shared by all tests, the log lines captured, and helpers that speak to it
// with the raw client.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/server/server.h"
#include "platform/os/clock.h"
#include "raw_client.h"

namespace tb {

inline constexpr const char* kIdentity = R"(\\PC01:OFFICE\clerk1)";

class EngineTest : public ::testing::Test {
protected:
    static std::shared_ptr<engine::RsaKey> sharedKey() {
        static std::shared_ptr<engine::RsaKey> key = [] {
            std::string error;
            return engine::RsaKey::generate(1024, error);
        }();
        return key;
    }

    void SetUp() override {
        users = std::make_shared<engine::UserTable>();
        users->add("u", 7, "p", 1);
        users->add("clerk1", 1, "secret", 1);
        cfg.users = users;
        cfg.key = sharedKey();
        // Tests that scale the clock by 1000 still leave a slow machine 600 ms
        // of real time for a login, the rest of a frame or a whole one.
        cfg.loginDeadlineMs = 600000;
        cfg.stallLimitMs = 600000;
        cfg.frameTimeMs = 600000;
        cfg.log = [this](std::string_view line) {
            std::lock_guard lk(logMu);
            logLines.emplace_back(line);
        };
    }
    void TearDown() override {
        if (server) server->stop();
        os::setClockScale(1);
    }

    void start() {
        server = std::make_unique<engine::Server>(cfg);
        std::string error;
        ASSERT_TRUE(server->start(error)) << error;
    }
    uint16_t port() const { return server->port(); }

    bool logged(std::string_view needle) {
        std::lock_guard lk(logMu);
        for (const std::string& l : logLines)
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }
    // Polls a condition of the server's state for up to 10 s of real time.
    static bool eventually(const std::function<bool()>& pred) {
        for (int i = 0; i < 2000; ++i) {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pred();
    }

    // {"LI", user, password, 0, identity}; answers the login reply.
    rt::Array loginLI(RawClient& c, const char* user = "u", const char* password = "p") {
        c.sendArray(rt::Array{"LI", user, password, rt::Usual(0), kIdentity});
        return c.readArray();
    }
    // A request in wait slot `slot`; answers the reply array {slot − 10000, {status, ...}}.
    rt::Array call(RawClient& c, uint16_t object, uint32_t kind, const rt::Array& command, uint16_t slot = 1) {
        c.request(makeLong(object, uint16_t(kind + 4 * slot)), command);
        return c.readArray();
    }
    // The values of a successful reply after the status.
    rt::Array values(RawClient& c, uint16_t object, uint32_t kind, const rt::Array& command) {
        rt::Array reply = call(c, object, kind, command);
        EXPECT_EQ(reply.size(), 2u);
        rt::Array inner = reply.at(1).array();
        EXPECT_EQ(inner.at(0).toInt64(), 0) << "call failed";
        rt::Array out;
        for (size_t i = 1; i < inner.size(); ++i) out.push_back(inner[i]);
        return out;
    }
    uint16_t create(RawClient& c, const char* cls, const rt::Array& args = {}) {
        rt::Array command{sym("NEW"), sym(cls)};
        for (const rt::Usual& a : args) command.push_back(a);
        return uint16_t(values(c, 0, 1, command).at(0).toInt64());
    }
    uint64_t onlySessionId() {
        auto list = server->sessions();
        EXPECT_EQ(list.size(), 1u);
        return list.empty() ? 0 : list[0].id;
    }

    engine::ServerConfig cfg;
    std::shared_ptr<engine::UserTable> users;
    std::unique_ptr<engine::Server> server;
    std::mutex logMu;
    std::vector<std::string> logLines;
};

// A started server and one client logged in as "u".
class LoggedInTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        start();
        client = std::make_unique<RawClient>(port());
        loginLI(*client);
    }
    std::unique_ptr<RawClient> client;
};

}  // namespace tb
