// The zor-engine program as a real child process: its refusals of bad
// options, the password hashing mode, and a run that serves a login and stops
// cleanly on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "raw_client.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// A child with its stdin fed and its stdout and stderr collected.
struct Child {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;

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
        if (stderrText) *stderrText = e;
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
    std::string hashOf(const std::string& password) {
        Child c({"--hash-password"});
        c.feed(password + "\n");
        std::string out;
        EXPECT_EQ(c.wait(&out), 0);
        return out.substr(0, out.find('\n'));
    }
    static uint16_t freePort() {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(fd);
        return ntohs(a.sin_port);
    }
    fs::path dir;
};

}  // namespace

TEST_F(Program, BadOptionsExitWithTwoAndSayWhy) {
    std::ofstream(dir / "bad-users") << "clerk1 1 Marlo\n";
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "--root is required"},
        {{"--root", (dir / "missing").string(), "--users", "u"}, "is not a folder"},
        {{"--root", (dir / "served").string(), "--users", (dir / "none").string()}, "cannot read users file"},
        {{"--root", (dir / "served").string(), "--users", (dir / "bad-users").string()}, "line 1"},
        {{"--port", "http"}, "--port must be"},
    };
    for (const auto& k : cases) {
        Child c(k.args);
        std::string err;
        EXPECT_EQ(c.wait(nullptr, &err), 2);
        EXPECT_NE(err.find(k.message), std::string::npos) << err;
    }
}

TEST_F(Program, ServesALoginAndStopsCleanlyOnSigterm) {
    std::ofstream(dir / "users") << "# test users\nclerk1 1 " << hashOf("secret") << "\n";
    // The free port may be taken by another test before the program binds it: try again then.
    std::unique_ptr<Child> server;
    std::unique_ptr<tb::RawClient> c;
    uint16_t port = 0;
    for (int attempt = 0; attempt < 3 && !c; ++attempt) {
        port = freePort();
        server = std::make_unique<Child>(std::vector<std::string>{
            "--root", (dir / "served").string(), "--users", (dir / "users").string(), "--port", std::to_string(port),
            "--key", (dir / "server.key").string(), "--public-key", (dir / "server.pub").string()});
        for (int i = 0; i < 500 && !c && !server->exited(); ++i) {
            try {
                c = std::make_unique<tb::RawClient>(port);
            } catch (const std::runtime_error&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
    ASSERT_TRUE(c) << "the program never listened";
    c->sendArray(rt::Array{"LI", "clerk1", "secret", rt::Usual(0), "\\\\PC01:OFFICE\\clerk1"});
    rt::Array reply = c->readArray();
    EXPECT_EQ(reply.at(1).toInt64(), 0);
    c.reset();

    kill(server->pid, SIGTERM);
    std::string err;
    EXPECT_EQ(server->wait(nullptr, &err), 0);
    EXPECT_NE(err.find("logged in"), std::string::npos) << err;
    EXPECT_NE(err.find("stopping on SIGTERM"), std::string::npos) << err;
    EXPECT_EQ(err.find("secret"), std::string::npos) << err;
    struct stat st{};
    ASSERT_EQ(stat((dir / "server.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fs::file_size(dir / "server.pub"), 20u + 256u);
}
