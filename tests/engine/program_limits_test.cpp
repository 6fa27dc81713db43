// The zor-engine program as a hostile or careless user meets it: files of a
// table (memo file, index bags, redo files, archives) planted as links to
// places outside the served root, through every command that opens or makes
// one; a user's share of the work areas; the bound on the life time-out and on
// how long a dropped session keeps its locks; failed logins that wait longer
// and longer, up to a bound; a frame that trickles in; the password prompt of
// --hash-password on a terminal.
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
#include <fstream>
#include <iterator>
#include <thread>

#include "engine/login/password_hash.h"
#include "engine_program.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "raw_client.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using tb::sym;

// Builds one field description {name, type, len, 0} in the array shape that both DbCreate and the
// DBCREATE command take; for example, field("NAME", "C", 10) gives {"NAME", "C", 10, 0}, and the
// fourth element is always 0.
rt::Usual field(const char* name, const char* type, int len) {
    return rt::Usual(rt::Array{rt::Usual(name), rt::Usual(type), rt::Usual(len), rt::Usual(0)});
}

// Reads the whole file as raw bytes through stream iterators, so tests can compare an outside file
// before and after the engine runs; a file that cannot be opened yields an empty string.
std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Uses the steady clock, so changes to the wall clock cannot skew the timing checks; the count is
// truncated to whole milliseconds.
long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The program serving "served" with the users clerk1/secret and clerk2/secret2,
// and a table T there (a name, a memo and a production bag with one tag), one
// record; beside the root, "outside" holds what must stay out of reach.
class ServedProgram : public tb::Program {
protected:
    // The base SetUp runs first because it provides dir, which every path here is built from.
    void SetUp() override {
        Program::SetUp();
        served = dir / "served";
        outside = dir / "outside";
        fs::create_directory(outside);
        // Cheap hashes: the logins of these tests check many passwords.
        std::ofstream(dir / "users") << "clerk1 1 " << engine::hashPassword("secret", 1000) << "\nclerk2 1 "
                                     << engine::hashPassword("secret2", 1000) << "\n";
        // The Db* and Ord* calls below take no area argument and act on the area selected here.
        rdd::AreaSelection sel(rdd::firstFreeArea());
        // The memo field NOTE is what gives the table its T.FPT file, which the assertion at the
        // end of SetUp checks.
        ASSERT_TRUE(rdd::DbCreate((served / "T.DBF").string(),
                                  rt::Usual(rt::Array{field("NAME", "C", 10), field("NOTE", "M", 10)}), "DBFCDX", true,
                                  false, "MADE"));
        // Appends the one record; the FieldPut calls address fields by position, 1 for NAME and 2
        // for NOTE.
        ASSERT_TRUE(rdd::DbAppend());
        rdd::FieldPut(1, rt::Usual("first"));
        rdd::FieldPut(2, rt::Usual("a memo"));
        // No bag name is given, so the tag goes into the production bag T.CDX, whose existence is
        // asserted below.
        ASSERT_TRUE(rdd::OrdCreate(rt::Usual(), rt::Usual("NAME"), rt::Usual("NAME")));
        // The table is closed before any server starts, so the later tests that replace T.FPT or
        // T.CDX with links work on complete files.
        rdd::DbCloseArea();
        ASSERT_TRUE(fs::exists(served / "T.FPT"));
        ASSERT_TRUE(fs::exists(served / "T.CDX"));
    }
    // startServer fills server, c and port; extra is appended to the program's arguments, as in
    // {"--areas-per-user", "3"}.
    void start(std::vector<std::string> extra = {}) { startServer(server, c, port, std::move(extra)); }
    // A client logged in from `from` as the user; the login reply.
    rt::Array login(tb::RawClient& client, const char* user = "clerk1", const char* password = "secret") {
        // The reply's element 1 is the status (0 accepted, 1001 refused in these tests), and
        // element 4 is the value a later PID_RECOVER sends back.
        client.sendArray(rt::Array{"LI", user, password, rt::Usual(0), "\\\\PC01:OFFICE\\clerk1"});
        return client.readArray(20000);
    }
    // {status, values...} of a call.
    static rt::Array call(tb::RawClient& client, uint16_t object, const rt::Array& command) {
        // Element 1 of the reply is the call's own array, {status, values...}; a status of 0 means
        // success, and -1 means refusal in these tests.
        client.request(tb::makeLong(object, 1 + 4), command);
        return client.readArray(20000).at(1).array();
    }
    // On success, element 1 of the result is the object number that later calls on the opened
    // table use; passing shared as false opens the table exclusively.
    static rt::Array open(tb::RawClient& client, const char* alias, bool shared = true, const char* source = "T") {
        return call(client, 0,
                    rt::Array{sym("NEW"), sym("RDDSERVER2"), rt::Usual(source), rt::Usual(shared), rt::Usual(false),
                              rt::Usual("DBFCDX"), rt::Usual(), rt::Usual(1), rt::Usual(false), sym(alias)});
    }
    // A copy of the table's file outside the root, and a link to it in its place.
    fs::path linkOutCopy(const std::string& name) {
        // The copy is made before the original is removed, and the link gets the original name, so
        // the engine looks up the same path it always did; copy_file throws if the target exists,
        // so each name can be linked out once per test.
        const fs::path there = outside / name;
        fs::copy_file(served / name, there);
        fs::remove(served / name);
        fs::create_symlink(there, served / name);
        return there;
    }

