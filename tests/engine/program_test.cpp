// The zor-engine program as a real child process: its refusals of bad
// options and of a users file it cannot read, the password hashing mode, a run
// that serves a login and stops cleanly on SIGTERM, a run at its descriptor
// limit, and runs killed while they commit a transaction.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/driver_registry.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/text.h"
#include "engine_program.h"
#include "raw_client.h"
#include "tag_check.h"

namespace fs = std::filesystem;

using tb::Child;
using tb::Program;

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
    std::unique_ptr<Child> server;
    std::unique_ptr<tb::RawClient> c;
    uint16_t port = 0;
    startServer(server, c, port,
                {"--key", (dir / "server.key").string(), "--public-key", (dir / "server.pub").string()});
    if (!c) return;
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

TEST_F(Program, AUsersFileThatCannotBeReadStopsTheStart) {
    Child c({"--root", (dir / "served").string(), "--users", (dir / "served").string(), "--port",
             std::to_string(tb::freePort())});
    ASSERT_TRUE(c.waitForError("cannot read users file", 10000)) << c.errSoFar;
    std::string err;
    EXPECT_EQ(c.wait(nullptr, &err), 2) << err;
}

// A key path whose state cannot be read stops the start with exit 1 and the
// reason, and no key is made anywhere.
class KeyPath : public Program {
protected:
    void expectRefused(const fs::path& key, const std::string& reason) {
        std::ofstream(dir / "users") << "clerk1 1 " << hashOf("secret") << "\n";
        Child c({"--root", (dir / "served").string(), "--users", (dir / "users").string(), "--port",
                 std::to_string(tb::freePort()), "--key", key.string()});
        std::string err;
        EXPECT_EQ(c.wait(nullptr, &err), 1) << err;
        EXPECT_NE(err.find("cannot use --key " + key.string() + ": " + reason), std::string::npos) << err;
    }
};

TEST_F(KeyPath, ALinkLoopOrANameOver255BytesStopsTheStart) {
    fs::create_symlink(dir / "loop-b", dir / "loop-a");
    fs::create_symlink(dir / "loop-a", dir / "loop-b");
    expectRefused(dir / "loop-a", "Too many levels of symbolic links");
    expectRefused(dir / std::string(300, 'k'), "File name too long");
    EXPECT_TRUE(fs::is_symlink(dir / "loop-a")) << "no key is made in place of the link";
}

TEST_F(KeyPath, AFolderItMayNotSearchStopsTheStart) {
    if (geteuid() == 0) GTEST_SKIP() << "root may search any folder";
    fs::create_directory(dir / "shut");
    fs::permissions(dir / "shut", fs::perms::none);
    expectRefused(dir / "shut" / "server.key", "Permission denied");
    fs::permissions(dir / "shut", fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(dir / "shut"));
}

namespace {

// Clock ticks of CPU time a process has used.
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stol(f);
        if (i == 15) stime = std::stol(f);
    }
    return utime + stime;
}

size_t openDescriptors(pid_t pid) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++n;
    return n;
}

}  // namespace

