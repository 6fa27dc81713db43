// Tables shared by two processes: concurrent appends, record locks, exclusive
// opens, and changes of another process seen after a refresh or a lock.
#include <filesystem>
#include <set>
#include <thread>

#include "platform/os/file_handles.h"
#include "platform/os/process.h"
#include "platform/os/region_lock.h"
#include "rdd_test_support.h"

using namespace rdd;
using rddtest::RddTest;

namespace {

// Before each test the fixture creates shared.dbf with a numeric ID, a 12-byte NAME and a memo
// NOTE. Child processes get an argument list whose first word picks what the child does. The tests
// read the child's exit code: 0 for success, 1 when a lock is refused, and 2 when the open itself
// fails.
class DbfSharing : public RddTest {
protected:
    void SetUp() override {
        RddTest::SetUp();
        path = dir / "shared.dbf";
        ASSERT_TRUE(DbCreate(path, rddtest::structure({{"ID", "N", 8, 0}, {"NAME", "C", 12, 0}, {"NOTE", "M", 10, 0}})));
    }
    int start(std::vector<std::string> args) { return startChild(std::move(args)); }
    // Waits for a child started by start and returns its exit code, as given by finishChild with
    // this timeout argument.
    int finish(int pid) { return finishChild(pid, 60000); }
    int run(std::vector<std::string> args) { return finish(start(std::move(args))); }
    // Opens the table in a new area with DBFCDX; the last argument is the shared flag, which the
    // exclusive test sets to false.
    void openShared(std::string_view alias = "S") { ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, alias, true)); }
    std::string path;
};

TEST_F(DbfSharing, TwoProcessesAppendingLoseNothing) {
    openShared();
    const int each = 300;
    int pid = start({"append", path, std::to_string(each), "100000"});
    for (int i = 1; i <= each; ++i) {
        ASSERT_TRUE(DbAppend());
        FieldPut(1, rt::Usual(i));
        FieldPut(2, rt::Usual("parent"));
        FieldPut(3, rt::Usual("memo " + std::to_string(i)));
        // Committing after each record makes the parent's writes interleave with the child's
        // appends instead of landing in one batch.
        ASSERT_TRUE(DbCommit());
    }
    ASSERT_EQ(finish(pid), 0);
    EXPECT_EQ(RecCount(), uint32_t(2 * each));
    std::set<long long> ids;
    for (DbGoTop(); !Eof(); DbSkip(1)) {
        long long id = FieldGet(1).toInt64();
        ids.insert(id);
        // Only the parent's own records (IDs 1..each) have a memo text that is known here.
        if (id <= each) {
            EXPECT_EQ(FieldGet(3).string(), "memo " + std::to_string(id));
        }
    }
    // 600 distinct IDs mean no append of either process overwrote a record of the other.
    EXPECT_EQ(ids.size(), size_t(2 * each));
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 100000 + each);
    ASSERT_TRUE(DbCloseAll());
    std::string file = rddtest::readFile(path);
    // The table must still end with the 0x1A end-of-file byte after appends by two processes.
    EXPECT_EQ(file.back(), '\x1a');
}

TEST_F(DbfSharing, RecordLocksAcrossProcesses) {
    openShared();
    // DbUnlock drops any locks the appends left, so that the child can lock record 2.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(DbAppend(false));
    ASSERT_TRUE(DbUnlock());
    ASSERT_TRUE(DbCommit());
    std::string ready = dir / "ready", go = dir / "go";
    int pid = start({"hold", path, "2", ready, go});
    // Waits for the child to create the ready file: up to 4000 × 5 ms, about 20 seconds.
    for (int i = 0; i < 4000 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(std::filesystem::exists(ready));
    // The child holds record 2. Locking that record fails, and so does the file lock that would
    // include it, while record 3 is still free.
    EXPECT_FALSE(DbRLock(rt::Usual(2)));
    EXPECT_FALSE(FLock());
    EXPECT_TRUE(DbRLock(rt::Usual(3)));
    EXPECT_EQ(run({"trylock", path, "3"}), 1) << "the child sees our lock";
    rddtest::writeFile(go, "go");
    ASSERT_EQ(finish(pid), 0);
    EXPECT_TRUE(DbRLock(rt::Usual(2))) << "the lock went with the process";
    ASSERT_TRUE(DbUnlock());
    // Exit 0 means the child got record 3, so the exit code 1 above was our lock refusing it.
    EXPECT_EQ(run({"trylock", path, "3"}), 0);
    ASSERT_TRUE(FLock());
    EXPECT_EQ(run({"trylock", path, "1"}), 1) << "the file lock covers every record";
}

TEST_F(DbfSharing, ExclusiveOpenKeepsOthersOut) {
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "X", false));
    // Exit code 2, not 1: the child cannot even open a table held exclusively.
    EXPECT_EQ(run({"trylock", path, "1"}), 2);
    UseAreaArgs again;
    again.newArea = true;
    again.file = path;
    again.alias = "Y";
    again.shared = true;
    EXPECT_FALSE(TryDbUseArea(again)) << "also a second area of this process";
    ASSERT_TRUE(DbCloseAll());
    EXPECT_EQ(run({"trylock", path, "1"}), 0);
}

TEST_F(DbfSharing, ChangesOfAnotherProcessAreSeenAfterARefreshOrALock) {
    openShared();
    ASSERT_TRUE(DbAppend());
    FieldPut(1, rt::Usual(1));
    // Releases the append lock so that the child can append.
    ASSERT_TRUE(DbUnlock());
    ASSERT_EQ(run({"append", path, "4", "500"}), 0);
    // The child appended 4 records; 1 + 4 = 5 is only seen if RecCount reads the header from disk
    // again.
    EXPECT_EQ(RecCount(), 5u) << "the header is read again";
    ASSERT_TRUE(DbGoBottom());
    EXPECT_EQ(FieldGet(1).toInt64(), 504);
    ASSERT_TRUE(DbGoto(rt::Usual(1)));
    EXPECT_EQ(FieldGet(1).toInt64(), 1);
    // The child sets field 1 of record 1 to 77.
    ASSERT_EQ(run({"edit", path, "1", "77"}), 0);
    EXPECT_EQ(FieldGet(1).toInt64(), 1) << "the buffer is not read again by itself";
    ASSERT_TRUE(RLock());
    EXPECT_EQ(FieldGet(1).toInt64(), 77) << "a lock reads the record again";
    // DbSkip(0) keeps the reloaded buffer.
    ASSERT_TRUE(DbSkip(0));
    EXPECT_EQ(FieldGet(1).toInt64(), 77);
}

TEST_F(DbfSharing, HeaderCounterLockOfAnotherDriverDoesNotBlock) {
    openShared();
    // Bytes 16 to 19 locked through another handle, as the local driver locks its row-id counter.
    int h = os::FOpen(path, os::FO_READWRITE | os::FO_SHARED);
    ASSERT_GT(h, 0);
    // Bytes 16..19 are held by a second handle of this process for the whole test. Append, record
    // lock and file lock below must therefore not need that range.
    ASSERT_TRUE(os::FFLock(h, 16, 4));
    ASSERT_TRUE(DbAppend());
    ASSERT_TRUE(RLock());
    ASSERT_TRUE(FLock());
    ASSERT_TRUE(DbUnlock());
    // Base 0 makes the child write IDs 1 and 2, giving 1 + 2 = 3 records.
    EXPECT_EQ(run({"append", path, "2", "0"}), 0);
    EXPECT_EQ(RecCount(), 3u);
    EXPECT_TRUE(os::FFUnLock(h, 16, 4));
    os::FClose(h);
}

}  // namespace
