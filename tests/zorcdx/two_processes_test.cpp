// Two client processes on one shared table: this test's and a child program
// (remote_client) with its own connection to the engine. Record and file locks
// exclude each other across processes and go with the close; a locked record
// is fresh after the other process wrote it; pack and zap are seen by the other.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "driver_fixture.h"
#include "line_child.h"

namespace {

using zct::DriverTest;

// The remote client program, as another user of the same engine.
class OtherProcess : public zct::LineChild {
public:
    OtherProcess(const std::string& dir, uint16_t port) : LineChild({REMOTE_CLIENT, dir, std::to_string(port)}) {}
};

class TwoProcesses : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        connect();
        mine = openRemote("CUSTOMER", "R");
        ASSERT_NE(mine, nullptr) << lastRaisedDescription();
        zct::fs::create_directories(work->path() / "other");
        other.emplace((work->path() / "other").string(), port());
        ASSERT_EQ(other->ask(""), "ready");
        ASSERT_EQ(other->ask("open CUSTOMER"), "1");
    }
    void TearDown() override {
        if (other) { EXPECT_EQ(other->end(), 0); }
        other.reset();
        DriverTest::TearDown();
    }
    std::string name(uint32_t recno) {
        rdd::AreaSelection s(mine->uiArea);
        rdd::DbGoto(rt::Usual(int32_t(recno)));
        return std::string(rt::trimView(rdd::FieldGet(2).str()));
    }
    bool rlock(uint32_t recno) {
        rdd::AreaSelection s(mine->uiArea);
        return rdd::DbRLock(rt::Usual(int32_t(recno)));
    }
    rdd::WorkArea* mine = nullptr;
    std::optional<OtherProcess> other;
};

TEST_F(TwoProcesses, RecordLocksExcludeEachOtherUntilUnlockedOrClosed) {
    ASSERT_EQ(other->ask("rlock 5"), "1");
    ASSERT_EQ(other->ask("rlock 6"), "1");
    EXPECT_FALSE(rlock(5));
    EXPECT_FALSE(rlock(6));
    EXPECT_TRUE(rlock(7));
    EXPECT_EQ(other->ask("rlock 7"), "0");
    // At end of file a given record's lock is still asked for.
    {
        rdd::AreaSelection s(mine->uiArea);
        rdd::DbGoto(rt::Usual(int32_t(0)));
        ASSERT_TRUE(rdd::Eof());
        EXPECT_FALSE(rdd::DbRLock(rt::Usual(int32_t(6))));
    }
    // Unlocking a given id frees that record only.
    ASSERT_EQ(other->ask("unlock 5"), "1");
    EXPECT_TRUE(rlock(5));
    EXPECT_FALSE(rlock(6));
    // The close releases the other's locks.
    ASSERT_EQ(other->ask("close"), "1");
    EXPECT_TRUE(rlock(6));
}

TEST_F(TwoProcesses, AFileLockExcludesTheOthersLocksUntilReleased) {
    ASSERT_EQ(other->ask("flock"), "1");
    EXPECT_FALSE(rlock(3));
    {
        rdd::AreaSelection s(mine->uiArea);
        EXPECT_FALSE(rdd::FLock());
    }
    ASSERT_EQ(other->ask("unlock"), "1");
    EXPECT_TRUE(rlock(3));
    EXPECT_EQ(other->ask("flock"), "0");
}

TEST_F(TwoProcesses, ALockedRecordIsFreshAfterTheOtherProcessWroteIt) {
    const std::string before = name(10);
    ASSERT_EQ(other->ask("rlock 10"), "1");
    ASSERT_EQ(other->ask("put 10 BY OTHER"), "1");
    ASSERT_EQ(other->ask("unlock"), "1");
    // The area still shows its own image until the lock re-reads the record.
    ASSERT_TRUE(rlock(10));
    EXPECT_EQ(name(10), "BY OTHER");
    EXPECT_NE(before, "BY OTHER");
    // And the other reads what this process writes under its lock.
    {
        rdd::AreaSelection s(mine->uiArea);
        rdd::FieldPut(2, rt::Usual("BY THIS"));
        ASSERT_TRUE(rdd::DbCommit());
        rdd::DbUnlock();
    }
    EXPECT_EQ(other->ask("rlock 10"), "1");
    EXPECT_EQ(other->ask("name 10"), "BY THIS");
}

TEST_F(TwoProcesses, PackAndZapAreSeenByTheOtherProcess) {
    // The walk ends at end of file, where the file lock is still asked for.
    EXPECT_EQ(other->ask("count"), "3000");
    // The other packs: this process walks the packed table.
    ASSERT_EQ(other->ask("flock"), "1");
    ASSERT_EQ(other->ask("pack"), "1") << other->ask("why");
    ASSERT_EQ(other->ask("unlock"), "1");
    {
        rdd::AreaSelection s(mine->uiArea);
        uint32_t count = 0;
        for (rdd::DbGoTop(); !rdd::Eof() && count < 4000; rdd::DbSkip(1)) ++count;
        EXPECT_EQ(count, 2848u);
        EXPECT_EQ(rdd::LastRec(), 2848u);
    }
    // This one zaps: the other sees an empty table.
    {
        rdd::AreaSelection s(mine->uiArea);
        ASSERT_TRUE(rdd::FLock());
        ASSERT_TRUE(rdd::DbZap());
        rdd::DbUnlock();
    }
    EXPECT_EQ(other->ask("count"), "0");
}

TEST_F(TwoProcesses, UnlockAndCloseReleaseTheLocksEvenAfterAFailedCommit) {
    rdd::AreaSelection s(mine->uiArea);
    // A write at end of file is nothing written, as on the local driver.
    rdd::OrdSetFocus(rt::Usual("NAME"));
    ASSERT_TRUE(rdd::FLock());
    EXPECT_FALSE(rdd::DbSeek(rt::Usual("\xFF\xFF")));
    ASSERT_TRUE(rdd::Eof());
    rdd::FieldPut(2, rt::Usual("LOST"));
    EXPECT_TRUE(rdd::DbCommit());
    EXPECT_TRUE(rdd::DbUnlock());
    EXPECT_EQ(raisedCount(), 0u) << lastRaisedDescription();
    EXPECT_TRUE(rdd::DbGoTop());
    EXPECT_FALSE(rdd::Eof());
    EXPECT_EQ(other->ask("flock"), "1");
    ASSERT_EQ(other->ask("unlock"), "1");
    // The server refuses the commits from here on.
    server->instruments().setReplyRewrite([](const rt::Array& command, rt::Array& reply) {
        if (command.at(0).asSymbol() == rt::Symbol("COMMIT") && reply.size() > 1) reply[1] = rt::Usual(0);
    });
    ASSERT_TRUE(rdd::FLock());
    rdd::DbGoto(rt::Usual(5));
    rdd::FieldPut(2, rt::Usual("REFUSED"));
    EXPECT_FALSE(rdd::DbCommit());
    rdd::DbUnlock();
    EXPECT_FALSE(mine->fHot);
    EXPECT_EQ(other->ask("rlock 5"), "1");
    ASSERT_EQ(other->ask("unlock"), "1");
    ASSERT_TRUE(rdd::FLock());
    rdd::FieldPut(2, rt::Usual("REFUSED"));
    EXPECT_FALSE(rdd::DbCommit());
    rdd::DbCloseArea();
    EXPECT_EQ(other->ask("flock"), "1");
    server->instruments().setReplyRewrite(nullptr);
}

}  // namespace