TEST_F(Program, AtItsDescriptorLimitTheServerRestsAndLogsOnce) {
    std::ofstream(dir / "users") << "clerk1 1 " << hashOf("secret") << "\n";
#if defined(__SANITIZE_ADDRESS__)
    // The sanitized build checks dynamic types through a pipe when its type
    // cache misses; a process at its descriptor limit cannot make one, and the
    // check then reports a sound object as foreign and aborts.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    std::unique_ptr<Child> server;
    std::unique_ptr<tb::RawClient> first;
    uint16_t port = 0;
    startServer(server, first, port);
    if (!first) return;
    first.reset();
    // Room for three more descriptors: the fourth connection finds none.
    rlim_t room = rlim_t(openDescriptors(server->pid) + 2);
    rlimit limit{room, room};
    ASSERT_EQ(prlimit(server->pid, RLIMIT_NOFILE, &limit, nullptr), 0);
    std::vector<std::unique_ptr<tb::RawClient>> flood;
    for (int i = 0; i < 12; ++i) flood.push_back(std::make_unique<tb::RawClient>(port));
    ASSERT_TRUE(server->waitForError("failed: Too many open files", 20000)) << server->errSoFar;

    // Resting, not spinning: a second of the episode costs far less than a second of CPU.
    long before = cpuTicks(server->pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(cpuTicks(server->pid) - before, sysconf(_SC_CLK_TCK) / 2);

    flood.clear();
    ASSERT_TRUE(server->waitForError("again after", 20000)) << server->errSoFar;
    tb::RawClient c(port);
    c.sendArray(rt::Array{"LI", "clerk1", "secret", rt::Usual(0), "\\\\PC01:OFFICE\\clerk1"});
    EXPECT_EQ(c.readArray().at(1).toInt64(), 0) << "new logins are served again";
    kill(server->pid, SIGTERM);
    std::string err;
    server->wait(nullptr, &err);
    // Once per episode: a failure is logged again only after the listener
    // said it accepts again. Connections whose handshake the full backlog
    // delayed may still arrive while the closed ones hold their descriptors,
    // and start a second episode of their own.
    size_t episodes = 0;
    bool open = false;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("failed: Too many open files") != std::string::npos) {
            EXPECT_FALSE(open) << "logged twice in one episode:\n" << err;
            open = true;
            ++episodes;
        } else if (line.find("again after") != std::string::npos) {
            open = false;
        }
    }
    EXPECT_GE(episodes, 1u) << err;
}