    // The root the program serves and the sibling directory it must never touch.
    fs::path served, outside;
    // The running program, started by start(); its errSoFar and waitForError give the tests its
    // log.
    std::unique_ptr<tb::Child> server;
    // The first client, connected by start(); tests reset it to drop its session.
    std::unique_ptr<tb::RawClient> c;
    // Stays 0 until start() fills it in.
    uint16_t port = 0;
};

// A link planted as a table's file must never lead the engine outside: opened,
// written, created, zipped, whatever the command.
class Confinement : public ServedProgram {};

// Opening must fail as a whole, with -1, rather than serve the table without its memo; the
// unchanged bytes show the outside copy was not written.
TEST_F(Confinement, AMemoFileLinkedOutsideIsNeverOpened) {
    const fs::path memo = linkOutCopy("T.FPT");
    const std::string before = bytesOf(memo);
    start();
    login(*c);
    rt::Array opened = open(*c, "T");
    EXPECT_EQ(opened.at(0).toInt64(), -1) << "a table whose memo file cannot be reached is not served";
    EXPECT_EQ(bytesOf(memo), before);
}

// Unlike a memo file, an unreachable bag still lets the table open; both commits must succeed
// while leaving the outside bag byte for byte the same.
TEST_F(Confinement, AProductionBagLinkedOutsideIsNeitherWrittenNorZipped) {
    const fs::path bag = linkOutCopy("T.CDX");
    const std::string before = bytesOf(bag);
    start();
    login(*c);
    rt::Array opened = open(*c, "T");
    ASSERT_EQ(opened.at(0).toInt64(), 0);
    const uint16_t t = uint16_t(opened.at(1).toInt64());
    ASSERT_TRUE(call(*c, t, rt::Array{sym("RLOCK"), rt::Usual(1), rt::Usual(false)}).at(1).asLogic());
    // Each change is a pair {field number, new value}: one for NAME, one for the memo field NOTE.
    rt::Array changes{rt::Usual(rt::Array{rt::Usual(1), rt::Usual("changed")}),
                      rt::Usual(rt::Array{rt::Usual(2), rt::Usual("another memo")})};
    EXPECT_EQ(call(*c, t, rt::Array{sym("COMMIT"), rt::Usual(""), rt::Usual(1), rt::Usual(false), rt::Usual(changes),
                                    rt::Usual()}).at(0).toInt64(),
              0);
    EXPECT_EQ(call(*c, t, rt::Array{sym("COMMIT"), rt::Usual(""), rt::Usual(0), rt::Usual(true), rt::Usual(changes),
                                    rt::Usual()}).at(0).toInt64(),
              0);
    EXPECT_EQ(bytesOf(bag), before);

    // The archive's bytes are in element 4 of the returned values; the file names stored in it are
    // found by searching those bytes as plain text.
    rt::Array zipped = call(*c, t, rt::Array{sym("_ZIPAREAFILES2")});
    ASSERT_EQ(zipped.at(0).toInt64(), 0);
    const std::string archive = zipped.at(1).array().at(4).string();
    EXPECT_NE(archive.find("T.DBF"), std::string::npos);
    EXPECT_NE(archive.find("T.FPT"), std::string::npos);
    EXPECT_EQ(archive.find("T.CDX"), std::string::npos) << "the outside file was zipped for the client";
}

