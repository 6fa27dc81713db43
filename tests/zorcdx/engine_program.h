// The zor-engine program as built, started as the README starts it (--root,
// --users, --port, --key) in a child process on a port of its own, and the
// fixture of the remote driver's tests against it: a users file with "u"/"p",
// the program serving the data root, the client library connected to it.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver_fixture.h"
#include "engine/login/password_hash.h"
#include "zor40/session/open_connection.h"

extern char** environ;

namespace zct {

// The program on a port of its own, its stderr in a file.
class EngineProcess {
public:
    EngineProcess(const fs::path& dir, const fs::path& root, uint16_t port) : log_(dir / "engine.log") {
        std::vector<std::string> args{ZOR_ENGINE_PROGRAM, "--root", root.string(), "--users", (dir / "users").string(),
                                      "--port", std::to_string(port), "--key", (dir / "engine.key").string()};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        // Up once the port takes a connection.
        for (int i = 0; i < 1000 && pid_ && !listening(port); ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~EngineProcess() { stop(SIGTERM); }
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;
    bool running() const { return pid_ != 0; }
    void stop(int sig) {
        if (!pid_) return;
        ::kill(pid_, sig);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    std::string log() const { return readFile(log_); }

    static bool listening(uint16_t port) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }
    static uint16_t freePort() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(fd);
        return ntohs(a.sin_port);
    }

private:
    fs::path log_;
    pid_t pid_ = 0;
};

// The driver's tests against the program instead of an engine in the process.
class EngineProgramTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        std::ofstream(work->path() / "users") << "u 7 " << engine::hashPassword("p", 1000) << "\n";
        startEngine();
        ASSERT_TRUE(engineProcess->running()) << engineProcess->log();
        ASSERT_TRUE(zor40::openHttpConnection("127.0.0.1", "u", "p", enginePort));
        conn = zor40::currentConnection();
    }
    void TearDown() override {
        DriverTest::TearDown();
        engineProcess.reset();
    }
    void startEngine() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (enginePort == 0 || attempt > 0) enginePort = EngineProcess::freePort();
            engineProcess = std::make_unique<EngineProcess>(work->path(), root, enginePort);
            if (engineProcess->running()) return;
        }
    }

    uint16_t enginePort = 0;
    std::unique_ptr<EngineProcess> engineProcess;
};

}  // namespace zct
