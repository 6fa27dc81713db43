// A running engine server per test on an ephemeral loopback port, reached
// through the client library: users "u"/"p" (type 7) and "clerk1"/"secret"
// (type 1), an error block that records errors instead of breaking, recorded
// message boxes, traces captured, and everything the library keeps process-wide
// reset afterwards.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/server/server.h"
#include "platform/os/clock.h"
#include "platform/os/message_box.h"
#include "platform/os/message_queue.h"
#include "platform/os/registry_store.h"
#include "platform/os/window.h"
#include "platform/runtime/runtime.h"
#include "test_support.h"
#include "zor40/connection/connection_callbacks.h"
#include "zor40/session/connection_close.h"
#include "zor40/session/hidden_windows.h"
#include "zor40/session/listener_registry.h"
#include "zor40/session/open_connection.h"
#include "zor40/session/response_thread.h"
#include "zor40/session/session_track.h"
#include "zor40/session/suspension.h"
#include "zor40/session/system_commands.h"
#include "zor40/session/wait_slots.h"
#include "zor40/wire/request_format.h"

namespace zt {

inline rt::Usual sym(const char* name) { return rt::Usual(rt::Symbol(name)); }

// The trace lines written while alive, by any thread.
class SharedTraces {
public:
    SharedTraces() {
        prev_ = rt::setTraceSink([this](std::string_view l) {
            std::lock_guard lk(mu_);
            lines_.emplace_back(l);
        });
    }
    ~SharedTraces() { rt::setTraceSink(prev_); }
    bool contains(std::string_view needle) {
        std::lock_guard lk(mu_);
        for (const auto& l : lines_)
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }
    size_t count(std::string_view needle) {
        std::lock_guard lk(mu_);
        size_t n = 0;
        for (const auto& l : lines_) n += l.find(needle) != std::string::npos;
        return n;
    }

private:
    std::mutex mu_;
    std::vector<std::string> lines_;
    rt::TraceSink prev_;
};

class EngineClientTest : public InTempDir {
protected:
    static std::shared_ptr<engine::RsaKey> sharedKey() {
        static std::shared_ptr<engine::RsaKey> key = [] {
            std::string error;
            return engine::RsaKey::generate(1024, error);
        }();
        return key;
    }

    void SetUp() override {
        InTempDir::SetUp();
        // Connections are rebuilt only in tests that install the recovery.
        zor40::setRecoveryHandler(nullptr);
        os::setRegistryPath((dir_ / "registry.ini").string());
        users = std::make_shared<engine::UserTable>();
        users->add("u", 7, "p", 1);
        users->add("clerk1", 1, "secret", 1);
        cfg.users = users;
        cfg.key = sharedKey();
        cfg.log = [this](std::string_view line) {
            std::lock_guard lk(logMu);
            serverLog.emplace_back(line);
        };
        previousBlock = rt::ErrorBlock(rt::Usual(rt::makeBlock([this](rt::Args a) {
            std::lock_guard lk(logMu);
            raised.push_back(a.empty() ? rt::Usual() : a[0]);
            return rt::Usual();
        }, 1)));
        previousBox = os::setMessageBoxHook([this](const os::MessageBoxRequest& r) {
            std::lock_guard lk(logMu);
            boxes.push_back(r);
            return os::defaultButton(r.style);
        });
    }

    void TearDown() override {
        zor40::zorCloseAll();
        if (server) server->stop();
        os::setClockScale(1);
        zor40::resetConnectionTable();
        zor40::resetWaitSlots();
        zor40::resetListeners();
        zor40::resetSuspension();
        zor40::resetSafeTimeout();
        zor40::resetConnectionCallbacks();
        zor40::resetHiddenWindows();
        zor40::setRecoveryHandler(nullptr);
        rt::ErrorBlock(previousBlock);
        os::setMessageBoxHook(previousBox);
        os::setRegistryPath("");
        InTempDir::TearDown();
    }

    void start() {
        server = std::make_unique<engine::Server>(cfg);
        std::string error;
        ASSERT_TRUE(server->start(error)) << error;
    }
    uint16_t port() const { return server->port(); }

    // Opens "u" on the server; answers the current connection.
    // The open runs on the real clock: a test that speeds time up for what
    // follows must not shrink the connect and login waits of a loaded machine.
    zor40::ConnHandle open(const char* host = "127.0.0.1", const char* user = "u", const char* password = "p") {
        double scale = os::clockScale();
        os::setClockScale(1);
        EXPECT_TRUE(zor40::openHttpConnection(host, user, password, port()));
        os::setClockScale(scale);
        return zor40::currentConnection();
    }

    bool serverLogged(std::string_view needle) {
        std::lock_guard lk(logMu);
        for (const std::string& l : serverLog)
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }
    size_t raisedCount() {
        std::lock_guard lk(logMu);
        return raised.size();
    }
    // Dispatches this thread's messages until the condition holds (10 s of real time at most).
    static bool pumpUntil(const std::function<bool()>& pred) {
        for (int i = 0; i < 2000; ++i) {
            os::MSG m;
            while (os::PeekMessage(&m, nullptr, 0, 0, os::PM_REMOVE)) {
                os::TranslateMessage(&m);
                os::DispatchMessage(&m);
            }
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pred();
    }
    // Polls a condition for up to 10 s of real time.
    static bool eventually(const std::function<bool()>& pred) {
        for (int i = 0; i < 2000; ++i) {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pred();
    }
    uint64_t onlySessionId() {
        auto list = server->sessions();
        EXPECT_EQ(list.size(), 1u);
        return list.empty() ? 0 : list[0].id;
    }
    // The requests the server recorded whose command starts with `name`.
    std::vector<engine::RecordedRequest> recorded(const char* name) {
        std::vector<engine::RecordedRequest> out;
        for (auto& r : server->instruments().requests())
            if (r.command.at(0).isSymbol() && r.command.at(0).asSymbol() == rt::Symbol(name)) out.push_back(r);
        return out;
    }
    // {#NEW, #CLASS} on object 0: the new object's id.
    int32_t create(zor40::ConnHandle h, const char* cls) {
        zor40::SessionTrack t(h);
        rt::Array r = t.invoke(0, rt::Array{sym("NEW"), sym(cls)}, 1);
        return int32_t(r.at(0).toInt64());
    }
    rt::Array call(zor40::ConnHandle h, int32_t object, rt::Array command, uint32_t kind = 1) {
        zor40::SessionTrack t(h);
        return t.invoke(object, command, kind);
    }

    engine::ServerConfig cfg;
    std::shared_ptr<engine::UserTable> users;
    std::unique_ptr<engine::Server> server;
    std::mutex logMu;
    std::vector<std::string> serverLog;
    std::vector<rt::Usual> raised;
    std::vector<os::MessageBoxRequest> boxes;
    rt::Usual previousBlock;
    os::MessageBoxHook previousBox;
};

// A started server and one open connection of "u".
class ConnectedTest : public EngineClientTest {
protected:
    void SetUp() override {
        EngineClientTest::SetUp();
        start();
        conn = open();
        ASSERT_NE(conn, nullptr);
    }
    zor40::ConnHandle conn = nullptr;
};

}  // namespace zt
