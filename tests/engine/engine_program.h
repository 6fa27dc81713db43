// The zor-engine program as a real child process for the tests: a child with
// its standard streams collected, and a fixture with a fresh folder ("served"
// is the root) that starts the program on a free port with a client connected.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.h"

extern char** environ;

namespace tb {

namespace fs = std::filesystem;

// A child with its stdin fed and its stdout and stderr collected.
struct Child {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;
    std::string errSoFar;  // what waitForError has read of stderr

    explicit Child(const std::vector<std::string>& args) {
        int pin[2], pout[2], perr[2];
        if (pipe(pin) || pipe(pout) || pipe(perr)) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, pin[0], 0);
        posix_spawn_file_actions_adddup2(&fa, pout[1], 1);
        posix_spawn_file_actions_adddup2(&fa, perr[1], 2);
        for (int fd : {pin[0], pin[1], pout[0], pout[1], perr[0], perr[1]}) posix_spawn_file_actions_addclose(&fa, fd);
        std::vector<char*> argv{const_cast<char*>(ZOR_ENGINE_PROGRAM)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid, ZOR_ENGINE_PROGRAM, &fa, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("spawn");
        posix_spawn_file_actions_destroy(&fa);
        ::close(pin[0]);
        ::close(pout[1]);
        ::close(perr[1]);
        in = pin[1];
        out = pout[0];
        err = perr[0];
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : {in, out, err})
            if (fd >= 0) ::close(fd);
    }
    void feed(const std::string& text) {
        [[maybe_unused]] ssize_t n = write(in, text.data(), text.size());
        ::close(in);
        in = -1;
    }
    static std::string drain(int fd) {
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
        return text;
    }
    // Reads stderr until `needle` shows up (true) or `ms` of real time pass.
    bool waitForError(const std::string& needle, int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (errSoFar.find(needle) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{err, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return false;
            char buf[4096];
            ssize_t n = read(err, buf, sizeof buf);
            if (n <= 0) return false;
            errSoFar.append(buf, size_t(n));
        }
        return true;
    }
    // Whether the child has ended (it is then reaped).
    bool exited() {
        if (pid <= 0) return true;
        if (waitpid(pid, nullptr, WNOHANG) != pid) return false;
        pid = -1;
        return true;
    }
    // Waits for the exit; answers the exit code (-1 when killed by a signal).
    int wait(std::string* stdoutText = nullptr, std::string* stderrText = nullptr) {
        std::string o = drain(out), e = drain(err);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        if (stdoutText) *stdoutText = o;
        if (stderrText) *stderrText = errSoFar + e;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "zor-engine-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        fs::create_directory(dir / "served");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Starts the program on a free port with the users file `users`, and a
    // client connected to it once the program says it serves; the free port
    // may be taken by another test before the program binds it, so it tries
    // again then.
    void startServer(std::unique_ptr<Child>& server, std::unique_ptr<tb::RawClient>& c, uint16_t& port,
                     std::vector<std::string> extra = {}) {
        for (int attempt = 0; attempt < 3 && !c; ++attempt) {
            port = freePort();
            std::vector<std::string> args{"--root", (dir / "served").string(), "--users", (dir / "users").string(),
                                          "--port", std::to_string(port)};
            args.insert(args.end(), extra.begin(), extra.end());
            server = std::make_unique<Child>(args);
            // Its own line first: a client that connected before it would
            // meet whatever else took the port meanwhile.
            if (!server->waitForError("serving on port " + std::to_string(port), 20000)) continue;
            for (int i = 0; i < 500 && !c && !server->exited(); ++i) {
                try {
                    c = std::make_unique<tb::RawClient>(port);
                } catch (const std::runtime_error&) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
        }
        ASSERT_TRUE(c) << "the program never listened";
    }
    std::string hashOf(const std::string& password) {
        Child c({"--hash-password"});
        c.feed(password + "\n");
        std::string out;
        EXPECT_EQ(c.wait(&out), 0);
        return out.substr(0, out.find('\n'));
    }
    fs::path dir;
};


}  // namespace tb