// X.CDX dangles, so making a bag through it would create outside/MADE.CDX; Y.CDX leads to a real
// bag outside, which opening or adding a tag would read or change.
TEST_F(Confinement, BagsThatClientsNameAreNeitherMadeNorOpenedThroughLinks) {
    fs::create_symlink(outside / "MADE.CDX", served / "X.CDX");  // dangling, out of the root
    fs::copy_file(served / "T.CDX", outside / "Y.CDX");
    fs::create_symlink(outside / "Y.CDX", served / "Y.CDX");     // a real bag, outside
    const std::string before = bytesOf(outside / "Y.CDX");
    start();
    login(*c);
    // The table is opened exclusively for the order commands that follow.
    rt::Array opened = open(*c, "T", false);
    ASSERT_EQ(opened.at(0).toInt64(), 0);
    const uint16_t t = uint16_t(opened.at(1).toInt64());
    // A call counts only if its status is 0 and its value is true, because a call can report 0
    // while its value says it failed.
    auto succeeded = [](const rt::Array& r) { return r.at(0).toInt64() == 0 && r.at(1).asLogic(); };
    EXPECT_FALSE(succeeded(call(*c, t, rt::Array{sym("CREATEORDER"), rt::Usual("BYNAME"), rt::Usual("X"),
                                                 rt::Usual("NAME"), rt::Usual(false)})));
    // symlink_status does not follow links, so anything created at that path, even a link, counts.
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "MADE.CDX"))) << "a bag was made through the dangling link";
    EXPECT_FALSE(succeeded(call(*c, t, rt::Array{sym("SETINDEX"), rt::Usual("Y")})));
    EXPECT_FALSE(succeeded(call(*c, t, rt::Array{sym("CREATEORDER"), rt::Usual("OTHER"), rt::Usual("Y"),
                                                 rt::Usual("NAME"), rt::Usual(false)})));
    EXPECT_EQ(bytesOf(outside / "Y.CDX"), before);
}

// Both victims hold text that is not a redo file, so any read, write or truncation through the
// links changes or misuses them.
TEST_F(Confinement, RedoFilesLinkedOutsideAreNeverReadOrWritten) {
    const std::string text = "a file of someone else's, not a redo file";
    std::ofstream(outside / "commit-victim") << text;
    std::ofstream(outside / "pack-victim") << text;
    fs::create_symlink(outside / "commit-victim", served / "T.DBF.commit");
    fs::create_symlink(outside / "pack-victim", served / "T.DBF.pack");
    start();
    login(*c);
    rt::Array opened = open(*c, "T");
    // The plain existence of files with the redo names must not block opening the table.
    ASSERT_EQ(opened.at(0).toInt64(), 0) << "the links are no redo files of the table";
    uint16_t t = uint16_t(opened.at(1).toInt64());
    // A commit of the local driver makes its redo file first: not through the link.
    ASSERT_EQ(call(*c, t, rt::Array{sym("INFOEX"), rt::Usual(2500), rt::Usual(), rt::Usual(1)}).at(0).toInt64(), 0);
    ASSERT_TRUE(call(*c, t, rt::Array{sym("RLOCK"), rt::Usual(1), rt::Usual(false)}).at(1).asLogic());
    rt::Array changes{rt::Usual(rt::Array{rt::Usual(1), rt::Usual("in a trans")})};
    call(*c, t, rt::Array{sym("COMMIT"), rt::Usual(""), rt::Usual(1), rt::Usual(false), rt::Usual(changes), rt::Usual()});
    // The INFOEX calls bracket the commit; the one after it must not report success, because the
    // redo file could not be made at the linked path.
    rt::Array committed = call(*c, t, rt::Array{sym("INFOEX"), rt::Usual(2501), rt::Usual(), rt::Usual(1)});
    EXPECT_FALSE(committed.at(0).toInt64() == 0 && committed.at(1).asLogic()) << "committed without a redo file";
    EXPECT_EQ(bytesOf(outside / "commit-victim"), text);
    // The link itself is left in place and not replaced with a file.
    EXPECT_TRUE(fs::is_symlink(served / "T.DBF.commit"));
    call(*c, t, rt::Array{sym("INFOEX"), rt::Usual(2502), rt::Usual(), rt::Usual(1)});
    // Closes the shared area so the table can be reopened exclusively for the pack.
    call(*c, t, rt::Array{sym("AXIT")});

    // A pack writes the packed table into its redo file first: not through the link.
    opened = open(*c, "T", false);
    ASSERT_EQ(opened.at(0).toInt64(), 0);
    t = uint16_t(opened.at(1).toInt64());
    // Record 1 is marked deleted so the pack has something to remove.
    call(*c, t, rt::Array{sym("DELETE"), rt::Usual(1)});
    EXPECT_EQ(call(*c, t, rt::Array{sym("PACK")}).at(0).toInt64(), -1);
    EXPECT_EQ(bytesOf(outside / "pack-victim"), text);
    // Nor through a dangling one.
    fs::remove(served / "T.DBF.pack");
    fs::create_symlink(outside / "pack-made", served / "T.DBF.pack");
    EXPECT_EQ(call(*c, t, rt::Array{sym("PACK")}).at(0).toInt64(), -1);
    // As before, symlink_status catches a file or link created at the dangling target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "pack-made")));
}