// The engine killed at a random moment of a commit that rewrites 200 rows of
// a table its local driver keeps; the next open finishes the commit or finds
// it never began: every row holds one transaction's value. The moment is drawn
// (seeded) within the time an uncut commit took.
TEST_F(Program, AKilledCommitLeavesItsTransactionWholeOrNotAtAll) {
    constexpr int kRows = 200;
    constexpr int kTimedRounds = 3;
    const char* seedText = std::getenv("ZOR_ENGINE_KILL_SEED");
    const char* roundsText = std::getenv("ZOR_ENGINE_KILL_ROUNDS");
    std::mt19937 random(seedText ? uint32_t(std::atoi(seedText)) : 1u);
    const int rounds = kTimedRounds + (roundsText ? std::atoi(roundsText) : 6);
    std::ofstream(dir / "users") << "clerk1 1 " << hashOf("secret") << "\n";
    ASSERT_NE(rdd::loadDriver("LUMCDX"), nullptr);
    const std::string table = (dir / "served" / "stock.dbf").string();
    auto field = [](const char* name, const char* type, int len) {
        return rt::Usual(rt::Array{rt::Usual(name), rt::Usual(type), rt::Usual(len), rt::Usual(0)});
    };
    {
        rdd::AreaSelection sel(rdd::firstFreeArea());
        ASSERT_TRUE(rdd::DbCreate(table, rt::Usual(rt::Array{field("NAME", "C", 10), field("VAL", "N", 8)}), "LUMCDX",
                                  true, false, "STOCK"));
        for (int r = 1; r <= kRows; ++r) {
            ASSERT_TRUE(rdd::DbAppend());
            rdd::FieldPut(1, rt::Usual("v0"));
            rdd::FieldPut(2, rt::Usual(0));
        }
        ASSERT_TRUE(rdd::OrdCreate(rt::Usual(), rt::Usual("NAME"), rt::Usual("NAME")));
        rdd::DbCloseArea();
    }
    // The values of every row, read through the local driver (which finishes a cut commit first).
    auto versions = [&] {
        std::set<int64_t> seen;
        rdd::AreaSelection sel(rdd::firstFreeArea());
        EXPECT_TRUE(rdd::DbUseArea(true, "LUMCDX", table, "CHECK", true, false));
        for (int r = 1; r <= kRows; ++r) {
            rdd::DbGoto(rt::Usual(r));
            const int64_t v = rdd::FieldGet(2).toInt64();
            seen.insert(v);
            EXPECT_EQ(std::string(rt::trimView(rdd::FieldGet(1).string())), "v" + std::to_string(v)) << "row " << r;
        }
        tb::expectTagsMatchRecords(2);
        rdd::DbCloseArea();
        return seen;
    };
    int64_t committed = 0;
    std::chrono::microseconds commitTime{0};
    int cut = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::unique_ptr<Child> server;
        std::unique_ptr<tb::RawClient> c;
        uint16_t port = 0;
        startServer(server, c, port);
        if (!c) return;
        auto call = [&](uint16_t object, const rt::Array& command) {
            c->request(tb::makeLong(object, 1 + 4), command);
            return c->readArray().at(1).array();
        };
        c->sendArray(rt::Array{"LI", "clerk1", "secret", rt::Usual(0), "\\\\PC01:OFFICE\\clerk1"});
        ASSERT_EQ(c->readArray().at(1).toInt64(), 0);
        rt::Array opened = call(0, rt::Array{tb::sym("NEW"), tb::sym("RDDSERVER2"), rt::Usual("stock"), rt::Usual(true),
                                             rt::Usual(false), rt::Usual("DBFCDX"), rt::Usual(), rt::Usual(1),
                                             rt::Usual(false), tb::sym("STOCK")});
        ASSERT_EQ(opened.at(0).toInt64(), 0);
        const uint16_t object = uint16_t(opened.at(1).toInt64());
        const int64_t next = committed + 1;
        call(object, rt::Array{tb::sym("INFOEX"), rt::Usual(2500), rt::Usual(), rt::Usual(1)});
        for (int r = 1; r <= kRows; ++r) {
            ASSERT_TRUE(call(object, rt::Array{tb::sym("RLOCK"), rt::Usual(r), rt::Usual(false)}).at(1).asLogic());
            rt::Array changes{rt::Usual(rt::Array{rt::Usual(1), rt::Usual("v" + std::to_string(next))}),
                              rt::Usual(rt::Array{rt::Usual(2), rt::Usual(int32_t(next))})};
            ASSERT_EQ(call(object, rt::Array{tb::sym("COMMIT"), rt::Usual(""), rt::Usual(r), rt::Usual(false),
                                             rt::Usual(changes), rt::Usual()})
                          .at(0)
                          .toInt64(),
                      0);
        }
        const auto start = std::chrono::steady_clock::now();
        c->request(tb::makeLong(object, 1 + 4), rt::Array{tb::sym("INFOEX"), rt::Usual(2501), rt::Usual(), rt::Usual(1)});
        if (round < kTimedRounds) {
            // The first commits run whole: the quickest places the kills of the others.
            ASSERT_TRUE(c->readArray().at(1).array().at(1).asLogic());
            const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
            commitTime = round == 0 ? took : std::min(commitTime, took);
            committed = next;
            kill(server->pid, SIGTERM);
            server->wait();
            EXPECT_EQ(versions(), std::set<int64_t>{committed});
            continue;
        }
        // Odd rounds at a moment of the commit's time; even ones a moment after its redo file shows.
        if (round % 2 == 1) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(random() % (commitTime.count() + 1)));
        } else {
            const auto until = start + 20 * commitTime + std::chrono::seconds(1);
            while (!fs::exists(table + ".commit") && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(random() % (commitTime.count() / 2 + 1)));
        }
        kill(server->pid, SIGKILL);
        server->wait();
        cut += fs::exists(table + ".commit");
        const std::set<int64_t> seen = versions();
        ASSERT_EQ(seen.size(), 1u) << "rows of transactions " << *seen.begin() << " and " << *seen.rbegin()
                                   << " side by side";
        EXPECT_TRUE(*seen.begin() == committed || *seen.begin() == next) << *seen.begin();
        committed = *seen.begin();
        EXPECT_FALSE(fs::exists(table + ".commit"));
    }
    RecordProperty("commit_us", int(commitTime.count()));
    RecordProperty("cut_commits", cut);
}
