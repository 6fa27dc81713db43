// The remote driver against the zor-engine program as built, started as the
// README starts it (--root, --users, --port, --key), in a child process: its
// start-up log names the table drivers, its transactions journal (the program
// finds the local driver where the build put it), the README's client program
// appends, seeks and reads through it and reports its failures where the
// README says, and a client whose server was killed and started again sees its
// moves fail with the error raised and the area at end of file, so that a loop
// over the table ends.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <vector>

#include "engine_program.h"
#include "zor40/session/session_track.h"
#include "zorcdx/extensions/transactions.h"

namespace {

using zct::DriverTest;

constexpr uint32_t kLoopRecords = 40;

class EngineProgram : public zct::EngineProgramTest {
protected:
    void SetUp() override {
        // LOOP: 40 records of N N(4,0), NAME C(10).
        zct::EngineProgramTest::SetUp();
        if (HasFatalFailure()) return;
        rdd::AreaSelection selection(rdd::firstFreeArea());
        ASSERT_TRUE(rdd::DbCreate((root / "loop.dbf").string(),
                                  zct::structure({{"N", "N", 4, 0}, {"NAME", "C", 10, 0}}), "DBFCDX", true, false,
                                  "LOOPMAKE"));
        for (uint32_t n = 1; n <= kLoopRecords; ++n) {
            ASSERT_TRUE(rdd::DbAppend());
            rdd::FieldPut(1, rt::Usual(int32_t(n)));
            rdd::FieldPut(2, rt::Usual("name " + std::to_string(n)));
        }
        ASSERT_TRUE(rdd::DbCloseArea());
    }
    std::string name(uint32_t n) {
        rdd::DbGoto(rt::Usual(int32_t(n)));
        return std::string(rt::trimView(rdd::FieldGet(2).str()));
    }
};

// Runs `args` in `folder` to its end, its output in out.txt and err.txt there; answers the exit status.
int runIn(const zct::fs::path& folder, std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string out = (folder / "out.txt").string(), err = (folder / "err.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(EngineProgram, TheStartUpLogNamesTheTableDriversAndWhetherTransactionsAreJournalled) {
    std::string log = engineProcess->log();
    EXPECT_NE(log.find("zor-engine: table drivers: DBFCDX, _DBFCDX, CAVODBF ("), std::string::npos) << log;
    EXPECT_NE(log.find("; LUMCDX (/"), std::string::npos) << log;
    EXPECT_NE(log.find("/libLUMCDX.so) laid over the served tables: transactions are journalled\n"), std::string::npos)
        << log;
    EXPECT_LT(log.find("table drivers:"), log.find("serving on port")) << log;
}

TEST_F(EngineProgram, TheReadmeClientProgramAppendsSeeksAndReads) {
    const zct::fs::path client = work->path() / "client";
    zct::fs::create_directories(client);
    auto settings = [&](const std::string& password) {
        std::ofstream(client / "Zor.ini") << "[Connection]\nServerName=127.0.0.1\nServerPort=" << enginePort
                                          << "\nUserName=u\nUserPassword=" << password << "\n";
    };
    settings("p");
    ASSERT_EQ(runIn(client, {CLIENT_EXAMPLE, "900001"}), 0) << zct::readFile(client / "err.txt");
    EXPECT_EQ(zct::readFile(client / "out.txt"),
              "appended record 3001; ID 900001 found at record 3001, NAME \"Example client\"\n");
    // The file on disk holds the record, under its key.
    ASSERT_NE(openLocal("customer", "LOCALCUST"), nullptr);
    rdd::OrdSetFocus(rt::Usual("ID"));
    ASSERT_TRUE(rdd::DbSeek(rt::Usual(900001)));
    EXPECT_EQ(rdd::RecNo(), 3001u);
    EXPECT_EQ(std::string(rt::trimView(rdd::FieldGet(rdd::FieldPos("NAME")).str())), "Example client");
    rdd::DbCloseArea();

    // Where its failures are reported: a refused login on standard error (the
    // driver's message), a failed open through the error block and in the driver's log.
    settings("wrong");
    EXPECT_EQ(runIn(client, {CLIENT_EXAMPLE, "900002"}), 1);
    EXPECT_NE(zct::readFile(client / "err.txt").find("Connection failed!"), std::string::npos)
        << zct::readFile(client / "err.txt");
    settings("p");
    zct::fs::rename(root / "customer.dbf", root / "moved.dbf");
    EXPECT_EQ(runIn(client, {CLIENT_EXAMPLE, "900002"}), 1);
    EXPECT_NE(zct::readFile(client / "err.txt").find("error: Cannot open file: customer.dbf"), std::string::npos)
        << zct::readFile(client / "err.txt");
    EXPECT_NE(zct::readFile(client / "ZORCDX.RDD.LOG").find("Cannot open file: customer.dbf"), std::string::npos);
}

TEST_F(EngineProgram, TransactionsJournalAndRollBack) {
    ASSERT_NE(openRemote("LOOP", "R"), nullptr) << lastRaisedDescription();
    zorcdx::StBegin();
    EXPECT_EQ(zorcdx::StCount(), 1) << engineProcess->log();
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(3)) && rdd::RLock());
    rdd::FieldPut(2, rt::Usual("CHANGED"));
    ASSERT_TRUE(rdd::DbCommit());
    EXPECT_EQ(name(3), "CHANGED");
    zorcdx::StRollBack();
    EXPECT_EQ(zorcdx::StCount(), 0);
    EXPECT_EQ(name(3), "name 3");
    EXPECT_EQ(raisedCount(), 0u) << lastRaisedDescription();
}

TEST_F(EngineProgram, AfterTheServerLostTheSessionALoopOverTheTableEnds) {
    rdd::WorkArea* a = openRemote("LOOP", "R");
    ASSERT_NE(a, nullptr) << lastRaisedDescription();
    rdd::DbGoTop();
    rdd::DbSkip(3);
    ASSERT_EQ(rdd::RecNo(), 4u);
    // The server is killed and started again: it knows no session of this client.
    engineProcess->stop(SIGKILL);
    engineProcess = std::make_unique<zct::EngineProcess>(work->path(), root, enginePort);
    ASSERT_TRUE(engineProcess->running()) << engineProcess->log();
    const size_t before = raisedCount();
    // DO WHILE !EOF(); SKIP; ENDDO, bounded.
    uint32_t skips = 0;
    while (!rdd::Eof() && skips < 5 * kLoopRecords) {
        rdd::DbSkip(1);
        ++skips;
    }
    EXPECT_TRUE(rdd::Eof());
    EXPECT_LE(skips, kLoopRecords);
    EXPECT_GT(raisedCount(), before) << "the failed move raised its error";
    rt::Usual err = lastRaised();
    ASSERT_TRUE(err.isObject());
    EXPECT_EQ(rt::errGet(err.objectRef(), "SUBCODE").toInt64(), zor40::kSessionLostSubCode)
        << rt::errGet(err.objectRef(), "DESCRIPTION").string();
    // The other moves end at end of file too, each with its error.
    for (auto move : {+[] { return rdd::DbGoTop(); }, +[] { return rdd::DbGoBottom(); },
                      +[] { return rdd::DbGoto(rt::Usual(5)); }}) {
        const size_t raisedBefore = raisedCount();
        move();
        EXPECT_TRUE(rdd::Eof());
        EXPECT_GT(raisedCount(), raisedBefore);
    }
}

}  // namespace