// N.FPT is a dangling link to the outside, so creating table N with a memo field would make its
// memo file there.
TEST_F(Confinement, ATableIsNotCreatedWithAMemoFileThroughALink) {
    fs::create_symlink(outside / "N.FPT", served / "N.FPT");
    start();
    login(*c);
    // NEW of RDDSPACE returns an object number in element 1, and DBCREATE is sent to that object.
    const uint16_t space = uint16_t(call(*c, 0, rt::Array{sym("NEW"), sym("RDDSPACE")}).at(1).toInt64());
    rt::Array made = call(*c, space, rt::Array{sym("DBCREATE"), rt::Usual("N"),
                                               rt::Usual(rt::Array{field("NAME", "C", 10), field("NOTE", "M", 10)}),
                                               rt::Usual("DBFCDX"), rt::Usual()});
    EXPECT_FALSE(made.at(0).toInt64() == 0 && made.at(1).asLogic());
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "N.FPT"))) << "a memo file was made outside";
}

// The program's bounds on what one user may take.
class ProgramLimits : public ServedProgram {};

// c and second are both clerk1, so A1, A2 and B1 fill clerk1's share of 3 across two sessions, and
// B2 is refused; clerk2 has a share of its own.
TEST_F(ProgramLimits, AUserHoldsItsShareOfWorkAreasOverItsSessionsAndNoMore) {
    start({"--areas-per-user", "3"});
    login(*c);
    tb::RawClient second(port), other(port);
    login(second);
    login(other, "clerk2", "secret2");
    ASSERT_EQ(open(*c, "A1").at(0).toInt64(), 0);
    rt::Array a2 = open(*c, "A2");
    ASSERT_EQ(a2.at(0).toInt64(), 0);
    ASSERT_EQ(open(second, "B1").at(0).toInt64(), 0);
    rt::Array refused = open(second, "B2");
    ASSERT_EQ(refused.at(0).toInt64(), -1);
    // The refusal's message is element 5 of the error array the call returns.
    EXPECT_NE(refused.at(1).array().at(5).string().find("a user may hold 3 at once"), std::string::npos)
        << refused.at(1).array().at(5).string();
    EXPECT_EQ(open(other, "C1").at(0).toInt64(), 0) << "another user still opens tables";
    // AXIT releases A2's area, returning one unit of clerk1's share.
    call(*c, uint16_t(a2.at(1).toInt64()), rt::Array{sym("AXIT")});
    EXPECT_EQ(open(second, "B2").at(0).toInt64(), 0) << "a released area is the user's again";
}

// The life time-out is capped at 7 s; a dropped session that holds locks is given only 1 s.
TEST_F(ProgramLimits, TheLifeTimeOutIsBoundedAndADroppedSessionsLocksGoSoon) {
    start({"--max-life-timeout", "7", "--locked-life-timeout", "1"});
    const int32_t locking = int32_t(login(*c).at(4).toInt64());
    auto lifeTimeout = [](tb::RawClient& client, const rt::Usual& seconds) {
        // The call returns the time-out in force before it: 300 at first, then 7 each time,
        // because both 1e300 and 600 are clamped to 7.
        return call(client, 0, rt::Array{sym("_SYS"), sym("SETLIFETIMEOUT"), seconds}).at(1).array().at(0).toInt64();
    };
    EXPECT_EQ(lifeTimeout(*c, rt::Usual(1e300)), 300);
    EXPECT_EQ(lifeTimeout(*c, rt::Usual(int32_t(600))), 7) << "clamped to the most";
    EXPECT_EQ(lifeTimeout(*c, rt::Usual(int32_t(600))), 7);
    rt::Array opened = open(*c, "T");
    ASSERT_EQ(opened.at(0).toInt64(), 0);
    ASSERT_TRUE(call(*c, uint16_t(opened.at(1).toInt64()), rt::Array{sym("RLOCK"), rt::Usual(1), rt::Usual(false)})
                    .at(1)
                    .asLogic());
    // This session takes no locks; both sessions are dropped by closing their clients.
    auto idle = std::make_unique<tb::RawClient>(port);
    const int32_t waiting = int32_t(login(*idle).at(4).toInt64());
    c.reset();
    idle.reset();

    tb::RawClient other(port);
    login(other, "clerk2", "secret2");
    rt::Array mine = open(other, "T2");
    ASSERT_EQ(mine.at(0).toInt64(), 0);
    const uint16_t t = uint16_t(mine.at(1).toInt64());
    const auto start = Clock::now();
    bool locked = false;
    // Retries the lock on record 1 every 100 ms for up to 15 s; it is only granted once the
    // dropped session's lock is released after its 1 s.
    while (!locked && msSince(start) < 15000) {
        locked = call(other, t, rt::Array{sym("RLOCK"), rt::Usual(1), rt::Usual(false)}).at(1).asLogic();
        if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(locked) << "the dropped session kept its lock";
    EXPECT_TRUE(server->waitForError("while holding locks", 5000)) << server->errSoFar;

    tb::RawClient late(port), resumer(port);
    late.sendArray(rt::Array{"PID_RECOVER", rt::Usual(locking)});
    // The locking session is gone, so recovering it fails; the idle one still lives within its
    // life time-out of at most 7 s, so recovering it succeeds.
    EXPECT_FALSE(late.readArray().at(0).asLogic()) << "the session that held the lock has ended";
    resumer.sendArray(rt::Array{"PID_RECOVER", rt::Usual(waiting)});
    EXPECT_TRUE(resumer.readArray().at(0).asLogic()) << "a session without locks waits its life time-out";
}

TEST_F(ProgramLimits, FailedLoginsWaitLongerAndLongerUpToABoundWithoutLockingTheUserOut) {
    // 20 ms first, doubling: up to 320 ms for the name, 1,280 ms for the address.
    start({"--login-delay-ms", "20"});
    c.reset();
    const long long expected[] = {0, 0, 0, 20, 40, 80, 160, 320, 640, 1280};
    for (size_t i = 0; i < std::size(expected); ++i) {
        tb::RawClient guesser(port, "127.0.0.1", "127.0.0.2");
        const auto start = Clock::now();
        rt::Array refused = login(guesser, "clerk1", ("guess" + std::to_string(i)).c_str());
        const long long took = msSince(start);
        EXPECT_EQ(refused.at(1).toInt64(), 1001);
        // Allows 10% under the expected wait and 5 s over it for scheduling.
        EXPECT_GE(took, expected[i] * 9 / 10) << "attempt " << i + 1;
        EXPECT_LT(took, expected[i] + 5000) << "attempt " << i + 1;
    }
    // The rightful user, from an address of its own, waits the name's bound at most.
    tb::RawClient rightful(port, "127.0.0.1", "127.0.0.3");
    const auto start = Clock::now();
    EXPECT_EQ(login(rightful).at(1).toInt64(), 0);
    const long long took = msSince(start);
    EXPECT_GE(took, 320 * 9 / 10);
    EXPECT_LT(took, 320 + 5000);
    ASSERT_TRUE(server->waitForError("logins from 127.0.0.2 are slowed after 9 failures in a row: each waits 1.28 s "
                                     "(the most)",
                                     5000))
        << server->errSoFar;
    EXPECT_NE(server->errSoFar.find("logins of user clerk1 are slowed after 3 failures in a row: each waits 0.02 s"),
              std::string::npos)
        << server->errSoFar;
    // The guessed passwords all contain "guess", so finding it anywhere in the log would mean a
    // password was written there.
    EXPECT_EQ(server->errSoFar.find("guess"), std::string::npos) << "a password reached the log";
}

TEST_F(ProgramLimits, AFrameThatTricklesInIsDroppedWithinItsTime) {
    start({"--frame-seconds", "1"});
    login(*c);
    // The ping shows the session works before the trickle starts.
    EXPECT_TRUE(call(*c, 0, rt::Array{sym("_SYS"), sym("PINGPONG")}).at(1).asLogic());
    // A request of 40-odd bytes, one byte every 250 ms: each well within the
    // 60 s stall limit, the whole far past the frame's second.
    const tb::Bytes frame =
        c->frameOf(tb::blob(rt::Array{rt::Usual(tb::makeLong(0, 4)), rt::Usual(rt::Array{sym("_SYS"), sym("PINGPONG")}),
                                      rt::Usual(0)}));
    // More than 20 bytes at 250 ms each takes over 5 s, so a drop within the 4 s checked below can
    // only come from the 1 s frame limit.
    ASSERT_GT(frame.size(), 20u);
    const auto start = Clock::now();
    bool dropped = false;
    // A drop shows up either as a send that throws or as the peer closing within the 250 ms wait
    // after each byte.
    for (uint8_t byte : frame) {
        try {
            c->sendRaw(tb::Bytes{byte});
        } catch (const std::runtime_error&) {
            dropped = true;
            break;
        }
        if (c->closedByPeer(250)) {
            dropped = true;
            break;
        }
    }
    EXPECT_TRUE(dropped);
    EXPECT_LT(msSince(start), 4000);
    EXPECT_TRUE(server->waitForError("the frame did not come whole in time", 5000)) << server->errSoFar;
}

// --hash-password on a terminal: a prompt, and the password never echoed.
TEST_F(ProgramLimits, HashingAPasswordOnATerminalPromptsAndEchoesNothing) {
    // Runs the program on a pseudo-terminal: descriptors 0, 1 and 2 are opened on the slave side,
    // and POSIX_SPAWN_SETSID makes the child a session leader, so the slave becomes its
    // controlling terminal and the program sees a terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slaveName = ptsname(master);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&fa, fd, slaveName.c_str(), O_RDWR, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::vector<char*> argv{const_cast<char*>(ZOR_ENGINE_PROGRAM), const_cast<char*>("--hash-password"), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, ZOR_ENGINE_PROGRAM, &fa, &attr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    std::string screen;
    // Polls in 100 ms slices, appending output to screen until until appears or ms runs out; an
    // empty until reads for the full time, and a read that returns 0 or fails ends the loop.
    auto readFor = [&](int ms, const std::string& until) {
        const auto start = Clock::now();
        while (msSince(start) < ms && (until.empty() || screen.find(until) == std::string::npos)) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[512];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            screen.append(buf, size_t(n));
        }
    };
    readFor(10000, "Password: ");
    ASSERT_NE(screen.find("Password: "), std::string::npos) << screen;
    ASSERT_EQ(::write(master, "Tr0ub4dor\n", 10), 10);
    readFor(10000, "pbkdf2-sha256$");
    // A further 500 ms catches any output after the hash, such as an echoed password.
    readFor(500, "");
    int status = 0;
    const auto waited = Clock::now();
    // Waits up to 10 s for the child to exit, then kills and reaps it so that no process outlives
    // the test.
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (msSince(waited) > 10000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    EXPECT_EQ(screen.find("Tr0ub4dor"), std::string::npos) << "the password was echoed: " << screen;
    const size_t at = screen.find("pbkdf2-sha256$");
    ASSERT_NE(at, std::string::npos) << screen;
    // The terminal ends lines with "\r\n", so the hash runs up to the first CR or LF.
    std::string hash = screen.substr(at, screen.find_first_of("\r\n", at) - at);
    EXPECT_TRUE(engine::checkPassword("Tr0ub4dor", hash)) << hash;
}

}  // namespace
